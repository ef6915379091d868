// The eight-pixel rows of the stroke coordinates and the laying must leave the canvas
// of the plain loops bit for bit, for every brush kind and both judged and unjudged
// strokes.
#include <gtest/gtest.h>

#include "PainterFixtures.h"
#include "StrokeHarness.h"
#include "engines/classicpainters/Painter.h"
#include "platform/CpuFeatures.h"

namespace {

using namespace cpaint;

using cptest::TCanvas;

TCanvas PaintWith(bool lanes, const TCPStyle& style) {
  plat::EnableAvx2(lanes);
  cptest::TWorkers w(1);
  TPainter p(cptest::Scene(120, 90), style, 0, false, 0, 0, 0, 0, nullptr, false);
  cptest::PaintLayers(p, {14, 7, 3.5f}, 0);
  plat::EnableAvx2(true);
  return cptest::Snapshot(p);
}

TEST(StrokeLanes, WideRowsLeaveThePlainCanvas) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  cptest::WithWatchdog(240, [&] {
    // 600-611 cover the six brush kinds, second brushes and unjudged strokes.
    for (int effect = 600; effect <= 611; ++effect) {
      const TCPStyle style = StyleForEffect(effect, 50, 50, 50, 50, 50);
      const TCanvas plain = PaintWith(false, style), wide = PaintWith(true, style);
      EXPECT_GT(plain.Laid, 20) << effect;
      EXPECT_EQ(plain.Tried, wide.Tried) << effect;
      EXPECT_EQ(plain.Laid, wide.Laid) << effect;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(plain.Cv[c], wide.Cv[c]) << effect << " channel " << c;
      EXPECT_EQ(plain.Cov, wide.Cov) << effect;
      EXPECT_EQ(plain.Hgt, wide.Hgt) << effect;
      EXPECT_EQ(plain.HGv, wide.HGv) << effect;
    }
  });
}

}  // namespace
