// The stages of "Vectorize" on tiny fixtures: settings, palette, index map and
// hysteresis, labelling and merging, passes, tracing with shared arcs, arc points,
// arc fitting and outline assembly.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "core/DiagFolder.h"
#include "core/found_test_support.h"
#include "effects/vector/VectorizeArcPoints.h"
#include "effects/vector/VectorizeFit.h"
#include "effects/vector/VectorizeOutline.h"
#include "effects/vector/VectorizePalette.h"
#include "effects/vector/VectorizePasses.h"
#include "effects/vector/VectorizePrefilter.h"
#include "effects/vector/VectorizeRegions.h"
#include "effects/vector/VectorizeState.h"
#include "effects/vector/VectorizeTrace.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Image.h"

namespace {

// Drives each stage of the vectorizer on pictures small enough to work out by hand. Most stages
// share one TVectorizeWork: the palette and the prefilter fill its colours, the index map assigns
// palette entries to pixels, LabelRegions turns those into numbered regions, and the merge and
// smoothing passes rewrite the regions. A TVectTracer then walks the label map into loops of
// shared arcs, and the fit turns the arcs into lines and curves. A test of a later stage fills in
// by hand what the earlier ones would have left, so the labels must exist before a pass or a trace
// runs.
constexpr uint32_t Opaque(int r, int g, int b) {
  return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// The filtered buffer starts as a copy of the source. A test that paints into SrcBuf afterwards
// must bring RGBBuf in line itself if the stage reads it.
TVectorizeWork Work(int w, int h, uint32_t fill) {
  TVectorizeWork v;
  v.w = w;
  v.h = h;
  v.S = VectorizeSettings(30, 15, 50, 35, 35);
  v.SrcBuf.assign(size_t(w) * h, fill);
  v.RGBBuf = v.SrcBuf;
  return v;
}

// Values are cut to a byte without clamping, and WuCount is not touched, so a test whose stage
// depends on the number of entries sets it separately.
void SetPal(TVectorizeWork& v, int i, int r, int g, int b) {
  v.PalR[i] = uint8_t(r);
  v.PalG[i] = uint8_t(g);
  v.PalB[i] = uint8_t(b);
}

}  // namespace

TEST(VectorizeSettings, SlidersGiveTheDerivedValues) {
  const TVectorizeSettings s = VectorizeSettings(30, 15, 50, 35, 35);
  // The first slider plus two: 30 gives 32, 0 gives 2 and 100 gives 102. A value of 500 is held at
  // 102.
  EXPECT_EQ(s.ColorCount, 32);
  EXPECT_EQ(s.MinArea, 100);
  EXPECT_NEAR(s.SimplifyEps, 1.8575f, 1e-4);
  EXPECT_NEAR(s.FitTolSq, 2.065f, 1e-3);
  EXPECT_NEAR(s.CornerCos, 0.7518f, 1e-4);
  EXPECT_NEAR(s.CornerCosStrong, 0.4027f, 1e-4);
  EXPECT_NEAR(s.LineFrac, 0.2746f, 1e-4);
  EXPECT_FLOAT_EQ(s.EpsBoost, 1);
  EXPECT_FLOAT_EQ(s.ArcSmoothAmount, 0);
  // At 0 the last slider boosts the tolerance threefold; at 35 it neither boosts nor smooths, and
  // at 100 it smooths by 28.
  EXPECT_FLOAT_EQ(VectorizeSettings(30, 15, 50, 35, 0).EpsBoost, 3);
  const TVectorizeSettings hi = VectorizeSettings(100, 15, 100, 100, 100);
  EXPECT_EQ(hi.ColorCount, 102);
  EXPECT_FLOAT_EQ(hi.SimplifyEps, 14);
  EXPECT_NEAR(hi.FitTolSq, 81, 1e-3);
  EXPECT_NEAR(hi.CornerCos, 0, 1e-6);
  EXPECT_FLOAT_EQ(hi.ArcSmoothAmount, 28);
  EXPECT_EQ(VectorizeSettings(0, 0, 0, 0, 0).ColorCount, 2);
  EXPECT_EQ(VectorizeSettings(500, 0, 0, 0, 0).ColorCount, 102);
  const struct {
    int p3, area;
  } areas[] = {{0, 1}, {25, 10}, {50, 100}, {75, 1000}, {100, 10000}, {-5, 1}, {150, 10000}};
  // The area grows tenfold for every 25 steps of the third slider, 10^(p3 / 25), so 75 gives 1000.
  // Values outside 0 to 100 count as the nearer end.
  for (const auto& c : areas) EXPECT_EQ(VectorizeSettings(30, 15, c.p3, 35, 35).MinArea, c.area);
}

TEST(VectorizePalette, SingleColourGivesOneEntry) {
  TVectorizeWork v = Work(8, 8, Opaque(200, 40, 10));
  BuildPalette(v);
  EXPECT_EQ(v.WuCount, 1);
  EXPECT_EQ(v.PalR[0], 200);
  EXPECT_EQ(v.PalG[0], 40);
  EXPECT_EQ(v.PalB[0], 10);
  EXPECT_EQ(v.PalR[1], 0);  // no accent colour
}

TEST(VectorizePalette, RedAndBlueCutOnTheRedAxis) {
  TVectorizeWork v = Work(8, 8, Opaque(0, 0, 255));
  // The first four of eight rows turn red, so both colours have 32 pixels and neither wins by
  // number.
  for (size_t i = 0; i < 32; ++i) v.SrcBuf[i] = v.RGBBuf[i] = Opaque(255, 0, 0);
  v.S.ColorCount = 2;
  BuildPalette(v);
  ASSERT_EQ(v.WuCount, 2);
  // After a cut on the red axis the half with little red keeps entry 0 and the other half becomes
  // entry 1, so blue comes first here.
  EXPECT_EQ(Opaque(v.PalR[0], v.PalG[0], v.PalB[0]), Opaque(0, 0, 255));
  EXPECT_EQ(Opaque(v.PalR[1], v.PalG[1], v.PalB[1]), Opaque(255, 0, 0));
  EXPECT_EQ(v.PalR[2] | v.PalG[2] | v.PalB[2], 0);
  // Cells run from 1 to 32 on each axis: a channel of 255 falls into 32 and one of 0 into 1. The
  // tag of a cell is its palette entry.
  EXPECT_EQ(v.WuTag[size_t(VectCell(32, 1, 1))], 1);
  EXPECT_EQ(v.WuTag[size_t(VectCell(1, 1, 32))], 0);
}

TEST(VectorizePalette, TransparentPictureGivesGrey) {
  // Alpha 0x40 is 64, too transparent to be counted. With no pixel to go by, the palette falls
  // back to one mid grey entry.
  TVectorizeWork v = Work(4, 4, 0x40102030u);
  BuildPalette(v);
  EXPECT_EQ(v.WuCount, 1);
  EXPECT_EQ(Opaque(v.PalR[0], v.PalG[0], v.PalB[0]), Opaque(128, 128, 128));
}

TEST(VectorizePalette, SmallSaturatedDetailBecomesAnAccent) {
  // A green picture with a red detail too small for a box of its own.
  TVectorizeWork v = Work(40, 40, Opaque(30, 160, 40));
  // The greens take 800 and 784 pixels and the red detail 16, so with two colours asked for, both
  // boxes go to the greens.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) v.SrcBuf[size_t(y) * 40 + x] = Opaque(40, 120, 50);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) v.SrcBuf[size_t(y) * 40 + x + 30] = Opaque(230, 20, 20);
  v.RGBBuf = v.SrcBuf;
  v.S.ColorCount = 2;
  BuildPalette(v);
  bool red = false;
  // The slot of an accent is not fixed, so the whole palette is searched for it.
  for (int i = 0; i < kVectPalCap; ++i) red |= v.PalR[i] == 230 && v.PalG[i] == 20;
  EXPECT_TRUE(red);
}

TEST(VectorizeMeasures, Values) {
  TVectorizeWork v = Work(2, 2, 0);
  SetPal(v, 0, 0, 0, 0);
  SetPal(v, 1, 255, 255, 255);
  SetPal(v, 2, 128, 128, 128);
  SetPal(v, 3, 255, 0, 0);
  SetPal(v, 4, 0, 0, 255);
  // Black to white is 3 x 255 = 765, not the 441.7 of a plain Euclidean distance.
  EXPECT_NEAR(ColorDist(v, 0, 1), 765, 1e-3);
  // Black, white and mid grey lie on one line in colour space, so the distance from it is zero.
  EXPECT_NEAR(LineDist(v, 0, 1, 2), 0, 1e-3);
  EXPECT_TRUE(IsOtherKind(v, 3, 4));
  EXPECT_FALSE(IsOtherKind(v, 0, 2));
  // Pure red gives 255 / 256 and so stays just below 1.
  EXPECT_NEAR(Saturation(v, 3), 255.0f / 256, 1e-6);
  float hue, chroma;
  HueChroma(0, 0, 255, hue, chroma);
  EXPECT_FLOAT_EQ(hue, 240);
  EXPECT_FLOAT_EQ(chroma, 255);
  // For red against the blue entry the distance is raised to at least 54000; a larger real
  // distance would stand.
  EXPECT_EQ(CandidateDist(v, 255, 0, 0, 4),
            54000 > ColorDist2(255, 0, 0, 0, 0, 255) ? 54000 : ColorDist2(255, 0, 0, 0, 0, 255));
}

TEST(VectorizePrefilter, ImpulseFilterReplacesABrightOutlier) {
  const int w = 5, h = 5;
  std::vector<uint32_t> src(size_t(w) * h, Opaque(10, 10, 10)), dst;
  // Index 12 is the centre of the 5 x 5 picture, with a full ring of neighbours around it.
  src[12] = Opaque(250, 250, 250);
  src[0] = Opaque(255, 255, 255);  // border pixels stay
  VectImpulseFilter(src, dst, w, h);
  EXPECT_EQ(dst[12], Opaque(10, 10, 10));
  EXPECT_EQ(dst[0], Opaque(255, 255, 255));
}

TEST(VectorizePrefilter, SteepeningSharpensASoftEdgeWithinItsNeighbours) {
  // A soft edge 0, 0, 30, 120, 210, 240, 240: its shoulders move apart.
  const int w = 7, h = 3;
  const int ramp[w] = {0, 0, 30, 120, 210, 240, 240};
  std::vector<uint32_t> buf(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) buf[size_t(y) * w + x] = Opaque(ramp[x], ramp[x], ramp[x]);
  // Kept for comparison, because the filter works in place.
  const std::vector<uint32_t> before = buf;
  VectSteepen(buf, w, h, 1);
  auto grey = [&](int x, int y) { return int(buf[size_t(y) * w + x] & 0xFF); };
  EXPECT_EQ(grey(3, 1), 120);  // the centre of the ramp has no lean
  // The 45 is the average of 0, 30 and 120 with weights 1, 2, 1. The pixel moves away from it by
  // its own difference, so a convex shoulder gets darker. At the centre the average is 120 itself
  // and nothing moves.
  EXPECT_EQ(grey(2, 1), 15);   // 30 + (30 - 45)
  EXPECT_EQ(grey(4, 1), 225);  // 210 + (210 - 195)
  EXPECT_GE(grey(2, 1), 0);    // never beyond the neighbours
  EXPECT_LE(grey(4, 1), 240);
  for (int x = 0; x < w; ++x) {  // the outer rows and columns stay
    EXPECT_EQ(buf[size_t(x)], before[size_t(x)]);
    EXPECT_EQ(buf[size_t(2) * w + x], before[size_t(2) * w + x]);
  }
}

TEST(VectorizePrefilter, ZeroSmoothingCopiesTheSource) {
  TVectorizeWork v = Work(6, 6, Opaque(1, 2, 3));
  v.SrcBuf[7] = Opaque(200, 0, 0);
  // Emptied first, so the comparison shows that the prefilter fills the buffer even with nothing
  // to smooth.
  v.RGBBuf.clear();
  VectorizePrefilter(v, 0, {});
  EXPECT_EQ(v.RGBBuf, v.SrcBuf);
}

TEST(VectorizeIndexMap, TransparentPixelsGetNoColour) {
  TVectorizeWork v = Work(3, 1, Opaque(255, 0, 0));
  // RGBBuf keeps its opaque red here, so the missing colour can come from the source's alpha
  // alone.
  v.SrcBuf[1] = 0x7F7F0000u;  // alpha below 128
  v.RGBBuf[2] = 0x80800000u;  // half-transparent red, unpremultiplied to 255
  v.SrcBuf[2] = 0x80800000u;
  // Each cell answers 3 except the one of full red. A half-transparent red looked up without
  // unpremultiplying would land in another cell and give 3 instead of 7.
  v.WuTag.assign(kVectCells, 3);
  v.WuTag[size_t(VectCell(32, 1, 1))] = 7;
  BuildIndexMap(v);
  EXPECT_EQ(v.IndexMap[0], 7);
  EXPECT_EQ(v.IndexMap[1], kVectNoColor);
  EXPECT_EQ(v.IndexMap[2], 7);
  // The table is released once the map is built, so a second map needs new tags.
  EXPECT_TRUE(v.WuTag.empty());
}

TEST(VectorizeHysteresis, VotesAndLines) {
  // 3 x 3: centre n = 0 with neighbours as given; palette 0 and 1 close together.
  struct {
    // Row by row from the top left with the centre left out; entries 3 and 4 are the left and
    // right neighbours. In the fourth case entry 2, a colour far from the centre's, has five votes
    // and still does not win.
    uint8_t nb[8];
    uint8_t want;
  } cases[] = {
      {{1, 1, 1, 0, 1, 1, 1, 1}, 1},  // one of its own, rest others
      {{1, 1, 1, 0, 0, 1, 1, 1}, 0},  // horizontal line of its own
      {{0, 1, 1, 1, 1, 1, 1, 0}, 0},  // diagonal line
      {{0, 1, 1, 2, 2, 2, 2, 2}, 0},  // two votes for 1 against one own: keeps
      {{0, 1, 1, 1, 2, 2, 2, 2}, 1},  // three votes for 1 win
  };
  // Places in the 3 x 3 picture for the eight neighbours, without 4, the centre.
  constexpr int kOrder[8] = {0, 1, 2, 3, 5, 6, 7, 8};
  for (const auto& c : cases) {
    TVectorizeWork v = Work(3, 3, Opaque(100, 100, 100));
    SetPal(v, 0, 100, 100, 100);
    SetPal(v, 1, 110, 110, 110);
    SetPal(v, 2, 250, 0, 0);
    v.IndexMap.assign(9, 0);
    for (int k = 0; k < 8; ++k) v.IndexMap[size_t(kOrder[k])] = c.nb[k];
    Hysteresis(v);
    EXPECT_EQ(v.IndexMap[4], c.want);
  }
}

TEST(VectorizeRegions, LabelsAndBorderPairs) {
  TVectorizeWork v = Work(4, 3, 0);
  // 0 0 1 1
  // 0 1 1 0   the right 0 joins the bottom row, which joins the left column
  // 0 0 0 0
  v.IndexMap = {0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0};
  LabelRegions(v, v.IndexMap);
  EXPECT_EQ(v.RegionCount, 2);
  EXPECT_EQ(v.LabelMap, (std::vector<int>{0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(v.RegionArea, (std::vector<int>{8, 4}));
  EXPECT_EQ(v.RegionPal, (std::vector<uint8_t>{0, 1}));
  // A pair is stored as twice the pixel index for its right edge, plus one for the edge below, in
  // pixel order. Pixel 0 matches both its neighbours and adds nothing, so the list opens with 2
  // and 3.
  EXPECT_EQ(v.BorderPairs.front(), 2 * 1);  // pixel 1 differs from its right
  EXPECT_EQ(v.BorderPairs[1], 2 * 1 + 1);   // and from the one below
  TVectorizeWork diag = Work(2, 2, 0);
  diag.IndexMap = {0, 1, 1, 0};
  LabelRegions(diag, diag.IndexMap);
  EXPECT_EQ(diag.RegionCount, 4);  // 4-connected: diagonals do not join
  TVectorizeWork one = Work(5, 5, 0);
  one.IndexMap.assign(25, 4);
  LabelRegions(one, one.IndexMap);
  EXPECT_EQ(one.RegionCount, 1);
  EXPECT_TRUE(one.BorderPairs.empty());
  // Without border pairs there is nothing to merge into; the single region of 25 pixels stays
  // although it is below the minimum of 100.
  MergeSmallRegions(one, 0, 0, 0);
  EXPECT_EQ(one.RegionCount, 1);
}

// 4-connected components numbered in the order their first pixels are met.
void FloodLabels(const std::vector<uint8_t>& index, int w, int h, std::vector<int>& labels,
                 std::vector<int>& areas) {
  labels.assign(index.size(), -1);
  areas.clear();
  std::vector<int> stack;
  // Starts are tried in row order, which gives each component the number of its first pixel in
  // that order.
  for (int start = 0; start < w * h; ++start) {
    if (labels[size_t(start)] >= 0) continue;
    const int id = int(areas.size());
    areas.push_back(0);
    // Labelled when pushed, not when popped, so no pixel gets onto the stack twice and the area is
    // counted once.
    labels[size_t(start)] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      ++areas.back();
      const int x = p % w, y = p / w;
      const int nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& q : nb) {
        // Checked on x and y before the index is formed; otherwise the right edge would run on
        // into the next row.
        if (q[0] < 0 || q[0] >= w || q[1] < 0 || q[1] >= h) continue;
        const int qi = q[1] * w + q[0];
        if (labels[size_t(qi)] >= 0 || index[size_t(qi)] != index[size_t(p)]) continue;
        labels[size_t(qi)] = id;
        stack.push_back(qi);
      }
    }
  }
}

TEST(VectorizeRegions, LabelsAcrossRowBandsMatchAFloodFill) {
  // Tall pictures label in bands of rows: components that wind up and down across the
  // band edges, thin columns, stripes and noise must join and number as one pass does.
  const int w = 37, h = 333;
  struct Case {
    const char* name;
    std::function<uint8_t(int, int)> at;
  } cases[] = {
      {"snake",
       [](int x, int y) {
         // Every sixth column is cut into pieces 70 rows long that alternate between 0 and the
         // strip's own value. At x = 6 the rows 0 to 69 are 0 and the next 70 are 2, like the
         // strip beside them, so strips join through the gaps.
         return uint8_t((x % 6 == 0 && (x / 6 + y / 70) % 2) ? 0 : 1 + (x / 6) % 2);
       }},
      {"columns", [](int x, int) { return uint8_t(x % 3 == 0); }},
      {"rows", [](int, int y) { return uint8_t((y / 63) % 2); }},
      {"noise", [](int x, int y) { return uint8_t(((x * 7919 + y * 104729) ^ (x * y)) % 3); }},
      {"one", [](int, int) { return uint8_t(5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVectorizeWork v = Work(w, h, 0);
    v.IndexMap.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.IndexMap[size_t(y) * w + x] = c.at(x, y);
    std::vector<int> labels, areas;
    FloodLabels(v.IndexMap, w, h, labels, areas);
    LabelRegions(v, v.IndexMap);
    // Count, numbering and areas must all agree. A join missed at a band edge raises the count,
    // and a late one shifts the numbers after it.
    EXPECT_EQ(v.RegionCount, int(areas.size()));
    EXPECT_EQ(v.LabelMap, labels);
    EXPECT_EQ(v.RegionArea, areas);
  }
}

TEST(VectorizeRegions, SmallSquareMergesIntoWhite) {
  TVectorizeWork v = Work(10, 10, 0);
  SetPal(v, 0, 255, 255, 255);
  SetPal(v, 1, 0, 0, 0);
  v.WuCount = 2;
  // Both regions are below the minimum, 96 and 4, yet just one merge takes place: after it the
  // region has 100 pixels and is large enough.
  v.S.MinArea = 100;
  v.IndexMap.assign(100, 0);
  for (int y = 4; y < 6; ++y)
    for (int x = 4; x < 6; ++x) v.IndexMap[size_t(y) * 10 + x] = 1;
  LabelRegions(v, v.IndexMap);
  ASSERT_EQ(v.RegionCount, 2);
  EXPECT_EQ(v.RegionArea[0], 96);
  MergeSmallRegions(v, 0, 0, 0);
  EXPECT_EQ(v.RegionCount, 1);
  // The survivor keeps the white entry of the larger region.
  EXPECT_EQ(v.RegionPal[0], 0);
  EXPECT_EQ(v.RegionArea[0], 100);
}

TEST(VectorizeRegions, MergesAreDumpedWhileTheFolderIsSet) {
  found_test::TempFolders folders;
  const std::filesystem::path dir = folders.Root / "dumps";
  // The test does not create the folder, so the dump has to.
  SetDiagFolder(TDiagDump::Vectorize, dir.string());
  TVectorizeWork v = Work(10, 10, 0);
  SetPal(v, 0, 255, 255, 255);
  SetPal(v, 1, 0, 0, 0);
  v.WuCount = 2;
  v.S.MinArea = 100;
  // Merging rewrites regions and labels, so the starting state is built anew before each merge.
  const auto square = [&v] {
    v.IndexMap.assign(100, 0);
    for (int y = 4; y < 6; ++y)
      for (int x = 4; x < 6; ++x) v.IndexMap[size_t(y) * 10 + x] = 1;
    LabelRegions(v, v.IndexMap);
  };
  square();
  MergeSmallRegions(v, 0, 0, 0);
  square();
  MergeSmallRegions(v, 0, 0, 0);  // the second merge of a run: number 1
  // Switched off before the files are read, which also keeps later tests from writing dumps.
  SetDiagFolder(TDiagDump::Vectorize, "");
  // White (below the minimum too) is refused; black merges into it; pass 2 tries nothing.
  EXPECT_EQ(found_test::ReadBytes(dir / "21_merges_0.csv"),
            "round;region;area;rgb;target;tarea;trgb;sharecnt;border;over\n"
            "1;0;96;255,255,255;1;4;0,0,0;8;8;0\n"
            "1;1;4;0,0,0;0;96;255,255,255;8;8;0\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "21_merges_1.csv"));
  // The labels before merging: the number itself as the colour.
  const gfx::Image ids =
      gfx::DecodeImageFile(QString::fromStdString((dir / "22_ids_0.png").string()));
  ASSERT_EQ(ids.width(), 10);
  EXPECT_EQ(ids.row32(0)[0], 0xFF000000u);
  // The pixel (4, 4) lies in the black square, region 1. The dump shows it although the merge has
  // since removed that region.
  EXPECT_EQ(ids.row32(4)[4], 0xFF000001u);
  EXPECT_TRUE(std::filesystem::exists(dir / "22_ids_1.png"));
  // Unset: nothing is written.
  std::filesystem::remove_all(dir);
  // The folder was deleted just before, so if it exists after this merge, something was written.
  square();
  MergeSmallRegions(v, 0, 0, 0);
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(VectorizeRegions, TransparentAndMinAreaOne) {
  TVectorizeWork v = Work(6, 1, 0);
  SetPal(v, 0, 255, 255, 255);
  v.WuCount = 1;
  v.S.MinArea = 100;
  // The two runs have the same colour and are far below the minimum of 100, but the gap keeps them
  // apart. It counts as a region itself, hence three.
  v.IndexMap = {0, 0, kVectNoColor, 0, 0, 0};
  LabelRegions(v, v.IndexMap);
  MergeSmallRegions(v, 0, 0, 0);
  EXPECT_EQ(v.RegionCount, 3);  // the transparent pixel neither merges nor absorbs
  // No region has fewer than one pixel, so at this setting the six single pixels all stay.
  v.S.MinArea = 1;
  v.IndexMap = {0, 1, 0, 1, 0, 1};
  LabelRegions(v, v.IndexMap);
  MergeSmallRegions(v, 0, 0, 0);
  EXPECT_EQ(v.RegionCount, 6);
}

TEST(VectorizePasses, RibbonIsSharedBetweenItsSides) {
  // Dark left, light right, a one-pixel column of the mid grey between them.
  const int w = 9, h = 8;
  TVectorizeWork v = Work(w, h, 0);
  SetPal(v, 0, 20, 20, 20);
  SetPal(v, 1, 230, 230, 230);
  SetPal(v, 2, 125, 125, 125);
  v.WuCount = 3;
  // The ribbon has 8 pixels, above this minimum, so its size alone would not make it merge.
  v.S.MinArea = 4;
  v.IndexMap.assign(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v.IndexMap[size_t(y) * w + x] = x < 4 ? 0 : x == 4 ? 2 : 1;
  LabelRegions(v, v.IndexMap);
  ASSERT_EQ(v.RegionCount, 3);
  SliverPass(v);
  EXPECT_EQ(v.RegionCount, 2);
  // Compared as a set, since the pass may number the two remaining regions either way. The mid
  // grey must be gone.
  std::set<int> pals(v.RegionPal.begin(), v.RegionPal.end());
  EXPECT_EQ(pals, (std::set<int>{0, 1}));
}

TEST(VectorizePasses, ChatterFlipsTheBestFittingPixel) {
  TVectorizeWork v = Work(2, 2, Opaque(0, 0, 0));
  SetPal(v, 0, 0, 0, 0);
  SetPal(v, 1, 60, 60, 60);
  // A 2 x 2 checkerboard. Pixel 1 is 20 away from black and 40 from its own grey, while the other
  // three are close to their colours, so changing pixel 1 lowers the error.
  v.RGBBuf = {Opaque(0, 0, 0), Opaque(20, 20, 20), Opaque(58, 58, 58), Opaque(2, 2, 2)};
  v.IndexMap = {0, 1, 1, 0};
  LabelRegions(v, v.IndexMap);
  ChatterPass(v);
  // Pixel 1 is nearer black than its own grey: it flips, the rest joins up.
  EXPECT_EQ(v.RegionCount, 2);
  EXPECT_EQ(v.LabelMap[1], v.LabelMap[0]);
  TVectorizeWork far = Work(2, 2, 0);
  SetPal(far, 0, 0, 0, 0);
  SetPal(far, 1, 255, 255, 255);
  // Each pixel matches its colour exactly, so any flip would cost too much and the four regions
  // stay.
  far.RGBBuf = {Opaque(0, 0, 0), Opaque(255, 255, 255), Opaque(255, 255, 255), Opaque(0, 0, 0)};
  far.IndexMap = {0, 1, 1, 0};
  LabelRegions(far, far.IndexMap);
  ChatterPass(far);
  EXPECT_EQ(far.RegionCount, 4);
}

// Every 2x2 window in row order, on the current colours.
std::vector<uint8_t> ChatterByScan(const TVectorizeWork& v) {
  const int w = v.w, h = v.h;
  std::vector<uint8_t> ch(size_t(w) * h);
  // The scan works on colours instead of labels, since a flip changes which pixels belong
  // together.
  for (size_t p = 0; p < ch.size(); ++p) ch[p] = v.RegionPal[size_t(v.LabelMap[p])];
  for (int y = 0; y + 1 < h; ++y)
    for (int x = 0; x + 1 < w; ++x) {
      const size_t p = size_t(y) * w + x;
      const int a = ch[p], b = ch[p + 1];
      if (a == b || a == kVectNoColor || b == kVectNoColor) continue;
      // Wanted is a on one diagonal and b on the other. A window with three equal pixels, or with
      // a third colour, is no chatter.
      if (ch[p + w + 1] != a || ch[p + w] != b) continue;
      const size_t q[4] = {p, p + 1, p + w, p + w + 1};
      // A flip must cost less than 18000 in added squared distance. The comparison is strict, so
      // on a tie the first pixel wins, in the order top left, top right, bottom left, bottom
      // right.
      int best = -1, bestCost = 18000;
      for (int k = 0; k < 4; ++k) {
        const int cur = ch[q[k]], other = cur == a ? b : a;
        const int cost = PixelDist2(v, int(q[k]), other) - PixelDist2(v, int(q[k]), cur);
        if (cost < bestCost) {
          bestCost = cost;
          best = k;
        }
      }
      // Written at once, so the windows to the right and below already see the new colour. That
      // makes the outcome depend on the order, which the real pass has to reproduce.
      if (best >= 0) ch[q[best]] = uint8_t(ch[q[best]] == a ? b : a);
    }
  return ch;
}

TEST(VectorizePasses, ChatterFlipsAsARowOrderScanDoes) {
  // Checkerboards of two and three colours over noisy pixels: flips make and break
  // windows further on, which must be visited as a full scan would.
  for (int colours : {2, 3}) {
    SCOPED_TRACE(colours);
    const int w = 61, h = 47;
    TVectorizeWork v = Work(w, h, 0);
    SetPal(v, 0, 10, 10, 10);
    SetPal(v, 1, 120, 120, 120);
    SetPal(v, 2, 240, 30, 30);
    SetPal(v, 3, 0, 0, 255);
    uint32_t seed = 12345;
    // Steps the seed and returns it, wrapping at 32 bits. The fixed start gives the same picture
    // in each run.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    v.IndexMap.resize(size_t(w) * h);
    v.RGBBuf.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t p = size_t(y) * w + x;
        const bool board = (x / 9 + y / 7) % 2 == 0;
        // Tiles of 9 x 7 pixels take turns between a strict checkerboard and noise. A board tile
        // draws no number here, so changing the layout changes all the values after it.
        v.IndexMap[p] = uint8_t(board ? (x + y) % 2 : next() % colours);
        if (next() % 50 == 0) v.IndexMap[p] = 3;
        const int g = int(next() % 200) + 20;
        v.RGBBuf[p] = Opaque(g, g, g);
      }
    LabelRegions(v, v.IndexMap);
    // Must come before the pass, because it reads the labels and region colours that the pass
    // replaces.
    const std::vector<uint8_t> want = ChatterByScan(v);
    ChatterPass(v);
    std::vector<uint8_t> got(want.size());
    // Compared by colour per pixel, as the pass may number its regions anew.
    for (size_t p = 0; p < got.size(); ++p) got[p] = v.RegionPal[size_t(v.LabelMap[p])];
    EXPECT_EQ(got, want);
  }
}

TEST(VectorizePasses, VibranceKeepsGreysAndLimits) {
  TVectorizeWork v = Work(2, 2, 0);
  SetPal(v, 0, 0, 0, 0);
  SetPal(v, 1, 255, 255, 255);
  SetPal(v, 2, 90, 90, 90);
  SetPal(v, 3, 200, 100, 100);
  SetPal(v, 4, 250, 240, 10);
  VibrancePass(v);
  EXPECT_EQ(Opaque(v.PalR[0], v.PalG[0], v.PalB[0]), Opaque(0, 0, 0));
  EXPECT_EQ(Opaque(v.PalR[1], v.PalG[1], v.PalB[1]), Opaque(255, 255, 255));
  EXPECT_EQ(Opaque(v.PalR[2], v.PalG[2], v.PalB[2]), Opaque(90, 90, 90));
  // For 200, 100, 100 the channels move apart: red rises and green falls. The greys above have no
  // spread to widen and keep their values.
  EXPECT_GT(v.PalR[3], 200);
  EXPECT_LT(v.PalG[3], 100);
  EXPECT_LE(v.PalR[4], 255);
}

TEST(VectorizeTrace, SinglePixelIslandSharesItsClosedArc) {
  const int w = 10, h = 10;
  std::vector<int> labels(size_t(w) * h, 0);
  // Index 55 is the pixel (5, 5) in a picture 10 wide.
  labels[55] = 1;
  TVectTracer t(w, h, labels);
  t.TraceLoop(5, 5);
  ASSERT_EQ(t.RawLoops.size(), 1u);
  ASSERT_EQ(t.TracePts.size(), 4u);
  // Points are pixel corners, not centres, so one pixel gives four. The start corner (5, 5) comes
  // last.
  EXPECT_EQ(t.TracePts[0], (TPointRec{5, 6}));
  EXPECT_EQ(t.TracePts[1], (TPointRec{6, 6}));
  EXPECT_EQ(t.TracePts[2], (TPointRec{6, 5}));
  EXPECT_EQ(t.TracePts[3], (TPointRec{5, 5}));
  // Just two regions meet along the island's border, so the loop has no place to be cut and
  // becomes a single closed arc.
  EXPECT_TRUE(t.TraceJunctions.empty());
  ASSERT_EQ(t.Arcs.size(), 1u);
  EXPECT_TRUE(t.Arcs[0].Closed);
  t.TraceLoop(0, 0);  // the outer loop: one closed arc around the picture
  t.TraceLoop(6, 5);  // the hole of region 0, right of the island
  ASSERT_EQ(t.RawLoops.size(), 3u);
  EXPECT_EQ(t.RawLoops[2].Region, 0);
  ASSERT_EQ(t.RawLoops[2].Arcs.size(), 1u);
  // Arc 0 was stored for the island. The hole refers to it instead of storing a copy, so both
  // sides later get the same fitted outline, and two arcs are enough for three loops.
  EXPECT_EQ(t.RawLoops[2].Arcs[0].ArcId, 0);
  EXPECT_EQ(t.Arcs.size(), 2u);
}

TEST(VectorizeTrace, SharedOpenArcIsStoredOnce) {
  // Left half 0, right half 1: the border between them runs from the top edge to the
  // bottom edge, with junctions where it meets the outside.
  const int w = 6, h = 4;
  std::vector<int> labels(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) labels[size_t(y) * w + x] = x < 3 ? 0 : 1;
  TVectTracer t(w, h, labels);
  EXPECT_TRUE(t.IsJunction(3, 0));
  EXPECT_TRUE(t.IsJunction(3, 4));
  // Halfway down the border just two regions meet, so the arc runs through.
  EXPECT_FALSE(t.IsJunction(3, 2));
  t.TraceLoop(0, 0);
  t.TraceLoop(3, 0);
  ASSERT_EQ(t.RawLoops.size(), 2u);
  int shared = -1;
  for (const TArcInstance& a : t.RawLoops[0].Arcs)
    for (const TArcInstance& b : t.RawLoops[1].Arcs)
      if (a.ArcId == b.ArcId) {
        shared = a.ArcId;
        // The two regions walk their common border in opposite directions, so exactly one of them
        // uses the stored arc reversed.
        EXPECT_NE(a.Reversed, b.Reversed);
      }
  ASSERT_GE(shared, 0);
  const auto& pts = t.Arcs[size_t(shared)].Pts;
  // Stored from top to bottom, although one of the two loops runs it upwards.
  EXPECT_EQ(pts.front(), (TPointRec{3, 0}));
  EXPECT_EQ(pts.back(), (TPointRec{3, 4}));
  // The shared border and one outer arc for each half.
  EXPECT_EQ(t.Arcs.size(), 3u);
}

TEST(VectorizeTrace, DiagonalContactIsAJunction) {
  std::vector<int> labels = {0, 1, 1, 0};
  TVectTracer t(2, 2, labels);
  // Two labels meet at this corner, but four borders do, so an arc passing through could not tell
  // which way to go.
  EXPECT_TRUE(t.IsJunction(1, 1));
  EXPECT_EQ(HashPoints({}), 14695981039346656037ull);
  // The y coordinate decides before x: row 1 comes before row 2 although 5 is greater than 0.
  EXPECT_TRUE(PointLess({5, 1}, {0, 2}));
}

TEST(VectorizeArcPoints, StraightArcKeepsItsEnds) {
  std::vector<TPtF> dense;
  for (int i = 0; i < 100; ++i) dense.push_back({float(i), 3});
  std::vector<TPtF> key;
  std::vector<int> idx;
  SimplifyArc(key, dense, 1, false, idx);
  // All 100 points lie on one line, so the two ends are enough.
  EXPECT_EQ(idx, (std::vector<int>{0, 99}));
  const TPtF t0 = OneSidedTangent(dense, 0, 1, 10, 20);
  EXPECT_NEAR(t0.x, 1, 1e-6);
  EXPECT_NEAR(t0.y, 0, 1e-6);
  // Direction -1 looks back along the arc, so the tangent points to falling x.
  const TPtF t1 = OneSidedTangent(dense, 10, -1, 10, 20);
  EXPECT_NEAR(t1.x, -1, 1e-6);
}

TEST(VectorizeArcPoints, CornerGuardAndParabola) {
  std::vector<TPtF> dense;
  for (int i = 0; i <= 20; ++i) dense.push_back({float(i), 0});
  for (int i = 1; i <= 20; ++i) dense.push_back({20, float(i)});
  std::vector<TPtF> key;
  std::vector<int> idx;
  SimplifyArc(key, dense, 1, false, idx);
  // The corner is point 20, the last of the first leg. Points 3 and 6 steps away on either side
  // are kept as well, which stops a later curve from cutting far into the corner.
  EXPECT_EQ(idx, (std::vector<int>{0, 14, 17, 20, 23, 26, 40}));
  EXPECT_EQ(key[3].x, 20);
  EXPECT_EQ(key[3].y, 0);
  std::vector<TPtF> par;
  for (int x = -10; x <= 10; ++x) par.push_back({float(x), float(x * x) / 20});
  // Point 10 is the vertex of y = x^2 / 20. The samples on both sides balance, so the tangent
  // there is level.
  const TPtF c = CentredTangent(par, 10, 10, 10, 8);
  EXPECT_NEAR(c.x, 1, 1e-5);
  EXPECT_NEAR(c.y, 0, 1e-5);
  TQuadSums one;
  one.Add(0, 0, 0);
  // A single sample has no direction; the result falls back to the x axis instead of dividing by
  // zero.
  EXPECT_EQ(one.Tangent().x, 1);
}

TEST(VectorizeArcPoints, SmoothingRoundsClosedCorners) {
  std::vector<TPtF> sq = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
  std::vector<TPtF> same = sq;
  ResampleSmoothArc(same, 0, true);
  EXPECT_EQ(same.size(), 4u);
  ResampleSmoothArc(sq, 3, true);
  // The perimeter is 4 x 30 = 120 and the points are resampled about one unit apart.
  EXPECT_EQ(sq.size(), 120u);
  EXPECT_GT(sq[0].x, 0.1f);  // the corner moved inwards
  EXPECT_GT(sq[0].y, 0.1f);
}

TEST(VectorizeFit, SquareBecomesFourLines) {
  const std::vector<TPtF> sq = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
  const std::vector<int> idx = {0, 1, 2, 3};
  TArcFitParams fp;
  fp.CornerCos = 0.75f;
  fp.CornerCosStrong = 0.4f;
  fp.E = 2;
  fp.F = 0.3f;
  // Each right angle has a turn cosine of 0, below both corner limits, so the four points are
  // corners and the sides between them are straight.
  const TVectorizeLoop fit = FitClosedArc(sq, idx, sq, fp);
  ASSERT_EQ(fit.Segments.size(), 4u);
  for (const auto& s : fit.Segments) EXPECT_FALSE(s.IsCurve);
  EXPECT_FLOAT_EQ(TurnCos(sq, 1, true), 0);
}

TEST(VectorizeFit, CircleBecomesFewCurvesCloseToIt) {
  std::vector<TPtF> dense;
  // The circumference is 2 x pi x 20 = 125.7, so 126 points lie about one pixel apart, as on a
  // traced arc.
  const int N = 126;
  for (int i = 0; i < N; ++i) {
    const double a = 2 * M_PI * i / N;
    dense.push_back({float(50 + 20 * std::cos(a)), float(50 + 20 * std::sin(a))});
  }
  std::vector<TPtF> key;
  std::vector<int> idx;
  SimplifyArc(key, dense, 1, true, idx);
  TArcFitParams fp;
  fp.Lt = 20;
  fp.CornerCos = 0.75f;
  fp.CornerCosStrong = 0.4f;
  fp.E = 1;
  fp.F = 0.07f;
  const TVectorizeLoop fit = FitClosedArc(key, idx, dense, fp);
  ASSERT_FALSE(fit.Segments.empty());
  EXPECT_LE(fit.Segments.size(), 8u);
  for (const auto& s : fit.Segments) {
    EXPECT_TRUE(s.IsCurve);
    EXPECT_NEAR(std::hypot(s.P.x - 50, s.P.y - 50), 20, 1.0);
  }
  // An eight-sided polygon on this circle has an area of about 1131, while the circle has 1257.
  // The tolerance of 40 thus demands that the curves bulge and that the area follows them.
  EXPECT_NEAR(VectLoopArea(fit), M_PI * 400, 40);  // chords cut inside the curves
}

TEST(VectorizeFit, ShortSpanIsStraightAndReverseRoundTrips) {
  const std::vector<TPtF> pts = {{0, 0}, {2, 1}, {4, 0}, {6, 1}};
  const std::vector<int> idx = {0, 1, 2, 3};
  TArcFitParams fp;
  fp.CornerCos = 0.75f;
  fp.CornerCosStrong = 0.4f;
  fp.E = 1;
  // The inner points lie less than 0.7 from the chord between the ends, within the tolerance of 1,
  // so one line is enough.
  const TVectorizeLoop open = FitOpenArc({pts[0], pts[3]}, {0, 3}, pts, fp, {}, {}, false, false);
  ASSERT_EQ(open.Segments.size(), 1u);
  EXPECT_FALSE(open.Segments[0].IsCurve);

  TVectorizeLoop fit;
  fit.Start = {0, 0};
  fit.Segments = {{true, {1, 2}, {3, 2}, {4, 0}}, {false, {6, 0}, {6, 0}, {6, 0}}};
  std::vector<TVectorizeSegment> rev;
  // Reversed, the run goes from (6, 0) by a line to (4, 0) and by a curve to (0, 0), with the two
  // control points swapped.
  AppendArcFit(fit, true, rev);
  TVectorizeLoop back;
  back.Start = rev.back().P;
  // A segment stores just its end, so the second reversal takes the last end point from Start. The
  // reversed run begins where the fit ended, at (6, 0).
  back.Start = fit.Segments.back().P;
  back.Segments = rev;
  std::vector<TVectorizeSegment> again;
  AppendArcFit(back, true, again);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].P.x, 4);
  EXPECT_EQ(again[0].C1.x, 1);
  EXPECT_EQ(again[0].C2.x, 3);
  EXPECT_EQ(again[1].P.x, 6);
  EXPECT_EQ(rev.back().P.x, 0);
}

TEST(VectorizeOutline, RegionsShareTheirBorderAndCoverThePicture) {
  // Three regions: a left and a right half with a square island in the left one.
  const int w = 40, h = 24;
  TVectorizeWork v = Work(w, h, 0);
  v.IndexMap.assign(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t i = x < 20 ? 0 : 1;
      // The island is 7 x 7 = 49 pixels and touches neither the picture's edge nor the right half,
      // so region 0 surrounds it completely.
      if (x >= 5 && x < 12 && y >= 8 && y < 15) i = 2;
      v.IndexMap[size_t(y) * w + x] = i;
    }
  LabelRegions(v, v.IndexMap);
  ASSERT_EQ(v.RegionCount, 3);
  TVectTracer t(w, h, v.LabelMap);
  // Tracing comes first, as the fit works on the arcs and loops the tracer has collected.
  TraceRegions(v, t);
  FitRegionOutlines(v, t);
  ASSERT_EQ(v.RegionLoops.size(), 3u);
  EXPECT_EQ(v.RegionLoops[0].size(), 2u);  // outer loop and the hole
  EXPECT_EQ(v.RegionLoops[1].size(), 1u);
  EXPECT_EQ(v.RegionLoops[2].size(), 1u);
  double total = 0;
  for (int g = 0; g < 3; ++g) {
    double largest = 0, sum = 0;
    for (const auto& l : v.RegionLoops[size_t(g)]) {
      const double a = VectLoopArea(l);
      largest = std::max(largest, a);
      sum += a;
    }
    // The areas are unsigned, so the holes are taken off by counting the outer loop twice and
    // subtracting the sum.
    const double net = 2 * largest - sum;
    EXPECT_NEAR(net, v.RegionArea[size_t(g)], 0.05 * v.RegionArea[size_t(g)] + 4);
    total += net;
  }
  // Tighter than the bound for single regions: what one side of a shared border loses the other
  // gains, so the errors cancel.
  EXPECT_NEAR(total, w * h, 0.02 * w * h);
  // The island's loop is the hole of region 0, point for point.
  const auto& island = v.RegionLoops[2][0];
  const auto& hole = v.RegionLoops[0][1];
  // Both loops refer to the same fitted arc; separate fits could leave a gap or an overlap between
  // the island and its surroundings.
  EXPECT_EQ(island.Segments.size(), hole.Segments.size());
  EXPECT_EQ(island.Start.x, hole.Start.x);
}

TEST(VectorizeOutline, LoopAreaCountsCurvesByChords) {
  // A square of side 10 whose right side is a curve with control points on the straight line, so
  // chords add no error. The fourth side has no segment: the loop closes from (0, 10) to the start
  // by itself.
  TVectorizeLoop sq;
  sq.Start = {0, 0};
  sq.Segments = {{false, {10, 0}, {10, 0}, {10, 0}},
                 {true, {10, 5}, {10, 5}, {10, 10}},
                 {false, {0, 10}, {0, 10}, {0, 10}}};
  EXPECT_NEAR(VectLoopArea(sq), 100, 1e-3);
}
