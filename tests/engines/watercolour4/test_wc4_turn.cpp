#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "WC4TestTeam.h"
#include "WC4Wash.h"
#include "core/toolkit/Resample.h"
#include "engines/watercolour4/WC4Frames.h"
#include "engines/watercolour4/WC4Optics.h"
#include "engines/watercolour4/WC4Turn.h"

using namespace U_Watercolor4;

namespace {

// Two regions side by side (left 0, right 1) of a 60 x 40 picture; one pigment
// family per region, records 0 and 1 over the slots {6, 8}.
struct Plan {
  static constexpr int W = 60, H = 40;
  TIntArray Reg = TIntArray(W * H);
  std::vector<bool> Painted = {true, true};
  std::vector<int> Turn = {0, 1};
  std::vector<TWC4Family> Fams = U_WC4Optics::FamilyLibrary({6, 8});
  std::vector<int> FamRec = {0, 1, -1, -1, -1, -1, -1};
  std::vector<int> Rec = {0, 1};
  TDoubleArray ODr = TDoubleArray(W * H, 0.5);
  std::vector<double> XS = U_WC4Optics::AmountGrid();
  std::vector<int> Ks = {6, 8};
  std::vector<std::vector<float>> Share = {{1, 0}, {0, 1}};
  TWC4Settings Set;

  Plan() {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) Reg[y * W + x] = x < W / 2 ? 0 : 1;
  }
  TTurnPlan Ref() const {
    return {&Reg, &Painted, &Turn, &Fams, &FamRec, &Rec, &ODr, &XS, &Ks, &Share};
  }
};

}  // namespace

TEST(WC4Turn, MaskAndSlots) {
  Plan p;
  TTurnPaint out;
  // Turn 0 paints the left region with slot 0 only.
  EXPECT_EQ(TurnPrep(0, Plan::W, Plan::H, 0.5, p.Set, p.Ref(), {}, out), Plan::W / 2 * Plan::H);
  ASSERT_EQ(out.Ids, std::vector<int>{6});
  EXPECT_EQ(out.M[0], 1);
  EXPECT_EQ(out.M[Plan::W - 1], 0);
  EXPECT_GT(out.Conc[0][10 * Plan::W + 10], 0.0f);
  EXPECT_EQ(out.Conc[0][10 * Plan::W + Plan::W - 1], 0.0f);
  // A turn none of whose regions is painted.
  p.Painted = {false, false};
  EXPECT_EQ(TurnPrep(0, Plan::W, Plan::H, 0.5, p.Set, p.Ref(), {}, out), 0);
  EXPECT_TRUE(out.Mf.empty() && out.Foot.empty() && out.Conc.empty() && out.Ids.empty());
  // The underpainting masks every painted region whatever its turn and the gaps.
  p.Painted = {true, true};
  const TSingleArray odu(Plan::W * Plan::H, 0.2f);
  const TByteArray gap(Plan::W * Plan::H, 2);
  TTurnExtra under;
  under.Under = true;
  under.ODu = &odu;
  under.Gap = &gap;
  EXPECT_EQ(TurnPrep(5, Plan::W, Plan::H, 0.5, p.Set, p.Ref(), under, out), Plan::W * Plan::H);
  EXPECT_EQ(out.Ids.size(), 2u);
}

