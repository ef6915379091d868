// The impressionist dabs: the cut search, sharpening and the whole painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "OldPaintingsFixtures.h"
#include "engines/oldpaintings/Impressionist.h"
#include "engines/oldpaintings/OldPaintingsData.h"
#include "engines/oldpaintings/OldPaintingsRandom.h"
#include "platform/CpuFeatures.h"

using oldpaint_test::Picture;
using oldpaint_test::WithWorkers;

namespace {

// High contrast stripes make many bad visits.
TOPImage Stripes(int w, int h) {
  TOPImage src = Picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x / 5 + y / 7) % 3 == 0)
        std::fill_n(src.Row(y) + x * 3, 3, uint8_t((x * 7) % 256 < 128 ? 0 : 255));
  return src;
}

// A dab line of random place, size and colours (some reaching past the picture).
TP10Stroke RandomStroke(std::mt19937& rng, const TP10Env& env, int W, int H) {
  TP10Stroke s;
  s.x0 = int(rng() % unsigned(W)), s.y0 = int(rng() % unsigned(H));
  s.x1 = s.x0 + int(rng() % 61) - 30, s.y1 = s.y0 + int(rng() % 61) - 30;
  s.w = 1 + int(rng() % 20);
  s.wx2 = std::min(env.BWdiv2, s.w * 143 / 100);
  s.wy2 = std::min(env.BHdiv2, s.w * 143 / 100);
  s.R = int(rng() % 256), s.G = int(rng() % 256), s.B = int(rng() % 256);
  s.r2 = std::min(255, 2 * s.R), s.g2 = std::min(255, 2 * s.G), s.b2 = std::min(255, 2 * s.B);
  s.RowBreak = rng() % 2;
  const int dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  s.steps = int(std::sqrt(double(dx * dx + dy * dy)));
  s.YLo = std::max(0, std::min(s.y0, s.y1) - s.wy2);
  s.YHi = std::min(H - 1, std::max(s.y0, s.y1) + s.wy2 - 1);
  s.BailT = 200 + int(rng() % 300);
  return s;
}

}  // namespace

TEST(Impressionist, FastCutSearchAgreesWithTheWalk) {
  // The search's pixel listing and the walk run in lanes and in plain loops; the walk in
  // lanes must find the plain walk's cut, also on pieces that end at the picture's edge.
  // Stripes make many bad pixels, so the walk is taken; scattered dots few, so the
  // listing is.
  TOPImage dots = Picture(120, 90);
  for (int y = 0; y < 90; y += 3)
    for (int x = (y * 7) % 5; x < 120; x += 5) std::fill_n(dots.Row(y) + x * 3, 3, uint8_t(0));
  for (const TOPImage& src : {Stripes(120, 90), dots})
    for (const bool wide : {true, false}) {
      TOPImage dst = src;
      const TP10Env env = MakeP10Env(src, dst, 200);
      plat::EnableAvx2(wide);
      std::mt19937 rng(5);
      int cuts = 0;
      for (int n = 0; n < 400; ++n) {
        const TP10Stroke s = RandomStroke(rng, env, 120, 90);
        const int limit = int(rng() % 40);
        TP10Stroke fast = s, slow = s, plain = s;
        P10FindCut(env, fast, limit);
        P10FindCutSlow(env, slow, limit);
        plat::EnableAvx2(false);
        P10FindCutSlow(env, plain, limit);
        plat::EnableAvx2(wide);
        for (const TP10Stroke* t : {&fast, &plain}) {
          ASSERT_EQ(t->CutJ, slow.CutJ) << wide << " " << n;
          ASSERT_EQ(t->CutY, slow.CutY) << wide << " " << n;
          ASSERT_EQ(t->CutX, slow.CutX) << wide << " " << n;
        }
        cuts += fast.CutJ != INT_MAX;
      }
      EXPECT_GT(cuts, 40);
      EXPECT_LT(cuts, 400);
    }
  plat::EnableAvx2(true);
}

