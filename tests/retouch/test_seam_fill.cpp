/*
 * Checks the stage that shrinks a hole by cutting seams through it and inserting others elsewhere,
 * which keeps the size of the band. TBand holds the pixels and masks that SeamFill changes in
 * place, and the Flags it returns tell which cells are still hole, were moved or are protected.
 * The tests cover the smallest width, the first column, insertions that must be refused and
 * protected cells that must stay put.
 */
#include <gtest/gtest.h>

#include "retouch/SeamFill.h"

namespace {

constexpr uint32_t kGrey = 0xFF808080u, kRed = 0xFFFF0000u;

struct TBand {
  int W, H;
  TEraserPixels Px;
  TEraserMask Hole, Protect, Flags;
  TBand(int w, int h, uint32_t fill = kGrey)
      : W(w), H(h), Px(size_t(w * h), fill), Hole(size_t(w * h), 0), Protect(size_t(w * h), 0) {}
  size_t I(int x, int y) const { return size_t(y * W + x); }
  void HoleColumn(int x) {
    for (int y = 0; y < H; ++y) {
      Hole[I(x, y)] = 1;
      Px[I(x, y)] = kRed;
    }
  }
  // Counts from Flags, which is empty until Run has filled it, so a call before Run gives 0.
  int HoleLeft() const {
    int n = 0;
    for (uint8_t f : Flags) n += (f & kSeamHole) != 0;
    return n;
  }
  void Run(int budget, const TEraserProgress& p = {}) {
    SeamFill(Px, Hole, Protect, W, H, budget, Flags, p);
  }
};

}  // namespace

TEST(SeamFill, OnePixelHoleIsGoneAfterOneRound) {
  TBand b(20, 12);
  b.HoleColumn(9);
  int rounds = 0;
  b.Run(1, [&](int) { ++rounds; });
  // Progress is reported once per round, and a budget of 1 allows a single round.
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(b.HoleLeft(), 0);
  for (uint32_t c : b.Px) EXPECT_EQ(c, kGrey);
  EXPECT_EQ(b.Px.size(), size_t(20 * 12));
}

TEST(SeamFill, RunsFromEightColumnsOn) {
  for (int w : {7, 8}) {
    SCOPED_TRACE(w);
    TBand b(w, 10);
    b.HoleColumn(3);
    b.Run(1);
    if (w == 7) {
      // Seven columns are too few: all 10 hole cells remain and keep their red.
      EXPECT_EQ(b.HoleLeft(), 10);
      EXPECT_EQ(b.Px[b.I(3, 4)], kRed);
    } else {
      EXPECT_EQ(b.HoleLeft(), 0);
      EXPECT_EQ(b.Px[b.I(3, 4)], kGrey);
    }
  }
}

TEST(SeamFill, FirstColumnIsCutOnlyWhenTheHoleTouchesIt) {
  // a textured band: every column its own colour, so a cut column shows
  for (int holeX : {0, 6}) {
    SCOPED_TRACE(holeX);
    TBand b(24, 10);
    for (int y = 0; y < b.H; ++y)
      for (int x = 0; x < b.W; ++x)
        b.Px[b.I(x, y)] = 0xFF000000u | uint32_t(100 + 3 * x) * 0x010101u;
    const TEraserPixels before = b.Px;
    b.HoleColumn(holeX);
    // With the hole at column 6, column 0 must be neither cut nor shifted, so its colours and its
    // moved flag stay as they were.
    b.Run(2);
    if (holeX == 0) {
      EXPECT_EQ(b.HoleLeft(), 0);
      EXPECT_NE(b.Px[b.I(0, 5)], kRed);
    } else {
      for (int y = 0; y < b.H; ++y) {
        EXPECT_EQ(b.Px[b.I(0, y)], before[b.I(0, y)]);
        EXPECT_EQ(b.Flags[b.I(0, y)] & kSeamMoved, 0);
      }
    }
  }
}

TEST(SeamFill, InsertionBesideTheHoleIsRejected) {
  // columns 1-6 of 8 are hole: after a cut every insertion lies beside a hole cell
  TBand b(8, 10);
  for (int x = 1; x <= 6; ++x) b.HoleColumn(x);
  const TEraserPixels before = b.Px;
  b.Run(4);
  EXPECT_EQ(b.Px, before);
  // Equality with the 0 or 1 of Hole also rules out any moved flag: the attempted cut has been
  // undone completely.
  for (size_t i = 0; i < b.Flags.size(); ++i) EXPECT_EQ(b.Flags[i], b.Hole[i]) << i;
}

TEST(SeamFill, ProtectedCellsAreNeverShifted) {
  // the cheapest insertion would lie left of the protected column, across it
  TBand b(30, 12);
  b.HoleColumn(20);
  for (int y = 0; y < b.H; ++y) {
    b.Protect[b.I(15, y)] = 1;
    b.Px[b.I(15, y)] = 0xFF00FF00u;
  }
  std::vector<int> progress;
  b.Run(4, [&](int p) { progress.push_back(p); });
  EXPECT_EQ(b.HoleLeft(), 0);
  for (int y = 0; y < b.H; ++y) {
    EXPECT_EQ(b.Px[b.I(15, y)], 0xFF00FF00u);
    // An exact match, not a bit test: the cell is protected and carries neither the hole nor the
    // moved flag.
    EXPECT_EQ(b.Flags[b.I(15, y)], kSeamProtected);
  }
  ASSERT_FALSE(progress.empty());
  // Seam rounds fill the first half of the progress range, and the patch fill goes on from 50.
  for (int p : progress) EXPECT_LE(p, 50);
}
