// The comic line network's forward pass against a PyTorch reference of the same
// architecture (tools/make_comicnet_fixtures.py), its size rules and its weight order.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "engines/labstyle/ComicNet.h"
#include "engines/labstyle/ComicNetSynthetic.h"

namespace {

using comicnet_test::SyntheticInput;
using comicnet_test::SyntheticWeights;

// The scalar path comes first and is always there; PathsAgree takes it as the baseline. The vector
// paths are added only where the processor has them, as running them elsewhere would crash.
std::vector<ComicNetPath> Paths() {
  std::vector<ComicNetPath> p{ComicNetPath::Scalar};
  if (ComicNetHasAvx2Fma()) p.push_back(ComicNetPath::Avx2Fma);
  if (ComicNetHasAvx512()) p.push_back(ComicNetPath::Avx512);
  return p;
}

std::vector<float> Forward(ComicNetPath path, const std::vector<float>& in, int w, int h,
                           std::size_t* consumed = nullptr) {
  // The two empty arguments leave out a caller's loop and the cancel question.
  return ComicNetForwardOn(path, SyntheticWeights().data(), in, w, h, {}, {}, consumed);
}

TEST(ComicNetForward, MatchesTheReference) {
  for (const auto& [w, h] : {std::pair{20, 16}, std::pair{32, 24}}) {
    std::ifstream f(std::string(MQ_TEST_DATA "/comicnet/forward_") + std::to_string(w) + "x" +
                        std::to_string(h) + ".bin",
                    std::ios::binary);
    ASSERT_TRUE(f);
    std::vector<float> expect(std::size_t(w) * h);
    // The file holds raw 32-bit floats, one per output pixel.
    f.read(reinterpret_cast<char*>(expect.data()), expect.size() * 4);
    // The read fails on a file shorter than w * h floats, so a cut-off reference is not compared
    // as zeros.
    ASSERT_TRUE(f);
    for (const auto path : Paths()) {
      const std::vector<float> got = Forward(path, SyntheticInput(w, h), w, h);
      ASSERT_EQ(got.size(), expect.size());
      double worst = 0;
      for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, double(std::abs(got[i] - expect[i])));
      // A tolerance is needed because floating-point sums depend on their order, which differs
      // between the paths and the reference.
      EXPECT_LT(worst, 2e-4) << w << "x" << h << " path " << int(path);
    }
  }
}

TEST(ComicNetForward, PathsAgree) {
  const auto paths = Paths();
  if (paths.size() < 2) GTEST_SKIP() << "no AVX2+FMA";
  const auto in = SyntheticInput(40, 28);
  const auto a = Forward(paths[0], in, 40, 28);
  for (std::size_t p = 1; p < paths.size(); ++p) {
    const auto b = Forward(paths[p], in, 40, 28);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-4) << p << " " << i;
  }
}

TEST(ComicNetForward, BandHeightsChangeNoValue) {
  // The full-size layers run in bands with the rows their neighbours need: bands of two
  // rows, of an odd count, and one band over the whole picture give the same bytes.
  const int w = 40, h = 28;
  // The comparisons below are exact, but only within one path; between paths PathsAgree allows
  // 1e-4.
  const auto in = SyntheticInput(w, h);
  for (const auto path : Paths()) {
    const auto whole =
        ComicNetForwardOn(path, SyntheticWeights().data(), in, w, h, {}, {}, nullptr, h);
    ASSERT_EQ(whole.size(), std::size_t(w) * h);
    for (const int band : {2, 5, 12})
      EXPECT_EQ(ComicNetForwardOn(path, SyntheticWeights().data(), in, w, h, {}, {}, nullptr, band),
                whole)
          << "band " << band << " path " << int(path);
    // The last enlargement's rows kept from its first sweep: none, some ending inside a
    // band or on its edge, all.
    const std::size_t row = 64 * ((w + 7) / 8 * 8 + 16) * sizeof(float);
    // For w = 40 a row takes 64 * 56 * 4 = 14336 bytes. With bands of five rows, 3 rows end inside
    // the first band, 5 rows and one byte just past its edge, 7 rows inside the second, and 28
    // rows are the full height.
    for (const std::size_t kept : {std::size_t(0), 3 * row, 5 * row + 1, 7 * row, 28 * row})
      EXPECT_EQ(
          ComicNetForwardOn(path, SyntheticWeights().data(), in, w, h, {}, {}, nullptr, 5, kept),
          whole)
          << "kept rows " << kept / row << " path " << int(path);
  }
}

