/*
 * Turns the bytes of a brush file into a list of coverage bitmaps. The header check picks one of
 * two walks, a counted list of records or a chain of tagged sections, and both hand each tip
 * header they find to Tip. Tip decodes the samples elsewhere in the data and puts the shared
 * cursor back, so the walk does not depend on how decoding went. Damaged data ends the walk by
 * exception, and the tips already added stay in the list.
 */
#include "brushes/ABRReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/Exceptions.h"
#include "platform/Rounding.h"

namespace {

class EABRRead : public plat::Exception {
 public:
  using Exception::Exception;
};

// Equals 8192 times 8192 and bounds the buffer: a 16-bit tip at the limit takes 134217728 bytes.
constexpr int64_t kMaxTipSamples = 67108864;

// A seekable read cursor; a read past the end raises.
class TCursor {
 public:
  // Keeps a reference, so the data must outlive the cursor.
  explicit TCursor(const std::vector<uint8_t>& d) : d_(d) {}
  int64_t Pos() const { return pos_; }
  int64_t Size() const { return int64_t(d_.size()); }
  void Seek(int64_t p) {
    // The end itself is a legal position; only a read from there fails.
    if (p < 0 || p > Size()) throw EABRRead("seek past the end");
    pos_ = p;
  }
  void Skip(int64_t n) { Seek(pos_ + n); }
  const uint8_t* Take(int64_t n) {
    // Comparing with the bytes left, not with pos_ + n, cannot overflow for a huge n.
    if (n < 0 || n > Size() - pos_) throw EABRRead("read past the end");
    const uint8_t* p = d_.data() + pos_;
    pos_ += n;
    return p;
  }
  int16_t BE16() {
    const uint8_t* p = Take(2);
    // The result is signed: the bytes FF FE give -2.
    return int16_t(uint16_t(p[0] << 8 | p[1]));
  }
  int32_t BE32() {
    const uint8_t* p = Take(4);
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
  }
  uint8_t Byte() { return *Take(1); }

 private:
  const std::vector<uint8_t>& d_;
  int64_t pos_ = 0;
};

TABRTip ReadSampledTipHeader(TCursor& in) {
  TABRTip t;
  // The initialisers run from left to right, which matches the order of the fields in the data.
  const int32_t top = in.BE32(), left = in.BE32(), bottom = in.BE32(), right = in.BE32();
  t.Depth = in.BE16();
  t.Compressed = in.Byte() != 0;
  t.DataPos = in.Pos();
  // The 64-bit subtraction keeps extreme edges from overflowing: right 2147483647 and left -1 give
  // 2147483648, which the range test then rejects.
  const int64_t w = int64_t(right) - left, h = int64_t(bottom) - top;
  t.Width = int32_t(w);
  t.Height = int32_t(h);
  t.Valid = w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX && (t.Depth == 8 || t.Depth == 16) &&
            w * h <= kMaxTipSamples;
  return t;
}

// Expects a table of 16-bit packed lengths, one for each row, followed by the packed rows. Bytes
// that are never written keep the zero the buffer started with.
void UnpackBitsRows(TCursor& in, std::vector<uint8_t>& out, int rows) {
  if (rows <= 0) return;
  std::vector<int> counts(static_cast<size_t>(rows));
  for (int& c : counts) c = in.BE16();
  size_t o = 0;
  const size_t end = out.size();
  for (const int c : counts) {
    if (c <= 0) continue;
    const uint8_t* row = in.Take(c);
    int i = 0;
    while (i < c) {
      // A control byte of 0 or more copies that many plus one bytes; -1 to -127 repeats the next
      // byte one minus that many times; -128 does nothing. So 02 10 20 30 FE 07 unpacks to 10 20
      // 30 07 07 07.
      const int h = int8_t(row[i++]);
      if (h >= 0) {
        const int n = std::min(h + 1, c - i);
        // Clamped to the room left, so surplus packed data cannot write past the buffer.
        const size_t copy = std::min(size_t(n), end - o);
        std::memcpy(out.data() + o, row + i, copy);
        o += copy;
        i += n;
      } else if (h != -128 && i < c) {
        const size_t fill = std::min(size_t(1 - h), end - o);
        std::memset(out.data() + o, row[i], fill);
        o += fill;
        i += 1;
      }
    }
  }
}

// Call only for a Valid header: that guarantees positive sizes and a depth of 8 or 16.
gfx::Image DecodeSampledTip(TCursor& in, const TABRTip& tip, int maxSize) {
  const int b = tip.Depth / 8;
  const size_t samples = size_t(tip.Width) * size_t(tip.Height);
  std::vector<uint8_t> buf(samples * size_t(b));
  in.Seek(tip.DataPos);
  if (tip.Compressed) {
    UnpackBitsRows(in, buf, tip.Height);
  } else {
    std::memcpy(buf.data(), in.Take(int64_t(buf.size())), buf.size());
  }
  if (b == 2) {
    for (size_t i = 0; i < samples; ++i) {
      // A sample of 16384 becomes 128, and 32768 becomes 256, which is cut to 255. Narrowing in
      // place works because byte i is written after bytes 2i and 2i + 1 are read.
      const unsigned v = (unsigned(buf[2 * i]) * 256 + buf[2 * i + 1]) >> 7;
      buf[i] = uint8_t(std::min(v, 255u));
    }
    buf.resize(samples);
  }
  return TipToBitmap(std::move(buf), tip.Width, tip.Height, maxSize);
}

struct TReader {
  TCursor& in;
  std::vector<gfx::Image>& list;
  int maxSize, maxTips;
  const TTipCallback& onTip;
  int count = 0;
  bool stopped = false;

