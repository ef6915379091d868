/*
 * Checks the writing of a resolution into JPEG files as a small Exif block. Helpers encode a real
 * JPEG, split its leading segments and splice in extra ones, so the tests can look at exact bytes
 * and order. They cover the block's own layout, its replacement on a second write, the segments
 * that must survive, and files that have to stay untouched.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "workspace/JpegDpi.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The gradient gives the decoder varied pixels to compare, with channels below 256: 39 * 6 = 234
// and 29 * 8 = 232. The check is an EXPECT because a fatal ASSERT cannot be used in a function
// that returns a value.
Bytes EncodedJpeg() {
  QImage img(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) img.setPixel(x, y, qRgb(x * 6, y * 8, 100));
  QByteArray data;
  QBuffer buf(&data);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, "JPEG", 90));
  return Bytes(data.begin(), data.end());
}

Bytes ReadFile(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray d = f.readAll();
  return Bytes(d.begin(), d.end());
}

void WriteFile(const QString& path, const Bytes& b) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
}

struct TSegment {
  uint8_t Marker;
  Bytes Payload;
};

// The segments before the first one that is neither APP0 nor APP1.
std::vector<TSegment> LeadingSegments(const Bytes& b) {
  // Starts after the two-byte start marker. The big-endian length counts its own two bytes but not
  // the marker, so the payload runs from pos + 4 to pos + 2 + len, where the next marker begins.
  std::vector<TSegment> segs;
  for (size_t pos = 2; pos + 4 <= b.size() && b[pos] == 0xFF;) {
    const uint8_t m = b[pos + 1];
    const size_t len = size_t(b[pos + 2]) << 8 | b[pos + 3];
    // Pushed before the marker is tested, so the first segment of another kind is the last entry
    // of the list.
    segs.push_back({m, Bytes(b.begin() + pos + 4, b.begin() + pos + 2 + len)});
    if (m != 0xE0 && m != 0xE1) break;
    pos += 2 + len;
  }
  return segs;
}

// Reads the block's "II" byte order, lowest byte first: 2C 01 00 00 gives 0x012C = 300.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The size is tested first, so the four letters are never read from a shorter payload, such as an
// empty APP1.
int ExifSegments(const std::vector<TSegment>& segs) {
  int n = 0;
  for (const TSegment& s : segs)
    n += s.Marker == 0xE1 && s.Payload.size() >= 6 &&
         std::string(s.Payload.begin(), s.Payload.begin() + 4) == "Exif";
  return n;
}

// Puts the segment in front of the byte at index at, so repeated calls with the same index leave
// the last one inserted first.
Bytes WithSegment(const Bytes& jpeg, size_t at, const Bytes& segment) {
  Bytes b(jpeg.begin(), jpeg.begin() + at);
  b.insert(b.end(), segment.begin(), segment.end());
  b.insert(b.end(), jpeg.begin() + at, jpeg.end());
  return b;
}

}  // namespace

TEST(JpegDpi, SegmentBytes) {
  const Bytes s = JpegResolutionSegment(300);
  // 76 bytes are 2 for the marker, 2 for the length, 6 for the Exif header and 66 of TIFF data.
  // The stored length is 0x4A = 74, as it leaves out the marker.
  ASSERT_EQ(s.size(), 76u);
  EXPECT_EQ((Bytes(s.begin(), s.begin() + 14)),
            (Bytes{0xFF, 0xE1, 0x00, 0x4A, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0}));
  // TIFF offsets count from here, not from the start of the segment. The directory at 8 holds a
  // two-byte count and three 12-byte entries at 10, 22 and 34. Four closing bytes follow at 46,
  // then the two resolutions at 50 and 58.
  const uint8_t* tiff = s.data() + 10;
  EXPECT_EQ(Le32(tiff + 4), 8u);
  EXPECT_EQ(tiff[8] | tiff[9] << 8, 3);
  EXPECT_EQ(Le32(tiff + 10 + 8), 50u);
  EXPECT_EQ(Le32(tiff + 22 + 8), 58u);
  EXPECT_EQ(tiff[34] | tiff[35] << 8, 0x0128);
  // Unit 2 means inches, so the fractions 300/1 are dots per inch.
  EXPECT_EQ(Le32(tiff + 34 + 8), 2u);
  EXPECT_EQ(Le32(tiff + 50), 300u);
  EXPECT_EQ(Le32(tiff + 54), 1u);
  EXPECT_EQ(Le32(tiff + 58), 300u);
  EXPECT_EQ(Le32(tiff + 62), 1u);
}

TEST(JpegDpi, WritingTwiceLeavesOneBlockAfterApp0) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.JPG");
  const Bytes original = EncodedJpeg();
  ASSERT_EQ(LeadingSegments(original).at(0).Marker, 0xE0);
  WriteFile(path, original);
  SetJPEGDPI(path.toStdString(), 72);
  SetJPEGDPI(path.toStdString(), 600);
  const Bytes b = ReadFile(path);
  const std::vector<TSegment> segs = LeadingSegments(b);
  ASSERT_GE(segs.size(), 3u);
  EXPECT_EQ(segs[0].Marker, 0xE0);
  EXPECT_EQ(segs[1].Marker, 0xE1);
  EXPECT_EQ(ExifSegments(segs), 1);
  // The payload begins with the 6-byte Exif header, so the TIFF offsets 50 and 58 are shifted by
  // 6.
  EXPECT_EQ(Le32(segs[1].Payload.data() + 6 + 50), 600u);
  EXPECT_EQ(Le32(segs[1].Payload.data() + 6 + 58), 600u);
  // One block of 76 bytes, not two: the second write replaced the first.
  EXPECT_EQ(b.size(), original.size() + 76);
  const QImage before = QImage::fromData(original.data(), int(original.size()));
  // Equal pixels show that the compressed picture data came through both writes intact.
  EXPECT_EQ(QImage(path), before);
}

TEST(JpegDpi, ReplacesForeignExifAndKeepsOtherApp1) {
  const Bytes jpeg = EncodedJpeg();
  // Start marker, APP0 marker and the APP0 length, which includes its own two bytes.
  const size_t afterApp0 = 2 + 2 + (size_t(jpeg[4]) << 8 | jpeg[5]);
  const Bytes oldExif = {0xFF, 0xE1, 0x00, 0x0C, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
  const Bytes xmp = {0xFF, 0xE1, 0x00, 0x06, 'a', 'b', 'c', 'd'};
  // Length 2 is the smallest valid one and means an empty payload.
  const Bytes tiny = {0xFF, 0xE1, 0x00, 0x02};
  // All three go in at the same place, so the file order becomes tiny, xmp, oldExif.
  Bytes in = WithSegment(jpeg, afterApp0, oldExif);
  in = WithSegment(in, afterApp0, xmp);
  in = WithSegment(in, afterApp0, tiny);
  Bytes out;
  ASSERT_TRUE(WithJpegResolution(in, 300, out));
  const std::vector<TSegment> segs = LeadingSegments(out);
  EXPECT_EQ(ExifSegments(segs), 1);
  // The 14 bytes of the old block leave and 76 arrive, a net growth of 62.
  EXPECT_EQ(out.size(), in.size() - oldExif.size() + 76);
  const Bytes segment = JpegResolutionSegment(300);
  EXPECT_EQ(segs[1].Payload, (Bytes(segment.begin() + 4, segment.end())));
  EXPECT_EQ(segs[2].Payload, (Bytes{}));
  EXPECT_EQ(segs[3].Payload, (Bytes{'a', 'b', 'c', 'd'}));

  // Without APP0 the block goes before the first other segment.
  Bytes noApp0 = {0xFF, 0xD8};
  noApp0.insert(noApp0.end(), jpeg.begin() + afterApp0, jpeg.end());
  ASSERT_TRUE(WithJpegResolution(noApp0, 300, out));
  EXPECT_EQ(LeadingSegments(out).at(0).Marker, 0xE1);
  EXPECT_EQ(out.size(), noApp0.size() + 76);
}

// A file that starts as a JPEG but breaks off or lies about a length raises an error; one that is
// no JPEG is passed over silently. In both cases its bytes must stay as they were.
TEST(JpegDpi, MalformedAndForeignFilesAreLeftAlone) {
  QTemporaryDir dir;
  const Bytes jpeg = EncodedJpeg();
  struct Case {
    const char* name;
    Bytes bytes;
    bool raises;
  };
  Bytes badLength = jpeg;
  // The high byte alone makes the length at least 65280, far more than this small picture holds.
  badLength[4] = 0xFF;  // APP0 length past the end
  const Case cases[] = {
      {"cut-in-app0.jpg", Bytes(jpeg.begin(), jpeg.begin() + 10), true},
      {"cut-after-app0.jpg",
       Bytes(jpeg.begin(), jpeg.begin() + 4 + (size_t(jpeg[4]) << 8 | jpeg[5])), true},
      {"bad-length.jpg", badLength, true},
      {"marker-only.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00}, true},
      {"png.jpg", Bytes{0x89, 'P', 'N', 'G'}, false},
      {"one.jpg", Bytes{0xFF}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(c.name);
    WriteFile(path, c.bytes);
    if (c.raises)
      EXPECT_THROW(SetJPEGDPI(path.toStdString(), 300), plat::EInOutError);
    else
      EXPECT_NO_THROW(SetJPEGDPI(path.toStdString(), 300));
    EXPECT_EQ(ReadFile(path), c.bytes);
  }
  EXPECT_NO_THROW(SetJPEGDPI(dir.filePath("missing.jpg").toStdString(), 300));
  // A missing file is ignored and must not be created by the attempt.
  EXPECT_FALSE(QFile::exists(dir.filePath("missing.jpg")));
}
