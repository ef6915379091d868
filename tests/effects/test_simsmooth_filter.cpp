// Similarity smoothing: what it keeps, what it averages, and how it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "effects/photolab/SimilaritySmoothing.h"
#include "platform/gfx/Surface.h"

namespace {

using Plane = std::vector<uint32_t>;

// Alpha 255 makes premultiplied and plain colour the same, so the tests can compare channel values
// directly.
uint32_t Opaque(int r, int g, int b) {
  return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// The pixels are expected row by row without padding, w * h words; row32 finds each row on the
// surface whatever its stride.
std::shared_ptr<gfx::Surface> Make(int w, int h, const Plane& px) {
  auto s = gfx::Surface::MakeRaster(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row32(y)[x] = px[size_t(y) * w + x];
  return s;
}

// Gives the words back in the order Make takes them, so a result can be compared with its input as
// a plain vector.
Plane Read(gfx::Surface& s) {
  Plane out;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) out.push_back(s.row32(y)[x]);
  return out;
}

// Builds two noisy halves, around 60 on the left and 200 on the right. The seed makes the picture
// repeatable within a run, and the tests compare runs or check bounds instead of stored values.
Plane Noisy(int w, int h, unsigned seed, int spread) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-spread, spread);
  Plane px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int base = x < w / 2 ? 60 : 200;
      px[size_t(y) * w + x] = Opaque(base + d(rng), base + d(rng), base + d(rng));
    }
  return px;
}

// Each test changes only the settings it is about. A downsample of 1 works at full size.
struct TArgs {
  int radius = 2, threshold = 30, iterations = 2;
  bool bilateral = true;
  float spatial = 1.5f, range = 10.0f;
  int threads = 0, downsample = 1;
};

// Passes no guide, so the picture itself decides which neighbours are similar. The input vector is
// copied to a surface first and stays usable as the reference.
Plane Smooth(int w, int h, const Plane& px, const TArgs& a,
             const std::function<void(float)>& progress = {}) {
  auto s = Make(w, h, px);
  photolab::SimilaritySmoothSurface_MT(*s, nullptr, a.radius, a.threshold, a.iterations,
                                       a.bilateral, a.spatial, a.range, a.threads, progress,
                                       a.downsample);
  return Read(*s);
}

}  // namespace

