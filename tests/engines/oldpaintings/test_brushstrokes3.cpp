// Brushstrokes 3: brush pictures and the painting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "OldPaintingsFixtures.h"
#include "core/WorkerTeam.h"
#include "engines/oldpaintings/Brushstrokes3.h"
#include "engines/oldpaintings/OldPaintingsData.h"
#include "platform/CpuFeatures.h"

using oldpaint_test::Picture;

namespace {

TOPImage Paint(const TOPImage& src, int minSize, int maxSize, int iterations,
               const std::vector<TOPBrush>& brushes = {}, int precision = 190) {
  TOPImage dst;
  PaintBrushstrokes3(src, dst, minSize, maxSize, iterations, 30, precision, 120, 110, 100, nullptr,
                     brushes);
  return dst;
}

int White(const TOPImage& img) {
  int n = 0;
  for (size_t i = 0; i < img.Px.size(); i += 3)
    n += img.Px[i] == 255 && img.Px[i + 1] == 255 && img.Px[i + 2] == 255;
  return n;
}

TOPBrush SheetBrush(uint8_t grey) {
  TOPBrush b;
  b.W = b.H = 256;
  b.Px.assign(size_t(256) * 256 * 4, 255);
  for (int y = 40; y < 216; ++y)
    for (int x = 20; x < 236; ++x) std::fill_n(b.Px.data() + (size_t(y) * 256 + x) * 4, 3, grey);
  return b;
}

}  // namespace

TEST(Brushstrokes3, TwoPixelSourceGivesWhite) {
  const TOPImage dst = Paint(Picture(2, 40), 10, 60, 50);
  EXPECT_EQ(White(dst), 2 * 40);
}

TEST(Brushstrokes3, PaintsTheCanvasAndZeroIterationsEnds) {
  const TOPImage src = Picture(80, 60);
  EXPECT_LT(White(Paint(src, 10, 40, 50)), 80 * 60 / 2);
  const TOPImage none = Paint(src, 10, 40, 0);  // shrinks at every pass, then ends
  EXPECT_EQ(none.W, 80);
}

TEST(Brushstrokes3, CustomBrushesReplaceTheBuiltInStrokes) {
  const TOPImage src = Picture(80, 60);
  const TOPImage builtIn = Paint(src, 10, 40, 30);
  const TOPImage one = Paint(src, 10, 40, 30, {SheetBrush(0)});
  const TOPImage two = Paint(src, 10, 40, 30, {SheetBrush(0), SheetBrush(120)});
  EXPECT_NE(builtIn.Px, one.Px);
  EXPECT_NE(one.Px, two.Px);
}

TEST(Brushstrokes3, BrushPictures) {
  LoadPainting7Data();
  TOPImage pic;
  Painting7Picture(37, pic);
  EXPECT_EQ(pic.W, 250);
  EXPECT_EQ(pic.Px[0], pic.Px[2]);
  // Turning by 0 keeps the picture; only 30 degrees enlarges it.
  TOPImage rot;
  RotateBrushPicture(pic, rot, 0);
  for (size_t i = 2; i < pic.Px.size(); i += 3) ASSERT_EQ(rot.Px[i], pic.Px[i]);
  RotateBrushPicture(pic, rot, 45);
  EXPECT_EQ(rot.W, 250);
  RotateBrushPicture(pic, rot, 30);
  EXPECT_EQ(rot.W, 125 + 217);
  EXPECT_EQ(rot.H, 125 + 217);
}

TEST(Brushstrokes3, SamePictureOnOneAndManyWorkers) {
  const TOPImage src = Picture(150, 110);
  const auto run = [&] { return Paint(src, 10, 60, 60).Px; };
  EXPECT_EQ(oldpaint_test::WithWorkers(1, run), oldpaint_test::WithWorkers(8, run));
}

