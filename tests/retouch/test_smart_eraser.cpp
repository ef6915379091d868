/*
 * Runs the whole eraser on pictures whose true background is known. SmartErase takes the picture,
 * the painted stroke, a mask of earlier erased parts and the stroke's bounds, and gives back the
 * new picture and, through erased, an updated mask. Most tests pass a guide that returns nothing,
 * so results do not depend on an installed model; one passes the true background to show that a
 * guide is followed. The rest pins down what must not change: pixels outside the erased mask,
 * plain frames, and the output for any worker count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/Exceptions.h"
#include "platform/Parallel.h"
#include "platform/gfx/Surface.h"
#include "retouch/SmartEraser.h"

namespace {

// A scene with a known background: sky above a sea line at row 60, a soft gradient,
// and a dark post (the object to erase) at columns 90-97, rows 30-90.
struct TScene {
  // Background is the truth, and Picture is the same with the post painted in. Both are kept so
  // that a result can be measured and untouched pixels compared.
  int W = 180, H = 120;
  std::vector<uint32_t> Background, Picture;
  gfx::Image Image, Stroke;
  gfx::IRect Bounds;

  TScene() {
    Background.resize(size_t(W) * size_t(H));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t sky = 0xFF000000u | uint32_t(140 + y / 3) << 16 |
                             uint32_t(170 + y / 4) << 8 | uint32_t(230 - x / 10);
        // The sea carries a fine pattern of a few levels, so a fill has some texture to continue
        // below row 60.
        const uint32_t sea = 0xFF000000u | uint32_t(20 + (x * 7 + y * 3) % 9) << 16 |
                             uint32_t(70 + y / 6) << 8 | uint32_t(120 + (x * 5) % 7);
        Background[size_t(y * W + x)] = y < 60 ? sky : sea;
      }
    Picture = Background;
    for (int y = 30; y <= 90; ++y)
      for (int x = 90; x <= 97; ++x) Picture[size_t(y * W + x)] = 0xFF302010u;
    Image = gfx::Image::MakeCopyBGRA(W, H, Picture.data(), size_t(W) * 4);
    std::vector<uint32_t> stroke(size_t(W) * size_t(H), 0);
    // The stroke reaches 3 pixels beyond the post on each side; right and bottom are exclusive, so
    // columns 87-100 and rows 27-93 are painted.
    Bounds = {87, 27, 101, 94};
    for (int y = Bounds.top; y < Bounds.bottom; ++y)
      for (int x = Bounds.left; x < Bounds.right; ++x) stroke[size_t(y * W + x)] = 0xFFFFFFFFu;
    Stroke = gfx::Image::MakeCopyBGRA(W, H, stroke.data(), size_t(W) * 4);
  }
  // Mean difference from the background where the post stood.
  double PostError(const gfx::Image& img) const;
};

std::vector<uint32_t> Pixels(const gfx::Image& img) {
  std::vector<uint32_t> px(size_t(img.width()) * size_t(img.height()));
  // Reads into tightly packed rows, so pixel (x, y) is at y * width + x whatever row length the
  // image uses itself.
  img.readPixels(gfx::ImageInfo::MakeBGRA(img.width(), img.height()), px.data(),
                 size_t(img.width()) * 4);
  return px;
}

// Also serves alpha-only masks, since the conversion to BGRA leaves the mask value in the top
// byte.
std::vector<uint8_t> Alpha(const gfx::Image& img) {
  const std::vector<uint32_t> px = Pixels(img);
  std::vector<uint8_t> a(px.size());
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(px[i] >> 24);
  return a;
}

// Calls f(x, y) for each pixel; a stroke or mask is read from the alpha byte of the result.
gfx::Image MaskImage(int w, int h, const std::function<uint32_t(int, int)>& f) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y * w + x)] = f(x, y);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

double TScene::PostError(const gfx::Image& img) const {
  const std::vector<uint32_t> px = Pixels(img);
  double err = 0;
  for (int y = 30; y <= 90; ++y)
    for (int x = 90; x <= 97; ++x) {
      const uint32_t a = px[size_t(y * W + x)], b = Background[size_t(y * W + x)];
      for (int k = 0; k < 3; ++k)
        err += std::abs(int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF));
    }
  // 61 rows, 8 columns and 3 channels make 1464 differences. An untouched post is off by 102, 145
  // and 205 at its top left corner alone, so the limits used below mean it is really gone.
  return err / (61 * 8 * 3);
}

// An empty result means that there is no guide, and the fill goes on without one.
const TEraserGuideRun kNoGuide = [](const TEraserPixels&, const TEraserMask&, int, int) {
  return TEraserPixels{};
};

}  // namespace

TEST(SmartEraser, RemovesThePostFromItsSurroundings) {
  TScene s;
  gfx::Image erased;
  std::vector<int> reports;
  const gfx::Image out = SmartErase(
      s.Image, s.Stroke, {}, s.Bounds, erased, [&](int p) { reports.push_back(p); }, kNoGuide);
  ASSERT_FALSE(out == s.Image);
  EXPECT_LT(s.PostError(out), 12.0);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 100);
}

TEST(SmartEraser, SameResultEveryRunAndForAnyWorkerCount) {
  TScene s;
  std::vector<uint32_t> results[3];
  // The first pair of results compares 1 worker with 8, the second compares two runs with the same
  // count.
  const int workers[3] = {1, 8, 8};
  for (int k = 0; k < 3; ++k) {
    plat::SetParallelWorkers(workers[k]);
    gfx::Image erased;
    results[k] = Pixels(SmartErase(s.Image, s.Stroke, {}, s.Bounds, erased, {}, kNoGuide));
  }
  plat::SetParallelWorkers(0);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[1], results[2]);
}

TEST(SmartEraser, ProgressRunsThroughItsStages) {
  TScene s;
  gfx::Image erased;
  std::vector<int> reports;
  SmartErase(
      s.Image, s.Stroke, {}, s.Bounds, erased, [&](int p) { reports.push_back(p); }, kNoGuide);
  ASSERT_GE(reports.size(), 2u);
  bool fill = false;
  // The last report is left out here, as it alone may be 100; the ones before it stay within 0-90,
  // and at least one has to reach the fill stage at 50.
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_GE(reports[i], 0);
    EXPECT_LE(reports[i], 90);
    fill = fill || reports[i] >= 50;
  }
  EXPECT_TRUE(fill);
  EXPECT_EQ(reports.back(), 100);
}

TEST(SmartEraser, NothingToDoGivesThePictureBack) {
  TScene s;
  struct TCase {
    const char* name;
    gfx::Image stroke;
    gfx::IRect bounds;
  } cases[] = {
      {"alpha 31 is not painted", MaskImage(s.W, s.H, [](int, int) { return 0x1F000000u; }),
       s.Bounds},
      {"bounds outside the picture", s.Stroke, {500, 500, 520, 520}},
      {"no stroke", gfx::Image(), s.Bounds},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a real image, so a null afterwards shows that SmartErase cleared it and did not
    // just leave it alone.
    gfx::Image erased = MaskImage(1, 1, [](int, int) { return 0u; });
    const gfx::Image out = SmartErase(s.Image, c.stroke, {}, c.bounds, erased, {}, kNoGuide);
    EXPECT_TRUE(out == s.Image);
    EXPECT_TRUE(erased.isNull());
  }
  gfx::Image erased;
  // Alpha 0x20 is 32, one more than the row that counted as unpainted, so painting starts at 32.
  const gfx::Image at32 =
      MaskImage(s.W, s.H, [&](int x, int y) { return s.Bounds.contains(x, y) ? 0x20000000u : 0u; });
  EXPECT_FALSE(SmartErase(s.Image, at32, {}, s.Bounds, erased, {}, kNoGuide) == s.Image);
}

TEST(SmartEraser, EarlierMaskOfAnotherSizeRaises) {
  TScene s;
  // One column short. The bounds passed below hold no painted pixel, so the size is checked before
  // the eraser can decide that there is nothing to do.
  const gfx::Image narrow = MaskImage(s.W - 1, s.H, [](int, int) { return 0u; });
  gfx::Image erased;
  try {
    SmartErase(s.Image, s.Stroke, narrow, {0, 0, 1, 1}, erased, {}, kNoGuide);
    FAIL();
  } catch (const plat::EArgumentException& e) {
    EXPECT_STREQ(e.what(), "Smart eraser donor mask size does not match the image.");
  }
}

TEST(SmartEraser, StrokeOnAPlainFrameChangesNothing) {
  // a 12-pixel grey frame round the scene
  TScene s;
  std::vector<uint32_t> framed = s.Picture;
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x)
      if (x < 12 || y < 12 || x >= s.W - 12 || y >= s.H - 12)
        framed[size_t(y * s.W + x)] = 0xFF777777u;
  const gfx::Image img = gfx::Image::MakeCopyBGRA(s.W, s.H, framed.data(), size_t(s.W) * 4);
  // The rectangle inside the frame, with right and bottom exclusive.
  EXPECT_EQ(InnerRect(img), (gfx::IRect{12, 12, s.W - 12, s.H - 12}));
  // Columns 2-9 lie entirely within the 12-pixel frame, so nothing of the stroke is left inside
  // the inner rectangle.
  const gfx::IRect bounds{2, 30, 10, 90};
  const gfx::Image stroke =
      MaskImage(s.W, s.H, [&](int x, int y) { return bounds.contains(x, y) ? 0xFFFFFFFFu : 0u; });
  gfx::Image erased;
  EXPECT_TRUE(SmartErase(img, stroke, {}, bounds, erased, {}, kNoGuide) == img);
  // a frame on the top only leaves the height alone
  for (int y = 12; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) framed[size_t(y * s.W + x)] = s.Picture[size_t(y * s.W + x)];
  const gfx::Image top = gfx::Image::MakeCopyBGRA(s.W, s.H, framed.data(), size_t(s.W) * 4);
  // Below row 12 the scene is back, side edges included, so only the top is plain. That is not
  // taken for a frame, and the whole picture counts.
  EXPECT_EQ(InnerRect(top), (gfx::IRect{0, 0, s.W, s.H}));
}

TEST(SmartEraser, ErasedMaskAndUnchangedPixels) {
  // a wide picture: the earlier mask has a mark far right, outside any work rectangle
  const int w = 480, h = 120;
  std::vector<uint32_t> px(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y * w + x)] = 0xFF000000u | uint32_t(90 + (x * 3 + y) % 17) << 16 |
                              uint32_t(120 + y / 4) << 8 | uint32_t(150 + (x % 7));
  for (int y = 40; y < 80; ++y)
    for (int x = 50; x < 58; ++x) px[size_t(y * w + x)] = 0xFF101010u;
  const gfx::Image img = gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
  // Two pixels wider than the dark block on each side.
  const gfx::IRect bounds{48, 38, 60, 82};
  const gfx::Image stroke =
      MaskImage(w, h, [&](int x, int y) { return bounds.contains(x, y) ? 0xFFFFFFFFu : 0u; });
  const gfx::Image earlier = MaskImage(w, h, [](int x, int y) {
    // The value 0x64 differs from the 255 of a new erasure, so the check can tell a mark carried
    // over from one written now.
    return (x >= 440 && x < 450 && y >= 10 && y < 20) ? 0x64000000u : 0u;
  });
  gfx::Image erased;
  const gfx::Image out = SmartErase(img, stroke, earlier, bounds, erased, {}, kNoGuide);
  ASSERT_FALSE(erased.isNull());
  ASSERT_TRUE(erased.isAlphaOnly());
  const std::vector<uint8_t> a = Alpha(erased);
  const std::vector<uint32_t> res = Pixels(out);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y * w + x);
      // Bounds only gives a lower limit: the mask may cover more than the stroke, but the stroke
      // itself has to be marked in full.
      if (bounds.contains(x, y)) {
        EXPECT_EQ(a[i], 255) << x << "," << y;
      }
      if (x >= 440 && x < 450 && y >= 10 && y < 20) {
        EXPECT_EQ(a[i], 0x64);
      }
      EXPECT_TRUE(a[i] == 0 || a[i] == 255 || a[i] == 0x64);
      // Zero in the mask promises an unchanged pixel, so whatever the eraser alters has to be
      // marked.
      if (a[i] == 0) {
        ASSERT_EQ(res[i], px[i]) << x << "," << y;
      }
    }
}

TEST(SmartEraser, JoinedEarlierPartsLeaveTheRestAsItWas) {
  // an earlier erased block right next to a new stroke: the two are filled together,
  // but only the user's own stroke changes
  TScene s;
  // Starts at column 100, the last column of the stroke, so the two areas overlap by one column
  // and are joined.
  const gfx::IRect earlierBox{100, 40, 110, 80};
  const gfx::Image earlier = MaskImage(
      s.W, s.H, [&](int x, int y) { return earlierBox.contains(x, y) ? 0xFF000000u : 0u; });
  gfx::Image erased;
  const gfx::Image out = SmartErase(s.Image, s.Stroke, earlier, s.Bounds, erased, {}, kNoGuide);
  ASSERT_FALSE(out == s.Image);
  const std::vector<uint32_t> res = Pixels(out);
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x)
      if (!s.Bounds.contains(x, y)) {
        ASSERT_EQ(res[size_t(y * s.W + x)], s.Picture[size_t(y * s.W + x)]) << x << "," << y;
      }
  const std::vector<uint8_t> a = Alpha(erased);
  // Column 105 lies only in the earlier block and column 93 only in the new stroke; the returned
  // mask is the union of both.
  EXPECT_EQ(a[size_t(60 * s.W + 105)], 255);
  EXPECT_EQ(a[size_t(60 * s.W + 93)], 255);
}

TEST(SmartEraser, SyntheticGuideLeadsTheFill) {
  TScene s;
  int calls = 0;
  // the known background over the work rectangle, placed by matching its known pixels
  const TEraserGuideRun guide = [&](const TEraserPixels& pixels, const TEraserMask& hole, int w,
                                    int h) {
    ++calls;
    // The guide is given the pixels of a work rectangle but not its position, so each possible
    // offset in the picture is tried.
    for (int oy = 0; oy + h <= s.H; ++oy)
      for (int ox = 0; ox + w <= s.W; ++ox) {
        bool match = true;
        // Comparing every seventh row and fifth column is enough to find the place and keeps the
        // search short. Hole pixels are skipped, as they need not equal the picture.
        for (int y = 0; y < h && match; y += 7)
          for (int x = 0; x < w && match; x += 5)
            if (!hole[size_t(y * w + x)])
              match = pixels[size_t(y * w + x)] == s.Picture[size_t((y + oy) * s.W + x + ox)];
        if (!match) continue;
        TEraserPixels out(pixels.size());
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            out[size_t(y * w + x)] = s.Background[size_t((y + oy) * s.W + x + ox)];
        return out;
      }
    return TEraserPixels{};
  };
  gfx::Image erased;
  const gfx::Image out = SmartErase(s.Image, s.Stroke, {}, s.Bounds, erased, {}, guide);
  // A single call: the guide is run once for the whole erase, not per stage or level.
  EXPECT_EQ(calls, 1);
  // Half the limit of the run without a guide, so a guide that was ignored would be likely to
  // show.
  EXPECT_LT(s.PostError(out), 6.0);
}

TEST(SmartEraser, KeepsBarsThatCrossTheStroke) {
  // a noisy sky crossed by a white bar, 10 pixels wide, and a dark line, 3 pixels wide,
  // that meet in the middle of a round hole
  const int w = 300, h = 200;
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 6);
  // Distance of a point from the endless line through two points: the cross product divided by the
  // length of the line's direction.
  auto dist = [](int x, int y, double x0, double y0, double x1, double y1) {
    return std::fabs((y1 - y0) * x - (x1 - x0) * y + x1 * y0 - y1 * x0) /
           std::hypot(x1 - x0, y1 - y0);
  };
  // A distance below 5 to either side gives the 10-pixel bar. The two lines meet near (160, 105),
  // about 11 pixels from the centre of the hole.
  auto white = [&](int x, int y) { return dist(x, y, 0, 180, 300, 40) < 5; };
  auto dark = [&](int x, int y) { return dist(x, y, 0, 20, 300, 180) < 1.5; };
  TEraserPixels px(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double n = noise(rng);
      // One noise value is shared by the three channels of a pixel, so the sky varies in
      // brightness and not in hue; clamping keeps each channel within a byte.
      auto ch = [&](double v) { return uint32_t(std::clamp(int(v + n), 0, 255)); };
      px[size_t(y * w + x)] = white(x, y) ? 0xFFF8F8F8u
                              : dark(x, y)
                                  ? 0xFF1A1A40u
                                  : 0xFF000000u | ch(111 + 57 * y / 200.0) << 16 |
                                        ch(160 + 40 * y / 200.0) << 8 | ch(216 + 16 * y / 200.0);
    }
  std::vector<uint8_t> hole(px.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x - 150) * (x - 150) + (y - 100) * (y - 100) <= 25 * 25) hole[size_t(y * w + x)] = 1;
  const gfx::Image img = gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
  const gfx::Image stroke =
      MaskImage(w, h, [&](int x, int y) { return hole[size_t(y * w + x)] ? 0xFFFFFFFFu : 0u; });
  gfx::Image erased;
  // The bounds are the circle's centre plus and minus 25, with right and bottom one further
  // because they are exclusive.
  px = Pixels(SmartErase(img, stroke, {}, {125, 75, 176, 126}, erased, {}, kNoGuide));
  int barPixels = 0, kept = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y * w + x);
      // The middle of the hole is left out, as it lies farthest from known pixels and the bars run
      // close together there.
      if (!hole[i] || std::hypot(x - 150, y - 100) < 8) continue;
      // Only the core of the bar is judged, half its width, so blended pixels along its edges do
      // not count against it.
      if (dist(x, y, 0, 180, 300, 40) < 2.5) {
        ++barPixels;
        // The bar's blue is 248 and the sky's averages 224 at row 100, so 235 separates bar from
        // sky.
        kept += (px[i] & 0xFF) > 235;
      }
    }
  // Makes sure that enough bar pixels were judged for the share below to mean something.
  ASSERT_GT(barPixels, 50);
  EXPECT_GT(kept, barPixels * 9 / 10);
}
