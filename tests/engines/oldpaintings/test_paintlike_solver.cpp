// The PaintLike patch solver, its pyramid and the tones' seams on small synthetic
// atlases.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engines/oldpaintings/PaintLikePyramid.h"
#include "engines/oldpaintings/PaintLikeRender.h"

using namespace U_PaintLike;

namespace {

// Smooth value noise: a random lattice every 6 pixels, bilinearly interpolated.
float Noise(int x, int y, int k) {
  // Hashes a lattice corner and k to a repeatable value from -10 to 10, so a crop of the atlas
  // equals the atlas exactly. The products are formed in int before they are widened, which holds
  // for i up to 29 and k up to 25.
  const auto lattice = [k](int i, int j) {
    uint64_t z = uint64_t(i * 73856093) ^ uint64_t(j * 19349663) ^ uint64_t(k * 83492791);
    z = (z ^ (z >> 13)) * 0x9E3779B97F4A7C15ull;
    return float((z >> 40) & 0xFFFF) / 65535.0f * 20 - 10;
  };
  // Coordinates must not be negative. For x = 8 the cell is 1 and fx is 2/6, so the value lies a
  // third of the way from corner 1 to corner 2. Neighbouring cells share corners, which keeps the
  // noise continuous.
  const int i = x / 6, j = y / 6;
  const float fx = (x % 6) / 6.0f, fy = (y % 6) / 6.0f;
  const float a = lattice(i, j) + fx * (lattice(i + 1, j) - lattice(i, j));
  const float b = lattice(i, j + 1) + fx * (lattice(i + 1, j + 1) - lattice(i, j + 1));
  return a + fy * (b - a);
}

// An atlas of one textured piece of w x h plus an empty column at the right.
TPaintingAtlas MakeAtlas(int w, int h) {
  TPaintingAtlas a;
  a.AtlasW = w + 1;
  a.AtlasH = h;
  const size_t n = size_t(a.AtlasW) * h;
  a.AtlasLab.assign(3 * n, 0);
  a.AtlasFeat.assign(13 * n, 0);
  a.AtlasR.assign(n, 0);
  // Owner 255 marks a pixel that belongs to no piece. The loop below overwrites it with 0 for x <
  // w only, so the last column stays unowned: with w = 20 the atlas is 21 wide and column 20 is
  // the gap.
  a.AtlasOwner.assign(n, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * a.AtlasW + x;
      a.AtlasOwner[i] = 0;
      // Lab takes noise planes 20 to 22 and the features planes 0 to 12, so the two are unrelated.
      // L stays within 40 to 60.
      a.AtlasLab[3 * i] = 50 + Noise(x, y, 20);
      a.AtlasLab[3 * i + 1] = Noise(x, y, 21);
      a.AtlasLab[3 * i + 2] = Noise(x, y, 22);
      for (int k = 0; k < 13; ++k) a.AtlasFeat[13 * i + k] = Noise(x, y, k);
    }
  return a;
}

// Builds a level by hand so that single solver functions can be called without a pyramid. The
// level keeps raw pointers into a, ft and rt: all three must outlive it and must not be resized
// while it is in use.
TLv LevelOn(const TPaintingAtlas& a, int w, int h, TPlane& ft, TPlane& rt) {
  TLv L;
  L.W = w;
  L.H = h;
  L.Ws = a.AtlasW;
  L.Hs = a.AtlasH;
  ft.assign(size_t(13) * w * h, 0);
  rt.assign(size_t(w) * h, 0);
  L.FT = ft.data();
  L.RT = rt.data();
  L.FA = a.AtlasFeat.data();
  L.S = a.AtlasLab.data();
  L.RS = a.AtlasR.data();
  L.Own = a.AtlasOwner.data();
  // Each target pixel starts on pose 2 with zero offsets, that is on the atlas pixel with its own
  // row and column.
  L.Lt.assign(size_t(w) * h, 2);
  L.Oy.assign(size_t(w) * h, 0);
  L.Ox.assign(size_t(w) * h, 0);
  // Counts uses per atlas pixel, so it has the atlas's size, unlike the mapping planes above,
  // which have the target's.
  L.Occ.assign(size_t(L.Ws) * L.Hs, 0);
  L.Kap = 80;
  return L;
}

// Target features copied from the atlas at offset (ox, oy).
void CropTarget(const TPaintingAtlas& a, int w, int h, int ox, int oy, TPlane& ft, TPlane& at,
                TPlane& rt) {
  ft.assign(size_t(13) * w * h, 0);
  at.assign(size_t(3) * w * h, 0);
  rt.assign(size_t(w) * h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The caller must keep the window inside the owned part: ox + w may not pass the piece's
      // width, nor oy + h its height.
      const size_t s = size_t(y + oy) * a.AtlasW + x + ox, d = size_t(y) * w + x;
      std::copy_n(a.AtlasFeat.data() + 13 * s, 13, ft.data() + 13 * d);
      std::copy_n(a.AtlasLab.data() + 3 * s, 3, at.data() + 3 * d);
    }
}

}  // namespace

