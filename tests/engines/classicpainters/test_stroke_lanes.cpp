// The eight-pixel rows of the stroke coordinates and the laying must leave the canvas
// of the plain loops bit for bit, for every brush kind and both judged and unjudged
// strokes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PainterFixtures.h"
#include "StrokeHarness.h"
#include "core/WorkerTeam.h"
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

TEST(StrokeLanes, WideStrokesLaidInBandsLeaveThePlainCanvas) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  cptest::WithWatchdog(240, [&] {
    // Brushes this wide give strokes that the team lays in bands of rows; the lanes store
    // whole vectors up to the end of their band.
    cptest::TWorkers w(4);
    TOPTeam team;
    for (int effect : {601, 609}) {
      const TCPStyle style = StyleForEffect(effect, 50, 50, 50, 50, 50);
      auto paint = [&](bool lanes, TOPTeam* t) {
        plat::EnableAvx2(lanes);
        TPainter p(cptest::Scene(300, 240), style, 0, false, 0, 0, 0, 0, t, false);
        cptest::PaintLayers(p, {70, 35}, 0);
        plat::EnableAvx2(true);
        return cptest::Snapshot(p);
      };
      const TCanvas plain = paint(false, nullptr), banded = paint(true, &team);
      EXPECT_GT(plain.Laid, 5) << effect;
      EXPECT_EQ(plain.Laid, banded.Laid) << effect;
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(plain.Cv[c], banded.Cv[c]) << effect << " channel " << c;
      EXPECT_EQ(plain.Cov, banded.Cov) << effect;
      EXPECT_EQ(plain.Hgt, banded.Hgt) << effect;
    }
  });
}

// The buffers one stroke leaves: alpha and cover of every pixel of its rows, and for
// the laid pixels the slip, the judging and, unless the judging holds back the layer
// of a rejected stroke, the colour, height and grooves.
struct TLaid {
  std::vector<float> Alpha, Laid;
  bool Ok = false;
};

TLaid LayOne(TPainter& p, bool lanes, const std::vector<TPointF>& path, float rad, bool check,
             int32_t seed) {
  plat::EnableAvx2(lanes);
  TLaid t;
  t.Ok = p.EvalStroke(path, rad, 0.7f, 0.45f, 0.25f, check, seed);
  plat::EnableAvx2(true);
  const bool layered = t.Ok || !check;
  for (int r = 0; r < p.BH; ++r)
    for (int x = p.RowL[size_t(r)]; x <= p.RowR[size_t(r)]; ++x) {
      const size_t bi = size_t(r) * size_t(p.BW) + size_t(x - p.BX0);
      const size_t si = size_t(p.SOff[size_t(r)] + x);
      t.Alpha.push_back(p.SA[bi]);
      t.Alpha.push_back(p.SCv[bi]);
      if (!(p.SA[bi] > 0)) continue;
      t.Laid.push_back(p.STmp[bi]);
      if (check)
        for (const auto* a : {&p.SEo, &p.SEn, &p.SAl}) t.Laid.push_back((*a)[si]);
      if (layered) {
        t.Laid.insert(t.Laid.end(), {p.SHt[bi], p.SGr[bi], p.SR[si], p.SG[si], p.SB[si]});
      }
    }
  return t;
}

