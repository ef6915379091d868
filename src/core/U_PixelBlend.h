#pragma once
// Two premultiplied blends the runner composes pixel by pixel; channels saturate, so
// pixels whose colour exceeds their alpha do no harm.
#include <algorithm>

#include "platform/gfx/Color.h"

inline gfx::PMColor PixelSrcOver(gfx::PMColor s, gfx::PMColor d) {
  const unsigned ia = 255 - gfx::PMGetA(s);
  auto ch = [ia](unsigned sc, unsigned dc) { return std::min(255u, sc + gfx::MulDiv255(dc, ia)); };
  return gfx::PackPM(ch(gfx::PMGetA(s), gfx::PMGetA(d)), ch(gfx::PMGetR(s), gfx::PMGetR(d)),
                     ch(gfx::PMGetG(s), gfx::PMGetG(d)), ch(gfx::PMGetB(s), gfx::PMGetB(d)));
}

// s (1 - da) + d (1 - sa) + s d per colour channel; sa + da - sa da for alpha.
inline gfx::PMColor PixelMultiply(gfx::PMColor s, gfx::PMColor d) {
  const unsigned sa = gfx::PMGetA(s), da = gfx::PMGetA(d);
  auto ch = [&](unsigned sc, unsigned dc) {
    return std::min(
        255u, gfx::MulDiv255(sc, 255 - da) + gfx::MulDiv255(dc, 255 - sa) + gfx::MulDiv255(sc, dc));
  };
  return gfx::PackPM(std::min(255u, sa + da - gfx::MulDiv255(sa, da)),
                     ch(gfx::PMGetR(s), gfx::PMGetR(d)), ch(gfx::PMGetG(s), gfx::PMGetG(d)),
                     ch(gfx::PMGetB(s), gfx::PMGetB(d)));
}
