/*
 * Holds the direct JPEG decoder and encoder, whole and in bands, to the results of Qt's own reader
 * and writer. Test files come from QtJpeg, or from LibjpegFile for kinds Qt's writer does not
 * make, and QtDecode supplies the reference pixels. The direct functions may decline a picture by
 * returning an empty image or false; DecodeImageData and EncodeImage must then still give Qt's
 * result. Decoding in bands is compared with decoding whole. Encoding in bands is compared by
 * decoded pixels, since restart markers make its bytes differ from the writer's.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "platform/Parallel.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/CodecJpeg.h"

using namespace gfx;

namespace {

// Colours with edges and gradients, so that chroma subsampling and upsampling show.
QImage Picture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The max keeps a picture one pixel wide from dividing by zero.
      const int r = (x * 255) / std::max(1, w - 1);
      // The checks are 5 x 3 pixels, which do not line up with the 8 x 8 JPEG blocks, so hard
      // edges fall inside blocks.
      const int g = ((x / 5 + y / 3) % 2) ? 220 : 30;
      const int b = (x * y * 7) & 255;
      img.setPixel(x, y, qRgb(r, g, b));
    }
  return img;
}

// Gives the reference bytes from Qt's writer. A failed write marks the test as failed but does not
// stop it.
QByteArray QtJpeg(const QImage& img, int quality = 90, bool progressive = false) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, "jpeg");
  w.setQuality(quality);
  w.setProgressiveScanWrite(progressive);
  EXPECT_TRUE(w.write(img));
  return out;
}

struct TestErr {
  // mgr must stay the first member: libjpeg hands back a pointer to it, and TestErrExit casts that
  // pointer to the whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
// libjpeg requires that error_exit does not return, so this jumps back to the setjmp in
// LibjpegFile, which cleans up.
[[noreturn]] void TestErrExit(j_common_ptr c) {
  std::longjmp(reinterpret_cast<TestErr*>(c->err)->jump, 1);
}

// A file of a kind Qt's writer does not make: CMYK (libjpeg adds an Adobe marker),
// 4:4:4 or 4:2:2 YCbCr, RGB, restart markers, arithmetic coding.
struct LibjpegKind {
  // The tests fill this struct by position, as in {JCS_YCbCr, 2, 2, 1}, so moving a field silently
  // changes their files.
  J_COLOR_SPACE space = JCS_YCbCr;
  // Sampling of the first component; the others keep libjpeg's 1 x 1. For YCbCr, 2 x 2 gives
  // 4:2:0, 2 x 1 gives 4:2:2, 1 x 2 gives 4:4:0 and 1 x 1 gives 4:4:4.
  int hSamp = 2, vSamp = 2;
  // MCU rows between restart markers; 0 writes none.
  int restartRows = 0;
  bool arithmetic = false;
  bool progressive = false;
  int scans = 0;  // > 0: only the first scans of the progression (coefficients left unrefined)
  int quality = 85;
  bool baseline = true;  // false: low qualities get 16-bit quantization tables
};

// Compresses img with libjpeg as kind describes and returns the file, or an empty array with a
// test failure if libjpeg reports an error.
QByteArray LibjpegFile(const QImage& img, const LibjpegKind& kind) {
  jpeg_compress_struct c{};
  TestErr err{};
  // jpeg_std_error fills in all the handlers, so error_exit has to be replaced after it. Both come
  // before jpeg_create_compress, which can already raise an error.
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = TestErrExit;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  const bool cmyk = kind.space == JCS_CMYK;
  // Sized for four components, though RGB rows use three. It is built before setjmp, so an error
  // jump does not bypass its destructor.
  std::vector<uint8_t> row(size_t(img.width()) * 4);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    ADD_FAILURE() << "libjpeg failed";
    return {};
  }
  jpeg_create_compress(&c);
  // libjpeg allocates the output buffer and stores it in mem, and the caller must release it with
  // free.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(img.width());
  c.image_height = JDIMENSION(img.height());
  c.input_components = cmyk ? 4 : 3;
  c.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  // This resets the sampling factors to the defaults of the colour space, so they are overridden
  // after it, not before.
  jpeg_set_colorspace(&c, kind.space);
  c.comp_info[0].h_samp_factor = kind.hSamp;
  c.comp_info[0].v_samp_factor = kind.vSamp;
  c.restart_in_rows = kind.restartRows;
  c.arith_code = kind.arithmetic;
  jpeg_set_quality(&c, kind.quality, kind.baseline);
  if (kind.progressive) {
    // The scan script depends on the components and colour space, so it is built once those are
    // set.
    jpeg_simple_progression(&c);
    // Dropping the later scans leaves a valid file whose coefficients never receive their last
    // bits.
    if (kind.scans > 0) c.num_scans = std::min(c.num_scans, kind.scans);
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    const QRgb* src = reinterpret_cast<const QRgb*>(img.constScanLine(int(c.next_scanline)));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = src[x];
      if (cmyk) {
        // CMYK ink is the inverse of light, so white becomes 0. Black varies with x to keep the
        // fourth channel from being constant.
        row[size_t(x) * 4 + 0] = uint8_t(255 - qRed(p));
        row[size_t(x) * 4 + 1] = uint8_t(255 - qGreen(p));
        row[size_t(x) * 4 + 2] = uint8_t(255 - qBlue(p));
        row[size_t(x) * 4 + 3] = uint8_t(x & 63);
      } else {
        row[size_t(x) * 3 + 0] = uint8_t(qRed(p));
        row[size_t(x) * 3 + 1] = uint8_t(qGreen(p));
        row[size_t(x) * 3 + 2] = uint8_t(qBlue(p));
      }
    }
    JSAMPROW r = row.data();
    // Writing a row advances next_scanline, which is what ends the loop.
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The bytes are copied here because the buffer is freed on the next line.
  QByteArray out(reinterpret_cast<const char*>(mem), qsizetype(size));
  std::free(mem);
  return out;
}

// An EXIF block saying "rotate 90°" right after the start marker.
QByteArray WithOrientation(const QByteArray& jpeg) {
  // The length 0x22 is 34: 2 for itself, 6 for the Exif tag, 8 for the TIFF header, 2 for the
  // entry count, 12 for the entry and 4 for the closing offset. The literal is split before "Exif"
  // because E is a hex digit and would be read as part of the escape before it.
  const char exif[] =
      "\xFF\xE1\x00\x22"
      "Exif\x00\x00"
      "MM\x00\x2A\x00\x00\x00\x08"
      "\x00\x01"
      "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
      "\x00\x00\x00\x00";
  // The first two bytes are the start marker. The size is passed explicitly, since the block
  // contains zeros, less one for the literal's own terminator.
  return jpeg.left(2) + QByteArray(exif, sizeof(exif) - 1) + jpeg.mid(2);
}

// What decoding gave before the direct path: Qt's reader, untransformed, no colour
// space, 32-bit.
QImage QtDecode(const QByteArray& data, bool* ok) {
  QBuffer buf;
  buf.setData(data);
  buf.open(QIODevice::ReadOnly);
  QImageReader r(&buf, "jpeg");
  // Keeps the stored orientation, so a file with an EXIF rotation must decode unrotated to match.
  r.setAutoTransform(false);
  QImage img;
  *ok = r.read(&img);
  img.setColorSpace(QColorSpace());
  return img.convertToFormat(QImage::Format_RGB32);
}

// Compares row by row, as the two images may pad their rows differently. Format_RGB32 keeps FF in
// its fourth byte, so a match also means that a is opaque.
bool SamePixels(const Image& a, const QImage& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.constScanLine(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

}  // namespace

TEST(GfxCodecJpeg, DirectDecodingGivesTheReadersPixelsForTheCommonKindsOnly) {
  // Neither side is a multiple of 8 or 16, so partial blocks at the right and bottom edges are
  // covered too.
  const QImage pic = Picture(61, 37);
  QImage grey = pic.convertToFormat(QImage::Format_Grayscale8);
  QImage tagged = pic;
  tagged.setColorSpace(QColorSpace::DisplayP3);
  const QByteArray plain = QtJpeg(pic);
  struct Case {
    const char* name;
    QByteArray data;
    bool direct;
  } cases[] = {
      {"4:2:0", plain, true},
      {"low quality", QtJpeg(pic, 20), true},
      {"greyscale", QtJpeg(grey), true},
      {"progressive", QtJpeg(pic, 90, true), true},
      {"progressive greyscale", QtJpeg(grey, 90, true), true},
      {"orientation", WithOrientation(plain), true},
      {"colour profile", QtJpeg(tagged), true},
      {"4:4:4", LibjpegFile(pic, {JCS_YCbCr, 1, 1}), true},
      {"4:2:2", LibjpegFile(pic, {JCS_YCbCr, 2, 1}), true},
      {"restart markers", LibjpegFile(pic, {JCS_YCbCr, 2, 2, 1}), true},
      {"CMYK", LibjpegFile(pic, {JCS_CMYK, 1, 1}), false},
      {"RGB", LibjpegFile(pic, {JCS_RGB, 1, 1}), false},
      {"arithmetic", LibjpegFile(pic, {JCS_YCbCr, 2, 2, 0, true}), false},
      {"truncated", plain.left(plain.size() * 2 / 3), false},
      {"damaged scan",
       [&] {
         QByteArray d = plain;
         // Puts an end-of-image marker 40 bytes before the end of the file, so the scan data stops
         // early.
         d[d.size() - 40] = '\xFF';
         d[d.size() - 39] = '\xD9';
         return d;
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.data.constData());
    const Image direct = DecodeJpegDirect(bytes, size_t(c.data.size()));
    // An empty image means the direct decoder declined the file. Declining is expected for the
    // unusual colour spaces, for arithmetic coding and for incomplete data.
    EXPECT_EQ(bool(direct), c.direct);
    bool ok = false;
    const QImage before = QtDecode(c.data, &ok);
    if (!ok) {
      // What Qt's reader refuses must be refused here too; there are then no reference pixels to
      // compare.
      EXPECT_THROW(DecodeImageData(c.data), ECodecError);
      continue;
    }
    const Image now = DecodeImageData(c.data);
    ASSERT_TRUE(now);
    EXPECT_TRUE(now.isOpaque());
    // Checked whether or not the direct decoder took the file, so the fallback must match Qt as
    // well.
    EXPECT_TRUE(SamePixels(now, before));
    if (direct) {
      EXPECT_TRUE(SamePixels(direct, before));
    }
  }
}

// An empty image equals nothing, not even another empty one, so a decoder that declines cannot
// pass for a match.
bool SameImage(const Image& a, const Image& b) {
  if (!a || !b || a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

TEST(GfxCodecJpeg, DecodingInBandsGivesTheSamePixels) {
  // In 4:2:0 this is 11 rows of MCUs, the last one partial, which 2, 3 and 7 bands cannot share
  // evenly.
  const QImage pic = Picture(203, 170);
  const QImage grey = pic.convertToFormat(QImage::Format_Grayscale8);
  const struct Case {
    const char* name;
    QByteArray data;
  } cases[] = {
      {"4:2:0", QtJpeg(pic)},
      {"progressive 4:2:0", QtJpeg(pic, 90, true)},
      {"progressive greyscale", QtJpeg(grey, 75, true)},
      {"progressive 4:2:2", LibjpegFile(pic, {JCS_YCbCr, 2, 1, 0, false, true})},
      {"progressive 4:4:4, quality 100",
       LibjpegFile(pic, {JCS_YCbCr, 1, 1, 0, false, true, 0, 100})},
      {"4:4:0", LibjpegFile(pic, {JCS_YCbCr, 1, 2})},
      {"restart markers", LibjpegFile(pic, {JCS_YCbCr, 2, 2, 1})},
      {"progressive with restart markers", LibjpegFile(pic, {JCS_YCbCr, 2, 2, 1, false, true})},
      {"progressive, 16-bit quantization tables",
       LibjpegFile(pic, {JCS_YCbCr, 2, 2, 0, false, true, 0, 3, false})},
      {"progression stopped before refinement",
       LibjpegFile(pic, {JCS_YCbCr, 2, 2, 0, false, true, 5})},
      {"one row of blocks", QtJpeg(Picture(90, 12))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.data.constData());
    const Image whole = DecodeJpegDirect(bytes, size_t(c.data.size()));
    ASSERT_TRUE(whole);
    // 500 is more bands than there are rows of blocks, so the request has to be cut down.
    for (int bands : {2, 3, 7, 500}) {
      SCOPED_TRACE(bands);
      EXPECT_TRUE(SameImage(DecodeJpegInBands(bytes, size_t(c.data.size()), bands), whole));
    }
  }
  const QByteArray plain = QtJpeg(pic, 90, true);
  // The last scan refines the first component's AC coefficients: a marker inside it
  // ends its data early.
  QByteArray endedEarly = plain;
  endedEarly[endedEarly.size() - 40] = '\xFF';
  endedEarly[endedEarly.size() - 39] = '\xD9';
  // Damaged data must give no image at all, not one with some bands missing: a file cut in half,
  // one cut after 400 bytes, and one whose last scan ends early.
  for (const QByteArray& bad : {plain.left(plain.size() / 2), plain.left(400), endedEarly}) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(bad.constData());
    EXPECT_FALSE(DecodeJpegInBands(bytes, size_t(bad.size()), 4));
  }
}

TEST(GfxCodecJpeg, LargePicturesDecodeInBandsWithTheReadersPixels) {
  // Goes through DecodeImageData without naming a band count, so the choice of path is left to the
  // decoder.
  const QByteArray data = QtJpeg(Picture(1700, 1300), 85, true);
  bool ok = false;
  const QImage before = QtDecode(data, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(SamePixels(DecodeImageData(data), before));
}

TEST(GfxCodecJpeg, FilesAndReducedReadingKeepTheirPaths) {
  QTemporaryDir dir;
  const QByteArray data = QtJpeg(Picture(120, 80));
  const QString path = dir.filePath("a.jpg");
  {
    // The inner scope closes the file, and so flushes it, before the path is decoded.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  bool ok = false;
  EXPECT_TRUE(SamePixels(DecodeImageFile(path), QtDecode(data, &ok)));
  // A reduction asks Qt's reader, which scales while decoding.
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
  EXPECT_FALSE(DecodeJpegDirect(bytes, size_t(data.size()), 60));
  // 120 is already the longer side, so nothing has to be reduced and the direct decoder accepts
  // the file, unlike the limit of 60 above.
  EXPECT_TRUE(DecodeJpegDirect(bytes, size_t(data.size()), 120));
  const Image reduced = DecodeImageFile(path, 60);
  EXPECT_EQ(reduced.width(), 60);
  EXPECT_EQ(reduced.height(), 40);
  EXPECT_THROW(DecodeImageFile(dir.filePath("missing.jpg")), ECodecError);
}

TEST(GfxCodecJpeg, EncodingGivesTheWritersBytes) {
  const QImage pic = Picture(75, 43);
  for (int quality : {1, 50, 80, 100}) {
    SCOPED_TRACE(quality);
    // An opaque image and a premultiplied one whose pixels are all opaque.
    for (AlphaType at : {AlphaType::Opaque, AlphaType::Premul}) {
      const Image img = Image::MakeCopyBGRA(pic.width(), pic.height(), pic.constBits(),
                                            size_t(pic.bytesPerLine()), at);
      QByteArray direct;
      ASSERT_TRUE(EncodeJpegDirect(img, quality, direct));
      // The whole file must match, not just its pixels, and EncodeImage must return the same bytes
      // as the direct encoder.
      EXPECT_EQ(direct, QtJpeg(pic, quality));
      EXPECT_EQ(EncodeImage(img, EncodedFormat::JPEG, quality), direct);
    }
  }
  // A tagged image goes through Qt's writer, which stores the profile.
  QImage srgb = pic;
  srgb.setColorSpace(QColorSpace::SRgb);
  const Image tagged = Image::FromQImage(srgb);
  ASSERT_EQ(tagged.colorSpace(), ColorSpace::SRGB);
  QByteArray none;
  EXPECT_FALSE(EncodeJpegDirect(tagged, 80, none));
  EXPECT_EQ(EncodeImage(tagged, EncodedFormat::JPEG, 80), QtJpeg(srgb, 80));
  // Translucent pixels go through Qt's writer, which unpremultiplies them.
  QImage translucent = pic.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A premultiplied colour may not exceed its alpha, hence 20, 10 and 5 under 40. One such pixel
  // is enough for the direct encoder to decline the picture.
  translucent.setPixel(3, 4, qRgba(20, 10, 5, 40));
  const Image img = Image::FromQImage(translucent);
  QByteArray direct;
  EXPECT_FALSE(EncodeJpegDirect(img, 80, direct));
  EXPECT_EQ(EncodeImage(img, EncodedFormat::JPEG, 80),
            QtJpeg(translucent.convertToFormat(QImage::Format_RGB32), 80));
}

namespace {

// Counts FF bytes followed by a value from lo to hi. Scan data writes a literal FF as FF 00, so a
// hit there is a real marker.
int CountMarkers(const QByteArray& data, uint8_t lo, uint8_t hi) {
  int n = 0;
  for (qsizetype i = 0; i + 1 < data.size(); ++i)
    if (uint8_t(data[i]) == 0xFF && uint8_t(data[i + 1]) >= lo && uint8_t(data[i + 1]) <= hi) ++n;
  return n;
}

}  // namespace

TEST(GfxCodecJpeg, EncodingInBandsDecodesToTheWritersPixels) {
  // Sizes with partial MCUs at the right and bottom, a thin tall one, whole MCU rows,
  // and a single row of MCUs (one pass, the writer's bytes).
  const struct Size { int w, h; } sizes[] = {{75, 43}, {17, 250}, {301, 64}, {40, 33}, {90, 16}};
  for (const Size& sz : sizes) {
    const QImage pic = Picture(sz.w, sz.h);
    const Image img = Image::MakeCopyBGRA(pic.width(), pic.height(), pic.constBits(),
                                          size_t(pic.bytesPerLine()), AlphaType::Opaque);
    for (int quality : {50, 95}) {
      const QByteArray writer = QtJpeg(pic, quality);
      bool ok = false;
      const QImage expected = QtDecode(writer, &ok);
      ASSERT_TRUE(ok);
      // An MCU is 16 pixels high in these files, and a partial row counts as one: height 43 gives
      // 3.
      const int mcuRows = (sz.h + 15) / 16;
      for (int bands : {2, 3, 7, 500}) {
        SCOPED_TRACE(testing::Message()
                     << sz.w << "x" << sz.h << " q" << quality << " in " << bands);
        QByteArray banded;
        ASSERT_TRUE(EncodeJpegInBands(img, quality, bands, banded));
        const QImage got = QtDecode(banded, &ok);
        ASSERT_TRUE(ok);
        // Band edges must leave no trace in the pixels, so the comparison is exact despite the
        // lossy format.
        EXPECT_EQ(got, expected);
        const auto* bytes = reinterpret_cast<const uint8_t*>(banded.constData());
        EXPECT_TRUE(SamePixels(DecodeJpegDirect(bytes, size_t(banded.size())), expected));
        if (mcuRows == 1) {
          // A single row cannot be split, so the result is the writer's file byte for byte and has
          // no restart markers to count.
          EXPECT_EQ(banded, writer);
          continue;
        }
        // Rows per band, rounded up. Height 250 gives 16 rows; for 7 bands that is 3 rows each,
        // which fills only 6 bands and so leaves 5 restart markers between them.
        const int perBand = (mcuRows + std::min(bands, mcuRows) - 1) / std::min(bands, mcuRows);
        // DD defines the restart interval and must appear once; D0 to D7 are the restart markers,
        // one between neighbouring bands.
        EXPECT_EQ(CountMarkers(banded, 0xDD, 0xDD), 1);
        EXPECT_EQ(CountMarkers(banded, 0xD0, 0xD7), (mcuRows + perBand - 1) / perBand - 1);
      }
    }
  }
  // A translucent pixel in the last band sends the picture to Qt's writer.
  QImage translucent = Picture(70, 60).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Row 55 lies in the last of the picture's 4 MCU rows, so the first three bands contain nothing
  // to object to and the refusal must come from the fourth.
  translucent.setPixel(3, 55, qRgba(20, 10, 5, 40));
  QByteArray none;
  EXPECT_FALSE(EncodeJpegInBands(Image::FromQImage(translucent), 80, 4, none));
}

TEST(GfxCodecJpeg, LargePicturesEncodeInBandsWithTheWritersPixels) {
  const QImage pic = Picture(1700, 1300);
  const Image img = Image::MakeCopyBGRA(pic.width(), pic.height(), pic.constBits(),
                                        size_t(pic.bytesPerLine()), AlphaType::Opaque);
  const QByteArray ours = EncodeImage(img, EncodedFormat::JPEG, 85);
  bool ok = false;
  const QImage expected = QtDecode(QtJpeg(pic, 85), &ok);
  ASSERT_TRUE(ok);
  // The decoded pixels are compared, not the bytes, because the restart markers make the files
  // differ.
  EXPECT_EQ(QtDecode(ours, &ok), expected);
  EXPECT_TRUE(ok);
  // Restart markers show that EncodeImage really took the banded path; without this check the
  // pixel comparison would also pass for a file written whole.
  EXPECT_GT(CountMarkers(ours, 0xD0, 0xD7), 0);
}

// The bands follow the picture, not the pool: a file's bytes are the same on any number
// of workers, one included.
TEST(GfxCodecJpeg, LargePicturesEncodeToTheSameBytesOnAnyNumberOfWorkers) {
  const QImage pic = Picture(2048, 1024);  // just at the size banded encoding starts at
  const Image img = Image::MakeCopyBGRA(pic.width(), pic.height(), pic.constBits(),
                                        size_t(pic.bytesPerLine()), AlphaType::Opaque);
  const int workers = plat::ParallelWorkers();
  // Puts the worker count back in its destructor, so the setting does not leak into later tests
  // even when an ASSERT leaves this one early.
  struct TRestore {
    int N;
    ~TRestore() { plat::SetParallelWorkers(N); }
  } restore{workers};
  plat::SetParallelWorkers(1);
  QByteArray one;
  ASSERT_TRUE(EncodeJpegDirect(img, 80, one));
  // Even a single worker must write in bands, or its file could not match those of larger pools.
  EXPECT_GT(CountMarkers(one, 0xD0, 0xD7), 0);
  for (int n : {2, 3, 8}) {
    SCOPED_TRACE(n);
    plat::SetParallelWorkers(n);
    // Confirms that the pool took the new size; otherwise equal bytes would prove nothing about n
    // workers.
    ASSERT_EQ(plat::ParallelWorkers(), n);
    QByteArray many;
    ASSERT_TRUE(EncodeJpegDirect(img, 80, many));
    EXPECT_EQ(many, one);
  }
}
