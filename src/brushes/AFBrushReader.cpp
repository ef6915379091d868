/*
 * Turns the bytes of a brush container into grey tip masks and then into bitmaps. LoadAFBrushes
 * reads the directory, unpacks "Brushes.dat", cuts it into records at the tag "mByD" and decodes
 * the records in parallel, each record naming the entries that hold its tiles. The bitmaps are
 * then made one after another in record order, so the output list and the callback are used
 * outside the parallel part. A damaged record costs only its own tip, while a document that cannot
 * be unpacked gives 0.
 */
#include "brushes/AFBrushReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "brushes/Zstd.h"
#include "platform/Exceptions.h"
#include "platform/Parallel.h"

namespace {

class EZlibError : public plat::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EZlibError"; }
};

constexpr int64_t kMaxMaskPixels = 67108864;
constexpr size_t kTileBytes = 65536;

// Built byte by byte, so p needs no alignment. A set top bit gives a negative number, which the
// range checks on offsets and sizes refuse.
int64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return int64_t(v);
}
int32_t Le32s(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

// First position p in [s, e - 4] where the tag stands, or -1.
int64_t FindTag(const std::vector<uint8_t>& doc, const char* tag, int64_t s, int64_t e) {
  // Clamping lets a caller start before the document, as the "TksM" search does with s - 16. A
  // range shorter than 4 bytes gives -1.
  s = std::max<int64_t>(s, 0);
  e = std::min<int64_t>(e, int64_t(doc.size()));
  for (int64_t p = s; p <= e - 4; ++p)
    if (std::memcmp(doc.data() + p, tag, 4) == 0) return p;
  return -1;
}

// Unpacks in one call into a buffer of the announced size. A shorter stream comes back at its real
// length, which ExtractAFEntry then refuses.
std::vector<uint8_t> Inflate(const uint8_t* src, size_t n, size_t size) {
  std::vector<uint8_t> out(size);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EZlibError("zlib: cannot start");
  z.next_in = const_cast<uint8_t*>(src);
  z.avail_in = uInt(std::min<size_t>(n, UINT32_MAX));
  z.next_out = out.data();
  z.avail_out = uInt(size);
  const int rc = inflate(&z, Z_FINISH);
  const size_t got = z.total_out;
  // Released ahead of the branches, so the throw below leaks nothing.
  inflateEnd(&z);
  if (rc == Z_STREAM_END) {
    out.resize(got);
    return out;
  }
  if (rc == Z_BUF_ERROR && z.avail_out == 0) return {};  // longer than announced
  throw EZlibError("zlib: damaged stream");
}

}  // namespace

// The number at byte 16 locates the directory, whose records start 59 bytes further on. Reading
// stops at the first record that does not fit or does not point at a "#Fil" tag; the records
// before it stay in entries, and one is enough for true.
bool ParseAFContainer(const std::vector<uint8_t>& b, TAFDirectory& entries) {
  const int64_t len = int64_t(b.size());
  if (len < 24) return false;
  static const uint8_t kMagic[4] = {0x00, 0xFF, 0x4B, 0x41};
  if (std::memcmp(b.data(), kMagic, 4) != 0) return false;
  const int64_t d = Le64(b.data() + 16);
  // Leaves room for the 59 bytes before the first record, and so for the 4-byte tag compare. With
  // fewer than 59 bytes in all, no offset passes.
  if (d < 0 || d > len - 59) return false;
  int64_t v;
  // v is the shift of the fields behind the three numbers: the name length stands at byte 38 of a
  // "#FT2" record and at 42 of a "#FT4" record, the name 2 bytes later.
  if (std::memcmp(b.data() + d, "#FT2", 4) == 0)
    v = 0;
  else if (std::memcmp(b.data() + d, "#FT4", 4) == 0)
    v = 4;
  else
    return false;
  bool any = false;
  int64_t e = d + 59;
  while (e + 40 + v <= len) {
    const uint32_t nameLen = uint32_t(b[size_t(e + 38 + v)]) | uint32_t(b[size_t(e + 39 + v)]) << 8;
    if (e + 40 + v + int64_t(nameLen) > len) break;
    TAFEntry entry{Le64(b.data() + e + 5), Le64(b.data() + e + 13), Le64(b.data() + e + 21)};
    // Offset and PackedSize are each held to d before they are added, so the sum cannot overflow.
    // The tag is compared last, once its 4 bytes are known to lie in front of the directory.
    if (entry.Offset < 0 || entry.PackedSize < 0 || entry.Offset > d || entry.PackedSize > d ||
        entry.Offset + entry.PackedSize + 4 > d ||
        std::memcmp(b.data() + entry.Offset, "#Fil", 4) != 0)
      break;
    // A repeated name replaces the earlier entry.
    entries[std::string(reinterpret_cast<const char*>(b.data() + e + 40 + v), nameLen)] = entry;
    any = true;
    e += 40 + v + int64_t(nameLen);
  }
  return any;
}

