/*
 * Checks that pictures survive encoding and decoding, that reduced sizes round as expected, and
 * that bad or oversized input ends in an exception. Round trips start from Gradient and are
 * measured with MaxDiff, exactly for lossless formats and within a tolerance for lossy ones. The
 * oversize tests build small files whose headers claim huge sizes, using ClaimingSize for PNG and
 * JPEG and GifClaiming for GIF. Both EPictureTooLarge and its exact message are expected there,
 * and genuinely small files from the same builders must still decode, which shows that the
 * builders produce valid files.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

#include "platform/gfx/Codec.h"

using namespace gfx;

namespace {

// A smooth opaque gradient with a little structure (JPEG-friendly).
Image Gradient(int w, int h, bool alpha) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With alpha on, the left column is transparent and the right one opaque. The divisions need
      // w and h to be at least 2.
      unsigned a = alpha ? unsigned(255 * x / (w - 1)) : 255;
      // The blue term is a sawtooth: addition and multiplication bind tighter than &, so it wraps
      // to 0 when x + y reaches 128.
      Color c = ColorSetARGB(a, 255 * x / (w - 1), 255 * y / (h - 1), (x + y) * 2 & 255);
      px[size_t(y) * w + x] = alpha ? PremultiplyColor(c) : c;
    }
  return Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4,
                             alpha ? AlphaType::Premul : AlphaType::Opaque);
}

// Returns the largest difference in any one channel, alpha included. It walks the size of a, so b
// must be at least as large.
int MaxDiff(const Image& a, const Image& b) {
  int m = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      PMColor p = a.row32(y)[x], q = b.row32(y)[x];
      for (int s = 0; s < 32; s += 8)
        m = std::max(m, std::abs(int((p >> s) & 255) - int((q >> s) & 255)));
    }
  return m;
}

}  // namespace

TEST(GfxCodec, PngRoundTripIsExact) {
  for (bool alpha : {false, true}) {
    Image src = Gradient(40, 30, alpha);
    QByteArray png = EncodeImage(src, EncodedFormat::PNG);
    Image back = DecodeImageData(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.width(), 40);
    EXPECT_EQ(back.colorType(), ColorType::BGRA_8888);
    // The opaque flag has to come back too: the alpha gradient must not be reported as opaque, nor
    // the plain one as translucent.
    EXPECT_EQ(back.isOpaque(), !alpha);
    // Premultiplied values survive the straight-alpha file within rounding.
    EXPECT_LE(MaxDiff(src, back), alpha ? 1 : 0);
  }
}

TEST(GfxCodec, JpegAndWebpRoundTripsWithinTolerance) {
  Image src = Gradient(64, 48, false);
  for (EncodedFormat f : {EncodedFormat::JPEG, EncodedFormat::WebP}) {
    QByteArray data = EncodeImage(src, f, 95);
    Image back = DecodeImageData(data);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back.isOpaque());
    EXPECT_LE(MaxDiff(src, back), 24);
    // Lower quality gives a smaller file.
    EXPECT_LT(EncodeImage(src, f, 20).size(), data.size());
  }
}

TEST(GfxCodec, FilesByExtensionAndReducedDecoding) {
  QTemporaryDir dir;
  Image src = Gradient(100, 50, false);
  EncodeImageFile(src, dir.filePath("a.png"));
  // The upper-case extension must choose JPEG just as a lower-case one would.
  EncodeImageFile(src, dir.filePath("a.JPG"), 80);
  EXPECT_THROW(EncodeImageFile(src, dir.filePath("a.gif")), ECodecError);
  try {
    EncodeImageFile(src, dir.filePath("a.bmp"));
  } catch (const ECodecError& e) {
    EXPECT_STREQ(e.what(), "Invalid extension");
  }
  // The limit applies to the longer side, so 100 x 50 shrinks by 0.4 to 40 x 20.
  Image half = DecodeImageFile(dir.filePath("a.JPG"), 40);
  EXPECT_EQ(half.width(), 40);
  EXPECT_EQ(half.height(), 20);
  // A limit above the picture's size never enlarges it.
  Image same = DecodeImageFile(dir.filePath("a.png"), 2000);
  EXPECT_EQ(same.width(), 100);
  EXPECT_EQ(ReadImageFileSize(dir.filePath("a.png")), (ISize{100, 50}));
}

TEST(GfxCodec, ReducedSizeRule) {
  struct Case {
    ISize in;
    int limit;
    ISize out;
  } cases[] = {
      {{8000, 6000}, 2000, {2000, 1500}},
      {{100, 50}, 2000, {100, 50}},
      {{10000, 1}, 100, {100, 1}},
      {{5, 3}, 2, {2, 1}},    // 3 * 0.4 = 1.2 -> 1
      {{4, 5}, 2, {2, 2}},    // 4 * 0.4 = 1.6 -> 2
      {{10, 5}, 4, {4, 2}},   // 5 * 0.4 = 2
      {{8, 5}, 2, {2, 1}},    // 5 * 0.25 = 1.25 -> 1
      {{20, 10}, 9, {9, 4}},  // 10 * 0.45 = 4.5 -> 4 (ties to even)
  };
  // The scale is the limit over the longer side, and the shorter side is rounded but kept at 1 or
  // more: 10000 x 1 at limit 100 would give 0.01, yet the result is 100 x 1.
  for (auto& c : cases)
    EXPECT_EQ(ReducedSize(c.in, c.limit), c.out) << c.in.width << "x" << c.in.height;
}

TEST(GfxCodec, UndecodableDataRaisesWithTheReadersMessage) {
  QByteArray junk("this is not an image at all");
  try {
    DecodeImageData(junk);
    FAIL() << "no exception";
  } catch (const ECodecError& e) {
    // The text comes from the image reader, so the test asks for some message without fixing its
    // wording.
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_THROW(DecodeImageFile("/nonexistent/picture.png"), ECodecError);
  // The PNG signature and header chunk take 33 bytes, so a cut at 60 leaves a readable size but
  // incomplete pixel data.
  QByteArray truncated = EncodeImage(Gradient(30, 30, false), EncodedFormat::PNG).left(60);
  EXPECT_THROW(DecodeImageData(truncated), ECodecError);
}

TEST(GfxCodec, OtherFormatsDecodeByContent) {
  Image src = Gradient(16, 8, false);
  for (const char* fmt : {"bmp", "tiff"}) {
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, fmt);
    ASSERT_TRUE(w.write(src.toQImage().convertToFormat(QImage::Format_RGB32))) << fmt;
    // No format is passed, so the decoder has to recognise it from the bytes. Both formats are
    // lossless here, hence the difference of 0.
    Image back = DecodeImageData(data);
    ASSERT_TRUE(back) << fmt;
    EXPECT_EQ(MaxDiff(src, back), 0) << fmt;
  }
}

namespace {

// An 8 x 8 file whose header claims w x h.
QByteArray ClaimingSize(EncodedFormat f, int w, int h) {
  QByteArray b = EncodeImage(Gradient(8, 8, false), f, 90);
  // Writes v big-endian, the byte order of both PNG and JPEG headers: 65000 in two bytes becomes
  // FD E8.
  auto put = [&](int at, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) b[at + i] = char(v >> (8 * (bytes - 1 - i)));
  };
  if (f == EncodedFormat::PNG) {
    put(16, 4, uint32_t(w));
    put(20, 4, uint32_t(h));
    const auto* d = reinterpret_cast<const Bytef*>(b.constData());
    // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12. It must be
    // computed after both sizes are written, or the header would be rejected as corrupt before its
    // size mattered.
    put(29, 4, uint32_t(crc32(0, d + 12, 17)));
  } else {
    // Finds the baseline frame header. After the marker come two length bytes and one of
    // precision, so height sits at offset 5 and width at 7, height first.
    const int sof = b.indexOf(QByteArray("\xFF\xC0", 2));
    put(sof + 5, 2, uint32_t(h));
    put(sof + 7, 2, uint32_t(w));
  }
  return b;
}

}  // namespace

TEST(GfxCodec, HeadersBeyondThePixelLimitAreRefusedBeforeDecoding) {
  // The limit is inclusive: 20000 * 26800 is exactly 536000000 and passes, while 23152 * 23152 is
  // 536015104 and fails.
  EXPECT_TRUE(WithinPixelLimit(536000000, 1));
  EXPECT_TRUE(WithinPixelLimit(20000, 26800));
  EXPECT_FALSE(WithinPixelLimit(536000001, 1));
  EXPECT_FALSE(WithinPixelLimit(23152, 23152));
  // This product does not fit in 32 bits, so a check multiplying in int could wrap and let it
  // through.
  EXPECT_FALSE(WithinPixelLimit(INT32_MAX, INT32_MAX));
  EXPECT_FALSE(WithinPixelLimit(0, 10));
  // A 17 KB JPEG claiming 65000 x 65000 grew to 11.6 GB; a PNG claiming 100000 x 100000
  // asked for 40 GB.
  const struct {
    EncodedFormat format;
    int w, h;
  } cases[] = {{EncodedFormat::JPEG, 65000, 65000}, {EncodedFormat::PNG, 100000, 100000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    const QByteArray data = ClaimingSize(c.format, c.w, c.h);
    try {
      DecodeImageData(data);
      ADD_FAILURE() << "decoded";
    } catch (const EPictureTooLarge& e) {
      EXPECT_EQ(std::string(e.what()), "This picture is too large to open (" + std::to_string(c.w) +
                                           " \u00D7 " + std::to_string(c.h) +
                                           " pixels); at most 536000000 pixels can be opened.");
    }
  }
  // The real 8 x 8 pictures still decode.
  EXPECT_EQ(DecodeImageData(ClaimingSize(EncodedFormat::PNG, 8, 8)).width(), 8);
  EXPECT_EQ(DecodeImageData(ClaimingSize(EncodedFormat::JPEG, 8, 8)).width(), 8);
}

namespace {

// A frame's rectangle as its descriptor states it, with left and top counted from the corner of
// the GIF's screen.
struct TGifFrame {
  int left, top, w, h;
};

// A GIF of one-pixel frames (two colours, a graphic control extension before each
// frame) whose descriptors claim the given rectangles.
QByteArray GifClaiming(int screenW, int screenH, std::initializer_list<TGifFrame> frames) {
  QByteArray b("GIF89a");
  // GIF stores numbers low byte first, the reverse of the PNG and JPEG headers: 30000, or 0x7530,
  // is written as 30 75.
  const auto u16 = [&b](int v) {
    b.append(char(v & 255));
    b.append(char(v >> 8 & 255));
  };
  u16(screenW);
  u16(screenH);
  // The lengths are given explicitly because these strings contain zero bytes, at which a plain
  // append would stop.
  b.append("\x80\x00\x00", 3);              // a global table of two colours
  b.append("\xFF\xFF\xFF\x00\x00\x00", 6);  // white, black
  for (const TGifFrame& f : frames) {
    b.append("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
    b.append(',');
    u16(f.left);
    u16(f.top);
    u16(f.w);
    u16(f.h);
    b.append("\x00\x02\x02\x44\x01\x00", 6);  // code size 2, one white pixel
  }
  b.append(';');
  return b;
}

}  // namespace

TEST(GfxCodec, GifFramesBeyondThePixelLimitAreRefusedBeforeDecoding) {
  // w and h are the size the message must report, which counts a frame's offset: a 1 x 1 frame at
  // 30000 needs 30001 pixels each way. The last case puts the big frame second, so looking at the
  // first frame alone is not enough.
  const struct {
    const char* what;
    QByteArray gif;
    int w, h;
  } cases[] = {
      // 33 bytes whose frame claims 17990 x 29798 took 1.3 GB before failing.
      {"one big frame", GifClaiming(1, 1, {{0, 0, 17990, 29798}}), 17990, 29798},
      {"a small frame far off the screen", GifClaiming(8, 8, {{30000, 30000, 1, 1}}), 30001, 30001},
      {"a later frame", GifClaiming(1, 1, {{0, 0, 1, 1}, {0, 0, 65535, 65535}}), 65535, 65535},
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("claim.gif");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expected = "This picture is too large to open (" + std::to_string(c.w) +
                                 " \u00D7 " + std::to_string(c.h) +
                                 " pixels); at most 536000000 pixels can be opened.";
    // 0 asks for full size and 64 for a reduction; asking for a small result must not get round
    // the limit.
    for (int longSide : {0, 64}) {
      try {
        DecodeImageData(c.gif, longSide);
        ADD_FAILURE() << "decoded";
      } catch (const EPictureTooLarge& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
    }
    QFile f(path);
    // The cases reuse one path, so the file is truncated first. It is closed before decoding so
    // that the buffered bytes are on disk.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.gif);
    f.close();
    EXPECT_THROW(DecodeImageFile(path), EPictureTooLarge);
  }
  // Frames inside the limit still decode, from data and from a file.
  const QByteArray small = GifClaiming(1, 1, {{0, 0, 1, 1}});
  EXPECT_EQ(DecodeImageData(small).width(), 1);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(small);
  f.close();
  EXPECT_EQ(DecodeImageFile(path).height(), 1);
}