TEST(Impressionist, DabsPaintAlikeInBandsInLanesAndOnePixelAtATime) {
  // Cut and uncut dabs, each painted over the last: whole, in bands of uneven height
  // and in plain loops give the same bytes, and the one-pixel walk gives each pixel's
  // red as the painting leaves it.
  const int W = 100, H = 80;
  const TOPImage src = Stripes(W, H);
  TOPImage whole = Picture(W, H), banded = whole, plain = whole;
  const TP10Env envWhole = MakeP10Env(src, whole, 200), envBanded = MakeP10Env(src, banded, 200),
                envPlain = MakeP10Env(src, plain, 200);
  std::mt19937 rng(11);
  int cuts = 0;
  for (int n = 0; n < 150; ++n) {
    TP10Stroke s = RandomStroke(rng, envWhole, W, H);
    s.Div2 = 1 + int(rng() % 5);
    s.AlphaEarly = rng() % 4 == 0;
    s.Fine = rng() % 3 == 0;
    s.Coarse = rng() % 2 == 0;
    P10FindCut(envWhole, s, int(rng() % 40));
    cuts += s.CutJ != INT_MAX;
    const TOPImage before = whole;
    P10PaintStroke(envWhole, s, 0, H);
    for (int y0 = 0, y1 = 0; y0 < H; y0 = y1) {
      y1 = std::min(H, y0 + 1 + int(rng() % 9));
      P10PaintStroke(envBanded, s, y0, y1);
    }
    plat::EnableAvx2(false);
    P10PaintStroke(envPlain, s, 0, H);
    plat::EnableAvx2(true);
    ASSERT_EQ(banded.Px, whole.Px) << n;
    ASSERT_EQ(plain.Px, whole.Px) << n;
    for (int y = 0; y < H; y += 3)
      for (int x = n % 3; x < W; x += 3)
        ASSERT_EQ(P10PaintedRed(envWhole, s, x, y, before.Row(y)[x * 3 + 2]),
                  whole.Row(y)[x * 3 + 2])
            << n << " " << x << "," << y;
  }
  EXPECT_GT(cuts, 10);
}