TEST(ComicNetForward, SizeRulesAndInputLength) {
  struct Case {
    int W, H;
    long Extra;  // values beyond or short of 3 W H
    // A size passes when both sides are multiples of 4 and at least 16: 20 is accepted, 18 and 12
    // are not. The input may be too long but not one value short.
    bool Ok;
  } cases[] = {{16, 16, 0, true},  {20, 16, 0, true},  {18, 16, 0, false},  {16, 12, 0, false},
               {12, 16, 0, false}, {16, 18, 0, false}, {16, 16, -1, false}, {16, 16, 5, true}};
  for (const auto& c : cases) {
    auto in = SyntheticInput(c.W, c.H);
    in.resize(std::size_t(long(in.size()) + c.Extra), 0.25f);
    // Starts at a value that is neither result, so a refused run has to write the 0 itself.
    std::size_t consumed = 99;
    const auto out = Forward(ComicNetPath::Auto, in, c.W, c.H, &consumed);
    EXPECT_EQ(out.size(), c.Ok ? std::size_t(c.W) * c.H : 0u) << c.W << "x" << c.H << c.Extra;
    EXPECT_EQ(consumed, c.Ok ? kComicNetValues : 0u) << c.W << "x" << c.H;
    for (float v : out) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  }
  // Values beyond 3 W H are ignored.
  auto in = SyntheticInput(16, 16);
  const auto plain = Forward(ComicNetPath::Auto, in, 16, 16);
  in.resize(in.size() + 7, 0.9f);
  EXPECT_EQ(Forward(ComicNetPath::Auto, in, 16, 16), plain);
  EXPECT_TRUE(ComicNetForward(nullptr, in, 16, 16).empty());
}

TEST(ComicNetForward, ConstantPlanesGiveTheOutputBias) {
  // Normalising turns a constant channel into zeros, so the weights of the last layer have nothing
  // to multiply and only its bias is left for the sigmoid.
  const std::vector<float> in(3 * 24 * 16, 0.4f);
  // The last layer has one output channel, so its single bias is the last value of the whole
  // array.
  const double b = SyntheticWeights()[kComicNetValues - 1];
  const float expect = float(1.0 / (1.0 + std::exp(-b)));
  for (const auto path : Paths()) {
    const auto out = Forward(path, in, 24, 16);
    ASSERT_EQ(out.size(), 24u * 16u);
    for (float v : out) ASSERT_NEAR(v, expect, 1e-5) << int(path);
  }
}

TEST(ComicNetForward, CancelledBetweenLayersGivesNothing) {
  for (const int after : {1, 4, 11}) {
    int asked = 0;
    // The callback says yes at its question number `after`. The equal count below shows that the
    // run stops there and does not ask again.
    const auto out = ComicNetForward(SyntheticWeights().data(), SyntheticInput(16, 16), 16, 16, {},
                                     [&] { return ++asked >= after; });
    EXPECT_TRUE(out.empty()) << after;
    EXPECT_EQ(asked, after);
  }
}

TEST(ComicNetForward, ConcurrentRunsOnTheirOwnLoops) {
  const auto in = SyntheticInput(24, 20);
  const auto expect = Forward(ComicNetPath::Auto, in, 24, 20);
  int calls = 0;
  // A caller's own loop, here on one thread. The work must not depend on how the items are spread,
  // so the result has to equal the default loop's exactly.
  const ComicParFor serial = [&](int n, const std::function<void(int)>& body) {
    ++calls;
    for (int i = 0; i < n; ++i) body(i);
  };
  EXPECT_EQ(ComicNetForward(SyntheticWeights().data(), in, 24, 20, serial), expect);
  EXPECT_GT(calls, 0);
  std::vector<float> a, b;
  // Both runs read the same weights and input and write only their own result. Working memory
  // shared between runs would show up as a difference from expect.
  std::thread ta([&] { a = ComicNetForward(SyntheticWeights().data(), in, 24, 20); });
  std::thread tb([&] { b = ComicNetForward(SyntheticWeights().data(), in, 24, 20); });
  // The results may be read only after both joins.
  ta.join();
  tb.join();
  EXPECT_EQ(a, expect);
  EXPECT_EQ(b, expect);
}

}  // namespace
