/*
 * Writes synthetic pictures with the banded PNG writer and checks the files at three levels:
 * decoded pixels through QImage, chunk layout with checksums through a small reader here, and the
 * joined zlib stream through zlib itself. MakePicture supplies repeatable pixel data and TPicture
 * hands the writer a view of it. ReadChunks then splits the file, so that colour type, resolution
 * and band count can be read from fixed chunk positions. Failure tests check that an existing file
 * survives.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "workspace/FastPng.h"

namespace {

// A photo-like picture: gradients with noise, premultiplied BGRA; alpha from
// `alpha(x, y)` (255 everywhere for an opaque one).
struct TPicture {
  int W, H;
  std::vector<uint8_t> Bits;
  // Returns a view that points into Bits, with rows packed at W * 4 bytes, so the picture must
  // outlive it and must not be resized meanwhile.
  TPngPixels Pixels(bool knownOpaque = false) const {
    return {Bits.data(), W, H, ptrdiff_t(W) * 4, true, knownOpaque};
  }
};

template <typename Alpha>
TPicture MakePicture(int w, int h, Alpha alpha) {
  TPicture p{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  // The fixed seed makes the same size and alpha give the same picture on each run.
  std::mt19937 rng(42);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p.Bits[(size_t(y) * w + x) * 4];
      const int a = alpha(x, y);
      // A braced list is evaluated left to right, so the random draws fall to the channels in a
      // fixed order.
      const int straight[3] = {(x * 255 / std::max(w - 1, 1) + int(rng() % 9)) & 255,
                               (y * 255 / std::max(h - 1, 1) + int(rng() % 5)) & 255,
                               int((x + y + rng() % 3) & 255)};
      // Premultiplies with rounding and never exceeds alpha: for a straight value of 255 it is
      // (255 * a + 127) / 255 = a.
      for (int c = 0; c < 3; ++c) q[c] = uint8_t((straight[c] * a + 127) / 255);
      q[3] = uint8_t(a);
    }
  return p;
}

TPicture Opaque(int w, int h) {
  return MakePicture(w, h, [](int, int) { return 255; });
}
// Alpha starts at 0 in the corner and runs through the whole range, so fully transparent pixels
// occur too; the 1 x 1 picture is nothing but one.
TPicture Translucent(int w, int h) {
  return MakePicture(w, h, [](int x, int y) { return (x * 7 + y * 13) % 256; });
}

struct TChunk {
  std::string Type;
  std::vector<uint8_t> Data;
};

// PNG stores its integers with the highest byte first: 00 00 01 2C reads as 300.
uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::vector<TChunk> ReadChunks(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray all = f.readAll();
  const auto* d = reinterpret_cast<const uint8_t*>(all.constData());
  std::vector<TChunk> chunks;
  EXPECT_EQ(std::memcmp(d, "\x89PNG\r\n\x1a\n", 8), 0);
  // Starts behind the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the data and 4 of
  // checksum, hence 12 bytes besides the data.
  for (size_t pos = 8; pos + 12 <= size_t(all.size());) {
    const uint32_t len = Be32(d + pos);
    TChunk c{std::string(reinterpret_cast<const char*>(d + pos + 4), 4),
             std::vector<uint8_t>(d + pos + 8, d + pos + 8 + len)};
    // The checksum covers type and data but not the length field, so it runs over 4 + len bytes.
    uLong crc = crc32(0, d + pos + 4, 4 + len);
    EXPECT_EQ(crc, Be32(d + pos + 8 + len)) << c.Type;
    chunks.push_back(std::move(c));
    pos += 12 + len;
  }
  return chunks;
}

// Straight-alpha pixels of the picture, premultiplied again: what a reader gives
// back after premultiplying must be the picture itself.
void ExpectSamePixels(const TPicture& p, const QString& path) {
  QImage img(path);
  ASSERT_FALSE(img.isNull());
  ASSERT_EQ(img.width(), p.W);
  ASSERT_EQ(img.height(), p.H);
  // In this format a little-endian machine keeps the bytes as B, G, R, A, the same order as Bits,
  // so whole rows can be compared in memory.
  img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < p.H; ++y)
    ASSERT_EQ(std::memcmp(img.constScanLine(y), &p.Bits[size_t(y) * p.W * 4], size_t(p.W) * 4), 0)
        << "row " << y;
}

void ExpectPngcheckClean(const QString& path) {
  const QString tool = QStandardPaths::findExecutable("pngcheck");
  // The skip returns from this helper alone; the calling test carries on with its other checks.
  if (tool.isEmpty()) GTEST_SKIP() << "pngcheck not installed";
  QProcess proc;
  proc.start(tool, {"-q", path});
  ASSERT_TRUE(proc.waitForFinished(30000));
  EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardOutput().toStdString();
}

// Each test gets its own temporary folder, which is removed with the fixture, so file names may
// repeat between tests.
class FastPng : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  QString Path(const char* name) { return Dir.filePath(name); }
};

}  // namespace

TEST(FastPngSizes, BandRows) {
  // Widths of 100,000, 1,024 and 4,000 fit bands of 1,048,576 pixels, rounded down: 1048576 / 4000
  // = 262. At 200,000 wide that would be 5, yet 8 is returned, which is more than the 5 rows there
  // are, so a band height may exceed the picture.
  EXPECT_EQ(PngBandRows(100000, 1000), 10);
  EXPECT_EQ(PngBandRows(1, 1), 1);
  EXPECT_EQ(PngBandRows(200000, 5), 8);
  EXPECT_EQ(PngBandRows(1024, 5000), 1024);
  EXPECT_EQ(PngBandRows(4000, 3000), 262);
  // One inch is 0.0254 m and the result is rounded to nearest: 300 / 0.0254 = 11811.02 and 72 /
  // 0.0254 = 2834.6, giving 2835.
  EXPECT_EQ(PngPixelsPerMetre(300), 11811u);
  EXPECT_EQ(PngPixelsPerMetre(72), 2835u);
}

TEST_F(FastPng, DecodesToThePictureForBandCountsAndWorkers) {
  struct Case {
    const char* name;
    bool translucent;
    // A bandRows of 0 leaves the band height to the writer, and bands is the count expected in the
    // file. With 113 rows in bands of 8 there are 14 full bands and one of a single row, so 15.
    int w, h, bandRows, workers, bands;
  };
  const Case cases[] = {
      {"o1.png", false, 301, 97, 0, 4, 1},    {"t1.png", true, 301, 97, 0, 1, 1},
      {"o2.png", false, 257, 90, 45, 8, 2},   {"t2.png", true, 257, 91, 46, 3, 2},
      {"o15.png", false, 129, 113, 8, 4, 15}, {"t15.png", true, 129, 113, 8, 16, 15},
      {"px.png", true, 1, 1, 0, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPicture p = c.translucent ? Translucent(c.w, c.h) : Opaque(c.w, c.h);
    const QString path = Path(c.name);
    if (c.bandRows)
      SavePngPixelsInBands(p.Pixels(), path.toStdString(), 300, c.workers, c.bandRows);
    else
      SavePngPixels(p.Pixels(), path.toStdString(), 300, c.workers);
    ExpectSamePixels(p, path);
    ExpectPngcheckClean(path);

    const std::vector<TChunk> chunks = ReadChunks(path);
    // Five chunks come on top of the bands: IHDR, pHYs, an IDAT with just the two-byte zlib
    // header, a closing IDAT after the bands, and IEND.
    ASSERT_EQ(chunks.size(), size_t(c.bands) + 5);
    EXPECT_EQ(chunks[0].Type, "IHDR");
    // Byte 9 of IHDR, after width, height and bit depth, is the colour type: 2 for RGB and 6 for
    // RGBA.
    EXPECT_EQ(chunks[0].Data[9], c.translucent ? 6 : 2);
    EXPECT_EQ(chunks[1].Type, "pHYs");
    EXPECT_EQ(chunks[2].Type, "IDAT");
    EXPECT_EQ(chunks[2].Data, (std::vector<uint8_t>{0x78, 0x01}));
    for (int i = 0; i < c.bands + 1; ++i) EXPECT_EQ(chunks[3 + i].Type, "IDAT");
    EXPECT_EQ(chunks.back().Type, "IEND");

    // The joined stream inflates with a valid Adler-32 to rows of W * Bpp + 1 bytes.
    std::vector<uint8_t> stream;
    for (size_t i = 2; i + 1 < chunks.size(); ++i)
      stream.insert(stream.end(), chunks[i].Data.begin(), chunks[i].Data.end());
    const size_t bpp = c.translucent ? 4 : 3;
    // Each row has a filter byte in front of its pixels. The one spare byte at the end lets a
    // stream that is a byte too long show up in rawLen.
    std::vector<uint8_t> raw(size_t(c.h) * (size_t(c.w) * bpp + 1) + 1);
    uLongf rawLen = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &rawLen, stream.data(), stream.size()), Z_OK);
    EXPECT_EQ(rawLen, raw.size() - 1);
    for (int y = 0; y < c.h; ++y) {
      const uint8_t type = raw[size_t(y) * (size_t(c.w) * bpp + 1)];
      // The filters accepted are Sub (1), Up (2) and Paeth (4); None and Average would fail.
      EXPECT_TRUE(type == 1 || type == 2 || type == 4) << int(type);
    }
  }
}

TEST_F(FastPng, OneTranslucentPixelMakesRgba) {
  TPicture p = Opaque(64, 40);
  // The comma expression saves the file first and then reads the colour type back from it.
  EXPECT_EQ((SavePngPixels(p.Pixels(), Path("a.png").toStdString(), 300, 4),
             ReadChunks(Path("a.png"))[0].Data[9]),
            2);
  uint8_t* q = &p.Bits[(size_t(33) * 64 + 17) * 4];
  // The colours are scaled down along with alpha, since a premultiplied channel may not exceed it:
  // 255 becomes 254.
  for (int c = 0; c < 3; ++c) q[c] = uint8_t(q[c] * 254 / 255);
  q[3] = 254;
  SavePngPixels(p.Pixels(), Path("b.png").toStdString(), 300, 4);
  EXPECT_EQ(ReadChunks(Path("b.png"))[0].Data[9], 6);
  ExpectSamePixels(p, Path("b.png"));
  // A picture that says it is opaque is written as RGB without a scan.
  SavePngPixels(p.Pixels(true), Path("c.png").toStdString(), 300, 4);
  EXPECT_EQ(ReadChunks(Path("c.png"))[0].Data[9], 2);
}

TEST_F(FastPng, WideBands) {
  // 100,000 pixels wide: 10-row bands; 5 rows of 200,000: one band of 5 rows.
  const TPicture wide = Opaque(100000, 25);
  SavePngPixels(wide.Pixels(), Path("w.png").toStdString(), 300, 4);
  // 25 rows in bands of 10 make three bands, the last with 5 rows, plus the five fixed chunks.
  EXPECT_EQ(ReadChunks(Path("w.png")).size(), size_t(3 + 5));
  ExpectSamePixels(wide, Path("w.png"));
  const TPicture flat = Translucent(200000, 5);
  SavePngPixels(flat.Pixels(), Path("f.png").toStdString(), 300, 4);
  EXPECT_EQ(ReadChunks(Path("f.png")).size(), size_t(1 + 5));
  ExpectSamePixels(flat, Path("f.png"));
}

TEST_F(FastPng, PhysicalSizeGivesTheDpi) {
  const TPicture p = Opaque(20, 10);
  for (int dpi : {300, 72, 4800, 10}) {
    SavePngPixels(p.Pixels(), Path("d.png").toStdString(), dpi, 2);
    const std::vector<TChunk> chunks = ReadChunks(Path("d.png"));
    const std::vector<uint8_t>& phys = chunks[1].Data;
    ASSERT_EQ(phys.size(), 9u);
    EXPECT_EQ(Be32(&phys[0]), PngPixelsPerMetre(dpi));
    EXPECT_EQ(Be32(&phys[4]), PngPixelsPerMetre(dpi));
    // Unit 1 means that the two numbers before it are pixels per metre.
    EXPECT_EQ(phys[8], 1);
    const QImage img(Path("d.png"));
    // Whole pixels per metre cannot hold each dpi exactly, so the value read back may be off by a
    // fraction: 10 dpi is stored as 394, which reads as 10.007.
    EXPECT_NEAR(img.dotsPerMeterX() / 39.3700787, dpi, 0.5);
  }
}

TEST_F(FastPng, FailuresLeaveTheOldFile) {
  const TPicture p = Opaque(16, 16);
  const QString target = Path("keep.png");
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  TPngPixels none = p.Pixels();
  none.Bits = nullptr;
  try {
    SavePngPixels(none, target.toStdString(), 300, 2);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(), "PNG: pixels not readable");
  }
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("old"));
  // Also shows that the failed save left no temporary file beside the old one.
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 1);

  EXPECT_THROW(SavePngPixels(p.Pixels(), Path("no/such/folder/x.png").toStdString(), 300, 2),
               plat::EInOutError);
}

TEST_F(FastPng, DrawingLayerImages) {
  // An opaque image is RGB without a scan; an unpremultiplied one is written as stored.
  const TPicture p = Translucent(30, 20);
  // The pixels do carry varying alpha; the image's opaque tag alone decides for RGB.
  const gfx::Image opaque =
      gfx::Image::MakeCopyBGRA(30, 20, p.Bits.data(), 30 * 4, gfx::AlphaType::Opaque);
  SavePngFile(opaque, Path("o.png").toStdString(), 300, 2);
  EXPECT_EQ(ReadChunks(Path("o.png"))[0].Data[9], 2);

  std::vector<uint8_t> straight(p.Bits);
  // Alpha runs from 100 to 199 whatever the colours are, so many channels exceed it. That is valid
  // only for straight alpha and would not survive a premultiply on the way.
  for (size_t i = 0; i < straight.size(); i += 4) straight[i + 3] = uint8_t(100 + i % 100);
  const gfx::Image unpremul =
      gfx::Image::MakeCopyBGRA(30, 20, straight.data(), 30 * 4, gfx::AlphaType::Unpremul);
  SavePngFile(unpremul, Path("u.png").toStdString(), 300, 2);
  const QImage back = QImage(Path("u.png")).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < 20; ++y)
    ASSERT_EQ(std::memcmp(back.constScanLine(y), &straight[size_t(y) * 30 * 4], 30 * 4), 0) << y;

  EXPECT_THROW(SavePngFile(gfx::Image(), Path("e.png").toStdString(), 300, 2), plat::Exception);
}