std::vector<uint8_t> ExtractAFEntry(const std::vector<uint8_t>& b, const TAFEntry& e) {
  if (e.Size <= 0 || e.Size > INT32_MAX || e.PackedSize > INT32_MAX || e.PackedSize < 0 ||
      e.Offset < 0 || e.Offset + 4 + e.PackedSize > int64_t(b.size()))
    return {};
  const uint8_t* p = b.data() + e.Offset + 4;
  const size_t n = size_t(e.PackedSize);
  std::vector<uint8_t> out;
  // The Zstandard frame magic, stored as 28 B5 2F FD, selects the decoder; other data is taken as
  // zlib.
  if (n >= 4 && (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24) == 0xFD2FB528u) {
    // Bounded by the announced size: a longer output is refused as damage.
    out = ZstdDecompress(p, int32_t(n), int32_t(e.Size));
  } else {
    // Deflate expands at most about 1032 to 1: a larger announced size is damage, and
    // would be allocated before a byte is read.
    if (e.Size > int64_t(n) * 1032 + 64) return {};
    out = Inflate(p, n, size_t(e.Size));
  }
  if (int64_t(out.size()) != e.Size) return {};
  return out;
}

// Inverts the mask when its border averages above 128, so that the background ends up dark. A 2 x
// 2 mask of 255 sums to 2040 against a limit of 128 * 8 = 1024 and becomes 0. Needs w and h of at
// least 1.
void NormaliseTipPolarity(std::vector<uint8_t>& mask, int w, int h) {
  uint64_t sum = 0;
  // Corners are counted in both loops, which matches the 2w + 2h samples of the limit.
  for (int x = 0; x < w; ++x) sum += mask[size_t(x)] + mask[size_t(h - 1) * size_t(w) + size_t(x)];
  for (int y = 0; y < h; ++y)
    sum += mask[size_t(y) * size_t(w)] + mask[size_t(y) * size_t(w) + size_t(w - 1)];
  if (sum > uint64_t(128) * uint64_t(2 * int64_t(w) + 2 * int64_t(h)))
    for (uint8_t& v : mask) v = uint8_t(255 - v);
}

// Cuts the mask to the bounding box of its nonzero pixels. A mask of zeros returns false and stays
// as it is.
bool CropTipToInk(std::vector<uint8_t>& mask, int& w, int& h) {
  // The box starts inside out, so the first ink pixel sets all four sides and x1 stays -1 when
  // there is none.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = mask.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      if (row[x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  }
  if (x1 < 0) return false;
  const int cw = x1 - x0 + 1, ch = y1 - y0 + 1;
  if (cw == w && ch == h) return true;
  std::vector<uint8_t> out(size_t(cw) * size_t(ch));
  for (int y = 0; y < ch; ++y)
    std::memcpy(out.data() + size_t(y) * size_t(cw),
                mask.data() + size_t(y + y0) * size_t(w) + size_t(x0), size_t(cw));
  mask = std::move(out);
  w = cw;
  h = ch;
  return true;
}

