// The comic line network's tensors and kernels against direct formulas, on both the
// plain and the AVX2+FMA loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engines/labstyle/ComicNetKernels.h"
#include "engines/labstyle/ComicNetSynthetic.h"

namespace {

using comicnet::TRun;
using comicnet::TTensor;
using comicnet_test::Uniform;

// The null pointer picks the default loop. The AVX-512 run has the AVX2 flag set as well, so
// kernels without their own AVX-512 code can use the narrower one.
std::vector<TRun> Runs() {
  std::vector<TRun> r{TRun{nullptr, false}};
  if (ComicNetHasAvx2Fma()) r.push_back(TRun{nullptr, true});
  if (ComicNetHasAvx512()) r.push_back(TRun{nullptr, true, true});
  return r;
}

// Avx512 is asked first, because that run also has Avx2Fma set and would otherwise be named after
// it.
const char* Name(const TRun& r) { return r.Avx512 ? "avx512" : r.Avx2Fma ? "avx2+fma" : "plain"; }

// A tensor with interior values from the stream at `seed`, reflected margins.
TTensor Random(int c, int w, int h, int p, uint64_t seed) {
  // Values lie in [-1, 1) and are indexed by channel, row and column without the stride, so the
  // same seed and size give the same interior for any margin p.
  TTensor t;
  t.Init(c, w, h, p);
  for (int ch = 0; ch < c; ++ch)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        t.Row(ch, y)[x] = Uniform(seed + (uint64_t(ch) * h + y) * w + x) * 2 - 1;
  comicnet::MirrorMargin(TRun{}, t);
  return t;
}

std::vector<float> RandomWeights(std::size_t n, uint64_t seed, float scale) {
  std::vector<float> w(n);
  // Centred on zero, from -scale / 2 up to scale / 2.
  for (std::size_t i = 0; i < n; ++i) w[i] = (Uniform(seed + i) - 0.5f) * scale;
  return w;
}

// Mirrors about the edge pixel without repeating it: for n = 4, -1 reads 1, 4 reads 2 and 6 reads
// 0. It folds once only, so i may lie at most n - 1 outside.
int Reflect(int i, int n) { return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i; }

// Out[co][y][x] in double; stride 1 reads reflected values, stride 2 zeros outside.
double Direct(const TTensor& x, const std::vector<float>& wt, const std::vector<float>& bias, int k,
              int stride, int co, int y, int xx) {
  // At stride 2 the 3 x 3 window starts one pixel before 2 * y. For a width of 8, output 0 reads
  // columns -1 to 1 and output 3 reads 5 to 7, so with even sizes only the left and top sides need
  // zeros.
  const int o = stride == 1 ? k / 2 : 1;
  double s = bias[co];
  for (int ci = 0; ci < x.C; ++ci)
    for (int ky = 0; ky < k; ++ky)
      for (int kx = 0; kx < k; ++kx) {
        int sy = stride * y + ky - o, sx = stride * xx + kx - o;
        double v;
        if (stride == 1) {
          v = x.Row(ci, Reflect(sy, x.H))[Reflect(sx, x.W)];
        } else {
          v = sy < 0 || sx < 0 || sy >= x.H || sx >= x.W ? 0.0 : x.Row(ci, sy)[sx];
        }
        // The weights are ordered by output channel, input channel, kernel row and kernel column,
        // the layout every kernel under test must read.
        s += double(wt[((std::size_t(co) * x.C + ci) * k + ky) * k + kx]) * v;
      }
  return s;
}

// Every interior value of out against Direct, and its margin still zero.
void ExpectConv(const TTensor& x, const TTensor& out, const std::vector<float>& wt,
                const std::vector<float>& bias, int k, int stride, const std::string& what) {
  double worst = 0;
  for (int co = 0; co < out.C; ++co)
    for (int y = 0; y < out.H; ++y)
      for (int xx = 0; xx < out.W; ++xx)
        worst = std::max(worst,
                         std::abs(out.Row(co, y)[xx] - Direct(x, wt, bias, k, stride, co, y, xx)));
  EXPECT_LT(worst, 2e-5) << what;
  // Vector loops write several values at a time. A nonzero margin would mean that one ran past the
  // end of a row.
  for (int co = 0; co < out.C; ++co)
    for (int y = -out.P; y < out.H + out.P; ++y)
      for (int xx = -out.P; xx < out.W + out.P; ++xx)
        if (y < 0 || xx < 0 || y >= out.H || xx >= out.W) {
          ASSERT_EQ(out.Row(co, y)[xx], 0.0f) << what << " margin " << co << " " << y << " " << xx;
        }
}

TEST(ComicTensor, InitShapesAndZeroes) {
  TTensor t;
  t.Init(3, 16, 16, 3);
  // 16 + 2 * 3 = 22 is rounded up to 24 and gets 16 spare values, so S = 40. R = 22 counts the
  // margin rows, and 3 * 22 * 40 + 32 = 2672 values in all.
  EXPECT_EQ(t.S, 40);
  EXPECT_EQ(t.R, 22);
  ASSERT_EQ(t.D.size(), 2672u);
  for (float v : t.D) ASSERT_EQ(v, 0.0f);
  // A mark left in the old data: the second, smaller Init must clear it even if the array is kept.
  t.D[5] = 1;
  t.Init(1, 16, 16, 0);
  EXPECT_EQ(t.S, 32);
  EXPECT_EQ(t.D[5], 0.0f);
}

// A reused or a fresh array comes back all zeros, on one thread or the run's.
TEST(ComicTensor, InitAgainZeroesEveryValue) {
  struct Case {
    // The order matters: each size follows a larger or a smaller one, so the array is shrunk,
    // grown and reused in turn.
    int C, W, H, P;
  } cases[] = {{4, 24, 9, 1}, {4, 24, 8, 1}, {5, 24, 9, 1}, {1, 8, 8, 0}, {4, 24, 9, 1}};
  for (bool onRun : {false, true}) {
    TTensor t;
    for (const Case& c : cases) {
      // Fills the old array with 7, so a part that Init forgets shows up.
      std::fill(t.D.begin(), t.D.end(), 7.0f);
      if (onRun)
        t.Init(TRun{}, c.C, c.W, c.H, c.P);
      else
        t.Init(c.C, c.W, c.H, c.P);
      ASSERT_EQ(t.D.size(), std::size_t(c.C) * t.R * t.S + 32);
      for (float v : t.D) ASSERT_EQ(v, 0.0f) << c.C << " " << c.H << " " << onRun;
    }
  }
}

TEST(ComicMirrorMargin, ReflectsAboutTheEdgePixel) {
  struct Case {
    // A margin of 3 on a side of 4 is the widest that one reflection can fill.
    int W, H, P;
  } cases[] = {{4, 4, 3}, {16, 21, 3}, {5, 2, 1}};
  for (const auto& c : cases) {
    TTensor t = Random(2, c.W, c.H, c.P, 7);
    for (int ch = 0; ch < 2; ++ch)
      for (int y = -c.P; y < c.H + c.P; ++y)
        for (int x = -c.P; x < c.W + c.P; ++x)
          ASSERT_EQ(t.Row(ch, y)[x], t.Row(ch, Reflect(y, c.H))[Reflect(x, c.W)])
              << c.W << "x" << c.H << " at " << x << "," << y;
  }
  // The 4 x 4 case spelled out: a b c d reads d c b a b c d c b a.
  TTensor t;
  t.Init(1, 4, 4, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) t.Row(0, y)[x] = float(10 * y + x);
  comicnet::MirrorMargin(TRun{}, t);
  const float row0[] = {3, 2, 1, 0, 1, 2, 3, 2, 1, 0};
  for (int x = -3; x < 7; ++x) EXPECT_EQ(t.Row(0, 0)[x], row0[x + 3]);
  // Row -j mirrors row j, whose first value is 10 * j.
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(t.Row(0, -j)[0], float(10 * j));
}

TEST(ComicConv, EveryPathComputesTheConvolution) {
  struct Case {
    // Several widths are no multiple of 8, so the vector loops also have to finish a short
    // remainder.
    int K, CI, CO, W, H;
  } cases[] = {{3, 5, 8, 20, 6},
               {3, 3, 4, 36, 5},
               {7, 3, 8, 20, 9},
               {7, 2, 4, 37, 8},
               {3, 4, 6, 20, 5},
               {7, 3, 1, 36, 8},
               {3, 6, 8, 101, 3},
               {7, 2, 4, 53, 8},
               // Enough rows for tasks of two and of four rows, the last one short.
               {3, 3, 8, 30, 35},
               {3, 2, 4, 20, 70}};
  for (const auto& c : cases)
    for (const TRun& run : Runs()) {
      // The margin is exactly the kernel's reach, K / 2, so the outermost outputs use all of it.
      const TTensor x = Random(c.CI, c.W, c.H, c.K / 2, 100);
      const auto wt = RandomWeights(std::size_t(c.CO) * c.CI * c.K * c.K, 5000, 0.5f);
      const auto bias = RandomWeights(c.CO, 900, 1.0f);
      const std::string what = std::string(Name(run)) + " K" + std::to_string(c.K) + " CO" +
                               std::to_string(c.CO) + " W" + std::to_string(c.W);
      TTensor out;
      out.Init(c.CO, c.W, c.H, 1);
      comicnet::ConvRows(run, x, out, wt.data(), bias.data(), c.K);
      ExpectConv(x, out, wt, bias, c.K, 1, what + " rows");
      // ConvPacked is tried only where the output channels come in whole groups of four; other
      // counts are checked on ConvRows alone.
      if (c.CO % 4 != 0) continue;
      // Cleared before each kernel, or one that wrote nothing would pass on the values of the one
      // before.
      out.Init(c.CO, c.W, c.H, 1);
      comicnet::ConvPacked(run, x, out, wt.data(), bias.data(), c.K, 1);
      ExpectConv(x, out, wt, bias, c.K, 1, what + " packed");
      // Conv3Fast takes no kernel size and handles 3 x 3 only.
      if (c.K != 3) continue;
      out.Init(c.CO, c.W, c.H, 1);
      comicnet::Conv3Fast(run, x, out, wt.data(), bias.data());
      ExpectConv(x, out, wt, bias, c.K, 1, what + " 3fast");
    }
}

TEST(ComicConvDown, BothPathsPadWithZeros) {
  struct Case {
    // 6 and 3 output channels leave a remainder after groups of four, which both versions must
    // handle.
    int CI, CO, W, H;
  } cases[] = {{3, 4, 8, 8}, {3, 6, 8, 8}, {5, 8, 36, 10}, {4, 3, 36, 10}};
  for (const auto& c : cases)
    for (const TRun& run : Runs()) {
      const TTensor x = Random(c.CI, c.W, c.H, 1, 300);
      const auto wt = RandomWeights(std::size_t(c.CO) * c.CI * 9, 7000, 0.5f);
      const auto bias = RandomWeights(c.CO, 800, 1.0f);
      const std::string what =
          std::string(Name(run)) + " CO" + std::to_string(c.CO) + " W" + std::to_string(c.W);
      TTensor out;
      // Each side is halved, so the inputs all have even sizes.
      out.Init(c.CO, c.W / 2, c.H / 2, 1);
      comicnet::ConvDown(run, x, out, wt.data(), bias.data());
      ExpectConv(x, out, wt, bias, 3, 2, what);
      // Cleared again, so that the split version is judged by its own output.
      out.Init(c.CO, c.W / 2, c.H / 2, 1);
      comicnet::ConvDownSplit(run, x, out, wt.data(), bias.data());
      ExpectConv(x, out, wt, bias, 3, 2, what + " split");
    }
}

TEST(ComicNorm, NormalisesThenReluOrAdds) {
  TTensor x = Random(3, 20, 7, 1, 11);
  // A channel without spread has variance 0, where a bare division by the deviation would give
  // NaN.
  for (int y = 0; y < 7; ++y)
    for (int i = 0; i < 20; ++i) x.Row(1, y)[i] = 4.5f;  // constant channel
  const TTensor add = Random(3, 20, 7, 1, 99);
  for (const int mode : {0, 1, 2}) {  // plain, ReLU, residual
    // Norm works in place, so each mode starts from a fresh copy of x.
    TTensor t = x;
    comicnet::Norm(TRun{}, t, mode == 1, mode == 2 ? &add : nullptr);
    for (int c = 0; c < 3; ++c) {
      double s = 0, q = 0;
      for (int y = 0; y < 7; ++y)
        for (int i = 0; i < 20; ++i) {
          // Taking the residual off again leaves the normalised value, so modes 0 and 2 share the
          // checks on mean and variance.
          double v = t.Row(c, y)[i] - (mode == 2 ? add.Row(c, y)[i] : 0.0f);
          if (mode == 1) {
            ASSERT_GE(t.Row(c, y)[i], 0.0f);
          }
          s += v;
          q += v * v;
        }
      if (c == 1) {
        EXPECT_NEAR(q, 0.0, 1e-9) << mode;  // a constant channel becomes zero (plus add)
      } else if (mode != 1) {
        // 140 is the 20 * 7 interior values. ReLU is left out, because cutting off the negative
        // half moves both the mean and the variance.
        EXPECT_NEAR(s / 140, 0.0, 1e-5) << mode << " " << c;
        EXPECT_NEAR(q / 140, 1.0, 1e-3) << mode << " " << c;
      }
    }
    EXPECT_EQ(t.Row(0, -1)[-1], x.Row(0, -1)[-1]);  // the margin is not touched
  }
}

TEST(ComicEnlarge, BilinearByTwoWithClampedEdges) {
  for (const TRun& run : Runs()) {
    TTensor x;
    x.Init(1, 2, 1, 0);
    x.Row(0, 0)[0] = 2.0f;
    x.Row(0, 0)[1] = 6.0f;
    TTensor out;
    out.Init(1, 4, 2, 1);
    comicnet::Enlarge(run, x, out);
    for (int y = 0; y < 2; ++y) {
      // Output 1 lies at (1 + 0.5) / 2 - 0.5 = 0.25 of the input, so it is 2 + 0.25 * 4 = 3.
      // Outputs 0 and 3 fall outside the pixel centres and keep the edge values 2 and 6.
      const float expect[] = {2.0f, 3.0f, 5.0f, 6.0f};
      for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out.Row(0, y)[i], expect[i]) << Name(run);
    }
    // A general plane against the half-pixel formula.
    const TTensor g = Random(2, 13, 5, 0, 21);
    out.Init(2, 26, 10, 1);
    comicnet::Enlarge(run, g, out);
    for (int c = 0; c < 2; ++c)
      for (int oy = 0; oy < 10; ++oy)
        for (int ox = 0; ox < 26; ++ox) {
          const auto at = [&](double s, int n, int& i0, int& i1) {
            // Output 0 would lie at -0.25 and is held at 0. At the far end, output 25 of 13
            // columns lies at 12.25, where both neighbours become column 12.
            const double v = std::max(0.0, (s + 0.5) / 2 - 0.5);
            i0 = std::min(int(v), n - 1);
            i1 = std::min(i0 + 1, n - 1);
            return v - int(v);
          };
          int y0, y1, x0, x1;
          const double fy = at(oy, 5, y0, y1), fx = at(ox, 13, x0, x1);
          const auto v = [&](int yy, int xx) { return double(g.Row(c, yy)[xx]); };
          const double e = (1 - fy) * ((1 - fx) * v(y0, x0) + fx * v(y0, x1)) +
                           fy * ((1 - fx) * v(y1, x0) + fx * v(y1, x1));
          ASSERT_NEAR(out.Row(c, oy)[ox], e, 1e-6) << Name(run) << " " << ox << "," << oy;
        }
  }
}