// A slot's concentration is that of the slot alone, whatever slots before it were
// dropped (their storage serves the next slot) and with the variation made into
// storage the turn hands over.
TEST(WC4Turn, SlotsAfterDroppedSlotsAsAlone) {
  const std::function<void(size_t, TSingleArray&)> var = [](size_t k, TSingleArray& v) {
    v.resize(Plan::W * Plan::H);
    for (size_t i = 0; i < v.size(); ++i) v[i] = 1 + 0.01f * static_cast<float>((i + k) % 7);
  };
  for (const bool varied : {false, true}) {
    TTurnExtra e;
    if (varied) e.Var = &var;
    Plan both;
    both.Share = {{1, 0}, {1e-6f, 1}};  // slot 6 has too little paint to keep
    TTurnPaint two;
    TurnPrep(1, Plan::W, Plan::H, 0.5, both.Set, both.Ref(), e, two);
    Plan alone;
    alone.Ks = {8};
    alone.Share = {{0}, {1}};
    // The one slot is slot 0 here: its variation is the other run's slot 1.
    const std::function<void(size_t, TSingleArray&)> shifted = [&](size_t k, TSingleArray& v) {
      var(k + 1, v);
    };
    if (varied) e.Var = &shifted;
    TTurnPaint one;
    TurnPrep(1, Plan::W, Plan::H, 0.5, alone.Set, alone.Ref(), e, one);
    ASSERT_EQ(two.Ids, std::vector<int>{8}) << varied;
    ASSERT_EQ(one.Ids, std::vector<int>{8}) << varied;
    EXPECT_EQ(std::memcmp(two.Conc[0].data(), one.Conc[0].data(), one.Conc[0].size() * 4), 0)
        << varied;
  }
}

TEST(WC4Turn, GapsAndUnderpaintingNeeds) {
  Plan p;
  TTurnPaint out;
  TByteArray gap(Plan::W * Plan::H, 0);
  for (int y = 15; y < 25; ++y)
    for (int x = 8; x < 18; ++x) gap[y * Plan::W + x] = 2;
  for (int y = 15; y < 25; ++y) gap[y * Plan::W + 24] = 1;
  TTurnExtra e;
  e.Gap = &gap;
  TurnPrep(0, Plan::W, Plan::H, 0.5, p.Set, p.Ref(), e, out);
  EXPECT_EQ(out.M[20 * Plan::W + 12], 0);
  EXPECT_EQ(out.Foot[20 * Plan::W + 12], 0.0f);  // cut away completely at a full gap
  EXPECT_EQ(out.M[20 * Plan::W + 24], 0);
  EXPECT_GT(out.Foot[20 * Plan::W + 24], 0.0f);  // a partial gap keeps part of the water
  // An underpainting that already reaches the planned density leaves nothing to paint.
  const TSingleArray odu(Plan::W * Plan::H, 0.5f);
  TTurnExtra full;
  full.ODu = &odu;
  EXPECT_GT(TurnPrep(0, Plan::W, Plan::H, 0.5, p.Set, p.Ref(), full, out), 0);
  EXPECT_TRUE(out.Conc.empty());
}

TEST(WC4Turn, DarkAccentsOverUnpaintedRegions) {
  Plan p;
  p.Rec = {0, -1};  // the right region has no paint record
  p.Painted = {true, false};
  TByteArray dark(Plan::W * Plan::H, 1);
  const TSingleArray od(Plan::W * Plan::H, 1.2f);
  TTurnExtra e;
  e.Dark = &dark;
  e.OD = &od;
  TTurnPaint out;
  EXPECT_EQ(TurnPrep(2, Plan::W, Plan::H, 0.5, p.Set, p.Ref(), e, out), Plan::W * Plan::H);
  ASSERT_EQ(out.Ids, std::vector<int>{6});
  EXPECT_GT(out.Conc[0][20 * Plan::W + 5], 0.0f);
}

TEST(WC4Turn, HoldFollowsThePlan) {
  const int w = 120, h = 100;
  TSingleArray foot(w * h, 0.0f);
  TPlanes conc(1, TSingleArray(w * h, 0.0f)), dry(1, TSingleArray(w * h, 0.0f));
  for (int y = 30; y < 70; ++y)
    for (int x = 30; x < 70; ++x) {
      foot[y * w + x] = 1;
      conc[0][y * w + x] = 0.4f;
      dry[0][y * w + x] = x < 50 ? 0.01f : 0.0f;  // no deposit where the plan wants some
    }
  TPlanes whole = dry;
  HoldCropped(foot, conc, dry, w, h, 0.5);
  HoldAll(foot, conc, whole, w, h, 0.5);
  EXPECT_EQ(dry[0][50 * w + 60], 0.0f);
  // Where the deposit's local mean is far below the plan, the factor is capped at 5.
  EXPECT_NEAR(dry[0][50 * w + 35], 0.05f, 1e-6);
  // The cropped box and the whole picture agree inside the box's margin.
  for (int y = 30; y < 70; ++y)
    for (int x = 30; x < 70; ++x) ASSERT_NEAR(dry[0][y * w + x], whole[0][y * w + x], 1e-5);
  EXPECT_TRUE(PigmentNameLess(4, 0));  // cerulean before quinacridone
  EXPECT_FALSE(PigmentNameLess(0, 0));
}