TEST(StrokeLanes, OneStrokeLaysThePlainBuffers) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  // Radii from two bristles up; dots, short and long paths, paths leaving the picture
  // at a side or a corner, so that rows start and end at odd places and the lanes at
  // the first and last step and bristle look past the bristle table; upright and level
  // segments on pixel edges and centres, whose row bounds fall on whole columns.
  const std::vector<std::vector<TPointF>> paths{{{40, 30}},
                                                {{2, 3}, {9, 1}},
                                                {{150, 60}, {159.5f, 64}},
                                                {{30, 110}, {70, 100}, {110, 119}},
                                                {{80, 10}, {82, 50}, {78, 95}},
                                                {{20, 20}, {20, 60}, {20.5f, 90}},
                                                {{10, 80.5f}, {60, 80.5f}, {100, 80}}};
  int laid = 0, rejected = 0;
  for (int effect : {600, 603, 604, 606, 609, 611}) {
    TCPStyle style = StyleForEffect(effect, 50, 50, 50, 50, 50);
    style.Wet = 0.5f;
    cptest::TWorkers w(1);
    TPainter p(cptest::Scene(160, 120), style, 0, false, 0, 0, 0, 0, nullptr, false);
    cptest::PaintLayers(p, {10}, 0);
    for (float rad : {0.6f, 1.3f, 2.9f, 5.5f, 13.0f})
      for (size_t k = 0; k < paths.size(); ++k)
        for (bool check : {false, true}) {
          const int32_t seed = int32_t(1000 * k + 17);
          // The first evaluation leaves the brush state both compared start from.
          LayOne(p, false, paths[k], rad, check, seed);
          const TLaid plain = LayOne(p, false, paths[k], rad, check, seed);
          const TLaid wide = LayOne(p, true, paths[k], rad, check, seed);
          const std::string at = std::to_string(effect) + " radius " + std::to_string(rad) +
                                 " path " + std::to_string(k) + (check ? " judged" : "");
          EXPECT_EQ(plain.Ok, wide.Ok) << at;
          EXPECT_EQ(plain.Alpha, wide.Alpha) << at;
          EXPECT_EQ(plain.Laid, wide.Laid) << at;
          laid += plain.Laid.empty() ? 0 : 1;
          rejected += check && !plain.Ok ? 1 : 0;
        }
  }
  EXPECT_GT(laid, 200);
  EXPECT_GT(rejected, 0);
}

TEST(StrokeLanes, CoordinateFieldRowsLeaveThePlainField) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  // The row bounds are found eight rows at a time: segments reaching fewer rows than that
  // or a ragged last group, upright and level ones (no division across them), turns
  // whose windows meet, and boxes cut by the picture's sides.
  struct TCase {
    const char* Name;
    std::vector<TPointF> Pts;
    float Rad;
  };
  const TCase cases[] = {
      {"dab", {{40.5f, 30.25f}}, 1.3f},
      {"upright", {{20, 20}, {20, 33}, {20.5f, 61}}, 2.9f},
      {"level", {{10, 80.5f}, {37, 80.5f}, {61, 80}}, 3.7f},
      {"zigzag", {{30, 60}, {41, 75}, {52, 58}, {63, 77}, {74, 59}}, 5.5f},
      {"corner", {{3, 4}, {1.5f, 1}, {9, 0.5f}}, 4.1f},
      {"far side", {{150, 100}, {159.5f, 115}, {158, 119.5f}}, 6.2f},
      {"short steps", {{80, 50}, {80.4f, 50.3f}, {80.9f, 50.5f}, {81.1f, 51.2f}}, 0.6f},
  };
  const TCPStyle style = StyleForEffect(609, 50, 50, 50, 50, 50);
  cptest::TWorkers w(1);
  TPainter p(cptest::Scene(160, 120), style, 0, false, 0, 0, 0, 0, nullptr, false);
  cptest::PaintLayers(p, {10}, 0);
  struct TField {
    std::vector<int32_t> L, R;
    std::vector<float> D, U, V;
  };
  auto field = [&](bool lanes, const TCase& t) {
    plat::EnableAvx2(lanes);
    p.EvalStroke(t.Pts, t.Rad, 0.7f, 0.45f, 0.25f, false, 3);
    plat::EnableAvx2(true);
    TField f;
    f.L.assign(p.RowL.begin(), p.RowL.begin() + p.BH);
    f.R.assign(p.RowR.begin(), p.RowR.begin() + p.BH);
    // Pixels no segment reached keep stale values.
    for (size_t i = 0; i < size_t(p.BW) * size_t(p.BH); ++i) {
      const bool hit = p.SMark[i] == p.Stamp;
      f.D.push_back(hit ? p.SDist[i] : -1);
      f.U.push_back(hit ? p.SU[i] : -1);
      f.V.push_back(hit ? p.SV[i] : -1);
    }
    return f;
  };
  for (const TCase& t : cases) {
    const TField plain = field(false, t), wide = field(true, t);
    EXPECT_TRUE(std::any_of(plain.D.begin(), plain.D.end(), [](float d) { return d >= 0; }))
        << t.Name;
    EXPECT_EQ(plain.L, wide.L) << t.Name;
    EXPECT_EQ(plain.R, wide.R) << t.Name;
    EXPECT_EQ(plain.D, wide.D) << t.Name;
    EXPECT_EQ(plain.U, wide.U) << t.Name;
    EXPECT_EQ(plain.V, wide.V) << t.Name;
  }
}