// Finds each field by its tag, with the value in the 4 bytes behind it, then rebuilds the mask
// from tiles. On false, mask, w and h may already have been changed and must not be used.
bool DecodeAFBrush(const std::vector<uint8_t>& b, const std::vector<uint8_t>& doc, int64_t s,
                   int64_t e, const TAFDirectory& entries, std::vector<uint8_t>& mask, int& w,
                   int& h) {
  if (FindTag(doc, "TksM", s - 16, s) >= 0) return false;
  const int64_t f = FindTag(doc, "tmrF", s, e);
  if (f < 0 || f + 8 > int64_t(doc.size())) return false;
  const int32_t format = Le32s(doc.data() + f + 4);
  if (format != 6 && format != 7) return false;
  const int bytes = format == 6 ? 1 : 2;
  const int64_t tw = FindTag(doc, "WpmB", s, e), th = FindTag(doc, "HpmB", s, e);
  if (tw < 0 || th < 0 || tw + 8 > int64_t(doc.size()) || th + 8 > int64_t(doc.size()))
    return false;
  const int32_t W = Le32s(doc.data() + tw + 4), H = Le32s(doc.data() + th + 4);
  // Multiplied in 64 bits and checked before the mask is allocated.
  if (W <= 0 || H <= 0 || int64_t(W) * H > kMaxMaskPixels) return false;
  const int64_t u = FindTag(doc, "1xdI", s, e);
  if (u < 0) return false;
  const int64_t t = FindTag(doc, "1atS", u, e);
  if (t < 0 || t + 8 > int64_t(doc.size())) return false;
  // A tile is 256 bytes by 256 rows, so two-byte samples halve its width to 128. A 300 x 300 mask
  // of format 7 needs 3 x 2 tiles, and T must be 6.
  const int tileW = 256 / bytes;
  const int64_t tilesX = (W + tileW - 1) / tileW, tilesY = (int64_t(H) + 255) / 256;
  const int32_t T = Le32s(doc.data() + t + 4);
  if (int64_t(T) != tilesX * tilesY || t + T + 8 > e) return false;

  std::vector<std::string> names;
  for (int64_t at = FindTag(doc, "ItaD", u, t); at >= 0;) {
    const int32_t L = Le32s(doc.data() + at + 4);
    if (L <= 0 || at + 8 + L > t) return false;
    names.emplace_back(reinterpret_cast<const char*>(doc.data() + at + 8), size_t(L));
    // Resumes behind the name, so tag letters inside a name do not start another one.
    at = FindTag(doc, "ItaD", at + 8 + L, t);
  }

  mask.assign(size_t(W) * size_t(H), 0);
  size_t next = 0;
  for (int32_t j = 0; j < T; ++j) {
    // A zero flag leaves the tile black and uses up no name: flags 1, 0, 1 take the first name for
    // tile 0 and the second for tile 2.
    if (doc[size_t(t + 8 + j)] == 0) continue;
    if (next >= names.size()) return false;
    const auto it = entries.find(names[next++]);
    if (it == entries.end()) return false;
    const std::vector<uint8_t> tile = ExtractAFEntry(b, it->second);
    if (tile.size() != kTileBytes) return false;
    const int64_t ox = (j % tilesX) * tileW, oy = (j / tilesX) * 256;
    // Samples are stored as differences. The sum runs on across the rows of a tile and wraps:
    // bytes 250, 10 give 250, 4. Two-byte samples keep only their high byte.
    uint32_t sum = 0;
    for (int ty = 0; ty < 256; ++ty) {
      const int64_t y = oy + ty;
      for (int tx = 0; tx < tileW; ++tx) {
        uint8_t sample;
        if (bytes == 1) {
          sum = (sum + tile[size_t(ty * tileW + tx)]) & 0xFF;
          sample = uint8_t(sum);
        } else {
          const size_t k = size_t(ty * tileW + tx) * 2;
          sum = (sum + (uint32_t(tile[k]) | uint32_t(tile[k + 1]) << 8)) & 0xFFFF;
          sample = uint8_t(sum >> 8);
        }
        const int64_t x = ox + tx;
        // Edge tiles reach past the mask. Only the store is skipped, since the sum must still take
        // in the clipped samples for the next row to be right.
        if (x < W && y < H) mask[size_t(y) * size_t(W) + size_t(x)] = sample;
      }
    }
  }
  w = W;
  h = H;
  // Polarity comes first: on a bright background the crop would take the background for ink.
  NormaliseTipPolarity(mask, w, h);
  return CropTipToInk(mask, w, h);
}

int LoadAFBrushes(const std::vector<uint8_t>& data, std::vector<gfx::Image>& list, int maxSize,
                  int maxTips, const TTipCallback& onTip) {
  TAFDirectory entries;
  if (!ParseAFContainer(data, entries)) return 0;
  const auto docEntry = entries.find("Brushes.dat");
  if (docEntry == entries.end()) return 0;
  std::vector<uint8_t> doc;
  try {
    doc = ExtractAFEntry(data, docEntry->second);
  } catch (...) {
    return 0;
  }
  std::vector<int64_t> starts;
  for (int64_t p = FindTag(doc, "mByD", 0, int64_t(doc.size())); p >= 0;
       p = FindTag(doc, "mByD", p + 4, int64_t(doc.size())))
    starts.push_back(p);
  // The document's end closes the last record; without any tag this leaves no tips.
  starts.push_back(int64_t(doc.size()));

  struct TTip {
    std::vector<uint8_t> Mask;
    int W = 0, H = 0;
    bool OK = false;
  };
  std::vector<TTip> tips(starts.size() - 1);
  // Each call writes only tips[i] and reads the shared data, and its exceptions end inside it.
  plat::ParallelFor(0, int(tips.size()), [&](int i) {
    TTip& tip = tips[size_t(i)];
    try {
      tip.OK = DecodeAFBrush(data, doc, starts[size_t(i)], starts[size_t(i) + 1], entries, tip.Mask,
                             tip.W, tip.H);
      if (tip.OK) ShrinkTip(tip.Mask, tip.W, tip.H, maxSize);
    } catch (...) {
      tip.OK = false;
    }
  });

  int added = 0;
  for (TTip& tip : tips) {
    // The limit counts appended bitmaps, so records that failed do not use it up.
    if (maxTips > 0 && added >= maxTips) break;
    if (!tip.OK) continue;
    try {
      gfx::Image bitmap = TipToBitmap(std::move(tip.Mask), tip.W, tip.H, maxSize);
      tip.Mask = {};
      if (!bitmap) continue;
      list.push_back(std::move(bitmap));
      ++added;
      // The tip just appended stays in the list and in the count when the callback stops the
      // loading.
      if (onTip && !onTip()) break;
    } catch (...) {
    }
  }
  return added;
}
