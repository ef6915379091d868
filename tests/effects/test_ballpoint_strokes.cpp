// Ballpoint strokes: contour tracing along lines, hatching over tone levels, the
// stroke cap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/PenCapSupport.h"
#include "effects/sketch/BallpointStrokes.h"

using namespace sketch;

namespace {

struct TMaps {
  int W, H;
  std::vector<uint8_t> Line, Width, Level, Halo;
  std::vector<float> Tone;
  TMaps(int w, int h)
      : W(w),
        H(h),
        Line(w * h, 0),
        Width(w * h, 0),
        Level(w * h, 0),
        Halo(w * h, 0),
        Tone(w * h, 1.0f) {}
  TPenStrokeInput Input(float irr = 0.4f) const {
    TPenStrokeInput in;
    in.W = W, in.H = H, in.S = 1, in.Irr = irr, in.J = 0.45f, in.Pf = 0.5f, in.W0 = 0.9f;
    in.P1 = 40, in.T1 = 0.8f, in.Sp0 = 10;
    in.LineMap = Line.data(), in.WidthMap = Width.data(), in.Tone = Tone.data();
    in.LevelMap = Level.data(), in.HaloMap = Halo.data();
    return in;
  }
};

std::vector<TPenStroke> Trace(const TMaps& m, float irr = 0.4f, uint32_t seed = 99) {
  TPenStrokeList lists[kPenLists];
  TPenRandom rnd;
  rnd.R = seed;
  TraceContours(m.Input(irr), rnd, lists);
  return {lists[kContourList].Items.begin(),
          lists[kContourList].Items.begin() + lists[kContourList].Count};
}

}  // namespace

TEST(BallpointStrokes, AStraightLineIsTracedAlongItsCentre) {
  // The thinned centre line of a 5 pixel wide line: darkness 200, width estimate 5.
  TMaps m(200, 40);
  for (int x = 10; x < 190; ++x) {
    m.Line[20 * m.W + x] = 200;
    m.Width[20 * m.W + x] = 5;
  }
  for (float irr : {0.0f, 0.4f}) {
    const std::vector<TPenStroke> strokes = Trace(m, irr, 12345);
    ASSERT_GE(strokes.size(), 2u) << irr;
    float length = 0;
    for (const TPenStroke& s : strokes) {
      const float dx = s.X1 - s.X0, dy = s.Y1 - s.Y0;
      EXPECT_LT(std::fabs(dy), 0.1f * std::fabs(dx) + 2.0f) << irr;
      EXPECT_NEAR(s.Y0, 20.0f, irr == 0 ? 0.01f : 2.5f);
      EXPECT_NEAR(s.Y1, 20.0f, irr == 0 ? 0.01f : 2.5f);
      // The larger of the random base width and 0.7 x the line width, at most 5 x the base.
      EXPECT_NEAR(s.W, 0.7f * 5.0f, 1e-4f) << irr;
      EXPECT_GT(s.A, 0.03f);
      EXPECT_LE(s.A, 1.2f);
      length += std::hypot(dx, dy);
      // Chains are at most 60 pixels long.
      EXPECT_LE(std::hypot(dx, dy), 60.0f + 2.0f);
    }
    // Nine in ten chains are kept: most of the line is covered.
    EXPECT_GT(length, 90.0f) << irr;
  }
}

TEST(BallpointStrokes, FaintLinesGiveNoContours) {
  TMaps m(120, 30);
  for (int x = 5; x < 115; ++x) m.Line[15 * m.W + x] = 30;
  EXPECT_TRUE(Trace(m).empty());
  for (int x = 5; x < 115; ++x) m.Line[15 * m.W + x] = 31;
  EXPECT_FALSE(Trace(m).empty());
}

TEST(BallpointStrokes, ACircleBecomesSeveralStrokes) {
  TMaps m(160, 160);
  for (int a = 0; a < 2000; ++a) {
    const double t = a * 2 * M_PI / 2000;
    const int x = int(std::lround(80 + 50 * std::cos(t))),
              y = int(std::lround(80 + 50 * std::sin(t)));
    m.Line[y * m.W + x] = 220;
    m.Width[y * m.W + x] = 1;
  }
  const std::vector<TPenStroke> strokes = Trace(m, 0.0f);
  // Turning is limited to 40 degrees a chain: a full circle needs at least nine.
  EXPECT_GE(strokes.size(), 7u);
}