TEST(Brushstrokes3, WideLoopsPaintTheSamePictureAsPlainOnes) {
  // An odd and an even brush side, strokes reaching past the picture's edges; the
  // narrowest picture the wide loops take, its runs crossing the whole interior; a
  // precision where any red difference makes a place differ, and one past it (no
  // difference is too small). The wide loops read the planes apart and interleaved.
  const struct {
    int w, h, maxSize, precision;
  } cases[] = {{150, 110, 61, 190},
               {150, 110, 40, 190},
               {32, 45, 40, 190},
               {150, 110, 61, 255},
               {150, 110, 40, 300}};
  for (const auto& c : cases) {
    const TOPImage src = Picture(c.w, c.h);
    // On a team: the planes are interleaved only when it fetches the trials' rows ahead.
    const auto run = [&](bool lanes, int64_t interleavedFrom) {
      plat::EnableAvx2(lanes);
      SetBrushstrokes3InterleavedForTest(interleavedFrom);
      const TOPImage out = oldpaint_test::WithWorkers(
          4, [&] { return Paint(src, 10, c.maxSize, 60, {}, c.precision); });
      plat::EnableAvx2(true);
      SetBrushstrokes3InterleavedForTest(0);
      return out.Px;
    };
    const std::vector<uint8_t> plain = run(false, 0);
    const std::string at =
        std::to_string(c.w) + " " + std::to_string(c.maxSize) + " " + std::to_string(c.precision);
    EXPECT_EQ(plain, run(true, int64_t(c.w) * c.h + 1)) << at << " apart";
    EXPECT_EQ(plain, run(true, 1)) << at << " interleaved";
  }
}

TEST(Brushstrokes3, TurningFollowsTheRoundedSourcePlaces) {
  // Every angle on an odd-sized picture of distinct values, against the formula with
  // halves rounded to even.
  TOPImage pic;
  pic.SetSize(31, 23);
  for (size_t i = 0; i < pic.Px.size() / 3; ++i) pic.Px[i * 3 + 2] = uint8_t(i % 251);
  TOPImage rot;
  for (int a = 0; a < 360; ++a) {
    RotateBrushPicture(pic, rot, a);
    const double b = -a * 3.141592653589793 / 180, cb = std::cos(b), sb = std::sin(b);
    for (int j = 0; j < rot.H; ++j)
      for (int i = 0; i < rot.W; ++i) {
        const double X = 2.0 * (i - (rot.W - pic.W) / 2 - pic.W / 2) + 1;
        const double Y = 2.0 * (j - (rot.H - pic.H) / 2 - pic.H / 2) + 1;
        const int sx = int((int64_t(std::nearbyint(X * cb - Y * sb)) - 1) / 2) + pic.W / 2;
        const int sy = int((int64_t(std::nearbyint(X * sb + Y * cb)) - 1) / 2) + pic.H / 2;
        const int want = sx >= 0 && sx < pic.W && sy >= 0 && sy < pic.H
                             ? pic.Px[(size_t(sy) * pic.W + sx) * 3 + 2]
                             : 255;
        ASSERT_EQ(rot.Px[(size_t(j) * rot.W + i) * 3 + 2], want) << a << " " << i << " " << j;
      }
  }
}

TEST(Brushstrokes3, PaintedBytesStayPut) {
  // Checksums of whole paintings, the planes read apart and interleaved: the set-up,
  // the prints' bookkeeping and the finish keep every byte.
  const struct {
    int w, h, minSize, maxSize, iterations;
    uint64_t sum;
  } cases[] = {
      {150, 110, 10, 61, 60, 0x98a078e6ca9c3b29ull},
      {150, 110, 10, 40, 60, 0x74fe35c6bf6fc9b3ull},
      {32, 45, 10, 40, 60, 0x885368928e28ce63ull},
      {97, 71, 5, 100, 100, 0xd319cc52e9767669ull},
  };
  for (const auto& c : cases) {
    const TOPImage src = Picture(c.w, c.h);
    for (const int64_t interleavedFrom : {int64_t(0), int64_t(1)}) {
      SetBrushstrokes3InterleavedForTest(interleavedFrom);
      const TOPImage out = oldpaint_test::WithWorkers(
          4, [&] { return Paint(src, c.minSize, c.maxSize, c.iterations); });
      SetBrushstrokes3InterleavedForTest(0);
      uint64_t sum = 1469598103934665603ull;
      for (uint8_t v : out.Px) sum = (sum ^ v) * 1099511628211ull;
      EXPECT_EQ(sum, c.sum) << c.w << " x " << c.h << " max " << c.maxSize << " interleaved from "
                            << interleavedFrom << std::hex << " 0x" << sum;
    }
  }
}