TEST(WC4Turn, GlazeLayPreWetsAndPaints) {
  WC4Wash w(64, 64, false, {6});
  TSingleArray mf(64 * 64, 0.0f), foot(64 * 64, 0.0f);
  for (int y = 20; y < 40; ++y)
    for (int x = 20; x < 40; ++x) mf[y * 64 + x] = foot[y * 64 + x] = 1;
  GlazeLay(*w.Glaze, *w.Sheet, mf, foot, {TSingleArray(64 * 64, 0.3f)});
  EXPECT_FLOAT_EQ(w.Glaze->Sat[30 * 64 + 30], w.Sheet->C[30 * 64 + 30] * 0.6f);
  EXPECT_EQ(w.Glaze->Sat[5], 0.0f);
  EXPECT_NEAR(w.Glaze->Wt[30 * 64 + 30], 0.9f, 1e-6);
  EXPECT_EQ(w.Glaze->M[30 * 64 + 30], 1);
  std::vector<U_WC4Optics::TWC4Layer> layers(2);
  layers[0].Amt = {TSingleArray(4, 1.0f), TSingleArray(4, 0.5f)};
  layers[1].Amt = {TSingleArray(4, 0.25f)};
  EXPECT_EQ(UnderOf(layers, 4, 1), TSingleArray(4, 1.75f));
  // A cropped layer adds only inside its box.
  layers[1].Amt = {TSingleArray(2, 0.25f)};
  layers[1].X0 = 1, layers[1].BW = 2, layers[1].BH = 1;
  EXPECT_EQ(UnderOf(layers, 4, 1), (TSingleArray{1.5f, 1.75f, 1.75f, 1.5f}));
}

// The sum under the glazes, row by row, against each pixel's own sum over the layers'
// planes in order: a whole layer, a box, and packed layers of scattered paint whose rows
// span several words and start inside the picture, alone and on the team.
TEST(WC4Turn, UnderOfSumsEachPixelsLayersInOrder) {
  const int w = 150, h = 40;
  const size_t n = size_t(w) * h;
  uint32_t st = 777;
  auto next = [&] { return (st = st * 1664525u + 1013904223u) >> 8; };
  std::vector<U_WC4Optics::TWC4Layer> layers(4);
  layers[0].Amt = {TSingleArray(n), TSingleArray(n)};
  for (TSingleArray& a : layers[0].Amt)
    for (float& v : a) v = float(next() % 1000) / 997.0f;
  layers[1].X0 = 7, layers[1].Y0 = 3, layers[1].BW = 90, layers[1].BH = 30;
  layers[1].Amt = {TSingleArray(size_t(90) * 30)};
  for (float& v : layers[1].Amt[0]) v = float(next() % 1000) / 331.0f;
  for (int k = 2; k < 4; ++k) {
    layers[k].Amt.assign(k, TSingleArray(n, 0.0f));
    for (int y = 5; y < 35; ++y)
      for (int x = 3 + 5 * k; x < w - 2; ++x)
        if (next() % 3 == 0)
          for (TSingleArray& a : layers[k].Amt) a[size_t(y) * w + x] = float(next() % 1000) / 73.0f;
    U_WC4Optics::CropLayer(layers[k], w, h);
    ASSERT_FALSE(layers[k].Bits.empty());
    ASSERT_GT(layers[k].Words, 1);
  }
  TSingleArray want(n, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (const U_WC4Optics::TWC4Layer& l : layers) {
        const ptrdiff_t at = l.IndexOf(x, y, w);
        if (at >= 0)
          for (const TSingleArray& a : l.Amt) s += a[at];
      }
      want[size_t(y) * w + x] = s;
    }
  for (int team : {0, 3}) {
    std::unique_ptr<WC4TeamOf> t;
    if (team > 0) t = std::make_unique<WC4TeamOf>(team);
    const TSingleArray got = UnderOf(layers, w, h);
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), n * sizeof(float)), 0) << "team " << team;
  }
}