TEST(SimilaritySmoothing, LeavesFlatPicturesAndHardEdgesAlone) {
  const int w = 32, h = 24;
  Plane flat(size_t(w) * h, Opaque(51, 102, 153));
  Plane step(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      step[size_t(y) * w + x] = x < 13 ? Opaque(20, 20, 20) : Opaque(230, 230, 230);
  // The two sides of the step are 210 apart in each channel, far over the threshold of 30. Each
  // pixel therefore averages equal colours only, and rounding has to give that colour back
  // exactly.
  for (bool bilateral : {false, true}) {
    TArgs a;
    a.bilateral = bilateral;
    a.radius = 3;
    EXPECT_EQ(Smooth(w, h, flat, a), flat) << bilateral;
    EXPECT_EQ(Smooth(w, h, step, a), step) << bilateral;
  }
}

TEST(SimilaritySmoothing, SmoothsNoiseButKeepsTheEdge) {
  const int w = 40, h = 30;
  // A spread of 8 puts the dark half in 52 to 68 and the bright half in 192 to 208. Channels
  // differ by at most 16 within a half and by at least 124 across the edge.
  const Plane px = Noisy(w, h, 7, 8);
  TArgs a;
  a.radius = 3;
  const Plane out = Smooth(w, h, px, a);
  // Measures the lowest and highest green in the columns x0 to x1 - 1; green stands for all
  // channels, as the three get the same kind of noise.
  auto spread = [&](const Plane& p, int x0, int x1) {
    int lo = 255, hi = 0;
    for (int y = 0; y < h; ++y)
      for (int x = x0; x < x1; ++x) {
        const int g = (p[size_t(y) * w + x] >> 8) & 255;
        lo = std::min(lo, g);
        hi = std::max(hi, g);
      }
    return std::pair(lo, hi);
  };
  const auto [inLo, inHi] = spread(px, 0, w / 2);
  const auto [outLo, outHi] = spread(out, 0, w / 2);
  EXPECT_LT(outHi - outLo, inHi - inLo);
  // No colour of the dark side leaks across the edge.
  const auto [rightLo, rightHi] = spread(out, w / 2, w);
  // An average cannot leave the range of its inputs, so a bright pixel under 192 or a dark one
  // over 68 would prove a mix across the edge.
  EXPECT_GE(rightLo, 192);
  EXPECT_LE(outHi, 68);
  (void)rightHi;
}

TEST(SimilaritySmoothing, WeightsByDistanceWithBorderClipped) {
  // Row 100, 110, 100 without bilateral weights: the middle takes both sides at the
  // spatial weight, the ends take one neighbour (the window is clipped).
  const Plane px = {Opaque(100, 100, 100), Opaque(110, 110, 110), Opaque(100, 100, 100)};
  TArgs a;
  a.radius = 1;
  a.iterations = 1;
  a.bilateral = false;
  const Plane out = Smooth(3, 1, px, a);
  // The weight at distance 1 with sigma 1.5 is exp(-0.2222), about 0.801. The middle becomes
  // 270.15 / 2.601 = 103.84 and the ends 188.08 / 1.801 = 104.45, so both round to 104. Dividing
  // by the weights really used is what makes up for the clipped window.
  const float k = float(std::exp(-0.5 / (1.5 * 1.5)));
  const int mid = int(std::nearbyint((110.0f + 2 * k * 100.0f) * (1.0f / (1.0f + 2 * k))));
  const int end = int(std::nearbyint((100.0f + k * 110.0f) * (1.0f / (1.0f + k))));
  EXPECT_EQ(out[1], Opaque(mid, mid, mid));
  EXPECT_EQ(out[0], Opaque(end, end, end));
  EXPECT_EQ(out[2], Opaque(end, end, end));
}

TEST(SimilaritySmoothing, ThresholdZeroTakesOnlyEqualColours) {
  const int w = 9, h = 9;
  Plane px(size_t(w) * h);
  // With an odd width, i % 2 gives a checkerboard: direct neighbours differ by one in red,
  // diagonal ones are equal. Letting in a difference of one would change the picture.
  for (int i = 0; i < w * h; ++i) px[i] = Opaque(100 + i % 2, 100, 100);
  TArgs a;
  a.threshold = 0;
  EXPECT_EQ(Smooth(w, h, px, a), px);
}

TEST(SimilaritySmoothing, TransparentPixelsStayAndNeverContribute) {
  const int w = 12, h = 12;
  Plane px(size_t(w) * h, Opaque(120, 80, 40));
  // Transparent words with colour bits: copied as they are, and close in colour to
  // nothing that would change the opaque ones.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 4; ++x) px[size_t(y) * w + x] = 0x00787050u;
  // A half-transparent pixel keeps its alpha and stays a valid premultiplied colour.
  px[size_t(6) * w + 8] = 0x80403020u;
  TArgs a;
  // The widest threshold lets any colour in, so only their alpha can keep the transparent pixels
  // out of the averages.
  a.threshold = 255;
  a.bilateral = false;
  const Plane out = Smooth(w, h, px, a);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out[size_t(y) * w + x], 0x00787050u);
  // Two passes of radius 2 reach four pixels, and the half-transparent pixel is six rows below, so
  // this one must come through exactly.
  EXPECT_EQ(out[size_t(0) * w + 11], Opaque(120, 80, 40));
  const uint32_t half = out[size_t(6) * w + 8];
  EXPECT_EQ(half >> 24, 0x80u);
  // In premultiplied form no colour channel may exceed alpha, here 0x80.
  EXPECT_LE((half >> 16) & 255, 0x80u);
  EXPECT_LE((half >> 8) & 255, 0x80u);
}

TEST(SimilaritySmoothing, SameResultWithAnyWorkerCount) {
  const int w = 61, h = 47;
  const Plane px = Noisy(w, h, 3, 20);
  TArgs a;
  a.radius = 4;
  a.iterations = 3;
  a.threads = 1;
  const Plane one = Smooth(w, h, px, a);
  a.threads = 8;
  EXPECT_EQ(Smooth(w, h, px, a), one);
  a.threads = 0;
  EXPECT_EQ(Smooth(w, h, px, a), one);
  // Without this check a filter that did nothing would pass the comparisons above.
  EXPECT_NE(one, px);
}

TEST(SimilaritySmoothing, SmallPicturesAreNotReduced) {
  // 30 / 2 = 15 is below two windows of radius 5 (22): the reduction is skipped.
  const Plane px = Noisy(30, 30, 11, 10);
  TArgs a;
  // The 22 is twice the window side, 2 * (2 * 5 + 1). Asking for a reduction must then give the
  // very bytes of the full-size run.
  a.radius = 5;
  a.bilateral = false;
  a.spatial = 1.2f;
  const Plane full = Smooth(30, 30, px, a);
  a.downsample = 2;
  EXPECT_EQ(Smooth(30, 30, px, a), full);
}

TEST(SimilaritySmoothing, ReducedWorkKeepsSizeAndFlatColour) {
  // Here the halves are 32 by 24, both at least 22, so unlike the 30 by 30 case the reduction
  // takes place. Scaling down and up again must not shift a flat colour.
  const int w = 64, h = 48;
  Plane flat(size_t(w) * h, Opaque(90, 140, 30));
  TArgs a;
  a.radius = 5;
  a.downsample = 2;
  EXPECT_EQ(Smooth(w, h, flat, a), flat);
}

