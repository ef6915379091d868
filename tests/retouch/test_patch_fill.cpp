/*
 * Checks that PatchFill rebuilds a hole from the picture around it. TScene keeps the true picture
 * beside a copy with the hole painted red, so the fill can be measured against the truth. The
 * tests also require identical output on repeated runs and for different worker counts, an
 * exception when no source remains, and a pyramid that gets coarser levels only for a thick enough
 * hole.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Parallel.h"
#include "retouch/PatchFill.h"

namespace {

// A textured gradient with a rectangular hole painted red.
struct TScene {
  int W, H;
  TEraserPixels Truth, Px;
  // One byte per pixel in row order: Hole marks what is to be filled, Excluded what must not serve
  // as a source.
  TEraserMask Hole, Excluded;
  TScene(int w, int h, gfx::IRect hole) : W(w), H(h) {
    const size_t n = size_t(w * h);
    Truth.resize(n);
    Hole.assign(n, 0);
    Excluded.assign(n, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A slow ramp with 3-pixel checks 12 levels apart. At x = 249 it reaches at most 60 + 124
        // + 12 = 196, so the channel stays within a byte.
        const int v = 60 + x / 2 + ((x / 3 + y / 3) % 2) * 12;
        Truth[size_t(y * w + x)] =
            0xFF000000u | uint32_t(v) << 16 | uint32_t(v / 2 + 40) << 8 | uint32_t(200 - y / 2);
      }
    Px = Truth;
    for (int y = hole.top; y < hole.bottom; ++y)
      for (int x = hole.left; x < hole.right; ++x) {
        Hole[size_t(y * w + x)] = 1;
        Px[size_t(y * w + x)] = 0xFFFF0000u;
      }
  }
  void Fill(int width, const TEraserProgress& p = {}) {
    PatchFill(Px, Hole, Excluded, W, H, width, {}, {}, p);
  }
  // Averages over the three colour channels of the hole pixels, leaving alpha out. The hole must
  // not be empty, or the division is 0 / 0.
  double MeanError() const {
    double e = 0;
    int n = 0;
    for (size_t i = 0; i < Px.size(); ++i)
      if (Hole[i]) {
        for (int k = 0; k < 3; ++k)
          e += std::abs(int((Px[i] >> (8 * k)) & 0xFF) - int((Truth[i] >> (8 * k)) & 0xFF));
        n += 3;
      }
    return e / n;
  }
};

}  // namespace

TEST(PatchFill, FillsFromTheSurroundingsTheSameEveryRun) {
  TScene a(160, 120, {70, 40, 90, 80});
  std::vector<int> progress;
  a.Fill(20, [&](int p) { progress.push_back(p); });
  EXPECT_LT(a.MeanError(), 10.0);
  for (size_t i = 0; i < a.Px.size(); ++i) {
    if (!a.Hole[i]) {
      ASSERT_EQ(a.Px[i], a.Truth[i]);
    }
  }
  ASSERT_FALSE(progress.empty());
  for (int p : progress) {
    // The fill reports its share of the whole erase, 50 to 90; the seam stage stays at or below
    // 50.
    EXPECT_GE(p, 50);
    EXPECT_LE(p, 90);
  }
  TScene b(160, 120, {70, 40, 90, 80});
  b.Fill(20);
  EXPECT_EQ(a.Px, b.Px);
}

TEST(PatchFill, SameFillForAnyWorkerCount) {
  // 250 x 200 pixels: the finest mode votes are split into bands
  std::vector<uint32_t> results[2];
  const int workers[2] = {1, 8};
  for (int k = 0; k < 2; ++k) {
    plat::SetParallelWorkers(workers[k]);
    TScene s(250, 200, {100, 60, 140, 150});
    s.Fill(40);
    results[k] = s.Px;
  }
  plat::SetParallelWorkers(0);
  EXPECT_EQ(results[0], results[1]);
}

TEST(PatchFill, NoSourceLeftRaises) {
  TScene s(80, 80, {30, 30, 50, 50});
  // With all pixels excluded there is nothing to copy from, even though the surroundings are
  // intact.
  std::fill(s.Excluded.begin(), s.Excluded.end(), 1);
  try {
    s.Fill(20);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(), "nothing left around the stroke to fill it from");
  }
}

TEST(PatchFill, PyramidDepthFollowsTheHolesCore) {
  // Both holes are 80 rows high but 4 and 20 columns wide, so the narrow side decides whether a
  // coarser level is worthwhile.
  struct TCase {
    gfx::IRect hole;
    bool coarser;
  } cases[] = {{{20, 10, 24, 90}, false}, {{20, 10, 40, 90}, true}};
  for (const TCase& c : cases) {
    TScene s(100, 100, c.hole);
    std::vector<PatchFillParts::TLevel> levels(1);
    levels[0].W = s.W;
    levels[0].H = s.H;
    // The finest level borrows the scene's pixels, whereas the added levels point into their own
    // ColOwn buffer.
    levels[0].Col = s.Px.data();
    levels[0].Hole = s.Hole;
    levels[0].Excluded = s.Excluded;
    AddCoarserLevels(levels, nullptr, nullptr);
    EXPECT_EQ(levels.size() > 1, c.coarser) << c.hole.width();
    for (size_t l = 1; l < levels.size(); ++l) {
      // Halving rounds up, so an odd width keeps its last column: 25 becomes 13.
      EXPECT_EQ(levels[l].W, (levels[l - 1].W + 1) / 2);
      EXPECT_EQ(levels[l].Col, levels[l].ColOwn.data());
    }
  }
}
