// The object-pack builder's numeric kit (against values from numpy and scipy), the
// painting analysis, candidate cutting and selection.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/toolkit/Parallel.h"
#include "engines/oldpaintings/MCExtractKit.h"
#include "engines/oldpaintings/MCExtractPainting.h"
#include "engines/oldpaintings/MCExtractSelect.h"
#include "platform/gfx/Image.h"

using namespace U_MCExtract;

namespace {

// The 7 x 5 plane of the filter tests. 37 mod 11 is 4, so the values run 0, 4, 8, 1, 5, 9, 2, 6,
// 10, 3, 7 and repeat after 11 cells. 11 is no multiple of the row length 7, so neighbouring rows
// differ and a mixed-up x and y would show in the results.
TPlane SmallPlane() {
  TPlane p(35);
  for (size_t i = 0; i < p.size(); ++i) p[i] = float((i * 37) % 11);
  return p;
}

// The build's worker team for the extractor's loops, while the test runs.
struct TTeam {
  // Created before the constructor's body hands it out. The destructor's body runs before this
  // member is freed, so the extractor's pointer is cleared while the team still exists. Tests
  // declare their TTeam first, so that paintings declared later are destroyed before it.
  std::unique_ptr<TOPTeam> Team{U_WC4Base::NewWC4Team()};
  TTeam() { SetBuildTeam(Team.get()); }
  ~TTeam() { SetBuildTeam(nullptr); }
};

// The picture must hold its own copy of the pixels, since the vector dies on return. The last
// argument is the row stride in bytes, four per pixel.
gfx::Image Flat(int w, int h, uint32_t colour) {
  std::vector<uint32_t> px(size_t(w) * h, colour);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

TEST(MCExtractKit, SplitMixFromOne) {
  TRng r;
  // Exact words, not ranges: a change to the starting state or to a mixing constant would change
  // each later draw, and with it whatever a build picks by chance.
  EXPECT_EQ(Next(r), 0x910A2DEC89025CC1ull);
  EXPECT_EQ(Next(r), 0xBEEB8DA1658EEC67ull);
  EXPECT_EQ(Next(r), 0xF893A2EEFB32555Eull);
  TRng a, b;
  for (int k = 0; k < 10; ++k) {
    const double v = NextDouble(a);
    // Two fresh generators must agree draw for draw, and the values stay in the half-open range
    // from 0 to below 1.
    EXPECT_EQ(v, NextDouble(b));
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
  }
}

TEST(MCExtractKit, GaussRadiusAndValuesLikeScipyReflect) {
  // The kernel's reach: a delta on a long row spreads over 2R + 1 values.
  const struct {
    float Sigma;
    int R;
  } radii[] = {{0.9f, 4}, {1, 4},     {1.5f, 6}, {2, 8}, {2.5f, 10},
               {3, 12},   {3.5f, 14}, {4, 16},   {8, 32}};
  // R is 4 x Sigma rounded to the nearest integer: 0.9 gives 3.6 and so 4. The row leaves 50 cells
  // on either side of the delta, more than the largest reach of 32, so no reflection at the ends
  // can disturb the measurement.
  for (const auto& c : radii) {
    TPlane row(101, 0.f);
    row[50] = 1;
    const TPlane g = Gauss(row, 101, 1, c.Sigma);
    int reach = 0;
    for (int x = 0; x < 101; ++x)
      if (g[size_t(x)] > 0) reach = std::max(reach, std::abs(x - 50));
    EXPECT_EQ(reach, c.R) << c.Sigma;
  }
  // scipy.ndimage.correlate1d with mode "reflect" on the 7 x 5 plane (i * 37) mod 11.
  const float s09[] = {3.00799f, 4.70443f, 5.17405f, 4.17423f, 4.49983f, 5.41616f, 4.79640f,
                       4.27488f, 5.45233f, 5.46033f, 4.46459f, 4.34197f, 5.33166f, 5.54579f,
                       4.11847f, 4.93201f, 5.40714f, 4.84525f, 4.72845f, 5.63536f, 5.90167f,
                       3.99227f, 4.41508f, 5.34062f, 5.14017f, 4.56846f, 4.94325f, 5.66656f,
                       3.81111f, 4.99830f, 6.07771f, 5.41868f, 4.33940f, 3.71571f, 4.35966f};
  const float s15[] = {4.17400f, 4.52847f, 4.75421f, 4.73745f, 4.80326f, 5.01404f, 5.15434f,
                       4.34781f, 4.65814f, 4.85668f, 4.82962f, 4.87814f, 5.09971f, 5.28014f,
                       4.43916f, 4.73314f, 4.95209f, 4.93625f, 4.93226f, 5.10882f, 5.29960f,
                       4.41659f, 4.74971f, 5.03156f, 5.00781f, 4.87431f, 4.90613f, 5.03777f,
                       4.39739f, 4.78079f, 5.10898f, 5.04656f, 4.77132f, 4.64933f, 4.70446f};
  const TPlane a = Gauss(SmallPlane(), 7, 5, 0.9f), b = Gauss(SmallPlane(), 7, 5, 1.5f);
  for (size_t i = 0; i < 35; ++i) {
    EXPECT_NEAR(a[i], s09[i], 1e-4) << i;
    EXPECT_NEAR(b[i], s15[i], 1e-4) << i;
  }
  // A single cell with a reach of 12: the reflection has to fold back over the same cell many
  // times without leaving the plane, and weights that sum to 1 return the value itself.
  EXPECT_NEAR(Gauss({7.5f}, 1, 1, 3)[0], 7.5f, 1e-5);
  const TPlane column = {1, 5, 2, 8};
  const TPlane g = Gauss(column, 1, 4, 1);
  float sum = 0;
  for (float v : g) sum += v;
  // 1 + 5 + 2 + 8 = 16. Reflection puts back at the border what the kernel carries over it, so the
  // sum survives, even with a reach of 4 on a column of only 4 cells.
  EXPECT_NEAR(sum, 16, 1e-4);
}

TEST(MCExtractKit, SobelOfAStepIsFour) {
  TPlane step(6 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) step[size_t(y) * 6 + x] = x >= 3 ? 1.f : 0.f;
  TPlane gx, gy;
  Sobel(step, 6, 4, gx, gy);
  // The weights 1, 2, 1 on the right column see ones and on the left column zeros, so the sum is 4
  // without any scaling. Columns 2 and 3 both straddle the step; column 0 shows that the border
  // adds no false edge, and equal rows leave gy at 0.
  EXPECT_EQ(gx[size_t(1 * 6 + 2)], 4.f);
  EXPECT_EQ(gx[size_t(1 * 6 + 3)], 4.f);
  EXPECT_EQ(gx[size_t(1 * 6 + 0)], 0.f);
  EXPECT_EQ(gy[size_t(1 * 6 + 3)], 0.f);
}

TEST(MCExtractKit, FFTLikeNumpyAndRoundTrip) {
  double re[8] = {1, 2, 0, -1, 3, 0.5, 2, 1}, im[8] = {0, 1, 0, 2, -1, 0, 0, 1};
  FFT1(re, im, 8, false);
  // Bin 0 is the plain sum of the input, 8.5 + 3i, so the forward transform does not scale. The
  // other bins pin the sign of the exponent to numpy's.
  const double wantRe[8] = {8.5, 1.889087, 0, -3.06066, 3.5, -5.889087, 4, -0.93934};
  const double wantIm[8] = {3, 3.353553, -3.5, -0.646447, -5, 2.646447, 1.5, -1.353553};
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(re[k], wantRe[k], 1e-5) << k;
    EXPECT_NEAR(im[k], wantIm[k], 1e-5) << k;
  }
  const int nx = 8, ny = 4;
  std::vector<double> r(nx * ny), i(nx * ny);
  for (int k = 0; k < nx * ny; ++k) r[size_t(k)] = std::sin(k * 0.7), i[size_t(k)] = k % 3;
  // FFT2 works in place, so the input has to be kept for the comparison.
  const std::vector<double> r0 = r, i0 = i;
  FFT2(r, i, nx, ny, false);
  FFT2(r, i, nx, ny, true);
  for (int k = 0; k < nx * ny; ++k) {
    // Neither direction divides, so a round trip returns the input times nx x ny, here 32. A
    // caller that wants the original values back has to divide by that itself.
    EXPECT_NEAR(r[size_t(k)], r0[size_t(k)] * nx * ny, 1e-9);
    EXPECT_NEAR(i[size_t(k)], i0[size_t(k)] * nx * ny, 1e-9);
  }
}

TEST(MCExtractKit, DistancesLikeScipyTaxicab) {
  const TMaskBytes m = {0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                        1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0};
  const TIntPlane inside = InsideDistance(m, 7, 5);
  // Cells beyond the border count as outside. The cell at x = 3 in the top row is three steps from
  // the nearest 0 in the mask and still gets 1.
  const TIntPlane wantIn = {0, 1, 1, 1, 1, 1, 0, 1, 2, 2, 2, 2, 2, 1, 1, 2, 3, 3,
                            2, 2, 1, 0, 1, 2, 2, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0};
  EXPECT_EQ(inside, wantIn);
  TMaskBytes two(35, 0);
  two[size_t(1 * 7 + 1)] = two[size_t(4 * 7 + 6)] = 1;
  // Steps to the nearest set cell, counted along x and y only. The cell x = 4, y = 2 is 3 + 1 from
  // the first and 2 + 2 from the second, so it gets 4.
  const TIntPlane wantOut = {2, 1, 2, 3, 4, 5, 4, 1, 0, 1, 2, 3, 4, 3, 2, 1, 2, 3,
                             4, 3, 2, 3, 2, 3, 4, 3, 2, 1, 4, 3, 4, 3, 2, 1, 0};
  EXPECT_EQ(OutsideDistance(two, 7, 5), wantOut);
  // With no set cell there is nothing to measure to, and each cell keeps kFar. The border does not
  // count here, unlike in InsideDistance, where a lone set cell gets 1.
  EXPECT_EQ(OutsideDistance(TMaskBytes(6, 0), 3, 2), TIntPlane(6, kFar));
  EXPECT_EQ(InsideDistance(TMaskBytes{1}, 1, 1), TIntPlane{1});
}

TEST(MCExtractKit, MinMaxPartsAndShapes) {
  const TPlane mm = MinMax5(SmallPlane(), 7, 5, true);
  // The flag asks for the maximum. The 10 lies at index 8, one step right and one down from the
  // corner, so the window has to reach diagonally and be clipped at the border.
  EXPECT_EQ(mm[0], 10.f);
  EXPECT_EQ(CountParts({1, 0, 0, 1, 0, 0, 0, 1, 1}, 3, 3), 1);  // corners meet diagonally
  EXPECT_EQ(CountParts({1, 0, 0, 0, 0, 0, 0, 1, 1}, 3, 3), 2);
  EXPECT_EQ(CountParts({1, 0, 1, 0, 0, 0, 1, 0, 1}, 3, 3), 4);

  int area = 0;
  float solid = 0, elong = 0;
  ShapeOf({1}, 1, 1, area, solid, elong);
  EXPECT_EQ(area, 1);
  EXPECT_FLOAT_EQ(solid, 1);
  EXPECT_FLOAT_EQ(elong, 0);
  ShapeOf(TMaskBytes(12, 1), 4, 3, area, solid, elong);
  EXPECT_FLOAT_EQ(solid, 1);
  ShapeOf(TMaskBytes(9, 1), 9, 1, area, solid, elong);
  // The variance of 9 cells in a row is (81 - 1) / 12, and 4 times its root is the long axis,
  // about 10.33. The row has no spread across, and the result is then the long axis itself instead
  // of a division by zero. By the same rule the single pixel above gets 0.
  EXPECT_NEAR(elong, 4 * std::sqrt((81 - 1) / 12.0), 1e-4);
  // Two 2 x 2 blocks with a gap of two columns. They are measured as one shape, so the area is 8
  // and the gap pulls the solidity below 1.
  const TMaskBytes blobs = {1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1};
  ShapeOf(blobs, 6, 2, area, solid, elong);
  EXPECT_EQ(area, 8);
  EXPECT_LT(solid, 1);
  ShapeOf(TMaskBytes(4, 0), 2, 2, area, solid, elong);
  EXPECT_EQ(area, 0);
  // An empty mask gives 1 here, while a single pixel gives 0, so a caller should test the area
  // first.
  EXPECT_EQ(elong, 1);
}

TEST(MCExtractKit, CropTransposePaste) {
  const TPixels px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 4 x 3
  // The last two numbers are the exclusive right and bottom edges, not a size: the cut is 2 x 2.
  const TRect r{1, 1, 3, 3};
  EXPECT_EQ(CropPixels(px, 4, r), (TPixels{6, 7, 10, 11}));
  EXPECT_EQ(TransposePixels(px, 4, 3), (TPixels{1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12}));
  TPixels dst = px;
  PastePixels(dst, 4, r, {0, 0, 0, 0});
  // Pasting overwrites the words and does not blend, so zeros replace the pixels inside the
  // rectangle and its surroundings stay.
  EXPECT_EQ(dst, (TPixels{1, 2, 3, 4, 5, 0, 0, 8, 9, 0, 0, 12}));
  TMaskBytes b = {1, 2, 3, 4};
  EXPECT_EQ(TransposeBytes(b, 2, 2), (TMaskBytes{1, 3, 2, 4}));
}

TEST(MCExtractPainting, UniformPictureIsOneSegment) {
  TTeam team;
  const TPainting p(Flat(40, 20, 0xFF6080A0u), false);
  // The picture is enlarged 50 times, from 40 x 20 to 2000 x 1000. Positions in a painting refer
  // to this enlarged size.
  EXPECT_EQ(p.W, 2000);
  EXPECT_EQ(p.H, 1000);
  EXPECT_EQ(p.FineSize.size(), 1u);
  for (size_t i = 0; i < p.Zr.size(); i += 997) {
    EXPECT_EQ(p.Zr[i], 0.f);
    EXPECT_EQ(p.Tex[i], 0.f);
  }
  EXPECT_EQ(p.EdgeCost.back(), 0.f);
  // Equal costs keep their creation order.
  for (size_t e = 1; e < 1000; ++e) EXPECT_LT(p.EdgeIds[e - 1], p.EdgeIds[e]);
}

TEST(MCExtractPainting, UncrackFillsThinLinesOnly) {
  const int w = 60, h = 40;
  TPixels px(size_t(w) * h, 0xFFB0A090u);
  for (int y = 0; y < h; ++y) {
    for (int x = 20; x < 23; ++x) px[size_t(y) * w + x] = 0xFF403020u;  // a 3 px crack
    for (int x = 40; x < 48; ++x) px[size_t(y) * w + x] = 0xFF403020u;  // a wide band
  }
  TPixels out = px;
  UncrackPixels(out, w, h);
  EXPECT_EQ(out[size_t(20 * w + 21)], 0xFFB0A090u);
  EXPECT_EQ(out[size_t(20 * w + 44)], 0xFF403020u);
  TPixels clean(size_t(w) * h, 0xFFB0A090u);
  TPixels same = clean;
  UncrackPixels(same, w, h);
  // A picture without cracks must come back word for word, not merely similar.
  EXPECT_EQ(same, clean);
}

TEST(MCExtractCut, EdgesAndFlatRegionsAreRefused) {
  TTeam team;
  // A textured picture: noise, so that the texture test passes inside (2000 x 400).
  const int w = 400, h = 80;
  std::vector<uint32_t> px(size_t(w) * h);
  // A generator in its starting state gives the same noise on each run, so the cuts below cannot
  // pass or fail by chance.
  TRng r;
  for (uint32_t& p : px) {
    const uint32_t v = uint32_t(Next(r) % 200) + 30;
    p = 0xFF000000u | (v << 16) | (v << 8) | v;
  }
  TPainting p(gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4), false);
  // A fully set rectangle, placed in the coordinates of the enlarged painting and not of the 400 x
  // 80 source.
  const auto box = [&](int x0, int y0, int bw, int bh) {
    TMask m;
    m.X0 = x0, m.Y0 = y0, m.W = bw, m.H = bh;
    m.M.assign(size_t(bw) * bh, 1);
    return m;
  };
  TCand c;
  // Six pixels from the left and top borders is accepted; the refusal below differs in having only
  // five on the left.
  EXPECT_TRUE(p.Cut(box(6, 6, 40, 40), 2, 0, c));
  EXPECT_EQ(c.W, 40);
  EXPECT_EQ(c.Parts, 1);
  EXPECT_FLOAT_EQ(c.Solid, 1);
  EXPECT_EQ(c.Px[size_t(20 * 40 + 20)] >> 24, 255u);
  EXPECT_LT(c.Px[0] >> 24, 64u);  // the soft edge fades just inside the outline
  EXPECT_FALSE(p.Cut(box(5, 100, 40, 40), 2, 0, c));
  EXPECT_FALSE(p.Cut(box(1000, 354, 40, 41), 2, 0, c));  // reaches 5 px from the bottom
  EXPECT_FALSE(p.Cut(box(100, 100, 40, 2), 2, 0, c));    // no interior