// The bristle tables of one stroke (steps x bristles), their spread each side, and the
// paint its bristles carry at its end.
struct TTufts {
  std::vector<float> Pos, Dep, Dp, Lip, R, G, B, IL, IR, Carry;
  bool Picked;
};

// The tables after a stroke evaluated over tables filled with a mark, so that a cell
// one way leaves and the other writes shows.
TTufts StrokeTufts(TPainter& p, bool lanes, const std::vector<TPointF>& path, float rad,
                   int32_t seed) {
  auto tables = [&p] {
    return std::vector<std::vector<float>*>{&p.KPos, &p.KDep, &p.KDp, &p.KLip, &p.KR,  &p.KG, &p.KB,
                                            &p.KIL,  &p.KIR,  &p.TXS, &p.TXR,  &p.TXG, &p.TXB};
  };
  for (std::vector<float>* a : tables()) std::fill(a->begin(), a->end(), -7.0f);
  plat::EnableAvx2(lanes);
  const bool ok = p.EvalStroke(path, rad, 0.8f, 0.35f, 0.2f, false, seed);
  plat::EnableAvx2(true);
  EXPECT_TRUE(ok);
  TTufts t{p.KPos, p.KDep, p.KDp, p.KLip, p.KR, p.KG, p.KB, p.KIL, p.KIR, {}, false};
  t.Picked = std::any_of(p.TXS.begin(), p.TXS.end(), [](float v) { return v > 0; });
  for (const auto* a : {&p.TXS, &p.TXR, &p.TXG, &p.TXB})
    t.Carry.insert(t.Carry.end(), a->begin(), a->end());
  return t;
}

TEST(StrokeLanes, BristlesSideBySideLeaveThePlainTables) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  // Wet paint on a painted canvas picks up colour; widths give 1 to 12 groups of eight
  // bristles with a partial last group; the curved path lands and heaps; a pointed brush
  // narrows the spread where its bristles splay less.
  bool picked = false;
  const struct {
    int Effect;
    float Pointed;
  } cases[] = {{600, 0}, {604, 0.7f}, {609, 0}};
  for (const auto& [effect, pointed] : cases) {
    TCPStyle style = StyleForEffect(effect, 50, 50, 50, 50, 50);
    style.Wet = 0.6f;
    style.Pointed = pointed;
    cptest::TWorkers w(1);
    TPainter p(cptest::Scene(160, 120), style, 0, false, 0, 0, 0, 0, nullptr, false);
    cptest::PaintLayers(p, {12}, 0);
    const std::vector<TPointF> path{{20, 30}, {60, 40}, {100, 70}, {140, 80}};
    for (float rad : {1.5f, 4.0f, 9.0f, 30.0f}) {
      // The first evaluation sizes the tables for the two compared.
      StrokeTufts(p, false, path, rad, 4242);
      const TTufts plain = StrokeTufts(p, false, path, rad, 4242);
      const TTufts wide = StrokeTufts(p, true, path, rad, 4242);
      const std::string at = std::to_string(effect) + " radius " + std::to_string(rad);
      EXPECT_EQ(plain.Pos, wide.Pos) << at;
      EXPECT_EQ(plain.Dep, wide.Dep) << at;
      EXPECT_EQ(plain.Dp, wide.Dp) << at;
      EXPECT_EQ(plain.Lip, wide.Lip) << at;
      EXPECT_EQ(plain.R, wide.R) << at;
      EXPECT_EQ(plain.G, wide.G) << at;
      EXPECT_EQ(plain.B, wide.B) << at;
      EXPECT_EQ(plain.IL, wide.IL) << at;
      EXPECT_EQ(plain.IR, wide.IR) << at;
      EXPECT_EQ(plain.Carry, wide.Carry) << at;
      picked = picked || plain.Picked;
    }
  }
  EXPECT_TRUE(picked);
}

}  // namespace