  void Tip(const TABRTip& t) {
    if (stopped || !t.Valid || (maxTips > 0 && count >= maxTips)) return;
    const int64_t keep = in.Pos();
    // A tip that fails to decode is dropped, and the tips after it are still tried.
    try {
      gfx::Image bitmap = DecodeSampledTip(in, t, maxSize);
      if (bitmap) {
        list.push_back(std::move(bitmap));
        ++count;
        if (onTip && !onTip()) stopped = true;
      }
    } catch (...) {
    }
    in.Seek(keep);
  }

  void ReadOld(int version, int records) {
    for (int r = 0; r < records && !stopped; ++r) {
      const int type = in.BE16();
      const int32_t size = in.BE32();
      const int64_t p = in.Pos();
      if (type == 2) {
        in.Skip(4);
        in.Skip(2);
        // Version 2 has a counted run of two-byte units here: a count of 5 skips 10 bytes.
        if (version == 2) in.Skip(2 * int64_t(in.BE32()));
        in.Skip(1);
        in.Skip(8);
        Tip(ReadSampledTipHeader(in));
      }
      if (p + size > in.Size()) return;
      // The next record is found from the stored size, however much of this one was read: size 100
      // at position 12 leads to 112.
      in.Seek(p + size);
    }
  }

  void ReadNew(int subVersion) {
    for (;;) {
      // A section head takes 12 bytes: two four-byte tags and a length.
      if (in.Size() - in.Pos() < 12) return;
      if (std::memcmp(in.Take(4), "8BIM", 4) != 0) return;
      const bool samp = std::memcmp(in.Take(4), "samp", 4) == 0;
      const int32_t length = in.BE32();
      // A negative length would seek back to this section again, for ever.
      if (length < 0) return;
      if (!samp) {
        in.Skip(length);
        continue;
      }
      const int64_t e = in.Pos() + length;
      while (in.Pos() + 4 <= e && !stopped) {
        const int32_t len = in.BE32();
        const int64_t q = in.Pos();
        // Entries are padded to a multiple of four, so a length of 37 advances 40 bytes.
        const int64_t n = q + ((int64_t(len) + 3) & ~int64_t(3));
        in.Skip(37);
        in.Skip(subVersion == 1 ? 10 : 264);
        Tip(ReadSampledTipHeader(in));
        // A length of zero or less would not move forward and would loop for ever. The test
        // follows Tip, so the last tip is still tried when its length runs past the end.
        if (n > in.Size() || n <= q) return;
        in.Seek(n);
      }
      return;
    }
  }
};

// The second number is a record count in versions 1 and 2 and the sub-version in the later ones.
// The size test matters because the caller runs this outside its try block.
bool ReadABRHeader(TCursor& in, int& version, int& second) {
  if (in.Size() < 4) return false;
  in.Seek(0);
  version = in.BE16();
  second = in.BE16();
  if (version == 1 || version == 2) return second >= 0;
  if (version == 6 || version == 7 || version == 10) return second == 1 || second == 2;
  return false;
}

}  // namespace