  const TPainting flat(Flat(100, 20, 0xFF808080u), false);
  // This box lies far from the borders and has an interior, so the missing texture is what refuses
  // it.
  EXPECT_FALSE(flat.Cut(box(100, 100, 60, 60), 2, 0, c));
  EXPECT_EQ(flat.Upright(box(100, 100, 8, 8)), 0.f);
}

TEST(MCExtractCut, UnmarkFillsFewOutliersAndRefusesMany) {
  TTeam team;
  TPainting p(Flat(20, 2, 0xFF808080u), false);
  const int w = 30, h = 30;
  const TMaskBytes m(size_t(w) * h, 1);
  TPixels px(size_t(w) * h, 0xFF808080u);
  // 19 x 37 = 703 stays below 900, so the 20 positions are distinct, and pixel 37, checked below,
  // is one of them.
  for (int k = 0; k < 20; ++k) px[size_t(k * 37 % (w * h))] = 0xFF101010u;  // 2 %
  EXPECT_TRUE(p.Unmark(m, w, h, px));
  EXPECT_EQ(px[37] & 0xFFFFFF, 0x808080u);
  TPixels many(size_t(w) * h, 0xFF808080u);
  // 15 rows of 10 pixels make 150 of 900. Unmark answers false here, and only that answer is
  // checked, not what it leaves in the pixels.
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 3) many[size_t(y) * w + x] = 0xFFF0F0F0u;  // 17 %
  EXPECT_FALSE(p.Unmark(m, w, h, many));
}

