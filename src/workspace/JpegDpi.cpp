/*
 * Puts a chosen dpi into JPEG data by dropping the Exif segments among the leading ones and
 * inserting one freshly built segment. One function builds that segment field by field, a second
 * walks the leading markers and copies what is kept, and a third applies this to a file on disk.
 * Bad segment lengths raise, while data that is not JPEG is left alone.
 */
#include "workspace/JpegDpi.h"

#include <QFile>
#include <QSaveFile>

#include "core/Dictionary.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace {

void Le16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Le32(std::vector<uint8_t>& v, uint32_t x) {
  Le16(v, uint16_t(x));
  Le16(v, uint16_t(x >> 16));
}
void IfdEntry(std::vector<uint8_t>& v, uint16_t tag, uint16_t type, uint32_t value) {
  Le16(v, tag);
  Le16(v, type);
  Le32(v, 1);
  Le32(v, value);
}

[[noreturn]] void Malformed() { throw plat::EInOutError("JPEG: malformed segment"); }

}  // namespace

std::vector<uint8_t> JpegResolutionSegment(int dpi) {
  // The length 0x004A is 74: it counts itself and all that follows but not the two marker bytes,
  // so the vector ends at 76 bytes.
  std::vector<uint8_t> s = {0xFF, 0xE1, 0x00, 0x4A, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0};
  Le32(s, 8);
  Le16(s, 3);
  // Values 50 and 58 are offsets from the 'II' bytes: 8 header bytes, 2 for the count, 3 entries
  // of 12 and 4 for the closing zero make 50, and the first 8-byte fraction ends at 58.
  IfdEntry(s, 0x011A, 5, 50);
  IfdEntry(s, 0x011B, 5, 58);
  IfdEntry(s, 0x0128, 3, 2);
  Le32(s, 0);
  for (int i = 0; i < 2; ++i) {
    Le32(s, uint32_t(dpi));
    Le32(s, 1);
  }
  return s;
}

bool WithJpegResolution(const std::vector<uint8_t>& in, int dpi, std::vector<uint8_t>& out) {
  const size_t n = in.size();
  if (n < 2 || in[0] != 0xFF || in[1] != 0xD8) return false;
  const std::vector<uint8_t> segment = JpegResolutionSegment(dpi);
  static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> o;
  o.reserve(n + segment.size());
  o.push_back(0xFF);
  o.push_back(0xD8);
  bool written = false, reachedImage = false;
  auto copy = [&](size_t from, size_t len) {
    o.insert(o.end(), in.begin() + from, in.begin() + from + len);
  };
  // Several 0xE0 segments may follow one another; the flag keeps the new segment from being
  // inserted after each.
  auto writeSegment = [&] {
    if (!written) o.insert(o.end(), segment.begin(), segment.end());
    written = true;
  };
  // Length of the segment whose marker stands at `pos`, checked against the end.
  auto segmentLength = [&](size_t pos) {
    if (pos + 4 > n) Malformed();
    const size_t len = size_t(in[pos + 2]) << 8 | in[pos + 3];
    if (len < 2 || pos + 2 + len > n) Malformed();
    return len;
  };
  size_t pos = 2;
  while (pos + 2 <= n) {
    const uint8_t b0 = in[pos], b1 = in[pos + 1];
    if (b0 != 0xFF) {
      copy(pos, 2);
      pos += 2;
    } else if (b1 == 0xE1) {
      const size_t len = segmentLength(pos);
      // The length covers its own 2 bytes plus the 6 of the identifier, hence 8. Other 0xE1
      // segments, such as XMP, are copied.
      const bool exif = len >= 8 && std::equal(kExif, kExif + 6, in.begin() + pos + 4);
      if (!exif) copy(pos, 2 + len);
      pos += 2 + len;
    } else if (b1 == 0xE0) {
      const size_t len = segmentLength(pos);
      copy(pos, 2 + len);
      pos += 2 + len;
      writeSegment();
    } else {
      writeSegment();
      copy(pos, n - pos);
      pos = n;
      reachedImage = true;
    }
  }
  // A file that ends among its application segments has no picture: truncated.
  if (!reachedImage) Malformed();
  out = std::move(o);
  return true;
}

void SetJPEGDPI(const std::string& fileName, int dpi) {
  const QString name = QString::fromStdString(fileName);
  QFile f(name);
  if (!f.exists()) return;
  if (!f.open(QIODevice::ReadOnly))
    throw plat::EInOutError(
        plat::Format(TranslateText("Cannot open file \"%s\""), fileName.c_str()) + ": " +
        f.errorString().toStdString());
  const QByteArray data = f.readAll();
  f.close();
  std::vector<uint8_t> out;
  if (!WithJpegResolution(std::vector<uint8_t>(data.begin(), data.end()), dpi, out)) return;
  // QSaveFile writes to a temporary file that commit() renames over the old one, so a failed write
  // keeps the old picture.
  QSaveFile s(name);
  if (!s.open(QIODevice::WriteOnly) ||
      s.write(reinterpret_cast<const char*>(out.data()), qint64(out.size())) !=
          qint64(out.size()) ||
      !s.commit())
    throw plat::EInOutError(
        plat::Format(TranslateText("Cannot write file \"%s\""), fileName.c_str()) + ": " +
        s.errorString().toStdString());
}