TEST(PaintLikeSolver, InvalidMappingCostsTheMaximum) {
  const TPaintingAtlas a = MakeAtlas(20, 10);
  TPlane ft, rt;
  const TLv L = LevelOn(a, 8, 8, ft, rt);
  // Pose 2 has angle 0 without a mirror: the atlas pixel is (row + Oy, col + Ox).
  EXPECT_EQ(PatchCost(L, 0, 0, {2, 0, 20}, 0, kInvalidCost), kInvalidCost);  // gap column
  // Row 0 + 10 is the first one past the atlas's rows 0 to 9.
  EXPECT_EQ(PatchCost(L, 0, 0, {2, 10, 0}, 0, kInvalidCost), kInvalidCost);  // below the atlas
  EXPECT_EQ(PatchCost(L, 0, 0, {2, 0, -1}, 0, kInvalidCost), kInvalidCost);
  // Column 19 is the last owned one, so the same pose gives a real cost just one column before the
  // gap.
  EXPECT_LT(PatchCost(L, 0, 0, {2, 0, 19}, 0, kInvalidCost), kInvalidCost);
}

TEST(PaintLikeSolver, OverUseIsPricedAboveTheFreeUses) {
  const TPaintingAtlas a = MakeAtlas(20, 10);
  TPlane ft, rt;
  TLv L = LevelOn(a, 8, 8, ft, rt);
  L.Mu = 2;
  L.Free = 4;
  const TMapping m{2, 3, 3};
  // Taken while every count is still zero, so it holds the patch cost without any surcharge.
  const float base = PatchCost(L, 4, 4, m, 1, kInvalidCost);
  L.Occ[size_t(7) * L.Ws + 7] = 6;  // (4 + 3, 4 + 3)
  // The use being priced counts as well: 6 + 1 - 4 = 3 uses above the free ones, at Mu = 2 each,
  // add 6.
  EXPECT_FLOAT_EQ(PatchCost(L, 4, 4, m, 1, kInvalidCost), base + 2 * 3);
  TOccDelta delta;
  // Pending uses in the delta add to the stored count without changing it: 6 + 2 + 1 - 4 = 5 uses
  // above the free ones, so 10 is added.
  delta.Add(7 * L.Ws + 7, 2);
  EXPECT_FLOAT_EQ(PatchCost(L, 4, 4, m, 1, kInvalidCost, &delta), base + 2 * 5);
}

TEST(PaintLikeSolver, RandomMappingEndsWhenNoAtlasPixelIsOwned) {
  TPaintingAtlas a = MakeAtlas(20, 10);
  // With no owned pixel, drawing until a valid one turns up would never end. The call must return
  // all the same, with a mapping that ValidPos rejects.
  std::fill(a.AtlasOwner.begin(), a.AtlasOwner.end(), 255);
  TPlane ft, rt;
  TLv L = LevelOn(a, 8, 8, ft, rt);
  uint64_t state = 1;
  const TMapping m = RandomMapping(state, L, 3, 4);
  int sy, sx;
  EXPECT_FALSE(ValidPos(L, 4, 3, m, sy, sx));
  // One owned pixel that random draws rarely hit is still found.
  a.AtlasOwner[size_t(9) * a.AtlasW + 19] = 0;
  // The level sees the new owner through its pointer, but a list of owned pixels made by the first
  // call would still be empty. Clearing the flag has the list made again; any change of the owners
  // after a draw needs this.
  L.OwnedListMade = false;
  const TMapping m2 = RandomMapping(state, L, 3, 4);
  // Stops here on failure, since sy and sx are only meaningful for a valid position.
  ASSERT_TRUE(ValidPos(L, 4, 3, m2, sy, sx));
  EXPECT_EQ(sy, 9);
  EXPECT_EQ(sx, 19);
}