TEST(SimilaritySmoothing, ReportsPassesAndCancelLeavesSurfaceUnchanged) {
  const int w = 20, h = 20;
  const Plane px = Noisy(w, h, 5, 10);
  std::vector<float> seen;
  TArgs a;
  a.iterations = 4;
  Smooth(w, h, px, a, [&](float f) { seen.push_back(f); });
  // One report follows each pass, as passes done over passes asked for. Quarters are exact in
  // binary, so comparing floats for equality is sound.
  EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));

  auto s = Make(w, h, px);
  // The callback throws at 0.75, the first report above 0.6, when three of four passes are done.
  // The exception must reach the caller, and the surface may only receive the result after the
  // last report.
  EXPECT_THROW(photolab::SimilaritySmoothSurface_MT(
                   *s, nullptr, 2, 30, 4, true, 1.5f, 10.0f, 0,
                   [](float f) {
                     if (f > 0.6f) throw std::runtime_error("cancelled");
                   },
                   1),
               std::runtime_error);
  EXPECT_EQ(Read(*s), px);
}

TEST(SimilaritySmoothing, GuideJudgesTheSimilarity) {
  const int w = 24, h = 20;
  const Plane px = Noisy(w, h, 9, 12);
  TArgs a;
  a.iterations = 1;
  const Plane self = Smooth(w, h, px, a);
  // The picture as its own guide: one pass matches the self-guided one.
  auto s = Make(w, h, px);
  const gfx::Image same = Make(w, h, px)->makeImageSnapshot();
  // One pass only: the guide is constant, so it could not follow the picture's changes into a
  // second one.
  photolab::SimilaritySmoothSurface_MT(*s, &same, a.radius, a.threshold, 1, a.bilateral, a.spatial,
                                       a.range, 0, {}, 1);
  EXPECT_EQ(Read(*s), self);
  // A flat guide lets every neighbour in, across the edge too.
  auto t = Make(w, h, px);
  const gfx::Image flat = Make(w, h, Plane(size_t(w) * h, Opaque(9, 9, 9)))->makeImageSnapshot();
  // A threshold of 0 still admits every neighbour here, because all guide colours are equal and
  // their difference is 0.
  photolab::SimilaritySmoothSurface_MT(*t, &flat, a.radius, 0, 1, false, a.spatial, a.range, 0, {},
                                       1);
  // This is x = 12, the first bright column. With radius 2 its window covers columns 10 to 14, two
  // of them around 60 instead of 200, which pulls the green well down.
  const uint32_t atEdge = Read(*t)[size_t(10) * w + w / 2];
  EXPECT_LT((atEdge >> 8) & 255, 190u);
}

// A pixel whose window lies inside the picture gets the same colour from one pass over
// a wide picture (its columns summed several at a time) as from a crop of its window
// alone (column by column), with or without the range weights and a guide.
TEST(SimilaritySmoothing, WidePicturesMatchTheirNarrowCrops) {
  const int w = 45, h = 9, r = 3, side = 2 * r + 1;
  Plane px = Noisy(w, h, 21, 40), guidePx = Noisy(w, h, 5, 60);
  for (size_t i = 0; i < px.size(); i += 13) px[i] = 0;  // transparent, never taken
  for (size_t i = 7; i < px.size(); i += 17) px[i] = 0x80402010u;
  // Cuts a strip one window wide but of full height, so clipping at the top and bottom is the same
  // as in the wide picture.
  auto crop = [&](const Plane& p, int x0) {
    Plane out;
    for (int y = 0; y < h; ++y)
      for (int x = x0; x < x0 + side; ++x) out.push_back(p[size_t(y) * w + x]);
    return out;
  };
  for (bool bilateral : {false, true})
    for (bool guided : {false, true}) {
      auto run = [&](int cw, const Plane& p, const Plane& g) {
        auto s = Make(cw, h, p);
        const gfx::Image gi = Make(cw, h, g)->makeImageSnapshot();
        // A single pass is essential: a second would draw on pixels up to 2 * r away, which the
        // strip does not hold.
        photolab::SimilaritySmoothSurface_MT(*s, guided ? &gi : nullptr, r, 60, 1, bilateral, 1.5f,
                                             25.0f, 0, {}, 1);
        return Read(*s);
      };
      const Plane wide = run(w, px, guidePx);
      // Stops r short of both sides, where the wide picture's window would be clipped but the
      // strip's would not. For x = 3 the strip is columns 0 to 6, and its middle column, index r,
      // is the pixel compared.
      for (int x = r; x < w - r; ++x) {
        const Plane narrow = run(side, crop(px, x - r), crop(guidePx, x - r));
        for (int y = 0; y < h; ++y)
          ASSERT_EQ(wide[size_t(y) * w + x], narrow[size_t(y) * side + r])
              << x << "," << y << " bilateral " << bilateral << " guided " << guided;
      }
    }
}
