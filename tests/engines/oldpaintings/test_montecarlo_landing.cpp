// Where a straight pose's samples land on its object: the AVX2 walk gives what the plain
// one gives, sample for sample, and the scores built on it agree.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "engines/oldpaintings/MonteCarloLanding.h"
#include "engines/oldpaintings/MonteCarloRun.h"
#include "platform/CpuFeatures.h"

namespace {

struct TWalked {
  std::vector<int32_t> Idx, At;
  std::vector<int> Chunks;     // samples kept per call
  std::vector<uint32_t> Sums;  // the running sums' bits after each call that goes on
};

TWalked Walk(TMCRowWalk w, int W, int H, const uint64_t* solid, bool avx2) {
  plat::EnableAvx2(avx2);
  TWalked out;
  TMCSampleRun run;
  w.Done = w.Left == 0;
  while (!w.Done) {
    run.N = 0;
    MCLandSamples(w, W, H, solid, run);
    out.Idx.insert(out.Idx.end(), run.Idx, run.Idx + run.N);
    out.At.insert(out.At.end(), run.At, run.At + run.N);
    out.Chunks.push_back(run.N);
    if (!w.Done) {
      out.Sums.push_back(std::bit_cast<uint32_t>(w.U));
      out.Sums.push_back(std::bit_cast<uint32_t>(w.V));
    }
  }
  plat::EnableAvx2(true);
  return out;
}

// One pose's canvas row over a w x h object.
struct TWalkCase {
  const char* What;
  float U, V, DU, DV;
  int W, H, Step, Left;
};

}  // namespace

TEST(MonteCarloLanding, Avx2WalkMatchesThePlainOne) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 here";
  const TWalkCase cases[] = {
      {"straight across", -5.3f, 10.25f, 1.f, 0.f, 40, 30, 1, 60},
      {"turned, zoomed", -12.7f, 31.9f, 0.7313f, -0.4127f, 40, 30, 2, 200},
      {"mirrored", 47.1f, 3.3f, -0.9123f, 0.1234f, 40, 30, 1, 120},
      {"steep, crossing zero", 0.37f, -3.1f, -0.0137f, 0.31f, 40, 30, 4, 150},
      {"large steps over binades", -300.f, 700.f, 3.3333f, -7.77f, 250, 900, 1, 300},
      {"tiny steps, long row", 1e-3f, 5.f, 1e-4f, 1e-5f, 40, 30, 1, 700},
      {"runs past the chunk", -2.f, 0.5f, 0.25f, 0.f, 200, 2, 1, 900},
      {"never on", -50.f, -50.f, 0.1f, 0.f, 40, 30, 1, 100},
      {"starts on, ends off", 39.5f, 29.5f, 0.5f, 0.f, 40, 30, 1, 5},
      {"exact ties", 64.f, 0.5f, 0.5f + 0x1p-20f, 0.f, 300, 1, 1, 400},
      {"off, sums across zero and binades", -0.3f, -1.f, 0.0137f, 0.f, 40, 30, 1, 700},
      {"on throughout, sums across binades", 0.01f, 0.5f, 0.0731f, 0.0011f, 4000, 30, 1, 700},
      {"on throughout, falling", 3000.f, 29.9f, -4.3f, -0.0399f, 4000, 30, 3, 690},
      {"empty row", 1.f, 1.f, 1.f, 0.f, 40, 30, 1, 0},
  };
  TRng rng;
  rng.Seed(4, 5, 6);
  for (const TWalkCase& c : cases) {
    std::vector<uint64_t> bits((size_t(c.W) * c.H + 63) / 64);
    for (uint64_t& b : bits) b = (uint64_t(rng.Next()) << 32) | rng.Next();
    for (const uint64_t* solid :
         {static_cast<const uint64_t*>(nullptr), static_cast<const uint64_t*>(bits.data())}) {
      const TMCRowWalk w{c.U, c.V, c.DU, c.DV, 1000, c.Step, c.Left};
      const TWalked plain = Walk(w, c.W, c.H, solid, false);
      const TWalked fast = Walk(w, c.W, c.H, solid, true);
      const char* screened = solid ? "screened" : "unscreened";
      EXPECT_EQ(fast.Idx, plain.Idx) << c.What << ", " << screened;
      EXPECT_EQ(fast.At, plain.At) << c.What << ", " << screened;
      EXPECT_EQ(fast.Chunks, plain.Chunks) << c.What << ", " << screened;
      EXPECT_EQ(fast.Sums, plain.Sums) << c.What << ", " << screened;
    }
  }
}

// The plain walk takes the run on the object and stops where it leaves.
TEST(MonteCarloLanding, PlainWalkKeepsOneRunOnTheObject) {
  const TWalked t = Walk({-2.5f, 1.f, 1.f, 0.f, 0, 1, 20}, 4, 3, nullptr, false);
  EXPECT_EQ(t.Idx, (std::vector<int32_t>{4, 5, 6, 7}));
  EXPECT_EQ(t.At, (std::vector<int32_t>{3, 4, 5, 6}));
}
