/*
 * Checks a 2-D fast Fourier transform and an edge-keeping smoothing of three float planes. The
 * transform is compared with a slow direct sum, with its own inverse, and with a variant for real
 * input that stores only half the spectrum. The smoothing is run on flat planes, a noisy step and
 * a wavy ramp, where it must remove small variation but leave large steps in place. Inputs come
 * from a fixed generator or a formula, so the runs repeat exactly, and several tests vary the
 * thread count to show that results do not depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <set>

#include "effects/painting/AngularFFT.h"
#include "effects/painting/AngularL0.h"
#include "effects/painting/AngularShapes.h"

namespace {

using bl::TCpx;

// Each part takes the top 12 bits of a new generator state, 0 to 4095, so it lies in [-0.5, 0.5).
// The seed is fixed, so equal n gives equal data.
std::vector<TCpx> Pattern(int n) {
  std::vector<TCpx> z(n);
  uint32_t s = 77;
  for (auto& c : z) {
    s = s * 1664525u + 1013904223u;
    c.Re = double(s >> 20) / 4096.0 - 0.5;
    s = s * 1664525u + 1013904223u;
    c.Im = double(s >> 20) / 4096.0 - 0.5;
  }
  return z;
}

// The 2-D DFT by its definition: sum of z(y, x) exp(-+2 pi i (jx / w + ky / h)).
std::vector<TCpx> NaiveDFT2(const std::vector<TCpx>& z, int w, int h, bool inverse) {
  std::vector<TCpx> out(z.size());
  const double sign = inverse ? 1.0 : -1.0;
  for (int k = 0; k < h; ++k)
    for (int j = 0; j < w; ++j) {
      std::complex<double> acc = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const double ang = sign * 2.0 * M_PI * (double(j) * x / w + double(k) * y / h);
          acc += std::complex<double>(z[y * w + x].Re, z[y * w + x].Im) *
                 std::complex<double>(std::cos(ang), std::sin(ang));
        }
      // Only the inverse is scaled, by the number of samples, so forward followed by inverse gives
      // the input back. FFT2 has to follow the same convention to pass.
      if (inverse) acc /= double(w * h);
      out[k * w + j] = {acc.real(), acc.imag()};
    }
  return out;
}

TEST(AngularFFT, IndexHelpers) {
  EXPECT_EQ(bl::NextPow2(0), 1);
  EXPECT_EQ(bl::NextPow2(1), 1);
  EXPECT_EQ(bl::NextPow2(5), 8);
  EXPECT_EQ(bl::NextPow2(1024), 1024);
  EXPECT_EQ(bl::NextPow2(1025), 2048);
  std::vector<int> cols;
  for (int j = 0; j < 8; ++j) cols.push_back(bl::MirrorIndex(j, 5));
  // Past the end the index runs back and the border sample comes twice: with five samples 5 gives
  // 4, 6 gives 3 and 7 gives 2. Below zero it works likewise, -1 giving 0 and -3 giving 2.
  EXPECT_EQ(cols, (std::vector<int>{0, 1, 2, 3, 4, 4, 3, 2}));
  EXPECT_EQ(bl::MirrorIndex(-1, 5), 0);
  EXPECT_EQ(bl::MirrorIndex(-3, 5), 2);
  EXPECT_EQ(bl::MirrorIndex(3, 1), 0);
  const bl::TFFT f(8);
  EXPECT_EQ(f.LogN, 3);
  // Each index with its three bits reversed: 1 is 001 and becomes 100, which is 4; 3 is 011 and
  // becomes 110, which is 6.
  EXPECT_EQ(f.Rev, (std::vector<int>{0, 4, 2, 6, 1, 5, 3, 7}));
}

TEST(AngularFFT, TwoDimensionsMatchTheNaiveDFT) {
  struct Size {
    int W, H;
  };
  // The sizes include a single column, a single row and a single sample, where one or both
  // directions have a transform of length one.
  for (const Size sz : {Size{8, 4}, Size{32, 16}, Size{1, 8}, Size{16, 1}, Size{1, 1}}) {
    const std::vector<TCpx> z0 = Pattern(sz.W * sz.H);
    const bl::TFFT fx(sz.W), fy(sz.H);
    for (int workers : {1, 4}) {
      // FFT2 works in place, so each worker count starts from a fresh copy. The inverse further
      // down then runs on the forward result left in z.
      std::vector<TCpx> z = z0;
      bl::FFT2(z, sz.W, sz.H, fx, fy, false, bl::ThreadPoolFor(workers));
      const std::vector<TCpx> want = NaiveDFT2(z0, sz.W, sz.H, false);
      for (size_t i = 0; i < z.size(); ++i) {
        ASSERT_NEAR(z[i].Re, want[i].Re, 1e-9) << sz.W << "x" << sz.H << " at " << i;
        ASSERT_NEAR(z[i].Im, want[i].Im, 1e-9) << sz.W << "x" << sz.H << " at " << i;
      }
      // The direct sum is inverted too, which checks the reference itself. Its tolerance is wider
      // because it adds up many rounded sines and cosines.
      const std::vector<TCpx> back = NaiveDFT2(want, sz.W, sz.H, true);
      bl::FFT2(z, sz.W, sz.H, fx, fy, true, bl::ThreadPoolFor(workers));
      for (size_t i = 0; i < z.size(); ++i) {
        ASSERT_NEAR(z[i].Re, z0[i].Re, 1e-12) << i;
        ASSERT_NEAR(z[i].Im, z0[i].Im, 1e-12) << i;
        ASSERT_NEAR(back[i].Re, z0[i].Re, 1e-9) << i;
      }
    }
  }
}

// The spectrum of real input is conjugate symmetric, so columns 0 to w / 2 determine the rest. The
// full complex transform of the same values, with zero imaginary parts, is the reference.
TEST(AngularFFT, RealPlanesGiveHalfTheSpectrum) {
  struct Size {
    int W, H;
  };
  for (const Size sz : {Size{8, 4}, Size{16, 8}, Size{1, 8}, Size{16, 1}, Size{2, 2}}) {
    const std::vector<TCpx> pattern = Pattern(sz.W * sz.H);
    std::vector<double> real(pattern.size());
    std::vector<TCpx> full(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
      real[i] = pattern[i].Re;
      full[i] = {pattern[i].Re, 0.0};
    }
    const bl::TFFT fx(sz.W), fy(sz.H);
    bl::FFT2(full, sz.W, sz.H, fx, fy, false, nullptr);
    std::vector<TCpx> half;
    bl::RealFFT2(real, half, sz.W, sz.H, fx, fy, bl::ThreadPoolFor(3));
    // Rows of the half spectrum are hw apart, not W: width 8 stores 5 columns, width 2 stores 2
    // and width 1 stores 1.
    const int hw = sz.W / 2 + 1;
    ASSERT_EQ(half.size(), size_t(hw) * sz.H);
    for (int y = 0; y < sz.H; ++y)
      for (int x = 0; x < hw; ++x) {
        ASSERT_NEAR(half[y * hw + x].Re, full[y * sz.W + x].Re, 1e-12) << x << "," << y;
        ASSERT_NEAR(half[y * hw + x].Im, full[y * sz.W + x].Im, 1e-12) << x << "," << y;
      }
    std::vector<double> back;
    bl::RealIFFT2(half, back, sz.W, sz.H, fx, fy, bl::ThreadPoolFor(3));
    ASSERT_EQ(back.size(), real.size());
    for (size_t i = 0; i < real.size(); ++i) ASSERT_NEAR(back[i], real[i], 1e-13) << i;
  }
}

// Only the round trip is checked here, since the direct sum would need 16384 x 16384 terms.
TEST(AngularFFT, LargeRoundTripOnThePool) {
  const int w = 256, h = 64;
  const std::vector<TCpx> z0 = Pattern(w * h);
  std::vector<TCpx> z = z0;
  const bl::TFFT fx(w), fy(h);
  bl::FFT2(z, w, h, fx, fy, false, bl::ThreadPoolFor(4));
  bl::FFT2(z, w, h, fx, fy, true, bl::ThreadPoolFor(4));
  for (size_t i = 0; i < z.size(); ++i) {
    ASSERT_NEAR(z[i].Re, z0[i].Re, 1e-12);
    ASSERT_NEAR(z[i].Im, z0[i].Im, 1e-12);
  }
}

const bl::TL0Weights kWeights{1.5f, 1.0f, 1.0f};

// Without any gradient there is nothing to smooth away. The 13 x 9 size also shows that the sides
// need not be powers of two.
TEST(AngularL0, ConstantPlanesComeBackUnchanged) {
  const int w = 13, h = 9;
  std::vector<float> l(w * h, 0.4f), a(w * h, -0.2f), b(w * h, 0.1f);
  bl::BLL0(l, a, b, w, h, {0.02f}, kWeights, 2.0, 100000.0, 3);
  for (int i = 0; i < w * h; ++i) {
    EXPECT_NEAR(l[i], 0.4f, 1e-6);
    EXPECT_NEAR(a[i], -0.2f, 1e-6);
    EXPECT_NEAR(b[i], 0.1f, 1e-6);
  }
}

// A noisy step in all three channels: the smoothing flattens both sides and keeps
// the step where it is.
TEST(AngularL0, FlattensANoisyStep) {
  const int w = 40, h = 12;
  std::vector<float> l(w * h), a(w * h), b(w * h);
  uint32_t s = 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      // The noise stays within 0.01 either way, far below the steps of 0.6, 0.6 and 0.25 in the
      // three planes.
      const float n = (float(s >> 24) / 255.0f - 0.5f) * 0.02f;
      const bool right = x >= 17;
      l[y * w + x] = (right ? 0.8f : 0.2f) + n;
      a[y * w + x] = (right ? -0.3f : 0.3f) + n;
      b[y * w + x] = (right ? 0.25f : 0.0f) - n;
    }
  bl::BLL0(l, a, b, w, h, {0.02f}, kWeights, 2.0, 100000.0, 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool right = x >= 17;
      EXPECT_NEAR(l[y * w + x], right ? 0.8f : 0.2f, 0.01f) << x << "," << y;
      EXPECT_NEAR(a[y * w + x], right ? -0.3f : 0.3f, 0.01f) << x << "," << y;
      EXPECT_NEAR(b[y * w + x], right ? 0.25f : 0.0f, 0.01f) << x << "," << y;
    }
  // Flat: neighbours inside one side differ by almost nothing.
  EXPECT_NEAR(l[5 * w + 3], l[5 * w + 12], 1e-3);
  EXPECT_NEAR(l[5 * w + 20], l[5 * w + 35], 1e-3);
}

// Counts the distinct values after rounding to steps of 1/200, so tiny differences do not count as
// levels: 0.500 and 0.502 both give 100.
int Levels(const std::vector<float>& v) {
  std::set<int> q;
  for (float x : v) q.insert(int(std::lround(x * 200)));
  return int(q.size());
}

TEST(AngularL0, LargerLambdaLeavesFewerLevelsAndThreadsDoNotMatter) {
  const int w = 48, h = 20;
  std::vector<float> l0(w * h), a0(w * h, 0.0f), b0(w * h, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) l0[y * w + x] = float(x) / w + 0.05f * std::sin(y * 0.7f);
  // BLL0 overwrites its planes, so every run starts from new copies of all three.
  auto run = [&](float lambda, int threads, std::vector<float>& l) {
    l = l0;
    std::vector<float> a = a0, b = b0;
    bl::BLL0(l, a, b, w, h, {lambda}, kWeights, 2.0, 100000.0, threads);
  };
  std::vector<float> small, large, large8;
  run(0.002f, 1, small);
  run(0.05f, 1, large);
  run(0.05f, 8, large8);
  EXPECT_LT(Levels(large), Levels(small));
  // Exact equality, without a tolerance: the thread count must not change even the last bit.
  EXPECT_EQ(large, large8);
  // One lambda per pixel, all equal, is the same as one for the picture.
  std::vector<float> perPixel = l0, a = a0, b = b0;
  bl::BLL0(perPixel, a, b, w, h, std::vector<float>(w * h, 0.05f), kWeights, 2.0, 100000.0, 1);
  EXPECT_EQ(perPixel, large);
}

// In the usual L0 scheme a weight starts in proportion to lambda and is multiplied by a factor
// until it passes a limit. From zero, or with a factor of 1, it would never get there, so both
// must be refused by an exception instead of looping forever.
TEST(AngularL0, RefusesALambdaThatCannotEnd) {
  std::vector<float> l(16, 0.5f), a(16), b(16);
  EXPECT_THROW(bl::BLL0(l, a, b, 4, 4, {0.0f}, kWeights, 2.0, 100000.0, 1), std::invalid_argument);
  EXPECT_THROW(bl::BLL0(l, a, b, 4, 4, {0.02f}, kWeights, 1.0, 100000.0, 1), std::invalid_argument);
}

}  // namespace
