// Blend modes against the W3C compositing formulas, computed here on unpremultiplied
// colour and then premultiplied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/gfx/BlendMode.h"

using namespace gfx;

namespace {

struct C {
  double r, g, b, a;  // premultiplied 0..1
};

// Scales to 0..1 but leaves the colour premultiplied: red 100 at alpha 128 becomes 0.392 at 0.502,
// not 0.78.
C FromPM(PMColor p) {
  return {PMGetR(p) / 255.0, PMGetG(p) / 255.0, PMGetB(p) / 255.0, PMGetA(p) / 255.0};
}

// The weights sum to 1, so adding d to all three channels raises the result by exactly d; SetLum
// relies on this.
double Lum(double r, double g, double b) { return 0.3 * r + 0.59 * g + 0.11 * b; }

struct V3 {
  double c[3];
};

// Pulls the channels towards the grey of equal luminosity until the offending one reaches 0 or 1.
// The extremes n and x are taken once, before any channel changes. SetLum shifts a colour whose
// spread is at most 1, so at most one of the two branches applies, and its divisor is then above
// zero.
V3 ClipColor(V3 v) {
  double l = Lum(v.c[0], v.c[1], v.c[2]);
  double n = std::min({v.c[0], v.c[1], v.c[2]}), x = std::max({v.c[0], v.c[1], v.c[2]});
  for (double& c : v.c) {
    if (n < 0) c = l + (c - l) * l / (l - n);
    if (x > 1) c = l + (c - l) * (1 - l) / (x - l);
  }
  return v;
}
// Red (1, 0, 0) set to 0.59 shifts by 0.29 to (1.29, 0.29, 0.29), which ClipColor brings back to
// about (1, 0.414, 0.414), still of luminosity 0.59.
V3 SetLum(V3 v, double l) {
  double d = l - Lum(v.c[0], v.c[1], v.c[2]);
  for (double& c : v.c) c += d;
  return ClipColor(v);
}
double Sat(V3 v) { return std::max({v.c[0], v.c[1], v.c[2]}) - std::min({v.c[0], v.c[1], v.c[2]}); }
V3 SetSat(V3 v, double s) {
  int mx = 0, mn = 0;
  for (int i = 1; i < 3; ++i) {
    if (v.c[i] > v.c[mx]) mx = i;
    if (v.c[i] < v.c[mn]) mn = i;
  }
  V3 r{{0, 0, 0}};
  // The indices coincide only when all three channels are equal; returning here also keeps the
  // division below from a zero divisor.
  if (mx == mn) return r;
  // The three indices sum to 3, so this is the remaining one. For (0.2, 0.6, 1.0) and s = 0.4 the
  // result is (0, 0.2, 0.4); the smallest channel keeps its initial 0.
  int mid = 3 - mx - mn;
  r.c[mid] = (v.c[mid] - v.c[mn]) * s / (v.c[mx] - v.c[mn]);
  r.c[mx] = s;
  return r;
}

// Separable B(cb, cs) of W3C compositing.
double Separable(BlendMode m, double cb, double cs) {
  switch (m) {
    case BlendMode::Multiply:
      return cb * cs;
    case BlendMode::Screen:
      return cb + cs - cb * cs;
    case BlendMode::Overlay:
      // The arguments are swapped, so the backdrop picks the branch: cb = 0.25 and cs = 0.6 give
      // 0.6 * 2 * 0.25 = 0.3.
      return Separable(BlendMode::HardLight, cs, cb);
    case BlendMode::Darken:
      return std::min(cb, cs);
    case BlendMode::Lighten:
      return std::max(cb, cs);
    case BlendMode::ColorDodge:
      // This test must come first: a black backdrop stays black even under a full source, where
      // the quotient would be 0 / 0.
      if (cb == 0) return 0;
      if (cs >= 1) return 1;
      return std::min(1.0, cb / (1 - cs));
    case BlendMode::ColorBurn:
      // The mirror of the dodge: a white backdrop wins over a zero source, and both tests precede
      // the division by cs.
      if (cb >= 1) return 1;
      if (cs <= 0) return 0;
      return 1 - std::min(1.0, (1 - cb) / cs);
    case BlendMode::HardLight:
      // Both branches give cb at cs = 0.5, so there is no jump where they meet.
      return cs <= 0.5 ? cb * 2 * cs : Separable(BlendMode::Screen, cb, 2 * cs - 1);
    case BlendMode::SoftLight: {
      if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
      // The polynomial and the root meet at cb = 0.25, where both are 0.5.
      double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case BlendMode::Difference:
      return std::abs(cb - cs);
    case BlendMode::Exclusion:
      return cb + cs - 2 * cb * cs;
    default:
      return 0;
  }
}

// Takes and returns premultiplied colours. The modes in the first switch work on those directly
// and return; the rest fall through to the general formula, which needs unpremultiplied colours
// for the blend function.
C Reference(BlendMode m, C s, C d) {
  auto pd = [&](double fs, double fd) {
    return C{s.r * fs + d.r * fd, s.g * fs + d.g * fd, s.b * fs + d.b * fd, s.a * fs + d.a * fd};
  };
  switch (m) {
    case BlendMode::Clear:
      return {0, 0, 0, 0};
    case BlendMode::Src:
      return s;
    case BlendMode::Dst:
      return d;
    case BlendMode::SrcOver:
      return pd(1, 1 - s.a);
    case BlendMode::DstOver:
      return pd(1 - d.a, 1);
    case BlendMode::SrcIn:
      return pd(d.a, 0);
    case BlendMode::DstIn:
      return pd(0, s.a);
    case BlendMode::SrcOut:
      return pd(1 - d.a, 0);
    case BlendMode::DstOut:
      return pd(0, 1 - s.a);
    case BlendMode::SrcATop:
      return pd(d.a, 1 - s.a);
    case BlendMode::DstATop:
      return pd(1 - d.a, s.a);
    case BlendMode::Xor:
      return pd(1 - d.a, 1 - s.a);
    case BlendMode::Plus:
      return {std::min(1.0, s.r + d.r), std::min(1.0, s.g + d.g), std::min(1.0, s.b + d.b),
              std::min(1.0, s.a + d.a)};
    case BlendMode::Modulate:
      return {s.r * d.r, s.g * d.g, s.b * d.b, s.a * d.a};
    default:
      break;
  }
  // General W3C: co = cs as (1 - ab) + cb ab (1 - as) + as ab B(Cb, Cs).
  V3 cs{{s.a > 0 ? s.r / s.a : 0, s.a > 0 ? s.g / s.a : 0, s.a > 0 ? s.b / s.a : 0}};
  // A clear pixel has no colour to recover, and the 0 used instead has no effect, because B is
  // later weighted by s.a * d.a.
  V3 cb{{d.a > 0 ? d.r / d.a : 0, d.a > 0 ? d.g / d.a : 0, d.a > 0 ? d.b / d.a : 0}};
  V3 B;
  switch (m) {
    case BlendMode::Hue:
      // SetLum has to come last, since SetSat changes the luminosity.
      B = SetLum(SetSat(cs, Sat(cb)), Lum(cb.c[0], cb.c[1], cb.c[2]));
      break;
    case BlendMode::Saturation:
      B = SetLum(SetSat(cb, Sat(cs)), Lum(cb.c[0], cb.c[1], cb.c[2]));
      break;
    case BlendMode::Color:
      B = SetLum(cs, Lum(cb.c[0], cb.c[1], cb.c[2]));
      break;
    case BlendMode::Luminosity:
      B = SetLum(cb, Lum(cs.c[0], cs.c[1], cs.c[2]));
      break;
    default:
      // A mode with no case in either function ends up here with B = 0.
      for (int i = 0; i < 3; ++i) B.c[i] = Separable(m, cb.c[i], cs.c[i]);
  }
  double sc[3] = {s.r, s.g, s.b}, dc[3] = {d.r, d.g, d.b}, o[3];
  // sc and dc already contain their alpha, so only the B term is multiplied by both alphas.
  for (int i = 0; i < 3; ++i) o[i] = sc[i] * (1 - d.a) + dc[i] * (1 - s.a) + s.a * d.a * B.c[i];
  return {o[0], o[1], o[2], s.a + d.a - s.a * d.a};
}

}  // namespace

TEST(GfxBlend, EveryModeMatchesTheCompositingFormulas) {
  // No colour exceeds its alpha, as Reference would otherwise unpremultiply to values above 1.
  // Clear pixels appear once on each side.
  const PMColor pairs[][2] = {
      {PackPM(255, 200, 100, 50), PackPM(255, 30, 160, 220)},
      {PackPM(128, 100, 20, 64), PackPM(255, 250, 250, 10)},
      {PackPM(200, 10, 190, 90), PackPM(100, 80, 20, 60)},
      {PackPM(255, 255, 255, 255), PackPM(60, 10, 30, 50)},
      {PackPM(0, 0, 0, 0), PackPM(180, 170, 20, 90)},
      {PackPM(90, 90, 0, 45), PackPM(0, 0, 0, 0)},
  };
  for (int mi = 0; mi < kBlendModeCount; ++mi) {
    BlendMode m = BlendMode(mi);
    for (auto& pr : pairs) {
      C ref = Reference(m, FromPM(pr[0]), FromPM(pr[1]));
      PMColor got = BlendPixel(m, pr[0], pr[1]);
      double want[4] = {ref.a, ref.r, ref.g, ref.b};
      unsigned have[4] = {PMGetA(got), PMGetR(got), PMGetG(got), PMGetB(got)};
      for (int k = 0; k < 4; ++k) {
        double w = std::clamp(want[k], 0.0, 1.0) * 255;
        // Allows one 8-bit level of rounding, plus a little for the floating-point reference.
        EXPECT_NEAR(double(have[k]), w, 1.01) << BlendModeName(m) << " channel " << k << " src "
                                              << std::hex << pr[0] << " dst " << pr[1];
      }
    }
  }
}

TEST(GfxBlend, SpansAgreeWithThePixelFormAndLerpCoverage) {
  PMColor dst[3] = {PackPM(255, 10, 20, 30), PackPM(255, 10, 20, 30), PackPM(255, 10, 20, 30)};
  const uint8_t cov[3] = {0, 128, 255};
  PMColor src = PackPM(255, 250, 0, 0);
  // Coverage 0 must leave the pixel alone and 255 must give the plain blend.
  BlendSpanColor(BlendMode::Multiply, src, dst, cov, 3);
  EXPECT_EQ(dst[0], PackPM(255, 10, 20, 30));
  EXPECT_EQ(dst[2], BlendPixel(BlendMode::Multiply, src, PackPM(255, 10, 20, 30)));
  // Half coverage: the average of the untouched and the fully blended pixel.
  EXPECT_NEAR(double(PMGetG(dst[1])), (20 + 0) / 2.0, 1);
  // Opaque multiply with alpha a: base (1 - a) + base blend a.
  PMColor base = PackPM(255, 200, 100, 50);
  PMColor half = PackPM(128, 128, 64, 0);  // (255, 128, 0) at a = 0.5 premultiplied
  PMColor r = BlendPixel(BlendMode::Multiply, half, base);
  EXPECT_NEAR(double(PMGetR(r)), 200 * 0.498 + 200 * (255 / 255.0) * 0.502, 1.5);
  // Green 64 at alpha 128 is about 128 of 255 unpremultiplied, so the expected value is 49.8 +
  // 25.2, about 75.
  EXPECT_NEAR(double(PMGetG(r)), 100 * 0.498 + 100 * (128 / 255.0) * 0.502, 1.5);
}

TEST(GfxBlend, FullCoverageSpansMatchThePixelFormInEveryMode) {
  // Every alpha and channel level on both sides, invalid (colour above alpha) included.
  std::vector<PMColor> src, dst;
  for (unsigned i = 0; i < 4096; ++i) {
    // Unsigned products wrap, and the odd multipliers map different i to different pixels, so the
    // inputs are scattered yet the same on each run.
    const unsigned h = i * 2654435761u, k = (i + 17) * 40503u * 2246822519u;
    src.push_back(h);
    dst.push_back(k);
  }
  src.push_back(PackPM(255, 255, 255, 255));
  dst.push_back(PackPM(0, 0, 0, 0));
  for (int mi = 0; mi < kBlendModeCount; ++mi) {
    const BlendMode m = BlendMode(mi);
    std::vector<PMColor> out = dst;
    // The span is written in place, so out starts as a copy and dst keeps the backdrop for the
    // expected value. The null coverage stands for full coverage.
    BlendSpan(m, src.data(), out.data(), nullptr, int(out.size()));
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], BlendPixel(m, src[i], dst[i]))
          << BlendModeName(m) << " src " << std::hex << src[i] << " dst " << dst[i];
  }
}