TEST(PaintLikeSolver, SingleLevelStartsAtRandomAndFindsADistantCrop) {
  TOPTeam team(0);
  const TPaintingAtlas a = MakeAtlas(90, 60);
  TPlane ft, at, rt;
  // The crop covers atlas columns 37 to 76 and rows 22 to 51, inside the 90 x 60 piece, so each
  // target pixel has a known exact source.
  const int w = 40, h = 30, ox = 37, oy = 22;
  CropTarget(a, w, h, ox, oy, ft, at, rt);
  const TMatchResult r =
      MatchPyramid(ft, at, rt, w, h, 1, 0, 0, {}, 0, 4, team, 99, a, nullptr, nullptr);
  int exact = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // Adds 1 when the pixel maps to its own source in the crop. Landing on another pixel is
      // tolerated for a few, but the check below demands an owned source for all of them.
      exact += r.Sy[i] == y + oy && r.Sx[i] == x + ox;
      EXPECT_NE(a.AtlasOwner[size_t(r.Sy[i]) * a.AtlasW + r.Sx[i]], 255);
    }
  // More than 1080 of the 1200 pixels must be exact, which a random start alone would not reach.
  EXPECT_GT(exact, w * h * 9 / 10);
}

TEST(PaintLikeSolver, FirstLevelTwoOnlyInheritsTheCoarseMapping) {
  TOPTeam team(0);
  const TPaintingAtlas a = MakeAtlas(120, 100);
  TPlane ft, at, rt;
  // Level 2 halves the picture twice, to 48 x 48, so one coarse pixel stands for a block of 4 x 4
  // here.
  const int w = 192, h = 192;
  ft.assign(size_t(13) * w * h, 0);
  at.assign(size_t(3) * w * h, 50);
  rt.assign(size_t(w) * h, 3);
  // Waves unrelated to the atlas's noise, so the target is no crop with one obvious answer.
  for (size_t i = 0; i < size_t(w) * h; ++i)
    for (int k = 0; k < 13; ++k) ft[13 * i + k] = float(5 * std::sin(i * 0.013 * (k + 1)));
  const TMatchResult r =
      MatchPyramid(ft, at, rt, w, h, 80, 0, 0, {}, 2, 4, team, 5, a, nullptr, nullptr);
  int uniform = 0, blocks = 0;
  for (int by = 0; by < h; by += 4)
    for (int bx = 0; bx < w; bx += 4) {
      ++blocks;
      const size_t i0 = size_t(by) * w + bx;
      bool same = true;
      for (int y = by; y < by + 4; ++y)
        for (int x = bx; x < bx + 4; ++x) {
          const size_t i = size_t(y) * w + x;
          // Compares pose and offsets, not source positions: pixels that inherit one coarse
          // mapping share Lt, Oy and Ox while their Sy and Sx still differ.
          same &= r.Lt[i] == r.Lt[i0] && r.Oy[i] == r.Oy[i0] && r.Ox[i] == r.Ox[i0];
        }
      uniform += same;
    }
  // Of the 2304 blocks more than 2188 must be uniform. Refining at the finer levels would give
  // pixels of a block mappings of their own.
  EXPECT_GT(uniform, blocks * 95 / 100);
}

TEST(PaintLikeSolver, SameSeedSameMappingOnAnyTeam) {
  const TPaintingAtlas a = MakeAtlas(120, 100);
  TPlane ft, at, rt;
  CropTarget(a, 100, 96, 10, 2, ft, at, rt);
  // Shifts each feature by up to 1, so the crop no longer matches at zero cost and the search has
  // close candidates to decide between.
  for (size_t i = 0; i < ft.size(); ++i) ft[i] += float(std::sin(i * 0.7));
  TMatchResult r[2];
  for (int k = 0; k < 2; ++k) {
    TOPTeam team(k == 0 ? 100 : 0);  // the caller alone, then every worker
    r[k] = MatchPyramid(ft, at, rt, 100, 96, 40, 1.5f, 1, {}, 0, 4, team, 7, a, nullptr, nullptr);
  }
  // Whole planes are compared, so one pixel that depends on how the work was divided fails the
  // test.
  EXPECT_EQ(r[0].Lt, r[1].Lt);
  EXPECT_EQ(r[0].Oy, r[1].Oy);
  EXPECT_EQ(r[0].Ox, r[1].Ox);
}