TEST(Impressionist, DabsOfOneWidthButOtherHeightsPaintTheirOwnFootprints) {
  // Footprints are kept by width: dabs of one width, their rows clipped to other heights
  // in turn, each paint what the one-pixel walk says, in lanes and in plain loops.
  const int W = 90, H = 90;
  const TOPImage src = Stripes(W, H);
  for (const bool lanes : {true, false}) {
    plat::EnableAvx2(lanes);
    TOPImage dst = Picture(W, H);
    const TP10Env env = MakeP10Env(src, dst, 200);
    std::mt19937 rng(5);
    for (const int tall : {14, 5, 14, 9, 2, 1, 14}) {
      TP10Stroke s = RandomStroke(rng, env, W, H);
      s.w = 10;
      s.wx2 = std::min(env.BWdiv2, 14);
      s.wy2 = std::min(env.BHdiv2, tall);
      s.YLo = std::max(0, std::min(s.y0, s.y1) - s.wy2);
      s.YHi = std::min(H - 1, std::max(s.y0, s.y1) + s.wy2 - 1);
      s.Div2 = 2;
      const TOPImage before = dst;
      P10PaintStroke(env, s, 0, H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          ASSERT_EQ(P10PaintedRed(env, s, x, y, before.Row(y)[x * 3 + 2]), dst.Row(y)[x * 3 + 2])
              << lanes << " " << tall << " " << x << "," << y;
    }
  }
  plat::EnableAvx2(true);
}

TEST(Impressionist, LinesEveryWayPaintAlikeInLanesAndPlainLoops) {
  // Lines going down, up, across and slanting, short and long (the long ones paint each
  // row many times over), thin and wide, some crossing the picture's left, right or
  // bottom edge and some cut short (wide ones too, whose rows take several groups of
  // lanes): lanes, lanes in bands of a few rows (each band reached by only some of the
  // steps) and plain loops give the same bytes.
  struct TCase {
    int x0, y0, dx, dy, w, limit;
  };
  const int W = 97, H = 83;
  const TOPImage src = Picture(W, H);
  for (const TCase& c :
       {TCase{10, 5, 0, 60, 6, -1}, TCase{50, 75, 0, -60, 9, -1}, TCase{5, 40, 80, 0, 12, -1},
        TCase{80, 60, 30, -3, 4, -1}, TCase{90, 10, -70, 45, 2, -1}, TCase{20, 70, 40, 30, 15, -1},
        TCase{30, 20, 50, 35, 8, 6}, TCase{70, 75, -45, -50, 11, 3}, TCase{60, 30, 2, 1, 3, -1},
        TCase{40, 40, 1, 0, 18, -1}, TCase{8, 50, -30, 6, 16, 4}, TCase{60, 45, 35, 2, 20, 9}}) {
    TP10Stroke s;
    s.x0 = c.x0, s.y0 = c.y0, s.x1 = c.x0 + c.dx, s.y1 = c.y0 + c.dy;
    s.steps = int(std::sqrt(double(c.dx * c.dx + c.dy * c.dy)));
    const uint8_t* at = src.Row(c.y0) + c.x0 * 3;
    s.B = at[0], s.G = at[1], s.R = at[2];
    s.r2 = std::min(255, 2 * s.R), s.g2 = std::min(255, 2 * s.G), s.b2 = std::min(255, 2 * s.B);
    s.Div2 = 1 + c.w % 3, s.Coarse = c.w % 2 == 0, s.BailT = 120;
    std::vector<uint8_t> painted[3];
    for (const int way : {0, 1, 2}) {
      const bool lanes = way != 0, banded = way == 2;
      TOPImage dst;
      dst.SetSize(W, H);
      dst.Fill(255);
      const TP10Env env = MakeP10Env(src, dst, 200);
      s.w = c.w;
      s.wx2 = std::min(env.BWdiv2, s.w * 143 / 100);
      s.wy2 = std::min(env.BHdiv2, s.w * 143 / 100);
      s.YLo = std::max(0, std::min(s.y0, s.y1) - s.wy2);
      s.YHi = std::min(H - 1, std::max(s.y0, s.y1) + s.wy2 - 1);
      if (c.limit >= 0) {
        P10FindCut(env, s, c.limit);
        ASSERT_NE(s.CutJ, INT_MAX) << c.x0 << "," << c.y0;
      }
      plat::EnableAvx2(lanes);
      for (int y0 = 0; y0 < H; y0 += banded ? 7 : H)
        P10PaintStroke(env, s, y0, banded ? y0 + 7 : H);
      plat::EnableAvx2(true);
      painted[way] = dst.Px;
      EXPECT_LT(std::count(dst.Px.begin(), dst.Px.end(), uint8_t(255)), W * H * 3)
          << c.x0 << "," << c.y0;
    }
    EXPECT_EQ(painted[1], painted[0]) << c.x0 << "," << c.y0 << " by " << c.dx << "," << c.dy;
    EXPECT_EQ(painted[2], painted[0])
        << c.x0 << "," << c.y0 << " by " << c.dx << "," << c.dy << " in bands";
  }
}

TEST(Impressionist, WhiteBitsFollowTheRedBytesInLanesAndPlainLoops) {
  // On a white canvas whose rows end mid-word, each pixel's bit stays set exactly while
  // its red byte is 255, whichever loop paints.
  const int W = 150, H = 70;
  const TOPImage src = Stripes(W, H);
  for (bool lanes : {true, false}) {
    TOPImage dst;
    dst.SetSize(W, H);
    dst.Fill(255);
    TP10Env env = MakeP10Env(src, dst, 200);
    env.WhiteStride = size_t(W) / 64 + 2;
    std::vector<uint64_t> bits(env.WhiteStride * H, ~uint64_t(0));
    env.White = bits.data();
    std::mt19937 rng(3);
    for (int n = 0; n < 60; ++n) {
      TP10Stroke s = RandomStroke(rng, env, W, H);
      s.Div2 = 1 + int(rng() % 5);
      plat::EnableAvx2(lanes);
      P10PaintStroke(env, s, 0, H);
      plat::EnableAvx2(true);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          ASSERT_EQ((bits[size_t(y) * env.WhiteStride + size_t(x) / 64] >> (x % 64)) & 1,
                    uint64_t(dst.Row(y)[x * 3 + 2] == 255))
              << lanes << " " << n << " " << x << "," << y;
    }
    int white = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) white += dst.Row(y)[x * 3 + 2] == 255;
    EXPECT_GT(white, 0);
    EXPECT_LT(white, W * H * 3 / 4);
  }
}