// Opaque pixels on both sides take a four-at-a-time route: every pair of channel
// levels, groups broken by one translucent pixel on either side, and a tail.
TEST(GfxBlend, OpaqueMultiplyMatchesThePixelForm) {
  std::vector<PMColor> src, dst;
  for (unsigned x = 0; x < 256; ++x)
    for (unsigned y = 0; y < 256; ++y) {
      // Multiplying by an odd number permutes the 256 levels, so green and blue also meet in all
      // 65536 pairs, not just red.
      src.push_back(PackPM(255, x, 255 - x, (x * 7) & 255));
      dst.push_back(PackPM(255, y, (y * 13) & 255, 255 - y));
    }
  // Lowers alpha from 255 to 254. The step 97 is odd, so source and backdrop take turns, and it is
  // 1 modulo 4, so the broken pixel moves through every position in a group of four.
  for (size_t i = 5; i < src.size(); i += 97) (i % 2 ? src : dst)[i] &= 0xFEFFFFFFu;
  // Leaves 65533 pixels, which is 16383 groups of four and a tail of one.
  src.resize(src.size() - 3);
  dst.resize(src.size());
  std::vector<PMColor> out = dst;
  BlendSpan(BlendMode::Multiply, src.data(), out.data(), nullptr, int(out.size()));
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], BlendPixel(BlendMode::Multiply, src[i], dst[i]))
        << std::hex << src[i] << " " << dst[i];
}

