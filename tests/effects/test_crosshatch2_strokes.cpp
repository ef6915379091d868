// Crosshatch 2 hatch lines: the ink, straight lines without roughness, stops at
// edges into lighter areas, the stroke cap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/PenCapSupport.h"
#include "effects/sketch/Crosshatch2Strokes.h"
#include "effects/sketch/SketchPixels.h"

using namespace sketch;

namespace {

struct TMaps {
  int W, H;
  std::vector<uint8_t> Level, Undil, Edge;
  TMaps(int w, int h, uint8_t level)
      : W(w), H(h), Level(w * h, level), Undil(w * h, level), Edge(w * h, 0) {}
  TPHInput Input(float irr) const {
    TPHInput in;
    in.W = W, in.H = H, in.S = 1, in.Irr = irr, in.Sp0 = 7, in.W0 = 1.2f, in.MaxSeg = 120;
    in.MinRun = 3, in.SegGap = 2.5f, in.PtStep = 2.5f, in.LA = 5, in.CA = 0;
    in.LevelMap = Level.data(), in.LevelUndil = Undil.data(), in.EdgeMask = Edge.data();
    return in;
  }
};

}  // namespace

TEST(Crosshatch2Strokes, InkFromTheBlurredPicture) {
  const uint32_t grey = PackBGRA(128, 128, 128, 255), red = PackBGRA(0, 0, 200, 255), clear = 0u,
                 halfRed = PackBGRA(0, 0, 100, 128);
  const struct {
    uint32_t Pixel;
    float CA;
    bool WithColour;
    uint32_t Ink;
  } cases[] = {
      {grey, 1.0f, false, 0xD9000000u},    // no colour plane: black at alpha 217
      {clear, 1.0f, true, 0xD9000000u},    // a transparent pixel: black
      {grey, 0.0f, true, 0xD9000000u},     // colour intensity 0: black
      {grey, 1.0f, true, 0xD96D6D6Du},     // 128/255 * 0.85 * 255 = 108.8
      {red, 1.0f, true, 0xD9D20000u},      // saturated: green and blue clamp to 0
      {halfRed, 1.0f, true, 0xD9D10000u},  // un-premultiplied first: 100 / 128
      {grey, 0.5f, true, 0xD9363636u},
  };
  for (const auto& c : cases) {
    TMaps m(4, 4, 0);
    std::vector<uint32_t> colour(16, c.Pixel);
    TPHInput in = m.Input(0.3f);
    in.CA = c.CA;
    in.Colour = c.WithColour ? colour.data() : nullptr;
    EXPECT_EQ(PHInkColorAt(in, 1.5f, -3.0f), c.Ink) << std::hex << c.Pixel << " " << c.CA;
  }
}

TEST(Crosshatch2Strokes, NoRoughnessGivesStraightLinesOfOneWidthPerLevel) {
  TMaps m(300, 200, 4);
  TPHStrokeList lists[kPHLevels];
  GeneratePHHatching(m.Input(0.0f), 77, lists);
  for (int k = 0; k < kPHLevels; ++k) {
    ASSERT_GT(lists[k].Count, 0) << k;
    for (int i = 0; i < lists[k].Count; ++i) {
      const TPHStroke& s = lists[k].Items[i];
      EXPECT_FLOAT_EQ(s.W, 1.2f * (1.0f + 0.15f * k));
      EXPECT_EQ(s.Color, 0xD9000000u);
      const TPHPoint a = lists[k].Pts[s.P0], b = lists[k].Pts[s.P0 + s.N - 1];
      const float len = std::hypot(b.X - a.X, b.Y - a.Y);
      EXPECT_GE(len, 3.0f - 1e-3f);
      for (int j = 1; j < s.N - 1; ++j) {
        const TPHPoint p = lists[k].Pts[s.P0 + j];
        const float off = std::fabs((b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X)) / len;
        EXPECT_LE(off, 0.015f * len + 0.01f);
      }
    }
  }
}

TEST(Crosshatch2Strokes, LightLevelsAreNotHatched) {
  TMaps m(150, 100, 1);
  TPHStrokeList lists[kPHLevels];
  GeneratePHHatching(m.Input(0.4f), 3, lists);
  EXPECT_GT(lists[0].Count, 0);
  for (int k = 1; k < kPHLevels; ++k) EXPECT_EQ(lists[k].Count, 0) << k;
}

TEST(Crosshatch2Strokes, StrokesStopBeforeAnEdgeIntoALighterArea) {
  // Dark left of column 104 in the dilated map, so that each horizontal run of
  // level 2 is one stroke from 0 to 103; before the dilation dark everywhere, or
  // lighter from column 100 on, where an edge runs. Into the lighter area the stroke stops
  // before the edge; into an equally dark area it goes on.
  for (bool lighter : {true, false}) {
    TMaps m(200, 60, 4);
    for (int y = 0; y < m.H; ++y) {
      m.Edge[y * m.W + 100] = 1;
      for (int x = 104; x < m.W; ++x) m.Level[y * m.W + x] = 0;
      if (lighter)
        for (int x = 100; x < m.W; ++x) m.Undil[y * m.W + x] = 1;
    }
    TPHStrokeList lists[kPHLevels];
    GeneratePHHatching(m.Input(0.0f), 9, lists);
    const TPHStrokeList& l = lists[2];
    ASSERT_GT(l.Count, 0);
    for (int i = 0; i < l.Count; ++i) {
      const TPHStroke& s = l.Items[i];
      float hi = -1e9f;
      for (int j = 0; j < s.N; ++j) hi = std::max(hi, l.Pts[s.P0 + j].X);
      if (lighter)
        EXPECT_LT(hi, 100.0f);
      else
        EXPECT_GE(hi, 101.0f);
    }
  }
}

TEST(Crosshatch2Strokes, TheCapWidensTheSpacing) {
  // Short segments, and spacings above the 2 pixel floor so that widening tells.
  TMaps m(1200, 1200, 4);
  TPHInput in = m.Input(0.0f);
  in.Sp0 = 8, in.MaxSeg = 2, in.MinRun = 1, in.SegGap = 0.5f;
  TPHStrokeList lists[kPHLevels];
  const int passes = pentest::ExpectOneLogLinePerWidening(
      "PenHatch", [&] { return GeneratePHHatching(in, 5, lists); });
  long total = 0;
  for (const TPHStrokeList& l : lists) total += l.Count;
  pentest::ExpectWidenedUnderTheCap(passes, total, kPHStrokeCap);
}
