/*
 * Checks the steps that cut a picture into coloured pieces, one by one: the random stream, palette
 * labelling, numbering of connected pieces, merging of small ones, wide blurring and sharpening of
 * soft edges. Most tests build tiny pictures of flat colours whose result can be worked out by
 * hand, as separate lightness and colour planes. Random steps are seeded first where their labels
 * are compared, because the generator is passed along and its state moves with every draw. One
 * test also covers the debug planes written to disk while a dump folder is set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/DiagFolder.h"
#include "core/found_test_support.h"
#include "effects/AngularTestSupport.h"
#include "effects/painting/AngularGrid.h"
#include "effects/painting/AngularLab.h"
#include "effects/painting/AngularPaint.h"
#include "effects/painting/AngularPalette.h"
#include "effects/painting/AngularShapes.h"

namespace {

// The expected words are fixed, so any change to seeding or mixing shows up here. Seeding with 0
// does not leave the state at 0.
TEST(AngularRandom, SplitMixStream) {
  bl::TSplitMix64 r;
  bl::SplitMixSeed(r, 0);
  EXPECT_EQ(r.State, 0x632BE59BD9B4E019ull);
  EXPECT_EQ(bl::SplitMixNext(r), 0x5cc60547776902baull);
  EXPECT_EQ(bl::SplitMixNext(r), 0x2a4c004b6ae97d7full);
  bl::SplitMixSeed(r, -5);  // the seed widened with its sign
  EXPECT_EQ(bl::SplitMixNext(r), 0x33a06cf6a3f29d39ull);
  bl::SplitMixSeed(r, 0);
  // The uniform number is the top 53 bits of a draw divided by 2 to the 53rd, so it is below 1 and
  // exact in a double. Reseeding with 0 just before makes this the first draw checked above.
  EXPECT_DOUBLE_EQ(bl::SplitMixUniform(r),
                   double(0x5cc60547776902baull >> 11) / 9007199254740992.0);
}

TEST(AngularDump, PlanesGoIntoTheDumpFolderOnlyWhileItIsSet) {
  found_test::TempFolders folders;
  const std::filesystem::path dir = folders.Root / "planes" / "deep";
  const std::vector<float> plane = {0.5f, -1.0f, 3.25f};
  // The last argument is the index of the last value, not a count: 2 writes three floats, the 12
  // bytes expected below. With no folder set the call must leave nothing behind.
  bl::DumpPlane("p", plane.data(), 2);
  EXPECT_FALSE(std::filesystem::exists(dir));
  SetDiagFolder(TDiagDump::Angular, dir.string());
  bl::DumpPlane("p", plane.data(), 2);
  // A last index of -1 means no values, and still creates a file, of size 0.
  bl::DumpPlane("empty", plane.data(), -1);
  // The sharpness map of a segmentation that is given a source is offered as "sharp".
  const int w = 12, h = 8;
  const bl::TBL5Grid g = bl::MakeGrid(w, h, 1);
  std::vector<float> l(size_t(w) * h, 50), a(l.size(), 0), b(l.size(), 0);
  for (int x = w / 2; x < w; ++x)
    for (int y = 0; y < h; ++y) l[size_t(y) * w + x] = 80;
  bl::TBL5SegmentOptions opt = bl::AngularOptions(1, 0, 0);
  opt.SharpSrc = l;
  bl::TSplitMix64 rng;
  std::vector<int> labels;
  std::vector<float> centres;
  bl::BL5Segment(g, l, a, b, 1, rng, opt, labels, centres);
  // The folder setting is global, so it is cleared before the checks: a failing ASSERT leaves the
  // test at once and would otherwise keep dumping on for later tests.
  SetDiagFolder(TDiagDump::Angular, "");
  const std::string bytes = found_test::ReadBytes(dir / "p.f32");
  ASSERT_EQ(bytes.size(), 12u);
  float back[3];
  std::memcpy(back, bytes.data(), sizeof back);
  EXPECT_EQ(std::vector<float>(back, back + 3), plane);
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.f32"), 0u);
  EXPECT_EQ(std::filesystem::file_size(dir / "sharp.f32"), size_t(w) * h * 4);
}

// Planes of a picture of flat colours given per pixel by an index into colours.
struct TFlat {
  int W, H;
  std::vector<float> L, A, B;
};
// The planes get one value per entry of idx, so idx needs w * h entries, each a valid index into
// c.
TFlat Flat(int w, int h, const std::vector<int>& idx, const std::vector<std::array<float, 3>>& c) {
  TFlat f{w, h, {}, {}, {}};
  for (int i : idx) {
    f.L.push_back(c[i][0]);
    f.A.push_back(c[i][1]);
    f.B.push_back(c[i][2]);
  }
  return f;
}

TEST(AngularPalette, TinyAndOneColourPictures) {
  bl::TSplitMix64 r;
  bl::SplitMixSeed(r, 1);
  std::vector<int> pal;
  // Fewer than seven pixels: one sample, one entry.
  const TFlat tiny = Flat(3, 2, {0, 1, 2, 0, 1, 2}, {{10, 0, 0}, {50, 20, 0}, {90, 0, 30}});
  bl::PaletteLabels(bl::MakeGrid(3, 2, 1), tiny.L, tiny.A, tiny.B, 48, r, pal, nullptr);
  // The six pixels have three very different colours, yet all share entry 0.
  EXPECT_EQ(pal, std::vector<int>(6, 0));
  const TFlat one = Flat(20, 10, std::vector<int>(200, 0), {{40, 5, -5}});
  bl::PaletteLabels(bl::MakeGrid(20, 10, 4), one.L, one.A, one.B, 48, r, pal, nullptr);
  EXPECT_EQ(pal, std::vector<int>(200, 0));
}

TEST(AngularPalette, TwoColoursTwoEntriesOnAnyWorkerCount) {
  const int w = 64, h = 40;
  std::vector<int> idx(w * h);
  // A disc of radius 12 around (20, 20) is colour 1, the rest colour 0.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) idx[y * w + x] = (x - 20) * (x - 20) + (y - 20) * (y - 20) < 144;
  const TFlat f = Flat(w, h, idx, {{70, -10, 20}, {30, 40, -30}});
  std::vector<int> p1, p8;
  bl::TSplitMix64 r1, r8;
  bl::SplitMixSeed(r1, 9);
  bl::SplitMixSeed(r8, 9);
  bl::PaletteLabels(bl::MakeGrid(w, h, 1), f.L, f.A, f.B, 48, r1, p1, nullptr);
  bl::PaletteLabels(bl::MakeGrid(w, h, 8), f.L, f.A, f.B, 48, r8, p8, nullptr);
  EXPECT_EQ(p1, p8);
  // Equal states mean that both runs drew equally far along the stream, so later random steps
  // would agree as well.
  EXPECT_EQ(r1.State, r8.State);
  EXPECT_EQ(std::set<int>(p1.begin(), p1.end()).size(), 2u);
  // Which entry number the disc gets is left open. Its centre pixel serves as the reference, and a
  // pixel must share that entry exactly when it lies in the disc.
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(p1[i] == p1[20 * w + 20], idx[i] == 1) << i;
}

TEST(AngularPalette, StatisticsRecordKeepsThePalette) {
  const TOPImage img = angulartest::ShapesPicture(50, 30);
  std::vector<float> l, a, b;
  bl::ImageToLab(img, l, a, b, 1);
  const bl::TBL5Grid g = bl::MakeGrid(50, 30, 2);
  bl::TBL5Stats stats;
  bl::TSplitMix64 r;
  bl::SplitMixSeed(r, 4);
  std::vector<int> first, again;
  bl::PaletteLabels(g, l, a, b, 6, r, first, &stats);
  // Six palette entries of three values each.
  EXPECT_EQ(stats.PalCen.size(), 18u);
  // From here on the recorded palette is used instead of a newly drawn one, so the second call
  // must leave the generator alone and still give the same labels.
  stats.Have = true;
  const uint64_t before = r.State;
  bl::PaletteLabels(g, l, a, b, 6, r, again, &stats);
  EXPECT_EQ(r.State, before);  // no draws with a given palette
  EXPECT_EQ(first, again);
}

TEST(AngularPieces, NumberedByPaletteValueThenScanPosition) {
  // 0 1 0
  // 0 1 0
  // 1 1 1
  const std::vector<int> pal = {0, 1, 0, 0, 1, 0, 1, 1, 1};
  std::vector<int> labels;
  EXPECT_EQ(bl::MakeGrid(3, 3, 1).ConnectedPieces(pal, labels), 3);
  // Numbers start at 1. The two columns of palette value 0 come first, left then right, and the
  // joined piece of value 1 gets 3 although it starts before the right column.
  EXPECT_EQ(labels, (std::vector<int>{1, 3, 2, 1, 3, 2, 3, 3, 3}));
  // Diagonal neighbours are not connected.
  const std::vector<int> diag = {2, 0, 0, 2};
  EXPECT_EQ(bl::MakeGrid(2, 2, 1).ConnectedPieces(diag, labels), 4);
  EXPECT_EQ(labels, (std::vector<int>{3, 1, 2, 4}));
}

// 24 x 16: left half (piece 1) and right half (piece 2) with small inserts.
struct TMergeCase {
  const char* Name;
  std::vector<std::pair<int, int>> Insert;  // pixels of piece 3 in the left half
  std::array<float, 3> Colour;              // of piece 3
  bool Survives;
};

// Each case puts a third piece into a picture of two halves with lightness 30 and 60, then checks
// whether it stays or is absorbed by the left half. Size, shape and colour all matter: the block
// and the lines have nine and ten pixels, but their fate differs with colour.
TEST(AngularMerge, SmallAndThinPieces) {
  const int w = 24, h = 16;
  std::vector<std::pair<int, int>> line;
  std::vector<std::pair<int, int>> seam;  // along the border of the two halves
  for (int y = 3; y < 13; ++y) {
    line.emplace_back(6, y);
    seam.emplace_back(11, y);
  }
  std::vector<std::pair<int, int>> block;
  for (int y = 6; y < 9; ++y)
    for (int x = 4; x < 7; ++x) block.emplace_back(x, y);
  const TMergeCase cases[] = {
      {"three pixels of any colour", {{5, 5}, {6, 5}, {5, 6}}, {95, 60, 60}, false},
      {"a 3 x 3 block of a far colour", block, {90, 50, -50}, true},
      {"a 3 x 3 block of a near colour", block, {32, 2, 0}, false},
      {"a thin line darker than all around", line, {5, 0, 0}, true},
      {"a thin line lighter than all around", line, {45, 0, 0}, true},
      // Between its neighbours' lightness; equally near both, it joins the lower label.
      {"a thin line between its neighbours", seam, {45, 0, 0}, false},
  };
  for (const auto& c : cases) {
    std::vector<int> idx(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) idx[y * w + x] = x < 12 ? 0 : 1;
    for (auto [x, y] : c.Insert) idx[y * w + x] = 2;
    const TFlat f = Flat(w, h, idx, {{30, 0, 0}, {60, 0, 0}, c.Colour});
    std::vector<int> labels(w * h);
    // Labels go in as 1 to 3 and come out renumbered from 0, which the checks on the set of
    // present labels rely on.
    for (int i = 0; i < w * h; ++i) labels[i] = idx[i] + 1;
    const int k =
        bl::MergePieces(bl::MakeGrid(w, h, 1), f.L, f.A, f.B, labels, 3, 12, 6000.0, 8.0, 22.0);
    EXPECT_EQ(k, c.Survives ? 3 : 2) << c.Name;
    std::set<int> present(labels.begin(), labels.end());
    EXPECT_EQ(int(present.size()), k) << c.Name;
    EXPECT_EQ(*present.begin(), 0) << c.Name;
    // The first inserted pixel stands for the whole piece. Column 1 of its row is always in the
    // left half, since every insert starts at column 4 or later.
    const auto [ix, iy] = c.Insert[0];
    if (c.Survives)
      EXPECT_NE(labels[iy * w + ix], labels[iy * w + 1]) << c.Name;
    else
      EXPECT_EQ(labels[iy * w + ix], labels[iy * w + 1]) << c.Name;  // into the left half
    // Whatever happens to the insert, the two halves must not merge with each other.
    EXPECT_NE(labels[0], labels[w - 1]) << c.Name;
  }
}

TEST(AngularMerge, AWholePictureIsNeverMerged) {
  const TFlat f = Flat(4, 1, {0, 0, 0, 0}, {{50, 0, 0}});
  std::vector<int> labels = {1, 1, 1, 1};  // thin, but without a neighbour
  EXPECT_EQ(bl::MergePieces(bl::MakeGrid(4, 1, 1), f.L, f.A, f.B, labels, 1, 12, 6000.0, 8.0, 22.0),
            1);
  // Nothing merges, but the single label is still renumbered from 1 to 0.
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 0, 0}));
}

// The input has a sharp step across x and a slow wave along y, so errors of the fast blur would
// show in both directions. GaussSmooth with the same sigma is the reference.
TEST(AngularBlur, BigSigmaFollowsTheExactGaussian) {
  const int w = 120, h = 90;
  std::vector<float> src(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      src[y * w + x] = (x > 50 ? 80.0f : 20.0f) + 10.0f * std::sin(y * 0.1f);
  const bl::TBL5Grid g = bl::MakeGrid(w, h, 3);
  std::vector<float> big, exact;
  g.BlurPlane(src, 14.0, big);  // block-reduced
  bl::GaussSmooth(src, w, h, 14.0, exact, 3);
  double worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 10; x < w - 10; ++x)  // the two treat the borders differently
      worst = std::max(worst, double(std::fabs(big[y * w + x] - exact[y * w + x])));
  EXPECT_LT(worst, 1.0);  // of a step of 60
  // A constant plane must keep its value, borders included, even at a sigma of 30 in a plane 90
  // high: the weights have to sum to one everywhere.
  std::vector<float> flat(w * h, 7.0f), out;
  bl::GaussBig(g, flat, 30.0, out);
  for (float v : out) EXPECT_NEAR(v, 7.0f, 1e-4);
}

TEST(AngularSnap, SoftEdgesTakeTheNearerExtreme) {
  // A ramp from 20 to 80 over four pixels: the middle pixels go to an end.
  const int w = 10, h = 3;
  const float row[w] = {20, 20, 20, 35, 50, 65, 80, 80, 80, 80};
  std::vector<float> l, a(w * h, 0.0f), b(w * h, 0.0f);
  for (int y = 0; y < h; ++y) l.insert(l.end(), row, row + w);
  bl::SnapToExtremes(bl::MakeGrid(w, h, 1), l, a, b, 2, 8.0f);
  // Traced with two pixels to each side: 35 sees 20 to 65 and is nearer to 20; 50 sees 20 to 80
  // and ties; 65 sees 35 to 80 and goes to 80.
  const float want[w] = {20, 20, 20, 20, 80, 80, 80, 80, 80, 80};  // 50 ties to the bright
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(l[y * w + x], want[x]) << x << "," << y;
  // Below the threshold nothing moves.
  std::vector<float> gentle(w * h);
  // The slope is 0.5 a pixel, so five neighbouring pixels span only 2, well below the threshold of
  // 8.
  for (int i = 0; i < w * h; ++i) gentle[i] = 50.0f + (i % w) * 0.5f;
  std::vector<float> copy = gentle;
  bl::SnapToExtremes(bl::MakeGrid(w, h, 1), gentle, a, b, 2, 8.0f);
  EXPECT_EQ(gentle, copy);
}

}  // namespace