// The grey data must hold at least w * h bytes; w and h are updated to the new size. A 300 by 100
// tip with maxSize 100 becomes 100 by 33, and column 1 averages source columns 3 to 5.
void ShrinkTip(std::vector<uint8_t>& grey, int& w, int& h, int maxSize) {
  if (maxSize <= 0 || (w <= maxSize && h <= maxSize)) return;
  const double s = double(maxSize) / double(std::max(w, h));
  // The lower bound of 1 keeps thin tips alive: 1000 by 2 at maxSize 100 would otherwise round to
  // a height of 0.
  const int w2 = std::max(1, plat::RoundI(w * s)), h2 = std::max(1, plat::RoundI(h * s));
  std::vector<uint8_t> out(size_t(w2) * size_t(h2));
  for (int y = 0; y < h2; ++y) {
    const int y0 = int(int64_t(h) * y / h2);
    // At least one source row per block, so the divisor below is never zero.
    const int y1 = std::max(int(int64_t(h) * (y + 1) / h2), y0 + 1);
    for (int x = 0; x < w2; ++x) {
      const int x0 = int(int64_t(w) * x / w2);
      const int x1 = std::max(int(int64_t(w) * (x + 1) / w2), x0 + 1);
      uint64_t sum = 0;
      for (int yy = y0; yy < y1; ++yy) {
        const uint8_t* row = grey.data() + size_t(yy) * size_t(w);
        for (int xx = x0; xx < x1; ++xx) sum += row[xx];
      }
      out[size_t(y) * size_t(w2) + size_t(x)] =
          uint8_t(sum / uint64_t(int64_t(x1 - x0) * (y1 - y0)));
    }
  }
  grey = std::move(out);
  w = w2;
  h = h2;
}

gfx::Image TipToBitmap(std::vector<uint8_t> grey, int w, int h, int maxSize) {
  ShrinkTip(grey, w, h, maxSize);
  if (w <= 0 || h <= 0 || grey.size() < size_t(w) * size_t(h)) return {};
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  // Repeats the grey value in all four bytes: 0x80 becomes 0x80808080, white at about half
  // coverage with the colour already multiplied by alpha.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(grey[i]) * 0x01010101u;
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

int LoadABRBrushes(const std::vector<uint8_t>& data, std::vector<gfx::Image>& list, int maxSize,
                   int maxTips, const TTipCallback& onTip) {
  TCursor in(data);
  int version = 0, second = 0;
  if (!ReadABRHeader(in, version, second)) return 0;
  TReader reader{in, list, maxSize, maxTips, onTip};
  try {
    if (version > 2)
      reader.ReadNew(second);
    else
      reader.ReadOld(version, second);
  } catch (const EABRRead&) {
  }
  return reader.count;
}

int LoadABRBrushes(const std::string& fileName, std::vector<gfx::Image>& list, int maxSize,
                   int maxTips, const TTipCallback& onTip) {
  std::ifstream f(fileName, std::ios::binary);
  if (!f) return 0;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return 0;
  return LoadABRBrushes(data, list, maxSize, maxTips, onTip);
}