TEST(Impressionist, FarPlacesMatchTheNinePlaceSums) {
  // Per place: the nine places two apart (clamped) of painting minus photograph, summed
  // by channel, far when the absolute sums reach 540. Every place is asked, the picture's
  // edges and corners among them; pictures are narrower or lower than the reach.
  struct TCase {
    int w, h;
    int spread;  // how far the painting strays from the photograph
  };
  const TCase cases[] = {{37, 23, 255}, {131, 9, 90}, {5, 4, 255}, {2, 7, 255}, {200, 30, 60}};
  std::mt19937 rng(5);
  for (const TCase& c : cases) {
    TOPImage src = Picture(c.w, c.h), out = src;
    for (uint8_t& b : out.Px)
      b = uint8_t(std::clamp(int(b) + int(rng() % (2 * c.spread + 1)) - c.spread, 0, 255));
    // A corner where every difference is the largest, to show sums do not wrap.
    for (int y = 0; y < std::min(c.h, 6); ++y)
      for (int x = 0; x < std::min(c.w, 6); ++x)
        for (int k = 0; k < 3; ++k) src.Row(y)[x * 3 + k] = 0, out.Row(y)[x * 3 + k] = 255;
    int far = 0, near = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        int total = 0;
        for (int k = 0; k < 3; ++k) {
          int sum = 0;
          for (int dy = -2; dy <= 2; dy += 2)
            for (int dx = -2; dx <= 2; dx += 2) {
              const int px = std::clamp(x + dx, 0, c.w - 1), py = std::clamp(y + dy, 0, c.h - 1);
              sum += out.Row(py)[px * 3 + k] - src.Row(py)[px * 3 + k];
            }
          total += std::abs(sum);
        }
        int16_t sums[3];
        P10SrcSums(src, x, y, sums);
        ASSERT_EQ(P10FarAt(out, sums, x, y), total >= 540)
            << c.w << "x" << c.h << " at " << x << "," << y;
        ++(total >= 540 ? far : near);
      }
    EXPECT_GT(far, 0) << c.w << "x" << c.h;
    if (c.spread < 255) {
      EXPECT_GT(near, 0) << c.w << "x" << c.h;
    }
  }
}

TEST(Impressionist, RowSumsMatchThePlaceByPlaceSums) {
  // Every row of pictures narrower or lower than the reach among others, so that each
  // clamp is met; bytes of 255 show that no sum is kept in too few bits.
  const std::pair<int, int> sizes[] = {{37, 23}, {131, 9}, {5, 4}, {2, 7}, {1, 3}, {3, 1}};
  std::mt19937 rng(11);
  for (const auto& [w, h] : sizes) {
    TOPImage src = Picture(w, h);
    for (uint8_t& b : src.Px) b = rng() % 4 == 0 ? 255 : uint8_t(rng());
    std::vector<int16_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
      P10SrcSumsRow(src, y, row.data());
      for (int x = 0; x < w; ++x) {
        int16_t one[3];
        P10SrcSums(src, x, y, one);
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(row[size_t(x) * 3 + size_t(k)], one[k])
              << w << "x" << h << " at " << x << "," << y << " channel " << k;
      }
    }
  }
}