TEST(PaintLikeTones, CorrectionsDoNotCrossASeam) {
  TOPTeam team(0);
  const TPaintingAtlas a = MakeAtlas(60, 40);
  TPLRun run;
  run.Ww = run.W0 = 40;
  run.Hw = run.H0 = 20;
  const size_t n = 800;
  run.M1.Lt.assign(n, 2);
  run.M1.Oy.assign(n, 0);
  run.M1.Ox.assign(n, 0);
  run.M1.Sy.resize(n);
  run.M1.Sx.resize(n);
  run.P.W = run.Ps.W = 40;
  run.P.H = run.Ps.H = 20;
  run.P.L.resize(n);
  run.P.A.resize(n);
  run.P.B.resize(n);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const size_t i = size_t(y) * 40 + x;
      // Column 19 reads atlas column 19 and column 20 reads column 30, so the mapping jumps
      // between them. The last column reads 49, still inside the piece of 60.
      if (x >= 20) run.M1.Ox[i] = 10;  // the right half copies from elsewhere
      run.M1.Sy[i] = y;
      run.M1.Sx[i] = x + int(run.M1.Ox[i]);
      const size_t s = size_t(y) * a.AtlasW + run.M1.Sx[i];
      // The left half is 10 lighter than what it copies, the right half exact.
      run.P.L[i] = a.AtlasLab[3 * s] + (x < 20 ? 10 : 0);
      run.P.A[i] = a.AtlasLab[3 * s + 1];
      run.P.B[i] = a.AtlasLab[3 * s + 2];
    }
  // Copied only after the planes are filled, so both pictures hold the same tones.
  run.Ps = run.P;
  run.ActP.assign(n, 0);
  run.Coh.assign(n, 0);
  run.E.assign(n, 1);
  PLTones(run, a, team);
  for (int y = 0; y < 20; ++y) {
    // The left half needs a correction of 10 and the right half none. Smoothing across the seam
    // would pull column 19 down and lift column 20 above the 0.05 allowed below.
    EXPECT_GT(run.CL[y * 40 + 19], 5.0f);
    EXPECT_LT(std::fabs(run.CL[y * 40 + 20]), 0.05f);
    // The seam between columns 19 and 20 is marked three pixels to each side: 17 to 22 are set, 16
    // and 23 are not.
    EXPECT_EQ(run.Seam[y * 40 + 16], 0);
    EXPECT_EQ(run.Seam[y * 40 + 17], 1);
    EXPECT_EQ(run.Seam[y * 40 + 22], 1);
    EXPECT_EQ(run.Seam[y * 40 + 23], 0);
  }
}

namespace {

// A feature plane of w x h x ch with values that repeat rarely.
TPlane FeaturePlane(int w, int h, int ch) {
  TPlane p(size_t(w) * h * ch);
  for (size_t i = 0; i < p.size(); ++i) p[i] = float(std::sin(i * 1.37) * 10 + std::cos(i * 0.11));
  return p;
}

// Rows made on demand into the scratch row, as the painting makes its features.
TFeatureRows MadeRows(const TPlane& p, int w, int ch) {
  // The returned function holds p by reference, so the plane must outlive it. Its rows live in the
  // caller's scratch and last only until that scratch is filled again.
  return [&p, w, ch](int y, float* scratch) -> const float* {
    std::copy_n(p.data() + size_t(y) * w * ch, size_t(w) * ch, scratch);
    return scratch;
  };
}

}  // namespace

