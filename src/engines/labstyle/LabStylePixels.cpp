/*
 * Splits packed picture words into float colour planes and a list of alpha bytes, and packs planes
 * back into words. WordAlpha clears its list for an opaque picture, and PlaneWords reads an empty
 * list as alpha 255 throughout.
 */
#include "engines/labstyle/LabStylePixels.h"

#include <algorithm>

#include "core/toolkit/Loops.h"
#include "platform/Rounding.h"

TLabStylePlanes WordPlanes(const std::vector<uint32_t>& px) {
  TLabStylePlanes p;
  for (auto& c : p) c.resize(px.size());
  U_WC4Base::Each(px.size(), [&](size_t i) {
    const uint32_t c = px[i];
    p[0][i] = float(double((c >> 16) & 0xFF) / 255.0);
    p[1][i] = float(double((c >> 8) & 0xFF) / 255.0);
    p[2][i] = float(double(c & 0xFF) / 255.0);
  });
  return p;
}

std::vector<uint8_t> WordAlpha(const std::vector<uint32_t>& px) {
  std::vector<uint8_t> a(px.size());
  bool opaque = true;
  for (size_t i = 0; i < px.size(); ++i) {
    a[i] = uint8_t(px[i] >> 24);
    opaque &= a[i] == 255;
  }
  if (opaque) a.clear();
  return a;
}

std::vector<uint32_t> PlaneWords(const TLabStylePlanes& p, const std::vector<uint8_t>& alpha) {
  const auto byte = [](float v) {
    return uint32_t(plat::Trunc(std::clamp(double(v), 0.0, 1.0) * 255 + 0.5));
  };
  std::vector<uint32_t> px(p[0].size());
  U_WC4Base::Each(px.size(), [&](size_t i) {
    uint32_t r = byte(p[0][i]), g = byte(p[1][i]), b = byte(p[2][i]), a = 255;
    if (!alpha.empty()) {
      a = alpha[i];
      // The division truncates, so 200 at alpha 128 gives 25600 / 255 = 100. No colour can exceed
      // its alpha, as premultiplied words require.
      r = r * a / 255;
      g = g * a / 255;
      b = b * a / 255;
    }
    px[i] = (a << 24) | (r << 16) | (g << 8) | b;
  });
  return px;
}