TEST(WC4Frames, SmoothingAndTheKeptBase) {
  TPlanes flat(1, TSingleArray(30 * 20, 0.7f));
  SmoothFrame(flat, 30, 20, 1.0);
  for (float v : flat[0]) EXPECT_NEAR(v, 0.7f, 1e-6);
  TPlanes step(1, TSingleArray(30 * 20, 0.2f));
  for (int y = 0; y < 20; ++y)
    for (int x = 15; x < 30; ++x) step[0][y * 30 + x] = 0.9f;
  SmoothFrame(step, 30, 20, 1.0);
  for (float v : step[0]) EXPECT_TRUE(v >= 0.2f - 1e-6f && v <= 0.9f + 1e-6f);

  // A padded 1400 x 20 picture (border 4): frames at half resolution, odd inside width.
  const int wp = 1409, hp = 28, q = 4;
  std::vector<U_WC4Optics::TWC4Layer> layers(2);
  for (auto& l : layers) {
    l.Pig = {6};
    l.Amt = {TSingleArray(size_t(wp) * hp, 0.2f)};
  }
  TWC4Settings set;
  int sent = 0, fw = 0, fh = 0;
  TPlanes last;
  TWC4FrameEmitter none(set, layers, wp, hp, q);
  none.Emit(14, 0, nullptr, {});
  EXPECT_EQ(none.LayersInBase(), -1);  // no callback: nothing composed
  set.Frame = [&](int, const TPlanes& p, int w, int h) {
    ++sent;
    fw = w, fh = h;
    last = p;
  };
  TWC4FrameEmitter em(set, layers, wp, hp, q);
  em.Emit(14, 0, nullptr, {});
  EXPECT_EQ(fw, 701);
  EXPECT_EQ(fh, 10);
  const TPlanes paper = last;
  em.Emit(50, 2, nullptr, {});
  EXPECT_EQ(em.LayersInBase(), 2);
  EXPECT_LT(last[0][0], paper[0][0]);
  const TPlanes two = last;
  em.Emit(60, 1, nullptr, {});  // fewer layers: rebuilt from the paper
  EXPECT_EQ(em.LayersInBase(), 1);
  EXPECT_GT(last[0][0], two[0][0]);
  EXPECT_EQ(sent, 3);
  // The wet glaze shows over the base.
  WC4Wash wet(wp, hp, true, {6});
  wet.Glaze->D[0].assign(size_t(wp) * hp, 0.5f);
  em.Emit(70, 1, wet.Glaze.get(), {6});
  EXPECT_LT(last[0][0], two[0][0]);
  EXPECT_LT(em.SinceFrameMs(), 1000);
}

TEST(WC4Settings, DefaultsAndFactors) {
  TWC4Settings s;
  s.Detail = 3;
  s.Frame = [](int, const TPlanes&, int, int) {};
  WC4SettingsDefaults(s);
  EXPECT_EQ(s.Detail, 50);
  EXPECT_EQ(s.Steps, 6);
  EXPECT_EQ(s.Cap, 1300);
  EXPECT_EQ(s.FrameMs, 1000);
  EXPECT_FALSE(s.Frame);
  struct Case {
    int v;
    double detail, opacity, texture;
  } cases[] = {{0, 4, 0.5, 0}, {50, 1, 1, 1}, {100, 0.25, 2, 2}};
  for (const Case& c : cases) {
    s.Detail = s.Opacity = s.Texture = c.v;
    EXPECT_DOUBLE_EQ(DetailFactor(s), c.detail);
    EXPECT_DOUBLE_EQ(OpacityFactor(s), c.opacity);
    EXPECT_DOUBLE_EQ(TextureFactor(s), c.texture);
  }
  TSingleArray a;
  FillS(a, 3, 0.5f);
  EXPECT_EQ(a, TSingleArray(3, 0.5f));
}