// A colour multiplied under coverage takes a four-at-a-time route while the pixels
// are valid premultiplied colours: every coverage level against valid, opaque,
// clear and invalid pixels, groups broken by one invalid pixel, and tails, against
// the pixel form through the per-pixel source span.
TEST(GfxBlend, CoveredMultiplyOfAColourMatchesThePixelForm) {
  std::vector<PMColor> dst;
  std::vector<uint8_t> cov;
  for (unsigned i = 0; i < 4096; ++i) {
    const unsigned h = (i + 3) * 2654435761u;
    const unsigned a = (h >> 24) | (i % 5 == 0 ? 255u : 0u);
    // The remainder keeps each channel at or below alpha: a byte of 250 at alpha 100 becomes 250 %
    // 101 = 48.
    const auto ch = [&](int s) { return a == 0 ? 0u : ((h >> s) & 255) % (a + 1); };
    dst.push_back(PackPM(a, ch(0), ch(8), ch(16)));
    cov.push_back(uint8_t(i % 7 == 0 ? 0 : i % 11 == 0 ? 255 : (i * 37) & 255));
  }
  for (size_t i = 9; i < dst.size(); i += 61) dst[i] = PackPM(40, 200, 10, 90);  // invalid
  const PMColor colours[] = {PackPM(178, 150, 170, 20), PackPM(255, 255, 255, 255),
                             PackPM(255, 0, 0, 0),      PackPM(3, 3, 1, 0),
                             PackPM(0, 0, 0, 0),        PackPM(100, 30, 30, 30),
                             PackPM(90, 200, 20, 20)};  // the last one invalid
  for (const PMColor colour : colours)
    for (const int count : {4096, 4094, 4093, 3, 1}) {
      // The counts leave tails of 0, 2 and 1 pixels, and 3 and 1 never fill a group.
      std::vector<PMColor> got = dst, want = dst;
      const std::vector<PMColor> src(size_t(count), colour);
      BlendSpanColor(BlendMode::Multiply, colour, got.data(), cov.data(), count);
      BlendSpan(BlendMode::Multiply, src.data(), want.data(), cov.data(), count);
      // Runs over the whole buffer, so a write past count by just one of the spans shows up as
      // well.
      for (size_t i = 0; i < dst.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << std::hex << colour << " " << dst[i] << " cov " << std::dec
                                   << int(cov[i]) << " count " << count;
    }
}

TEST(GfxBlend, InvalidPremultipliedInputSaturates) {
  // Colour above alpha must not wrap around.
  PMColor bad = PackPM(10, 255, 255, 255);
  // This loop sets no expected values; it only requires each mode to return on such input.
  for (int mi = 0; mi < kBlendModeCount; ++mi) {
    PMColor r = BlendPixel(BlendMode(mi), bad, PackPM(255, 250, 250, 250));
    (void)r;
  }
  PMColor r = BlendPixel(BlendMode::SrcOver, bad, PackPM(255, 250, 250, 250));
  // Red sums to 255 + 250 * 245 / 255, about 495, which would wrap to 239 in eight bits.
  EXPECT_EQ(PMGetR(r), 255u);
  EXPECT_EQ(PMGetA(r), 255u);
}
