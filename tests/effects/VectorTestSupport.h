#pragma once
// Small shapes and a clean vector module for the vector result tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/vector/VectorDraw.h"
#include "effects/vector/VectorResult.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"

namespace vectortest {

inline TVectorizeLoop Rect(float x0, float y0, float x1, float y1) {
  TVectorizeLoop l;
  l.Start = {x0, y0};
  l.Segments = {{false, {}, {}, {x1, y0}}, {false, {}, {}, {x1, y1}}, {false, {}, {}, {x0, y1}}};
  return l;
}

inline TVectorizeRegion Box(gfx::Color c, float x0, float y0, float x1, float y1) {
  TVectorizeRegion r;
  r.Color = c;
  r.Area = int64_t((x1 - x0) * (y1 - y0));
  r.Loops.push_back(Rect(x0, y0, x1, y1));
  return r;
}

inline TVectorizeDrawMode PlainMode() {
  TVectorizeDrawMode m;
  m.PathWidth = 1;
  m.OverlayWidth = 1;
  m.OverlayOpacity = 1;
  m.OverlayPasses = 1;
  return m;
}

// A w x h PNG whose red channel is 255 inside [x0, x1) x [y0, y1), as base64.
inline std::string MaskB64(int w, int h, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = w;
  if (y1 < 0) y1 = h;
  std::vector<uint32_t> px(size_t(w) * h, 0xFF000000u);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) px[size_t(y) * w + x] = 0xFFFFFFFFu;
  const gfx::Image img = gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
  return gfx::EncodeImage(img, gfx::EncodedFormat::PNG).toBase64().toStdString();
}

class VectorModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    VectorModule() = TVectorModule{};
    InvalidateVectorPathCache();
  }
};

}  // namespace vectortest