TEST(Impressionist, RowGradientsMatchThePlaceByPlaceGradients) {
  // The smallest pictures with inner places too; bytes of 0 and 255 side by side give the
  // largest gradients of either sign.
  const std::pair<int, int> sizes[] = {{37, 23}, {131, 9}, {3, 3}, {4, 5}};
  std::mt19937 rng(12);
  for (const auto& [w, h] : sizes) {
    TOPImage src = Picture(w, h);
    for (uint8_t& b : src.Px) b = rng() % 3 == 0 ? uint8_t(rng() % 2 * 255) : uint8_t(rng());
    std::vector<uint16_t> row(static_cast<size_t>(w));
    for (int y = 1; y < h - 1; ++y) {
      P10GradientRow(src, y, row.data());
      for (int x = 1; x < w - 1; ++x) {
        int gx, gy;
        P10Gradient(src, x, y, gx, gy);
        ASSERT_EQ(int(row[size_t(x)]), std::abs(gx) + std::abs(gy))
            << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
}

TEST(Impressionist, WhiteTriesInLanesMatchTheDrawnPlaces) {
  // The first try from a given one whose place's white bit is set, against the places
  // drawn one at a time: bits none, few or many, blocks of eight cut short by the last
  // try, starts inside a block and at or past the end.
  struct TCase {
    int w, h, oneIn, from, tries;
  };
  const TCase cases[] = {{4400, 2750, 0, 0, 250}, {4400, 2750, 400, 0, 250},
                         {4400, 2750, 3, 5, 250}, {130, 67, 40, 0, 9},
                         {130, 67, 2, 249, 250},  {130, 67, 2, 250, 250},
                         {64, 3, 5, 1, 250},      {3, 3, 1, 0, 17}};
  std::mt19937 rng(5);
  for (const TCase& c : cases) {
    const size_t stride = size_t(c.w) / 64 + 2;
    std::vector<uint64_t> white(stride * size_t(c.h), 0);
    for (uint64_t& word : white)
      for (int b = 0; b < 64; ++b)
        if (c.oneIn > 0 && rng() % unsigned(c.oneIn) == 0) word |= uint64_t(1) << b;
    for (int k = 0; k < 40; ++k) {
      const uint32_t seed = uint32_t(rng());
      TOPRandom r{seed};
      for (int t = 0; t < c.from; ++t) r(0), r(0);
      int want = std::max(c.from, c.tries);
      for (int t = c.from; t < c.tries && want == std::max(c.from, c.tries); ++t) {
        const int x = r.Next(c.w - 2) + 1, y = r.Next(c.h - 2) + 1;
        if ((white[size_t(y) * stride + size_t(x) / 64] >> (x % 64)) & 1) want = t;
      }
      const auto args = std::make_tuple(white.data(), stride, c.w, c.h, seed, c.from, c.tries);
      EXPECT_EQ(std::apply(P10FirstWhiteTryPlain, args), want)
          << c.w << "x" << c.h << " seed " << seed;
      EXPECT_EQ(std::apply(P10FirstWhiteTry, args), want) << c.w << "x" << c.h << " seed " << seed;
    }
  }
}

TEST(Impressionist, SharpeningKeepsFlatAreasFlat) {
  for (uint8_t v : {uint8_t(0), uint8_t(1), uint8_t(77), uint8_t(254), uint8_t(255)}) {
    TOPImage img = oldpaint_test::Flat(7, 6, v, v, v);
    Sharpen3x3(img);
    for (uint8_t b : img.Px) ASSERT_EQ(b, v);
  }
  // An edge gets steeper.
  TOPImage edge = oldpaint_test::Flat(8, 5, 100, 100, 100);
  for (int y = 0; y < 5; ++y) std::fill_n(edge.Row(y) + 4 * 3, 12, uint8_t(160));
  Sharpen3x3(edge);
  EXPECT_LT(edge.Row(2)[3 * 3], 100);
  EXPECT_GT(edge.Row(2)[4 * 3], 160);
}

TEST(Impressionist, SharpeningInLanesMatchesThePlainLoop) {
  // Widths with and without a tail of bytes past the last sixteen; bytes of 0 and 255
  // side by side reach both clamps.
  std::mt19937 rng(13);
  for (const int w : {3, 7, 8, 37, 131}) {
    TOPImage img = Picture(w, 9);
    for (uint8_t& b : img.Px) b = rng() % 3 == 0 ? uint8_t(rng() % 2 * 255) : uint8_t(rng());
    TOPImage plain = img;
    Sharpen3x3(img);
    plat::EnableAvx2(false);
    Sharpen3x3(plain);
    plat::EnableAvx2(true);
    EXPECT_EQ(img.Px, plain.Px) << w;
  }
}

TEST(Impressionist, TinySourceComesBackUnchanged) {
  const TOPImage src = Picture(2, 2);
  TOPImage dst;
  PaintImpressionist(src, dst, 50, 50, 50, 130, 130, false, nullptr, true);
  EXPECT_EQ(dst.Px, src.Px);
}

TEST(Impressionist, PaintsTheSamePictureOnOneAndManyWorkers) {
  const TOPImage src = Picture(140, 100);
  const auto run = [&] {
    TOPImage dst;
    int last = -1;
    PaintImpressionist(
        src, dst, 50, 50, 50, 130, 130, false,
        [&](int p, const TOPImage&) {
          EXPECT_GE(p, last);
          EXPECT_LT(p, 100);
          last = p;
        },
        true);
    return dst.Px;
  };
  const std::vector<uint8_t> one = WithWorkers(1, run);
  EXPECT_EQ(one, WithWorkers(8, run));
  // Painted: neither the white canvas nor the photograph.
  int white = 0;
  for (size_t i = 0; i < one.size(); i += 3) white += one[i] == 255 && one[i + 1] == 255;
  EXPECT_LT(white, 140 * 100 / 4);
  EXPECT_NE(one, src.Px);
}

TEST(Impressionist, StretchesOfTheStreamJoinIntoTheOneChain) {
  // The late sizes judge their places in stretches of the stream walked on the team and
  // joined up afterwards. Stretches of eight positions join often, miss often and are
  // jumped over whole; one stretch over everything is the chain walked place by place.
  struct TCase {
    int noise, abstraction;
  };
  for (const TCase& c : {TCase{0, 50}, TCase{60, 100}}) {
    TOPImage src = Picture(180, 130);
    std::mt19937 rng(9);
    if (c.noise)
      for (uint8_t& b : src.Px)
        b = uint8_t(std::clamp(int(b) + int(rng() % unsigned(2 * c.noise + 1)) - c.noise, 0, 255));
    const auto run = [&](size_t stretch, int workers) {
      SetImpressionistStretchForTest(stretch);
      std::vector<uint8_t> px = WithWorkers(workers, [&] {
        TOPImage dst;
        PaintImpressionist(src, dst, 20, 20, c.abstraction, 51, 51, false, nullptr, true);
        return dst.Px;
      });
      SetImpressionistStretchForTest(0);
      return px;
    };
    const std::vector<uint8_t> chain = run(size_t(1) << 30, 1);
    for (const size_t stretch : {size_t(8), size_t(0)})
      for (const int workers : {1, 3, 8})
        EXPECT_EQ(run(stretch, workers), chain)
            << "noise " << c.noise << " stretch " << stretch << " workers " << workers;
  }
}

TEST(Impressionist, WideLoopsPaintTheSamePictureAsPlainOnes) {
  // The last case is large enough for the batches to be painted in bands, each band
  // picking its dabs from the batch by their rows.
  struct TCase {
    int minSize, strength;
    bool enlarge;
    int w, h;
  };
  for (const TCase& c : {TCase{50, 130, false, 96, 72}, TCase{10, 250, false, 96, 72},
                         TCase{30, 20, true, 96, 72}, TCase{20, 51, false, 420, 290}}) {
    const TOPImage src = Picture(c.w, c.h);
    const auto run = [&](bool lanes) {
      return WithWorkers(8, [&] {
        plat::EnableAvx2(lanes);
        TOPImage dst;
        PaintImpressionist(src, dst, c.minSize, 15, 50, c.strength, 130, c.enlarge, nullptr, true);
        plat::EnableAvx2(true);
        return dst.Px;
      });
    };
    EXPECT_EQ(run(false), run(true)) << c.minSize << " " << c.strength << " " << c.w;
  }
}

TEST(Impressionist, KeepsItsPictureForAFixedSeed) {
  // The planning ahead and the banded painting must give the picture the
  // one-dab-after-another reading gave (sizes not a multiple of the cells; the larger
  // ones paint in bands). On a noisy photograph at the highest abstraction nearly every
  // place asks how far the painting lies from it.
  struct TCase {
    int w, h, noise, abstraction;
    uint64_t hash;
  };
  for (const TCase& c : {TCase{150, 110, 0, 50, 6626176322749786090ull},
                         TCase{420, 290, 0, 50, 14496958718218883651ull},
                         TCase{300, 230, 60, 100, 6368380560748748700ull}}) {
    TOPImage src = Picture(c.w, c.h);
    std::mt19937 rng(5);
    if (c.noise)
      for (uint8_t& b : src.Px)
        b = uint8_t(std::clamp(int(b) + int(rng() % unsigned(2 * c.noise + 1)) - c.noise, 0, 255));
    const std::vector<uint8_t> px = WithWorkers(8, [&] {
      TOPImage dst;
      PaintImpressionist(src, dst, 20, 20, c.abstraction, 51, 51, false, nullptr, true);
      return dst.Px;
    });
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : px) h = (h ^ b) * 1099511628211ull;
    EXPECT_EQ(h, c.hash) << c.w << "x" << c.h << " noise " << c.noise;
  }
}
