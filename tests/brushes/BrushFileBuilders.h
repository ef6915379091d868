/*
 * Builds brush files in memory, byte by byte, as input for tests. Tip makes the tip block that
 * NewAbr and OldAbr wrap in the two ABR layouts, with big-endian numbers. Container packs named
 * entries with zstd or zlib and writes a directory behind them, with little-endian numbers; Record
 * and FlatTile make brush data in pieces. The writing helpers append to a buffer passed by
 * reference, so the order of the calls is the order of the bytes.
 */
#pragma once
// Brush files made in the tests: ABR files of both layouts and Affinity containers.
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brushfiles {

using Bytes = std::vector<uint8_t>;

inline void BE16(Bytes& b, int v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void BE32(Bytes& b, int64_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void Put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void Zeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

// Tip header and 8- or 16-bit samples, raw.
inline Bytes Tip(int w, int h, int depth, const Bytes& samples, bool packed = false) {
  Bytes b;
  // The bounds go top, left, bottom, right, from an origin other than 0: a tip 3 wide and 2 high
  // gives 10, 20, 12, 23.
  BE32(b, 10);
  BE32(b, 20);
  BE32(b, 10 + h);
  BE32(b, 20 + w);
  BE16(b, depth);
  // Sets the flag alone; the samples are written as passed, so the caller has to pack them.
  b.push_back(packed ? 1 : 0);
  Put(b, samples);
  return b;
}

inline Bytes Grey(int w, int h, uint8_t v) { return Bytes(size_t(w) * size_t(h), v); }

// Version 6 file, one "samp" section holding the tips (sub-version 1 or 2).
inline Bytes NewAbr(int sub, const std::vector<Bytes>& tips, bool oddLength = false) {
  Bytes samp;
  for (const Bytes& t : tips) {
    Bytes item;
    // Zeros up to the tip: 47 bytes in sub-version 1, 301 in sub-version 2.
    Zeros(item, 37 + (sub == 1 ? 10 : 264));
    Put(item, t);
    if (oddLength) item.push_back(0xEE);
    // The stored length leaves out the padding. A 1 x 1 tip of 8 bits takes 20 bytes, so its item
    // in sub-version 1 has 67; with the length field that makes 71, and one zero follows.
    const size_t len = item.size();
    BE32(samp, int64_t(len));
    Put(samp, item);
    while ((samp.size() % 4) != 0) samp.push_back(0);  // pad to the next item
  }
  Bytes f;
  BE16(f, 6);
  BE16(f, sub);
  // A section before "samp" that is skipped.
  Put(f, {'8', 'B', 'I', 'M', 'd', 'e', 's', 'c'});
  BE32(f, 3);
  Put(f, {1, 2, 3});
  Put(f, {'8', 'B', 'I', 'M', 's', 'a', 'm', 'p'});
  BE32(f, int64_t(samp.size()));
  Put(f, samp);
  return f;
}

// Version 1 or 2 brush list; type-1 records are skipped.
inline Bytes OldAbr(int version, const std::vector<std::pair<int, Bytes>>& records) {
  Bytes f;
  BE16(f, version);
  BE16(f, int(records.size()));
  for (const auto& [type, tip] : records) {
    Bytes r;
    if (type == 2) {
      Zeros(r, 6);
      // Version 2 puts eight more bytes before the tip, 23 instead of 15.
      if (version == 2) {
        BE32(r, 2);
        Zeros(r, 4);
      }
      Zeros(r, 9);
      Put(r, tip);
    } else {
      Zeros(r, 14);
    }
    BE16(f, type);
    BE32(f, int64_t(r.size()));
    Put(f, r);
  }
  return f;
}

inline void LE(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

struct TEntrySpec {
  std::string name;
  Bytes data;
  bool zlib = false;
};

inline Bytes ZstdOf(const Bytes& d) {
  Bytes out(ZSTD_compressBound(d.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), d.data(), d.size(), 3));
  return out;
}
inline Bytes ZlibOf(const Bytes& d) {
  uLongf n = compressBound(uLong(d.size()));
  Bytes out(n);
  // n goes in as the room in out and comes back as the number of bytes used.
  compress(out.data(), &n, d.data(), uLong(d.size()));
  out.resize(n);
  return out;
}

inline Bytes Container(const std::vector<TEntrySpec>& entries, bool ft4 = true) {
  Bytes f = {0x00, 0xFF, 0x4B, 0x41};
  Zeros(f, 12);
  const size_t dirField = f.size();
  Zeros(f, 8);
  struct Placed {
    int64_t offset, size, packed;
    std::string name;
  };
  std::vector<Placed> placed;
  for (const TEntrySpec& e : entries) {
    const Bytes packed = e.zlib ? ZlibOf(e.data) : ZstdOf(e.data);
    // The offset is that of the #Fil marker, 24 for the first entry, while the packed size leaves
    // out the marker's 4 bytes.
    placed.push_back({int64_t(f.size()), int64_t(e.data.size()), int64_t(packed.size()), e.name});
    Put(f, {'#', 'F', 'i', 'l'});
    Put(f, packed);
  }
  const int64_t d = int64_t(f.size());
  // The directory's position is known only after the entries are written, so it is filled into the
  // eight bytes kept free at offset 16.
  for (int i = 0; i < 8; ++i) f[dirField + size_t(i)] = uint8_t(uint64_t(d) >> (8 * i));
  Put(f, ft4 ? Bytes{'#', 'F', 'T', '4'} : Bytes{'#', 'F', 'T', '2'});
  Zeros(f, 55);
  for (const Placed& p : placed) {
    Zeros(f, 5);
    LE(f, uint64_t(p.offset), 8);
    LE(f, uint64_t(p.size), 8);
    LE(f, uint64_t(p.packed), 8);
    Zeros(f, ft4 ? 13 : 9);
    LE(f, p.name.size(), 2);
    f.insert(f.end(), p.name.begin(), p.name.end());
  }
  return f;
}

// Copies exactly four characters, so tag must have at least that many.
inline void Tag(Bytes& doc, const char* tag, int32_t v) {
  doc.insert(doc.end(), tag, tag + 4);
  LE(doc, uint32_t(v), 4);
}

// One brush record: 8-bit (format 6) or 16-bit (7), tile flags and tile names.
inline Bytes Record(int format, int w, int h, const Bytes& flags,
                    const std::vector<std::string>& names) {
  Bytes r = {'m', 'B', 'y', 'D'};
  Tag(r, "tmrF", format);
  Tag(r, "WpmB", w);
  Tag(r, "HpmB", h);
  Tag(r, "1xdI", 0);
  for (const std::string& n : names) {
    Tag(r, "ItaD", int32_t(n.size()));
    r.insert(r.end(), n.begin(), n.end());
  }
  Tag(r, "1atS", int32_t(flags.size()));
  Put(r, flags);
  return r;
}

// An 8-bit tile whose samples are all v (differences: v, then zeros).
inline Bytes FlatTile(uint8_t v) {
  // 65536 samples are a tile of 256 x 256. Adding up the differences gives v at the start and,
  // with nothing but zeros after it, v to the end.
  Bytes t(65536, 0);
  t[0] = v;
  return t;
}

}  // namespace brushfiles