TEST(BallpointStrokes, UniformLightToneIsNotHatched) {
  TMaps m(150, 100);
  TPenStrokeList lists[kPenLists];
  EXPECT_EQ(GeneratePenHatching(m.Input(), 5, lists), 1);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(lists[k].Count, 0) << k;
}

TEST(BallpointStrokes, DarkerLevelsHatchMoreLayers) {
  TMaps m(150, 100);
  std::fill(m.Tone.begin(), m.Tone.end(), 0.2f);
  std::fill(m.Level.begin(), m.Level.end(), 3);
  TPenStrokeList lists[kPenLists];
  GeneratePenHatching(m.Input(), 5, lists);
  for (int k = 0; k < 3; ++k) EXPECT_GT(lists[k].Count, 0) << k;
  for (int k = 3; k < 8; ++k) EXPECT_EQ(lists[k].Count, 0) << k;
  // Strokes stay within the tone they start in and carry its opacity.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < lists[k].Count; ++i) {
      const TPenStroke& s = lists[k].Items[i];
      EXPECT_NEAR(s.A, std::pow(0.75f, 1.3f) * 0.47f + 0.58f, 1e-5f);
      EXPECT_GE(s.W, 0.85f);
    }
  // The same seed gives the same strokes.
  TPenStrokeList again[kPenLists];
  GeneratePenHatching(m.Input(), 5, again);
  for (int k = 0; k < 8; ++k) {
    ASSERT_EQ(again[k].Count, lists[k].Count);
    for (int i = 0; i < lists[k].Count; ++i)
      EXPECT_EQ(std::memcmp(&again[k].Items[i], &lists[k].Items[i], sizeof(TPenStroke)), 0);
  }
}

TEST(BallpointStrokes, StrokesStopAtAToneChange) {
  TMaps m(200, 200);
  for (int y = 0; y < m.H; ++y)
    for (int x = 0; x < m.W; ++x) {
      const bool dark = x < 100;
      m.Tone[y * m.W + x] = dark ? 0.1f : 0.6f;
      m.Level[y * m.W + x] = dark ? 6 : 1;
    }
  TPenStrokeList lists[kPenLists];
  GeneratePenHatching(m.Input(0.0f), 11, lists);
  int checked = 0;
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < lists[k].Count; ++i) {
      const TPenStroke& s = lists[k].Items[i];
      const float mx = (s.X0 + s.X1) / 2;
      if (k >= 1) {  // only the dark side carries these layers
        EXPECT_LT(std::max(s.X0, s.X1), 100.0f + 2.0f) << k;
        ++checked;
      } else if (mx > 110) {
        EXPECT_GT(std::min(s.X0, s.X1), 100.0f - 2.0f);
      }
    }
  EXPECT_GT(checked, 0);
}

TEST(BallpointStrokes, TheCapWidensTheSpacingOverPasses) {
  TMaps m(800, 800);
  std::fill(m.Tone.begin(), m.Tone.end(), 0.0f);
  std::fill(m.Level.begin(), m.Level.end(), 6);
  std::fill(m.Halo.begin(), m.Halo.end(), 1);
  TPenStrokeInput in = m.Input(0.0f);
  // Short segments, and spacings above the 2 pixel floor so that widening tells.
  in.Sp0 = 8;
  in.MaxSeg = 2, in.MinRun = 1, in.SegGap = 0.5f, in.Pf = 0;
  TPenStrokeList lists[kPenLists];
  const int passes = pentest::ExpectOneLogLinePerWidening(
      "PenSketch", [&] { return GeneratePenHatching(in, 3, lists); });
  long total = 0;
  for (int k = 0; k < 8; ++k) total += lists[k].Count;
  pentest::ExpectWidenedUnderTheCap(passes, total, kPenStrokeCap);
}