TCand Cand(float l, float elong, int area, float solid, float score) {
  TCand c;
  c.L = l;
  c.Elong = elong;
  c.Area = area;
  c.Solid = solid;
  c.Parts = 1;
  c.Score = score;
  return c;
}

TEST(MCExtractSelect, RanksClassesAndPicks) {
  // 0.8f is widened before the multiplication because it is not exactly 0.8; the literal 0.8 would
  // miss the result in double precision.
  EXPECT_DOUBLE_EQ(CandRank(Cand(0, 1, 100, 0.8f, 0.5f)), 10 * double(0.8f) + 10 * 0.5);
  // The class is an area step of 0 to 2, plus 3 for long shapes. An area of 1499 is still in the
  // lowest step, 1500 is in the middle one and 6000 in the top one, so a long candidate of 1500
  // gets 3 + 1 = 4.
  EXPECT_EQ(CandClass(Cand(0, 1, 1499, 1, 0)), 0);
  EXPECT_EQ(CandClass(Cand(0, 1, 6000, 1, 0)), 2);
  EXPECT_EQ(CandClass(Cand(0, 2.5f, 1500, 1, 0)), 4);

  std::vector<TCand> few = {Cand(10, 1, 100, 1, 0), Cand(20, 1, 100, 1, 0)};
  EXPECT_EQ(PickDiverse(few, 5).size(), 2u);
  std::vector<TCand> same(10, Cand(50, 1.5f, 400, 0.9f, 0));
  // Identical candidates collapse to one even though four were wanted, so the result can be
  // shorter than asked and callers must not rely on the count.
  EXPECT_EQ(PickDiverse(same, 4).size(), 1u);
  std::vector<TCand> varied;
  for (int k = 0; k < 40; ++k)
    varied.push_back(Cand(float(k * 2), 1 + k % 4, 200 + 100 * k, 0.8f, 0.01f * k));
  const auto a = PickDiverse(varied, 6), b = PickDiverse(varied, 6);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].L, b[i].L);
  EXPECT_GT(a.size(), 3u);

  std::vector<TCand> many;
  for (int k = 0; k < 1000; ++k) many.push_back(Cand(float(k % 7), 1, 100, 1, 0));
  std::vector<TCand> kept;
  AddBest(many, kept, 150);
  // All ranks tie, so a cut by a rank threshold would keep everything or nothing; the limit has to
  // hold by count.
  EXPECT_EQ(kept.size(), 150u);
}