// The team's answer against a Max fold in one pass: a NaN takes the fold and the next
// value drops it, so only values after the last NaN count.
TEST(WC4Turn, FoldedMaxAboveMatchesOnePassFold) {
  WC4TeamOf team(4);
  const float nan = std::nanf("");
  struct Case {
    size_t n;
    std::vector<std::pair<size_t, float>> set;
  };
  const std::vector<Case> cases = {
      {10, {}},
      {10, {{3, 0.5f}}},
      {10, {{3, 0.5f}, {7, nan}}},
      {10, {{3, nan}, {7, 0.5f}}},
      {10, {{9, nan}}},
      {200000, {{65535, 0.5f}, {65536, nan}}},
      {200000, {{65536, nan}, {65537, 0.5f}}},
      {200000, {{5, 0.5f}, {131071, nan}, {131072, 1e-5f}}},
      {200000, {{199999, 0.5f}}},
  };
  for (const Case& c : cases) {
    TSingleArray a(c.n, 0.0f);
    for (const auto& [at, v] : c.set) a[at] = v;
    float mx = 0;
    for (float v : a) mx = U_WC4Sim::Max(mx, v);
    EXPECT_EQ(FoldedMaxAbove(a, 1e-4f), mx > 1e-4f) << c.n << " " << c.set.size();
  }
}

// Every plane of a slot, the first and those made again from the kept grids, is the
// clamped variation noise of its stream: on odd sizes, alone and on the team, and at a
// scale whose first octave is full size and so is made whole each time.
TEST(WC4Turn, VariationPlanesMatchTheNoise) {
  struct Case {
    int w, h;
    double scale;
    int team;
  };
  const std::vector<Case> cases = {
      {97, 61, 0.37, 0}, {97, 61, 0.37, 4}, {33, 130, 0.9, 3}, {40, 25, 0.05, 2}, {1, 7, 0.2, 0}};
  for (const Case& c : cases) {
    std::unique_ptr<WC4TeamOf> team;
    if (c.team > 0) team = std::make_unique<WC4TeamOf>(c.team);
    U_WC4Base::TWC4Rng stream;
    stream.Seed("variation|" + std::to_string(c.w));
    U_WC4Base::TWC4Rng r = stream;
    const std::vector<double> sig = TWC4Variation::Sigmas(c.scale);
    TSingleArray want = U_WC4Base::FractalNoiseFast(r, c.w, c.h, sig, sig, {0.6, 1});
    for (float& v : want) v = std::clamp(0.12f * v + 1, 0.4f, 1.8f);
    TWC4Variation var(stream, c.w, c.h, c.scale);
    for (int k = 0; k < 3; ++k) {
      const TSingleArray got = var.Plane();
      ASSERT_EQ(got.size(), want.size());
      EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0)
          << c.w << "x" << c.h << " scale " << c.scale << " team " << c.team << " plane " << k;
    }
    // Storage handed in holds stale values (of the plane's size or another): none of
    // them may show through.
    for (const size_t size : {want.size(), want.size() + 3, size_t(0)}) {
      TSingleArray into(size, -7.5f);
      var.PlaneInto(into);
      ASSERT_EQ(into.size(), want.size());
      EXPECT_EQ(std::memcmp(into.data(), want.data(), want.size() * sizeof(float)), 0)
          << c.w << "x" << c.h << " scale " << c.scale << " team " << c.team << " into " << size;
    }
  }
}