TEST(ComicEnlargeConv3, BandsGiveTheWholeTensorsValues) {
  struct Case {
    // A band of 32 is more than the whole output, so that case runs as one band; the others split
    // the picture.
    int CO, W, H, Band;
  } cases[] = {{4, 10, 7, 1}, {8, 9, 4, 3}, {4, 12, 5, 32}, {6, 10, 7, 4}};
  for (const auto& c : cases)
    for (const TRun& run : Runs()) {
      const TTensor x = Random(5, c.W, c.H, 0, 55);
      const auto wt = RandomWeights(std::size_t(c.CO) * 5 * 9, 1234, 0.5f);
      const auto bias = RandomWeights(c.CO, 77, 1.0f);
      TTensor big, expect, got;
      big.Init(5, 2 * c.W, 2 * c.H, 1);
      // The long way round: enlarge all of x, mirror its margin, then convolve. The margin must
      // come after the enlargement, since it copies the enlarged values.
      comicnet::Enlarge(run, x, big);
      comicnet::MirrorMargin(run, big);
      expect.Init(c.CO, 2 * c.W, 2 * c.H, 3);
      comicnet::Conv(run, big, expect, wt.data(), bias.data(), 3);
      got.Init(c.CO, 2 * c.W, 2 * c.H, 3);
      comicnet::EnlargeConv3(run, x, got, wt.data(), bias.data(), c.Band);
      // Compares the whole arrays, margins and padding included, and without a tolerance: a band
      // must not round differently or write outside its rows.
      EXPECT_EQ(got.D, expect.D) << Name(run) << " band " << c.Band << " CO" << c.CO;
    }
}

TEST(ComicRun, UsesTheGivenLoop) {
  int calls = 0, items = 0;
  // run.Loop is only a pointer to this object, so the object has to live as long as the run that
  // uses it.
  const ComicParFor loop = [&](int n, const std::function<void(int)>& body) {
    ++calls;
    for (int i = 0; i < n; ++i, ++items) body(i);
  };
  TTensor t = Random(3, 8, 8, 1, 3);
  comicnet::MirrorMargin(TRun{&loop, false}, t);
  // Mirroring three channels is one call of the loop with one item per channel, so no channel goes
  // around the caller's loop.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(items, 3);
}

}  // namespace