TEST(MCExtractSelect, PickClassesSpreadsTheQuota) {
  // Classes of 10, 20, 30, 400, 500 and 600 candidates, all eligible (n < 2 x quota
  // does not hold, so equal ranks make every candidate reach the median).
  const struct {
    int Count;
    float Elong;
    int Area;
  } classes[] = {{10, 1, 100},  {20, 1, 2000},  {30, 1, 7000},
                 {400, 3, 100}, {500, 3, 2000}, {600, 3, 7000}};
  std::vector<TCand> list;
  // Adding k makes the candidates of a class differ, yet never moves one out of its class: the
  // areas end at 499, 2499 and 7599.
  for (const auto& c : classes)
    for (int k = 0; k < c.Count; ++k) list.push_back(Cand(float(k), c.Elong, c.Area + k, 1, 0));
  const std::vector<TCand> picked = PickClasses(list, 264);
  int per[6] = {};
  for (const TCand& c : picked) ++per[CandClass(c)];
  EXPECT_EQ(per[0], 10);
  EXPECT_EQ(per[1], 20);
  EXPECT_EQ(per[2], 30);
  // An even share would be 264 / 6 = 44. The three small classes give all of their 60, and the
  // other 204 spread over three classes make 68 each. The looser total below leaves room for
  // candidates dropped as too alike.
  EXPECT_LE(per[3], 68);
  EXPECT_LE(per[4], 68);
  EXPECT_LE(per[5], 68);
  EXPECT_GT(per[3] + per[4] + per[5], 150);
}

}  // namespace