TEST(PaintLikePyramid, BoundsFromRowsAreTheWindowExtremes) {
  struct Case {
    int w, h, ch, r;
  };
  // Radii past the picture's height and width, one-row and one-column pictures.
  for (const Case c : {Case{37, 23, 13, 1}, Case{37, 23, 3, 2}, Case{40, 5, 2, 7}, Case{1, 9, 2, 3},
                       Case{9, 1, 1, 2}, Case{20, 70, 13, 0}}) {
    const TPlane p = FeaturePlane(c.w, c.h, c.ch);
    // The expected bounds come from a direct search of each window, cut at the picture's edges.
    // With height 5 and radius 7 each row's window spans all five rows; with radius 0 both bounds
    // equal the plane.
    TPlane lo0(p.size()), hi0(p.size());
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        for (int k = 0; k < c.ch; ++k) {
          float mn = 1e30f, mx = -1e30f;
          for (int v = std::max(0, y - c.r); v <= std::min(c.h - 1, y + c.r); ++v)
            for (int u = std::max(0, x - c.r); u <= std::min(c.w - 1, x + c.r); ++u) {
              mn = std::min(mn, p[(size_t(v) * c.w + u) * c.ch + k]);
              mx = std::max(mx, p[(size_t(v) * c.w + u) * c.ch + k]);
            }
          lo0[(size_t(y) * c.w + x) * c.ch + k] = mn;
          hi0[(size_t(y) * c.w + x) * c.ch + k] = mx;
        }
    // 100 leaves the caller alone and 0 takes every worker; the bounds must not depend on it.
    for (int workers : {100, 0}) {
      TOPTeam team(workers);
      TPlane lo, hi;
      MinMaxRows(MadeRows(p, c.w, c.ch), c.w, c.h, c.ch, c.r, team, lo, hi);
      EXPECT_EQ(lo, lo0) << c.w << "x" << c.h << " r " << c.r;
      EXPECT_EQ(hi, hi0) << c.w << "x" << c.h << " r " << c.r;
      MinMaxF(p.data(), c.w, c.h, c.ch, c.r, team, lo, hi);
      EXPECT_EQ(lo, lo0);
      EXPECT_EQ(hi, hi0);
    }
  }
}

TEST(PaintLikePyramid, HalvedRowsAreTheHalvedPlane) {
  TOPTeam team(0);
  // Odd sizes leave a last column or row without a partner, and 2 x 2 halves to a single pixel.
  for (const auto& [w, h] : {std::pair{37, 23}, std::pair{2, 2}, std::pair{64, 3}}) {
    const TPlane p = FeaturePlane(w, h, 13);
    EXPECT_EQ(HalveAvgRows(MadeRows(p, w, 13), w, h, 13, team), HalveAvg(p.data(), w, h, 13));
  }
}

TEST(PaintLikePyramid, TargetFeaturesHoldOnlyWhatTheSolvedLevelsRead) {
  TOPTeam team(0);
  const TPaintingAtlas a = MakeAtlas(120, 100);
  const int w = 100, h = 96;  // two levels on this atlas
  // The cases below rely on this: levels 0 and 1 exist, and 2 is the first past the coarsest.
  ASSERT_EQ(PyramidLevels(w, h, a), 2);
  const TPlane p = FeaturePlane(w, h, 13);
  const size_t n = p.size(), half = size_t(w / 2) * (h / 2) * 13;

  // A radius of 1.2 rounds to 1, so level 0 reads window bounds, and Full stays empty while Lo and
  // Hi have the full size. Half holds 50 x 48 x 13 values for level 1.
  TTargetFeatures f = PrepareTargetFeatures(MadeRows(p, w, 13), w, h, 1.2f, 0, a, team);
  EXPECT_TRUE(f.Full.empty());
  EXPECT_EQ(f.Lo.size(), n);
  EXPECT_EQ(f.Hi.size(), n);
  EXPECT_EQ(f.Half.size(), half);

  // A radius that rounds to 0 reads the features themselves.
  f = PrepareTargetFeatures(MadeRows(p, w, 13), w, h, 0.4f, 0, a, team);
  EXPECT_EQ(f.Full, p);
  EXPECT_TRUE(f.Lo.empty() && f.Hi.empty());

  // Starting at level 1 leaves level 0 unsolved, so only the halved plane is kept.
  f = PrepareTargetFeatures(MadeRows(p, w, 13), w, h, 1.2f, 1, a, team);
  EXPECT_TRUE(f.Full.empty() && f.Lo.empty() && f.Hi.empty());
  EXPECT_EQ(f.Half.size(), half);

  // A first level past the coarsest solves nothing and needs nothing.
  f = PrepareTargetFeatures(MadeRows(p, w, 13), w, h, 1.2f, 2, a, team);
  EXPECT_TRUE(f.Full.empty() && f.Lo.empty() && f.Hi.empty() && f.Half.empty());
  TPlane at(size_t(3) * w * h, 50), rt(size_t(w) * h, 3);
  // Consumes f, whose planes are all empty here, and must still return a mapping for every pixel
  // of the full size.
  const TMatchResult r =
      MatchPyramid(std::move(f), at, rt, w, h, 80, 0, 1.2f, {}, 2, 4, team, 5, a, nullptr, nullptr);
  EXPECT_EQ(r.Lt.size(), size_t(w) * h);
}
