/*
 * Writes 4-byte BGRA pixels as a PNG, filtering and compressing horizontal bands in parallel. A
 * scan for transparency first chooses RGB or RGBA, then the bands are compressed in memory, and
 * only after that does the calling thread write the file in order. Each band is a raw deflate
 * fragment; one zlib header, the fragments in sequence and a combined Adler-32 make up a single
 * valid stream. Errors are thrown as exceptions, and the target file is replaced only by the final
 * commit.
 */
#include "workspace/FastPng.h"

#include <zlib.h>

#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Dictionary.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/gfx/Color.h"

namespace {

// Speed over size: level 3 runs zlib's fast matcher, which ignores the strategy.
constexpr int kDeflateLevel = 3;
constexpr int kDeflateStrategy = Z_DEFAULT_STRATEGY;

// One band's result. Each entry is filled by the one thread that compresses the band. Adler and
// FilteredLen describe the filtered bytes before compression, as adler32_combine needs them.
struct TBand {
  std::vector<uint8_t> Compressed;
  size_t CompressedLen = 0;
  uint32_t Adler = 1;
  uint64_t FilteredLen = 0;
};

[[noreturn]] void PixelsNotReadable() { throw plat::Exception("PNG: pixels not readable"); }
[[noreturn]] void ZlibFailed() { throw plat::Exception("PNG: zlib"); }

// Runs body(i) for i in [0, count) on up to `workers` threads of its own (the
// caller among them); the threads end before it returns. The first exception is
// re-raised.
void RunOnPrivatePool(int count, int workers, const std::function<void(int)>& body) {
  // At least one thread and no more than there are items; a count of 0 leaves the caller alone
  // with a loop that ends at once.
  const int threads = std::clamp(workers, 1, std::max(count, 1));
  std::atomic<int> next{0};
  std::exception_ptr first;
  std::mutex errLock;
  auto run = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) {
      try {
        body(i);
      } catch (...) {
        std::lock_guard<std::mutex> g(errLock);
        if (!first) first = std::current_exception();
        // Stops new indices from being handed out; bodies already running still finish.
        next.store(count);
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (int t = 1; t < threads; ++t) pool.emplace_back(run);
  // The caller works too, so with one worker no thread is started.
  run();
  // The threads use this function's locals by reference, so they must end before it returns or
  // rethrows.
  for (auto& t : pool) t.join();
  if (first) std::rethrow_exception(first);
}

// Straight-alpha value of a premultiplied channel by the drawing layer's rule: [a * 256 + c].
const uint8_t* UnpremulTable() {
  // Initialisation of a local static is thread-safe, so bands may ask for the table at the same
  // time. The row for alpha 0 stays zero, so fully transparent pixels lose their colour.
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(256 * 256, 0);
    for (int a = 1; a < 256; ++a)
      for (int c = 0; c < 256; ++c)
        t[a * 256 + c] = uint8_t(gfx::UnpremulChannel(unsigned(c), unsigned(a)));
    return t;
  }();
  return table.data();
}

// Turns BGRA into the RGB or RGBA order PNG stores. With bpp 3 the alpha is dropped, which fits
// only pictures found opaque.
void ConvertRow(const uint8_t* src, uint8_t* dst, int w, int bpp, bool unpremultiply) {
  if (bpp == 3) {
    for (int x = 0; x < w; ++x, src += 4, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  } else if (!unpremultiply) {
    for (int x = 0; x < w; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  } else {
    const uint8_t* un = UnpremulTable();
    for (int x = 0; x < w; ++x, src += 4, dst += 4) {
      const uint8_t a = src[3];
      // At full alpha premultiplied and straight values are equal, so the lookup is skipped.
      if (a == 255) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      } else {
        const uint8_t* t = un + a * 256;
        dst[0] = t[src[2]];
        dst[1] = t[src[1]];
        dst[2] = t[src[0]];
      }
      dst[3] = a;
    }
  }
}

// Reads the byte as signed, so a small step down costs little: 255 counts as 1, and 128 is the
// largest cost.
inline uint32_t AbsSigned(uint8_t v) { return uint32_t(std::abs(int(int8_t(v)))); }

// Filters one row with the cheapest of Sub, Up and Paeth (sum of absolute signed
// bytes); ties go to Up, then Sub. `out` receives the type byte and the row.
void FilterRow(const uint8_t* x, const uint8_t* b, uint8_t* out, int rowLen, int bpp,
               uint8_t* scratch) {
  // The three candidates lie side by side, so scratch must hold 3 * rowLen bytes.
  uint8_t* sub = scratch;
  uint8_t* up = scratch + rowLen;
  uint8_t* pae = scratch + 2 * rowLen;
  uint64_t sSub = 0, sUp = 0, sPae = 0;
  const int head = std::min(bpp, rowLen);
  for (int i = 0; i < head; ++i) {
    // The first pixel has no left neighbour; it counts as zero, so Sub keeps the raw value.
    sub[i] = x[i];
    up[i] = uint8_t(x[i] - b[i]);
    // With a = c = 0 the predictor is b (0 when b is 0).
    pae[i] = up[i];
    sSub += AbsSigned(sub[i]);
    sUp += AbsSigned(up[i]);
    sPae += AbsSigned(pae[i]);
  }
  // Chunks keep the 32-bit sums from overflowing.
  for (int start = head; start < rowLen; start += 1 << 20) {
    const int end = std::min(rowLen, start + (1 << 20));
    uint32_t cSub = 0, cUp = 0, cPae = 0;
    for (int i = start; i < end; ++i) {
      const int xi = x[i], a = x[i - bpp], bi = b[i], c = b[i - bpp];
      const int pa = std::abs(bi - c), pb = std::abs(a - c), pc = std::abs(a + bi - 2 * c);
      // The Paeth predictor takes the neighbour nearest to a + b - c, with ties in the order left,
      // above, above-left; decoders repeat that order, so it must not change. For a = 50, b = 60,
      // c = 55 the distances are 5, 5 and 0, so c is used.
      const int p = (pa <= pb && pa <= pc) ? a : (pb <= pc ? bi : c);
      const uint8_t vs = uint8_t(xi - a), vu = uint8_t(xi - bi), vp = uint8_t(xi - p);
      sub[i] = vs;
      up[i] = vu;
      pae[i] = vp;
      cSub += AbsSigned(vs);
      cUp += AbsSigned(vu);
      cPae += AbsSigned(vp);
    }
    sSub += cSub;
    sUp += cUp;
    sPae += cPae;
  }
  const uint8_t* chosen;
  // With sums Sub 900, Up 900 and Paeth 800 the first test fails and Paeth wins; with 800, 900 and
  // 800 Sub wins the tie. The numbers 1, 2 and 4 are PNG's filter types.
  if (sSub >= sUp && sPae >= sUp) {
    out[0] = 2;
    chosen = up;
  } else if (sPae < sSub) {
    out[0] = 4;
    chosen = pae;
  } else {
    out[0] = 1;
    chosen = sub;
  }
  std::memcpy(out + 1, chosen, size_t(rowLen));
}

// State shared by the band workers. Px is a reference and must outlive the writer; RowLen and
// Bands must be set before the first CompressBand, as the threads index Bands without a lock.
struct TWriter {
  const TPngPixels& Px;
  int W, H, BandRows, Count, Bpp;
  size_t RowLen;
  std::vector<TBand> Bands;

  // Filters and compresses band a on its own. Every band but the first also converts the row above
  // it, so its first row is filtered against its true neighbour: with 100 rows per band, band 2
  // reads row 199 for context and filters from row 200.
  void CompressBand(int a) {
    const int first = a * BandRows;
    const int rows = std::min(BandRows, H - first);
    const int context = first > 0 ? 1 : 0;
    // prev starts as zeros, which is what PNG assumes above the picture's first row.
    std::vector<uint8_t> cur(RowLen, 0), prev(RowLen, 0), scratch(3 * RowLen);
    const size_t filteredLen = size_t(rows) * (RowLen + 1);
    std::vector<uint8_t> filtered(filteredLen);
    const bool unpremultiply = Bpp == 4 && Px.Premultiplied;
    for (int i = 0; i < rows + context; ++i) {
      const uint8_t* src = Px.Bits + ptrdiff_t(first - context + i) * Px.RowBytes;
      ConvertRow(src, cur.data(), W, Bpp, unpremultiply);
      if (i >= context)
        FilterRow(cur.data(), prev.data(), filtered.data() + size_t(i - context) * (RowLen + 1),
                  int(RowLen), Bpp, scratch.data());
      // The row just converted becomes the upper neighbour of the next, without a copy.
      cur.swap(prev);
    }
    TBand& band = Bands[a];
    band.FilteredLen = filteredLen;
    band.Adler = uint32_t(adler32_z(adler32_z(0, nullptr, 0), filtered.data(), filteredLen));

    // Leaves room for data that does not shrink, since deflate is called only once. The check
    // below also covers avail_in, because filteredLen is smaller than outLen.
    const size_t outLen = filteredLen + filteredLen / 8 + 1024;
    if (outLen > std::numeric_limits<uInt>::max()) ZlibFailed();
    band.Compressed.resize(outLen);
    z_stream z{};
    // Negative window bits give raw deflate without header or checksum, which SavePngPixelsInBands
    // writes once for the whole stream.
    if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, kDeflateStrategy) != Z_OK) ZlibFailed();
    z.next_in = filtered.data();
    z.avail_in = uInt(filteredLen);
    z.next_out = band.Compressed.data();
    z.avail_out = uInt(outLen);
    // A sync flush ends on a byte boundary without marking the final block, so the next band can
    // be appended; only the last band finishes the stream.
    const int rc = deflate(&z, a == Count - 1 ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = z.avail_in == 0 && (rc == Z_OK || rc == Z_STREAM_END);
    band.CompressedLen = outLen - z.avail_out;
    // Frees zlib's state before a failure is thrown.
    deflateEnd(&z);
    if (!ok) ZlibFailed();
  }
};

// True if no pixel has an alpha below 255. The flag only lets other bands stop early, so relaxed
// reads are enough; the answer is read after the threads have joined.
bool IsOpaque(const TPngPixels& px, int bandRows, int count, int workers) {
  if (px.KnownOpaque) return true;
  std::atomic<int> found{0};
  RunOnPrivatePool(count, workers, [&](int a) {
    if (found.load(std::memory_order_relaxed)) return;
    const int first = a * bandRows;
    const int rows = std::min(bandRows, px.Height - first);
    for (int y = first; y < first + rows; ++y) {
      const uint8_t* p = px.Bits + ptrdiff_t(y) * px.RowBytes + 3;
      for (int x = 0; x < px.Width; ++x)
        if (p[4 * x] != 255) {
          found.exchange(1);
          return;
        }
    }
  });
  return !found.load();
}

// PNG stores its integers with the high byte first.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 24));
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

uint32_t ChunkCrc(const char* type, const uint8_t* data, size_t len) {
  uLong crc = crc32(0, nullptr, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(type), 4);
  // Given a null buffer, crc32_z returns the starting value and drops the type's CRC, so the empty
  // IEND chunk must skip it.
  if (len != 0) crc = crc32_z(crc, data, len);
  return uint32_t(crc);
}

// Writes through QSaveFile: if an exception destroys the object before Commit, the new data is
// discarded and an existing file stays as it was.
class TPngFile {
 public:
  explicit TPngFile(const std::string& fileName) : FFile(QString::fromStdString(fileName)) {
    if (!FFile.open(QIODevice::WriteOnly)) Fail("Cannot create file \"%s\"");
  }
  void Write(const void* data, size_t len) {
    if (len != 0 && FFile.write(static_cast<const char*>(data), qint64(len)) != qint64(len))
      Fail("Cannot write file \"%s\"");
  }
  // Writes length, type, data and CRC; the length counts the data alone, while the CRC covers type
  // and data.
  void WriteChunk(const char* type, const uint8_t* data, size_t len) {
    std::vector<uint8_t> head;
    Put32(head, uint32_t(len));
    head.insert(head.end(), type, type + 4);
    Write(head.data(), head.size());
    Write(data, len);
    std::vector<uint8_t> tail;
    Put32(tail, ChunkCrc(type, data, len));
    Write(tail.data(), tail.size());
  }
  void Commit() {
    if (!FFile.commit()) Fail("Cannot write file \"%s\"");
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    // The message is translated before the file name is put in, so the lookup sees the fixed
    // template.
    throw plat::EInOutError(
        plat::Format(TranslateText(what), FFile.fileName().toStdString().c_str()) + ": " +
        FFile.errorString().toStdString());
  }
  QSaveFile FFile;
};

}  // namespace

// Aims at 4194304 bytes of 4-byte pixels per band: a width of 4000 gives 262 rows. Very wide
// pictures still get 8 rows, which may exceed the height; CompressBand limits the rows to those
// present.
int PngBandRows(int width, int height) {
  const int64_t rowBytes = std::max<int64_t>(int64_t(width) * 4, 1);
  int64_t rows = 4194304 / rowBytes;
  if (rows < 8)
    rows = 8;
  else if (rows > height)
    rows = height;
  return int(rows);
}

// Converts dots per inch to dots per metre: 300 becomes 11811.
uint32_t PngPixelsPerMetre(int dpi) { return uint32_t(std::nearbyint(dpi * 39.3700787)); }

void SavePngPixels(const TPngPixels& px, const std::string& fileName, int dpi, int workers) {
  SavePngPixelsInBands(px, fileName, dpi, workers, PngBandRows(px.Width, px.Height));
}

void SavePngFile(const gfx::Image& image, const std::string& fileName, int dpi, int workers) {
  if (!image) PixelsNotReadable();
  gfx::Image bgra = image.colorType() == gfx::ColorType::BGRA_8888 ? image : image.asPremulBGRA();
  if (!bgra || !bgra.pixels()) PixelsNotReadable();
  // px only borrows the pixels, so bgra must stay alive until the save returns.
  const TPngPixels px{static_cast<const uint8_t*>(bgra.pixels()),
                      bgra.width(),
                      bgra.height(),
                      ptrdiff_t(bgra.rowBytes()),
                      bgra.alphaType() != gfx::AlphaType::Unpremul,
                      bgra.isOpaque()};
  SavePngPixels(px, fileName, dpi, workers);
}

void SavePngPixelsInBands(const TPngPixels& px, const std::string& fileName, int dpi, int workers,
                          int bandRows) {
  // Also keeps bandRows from being a zero divisor below.
  if (!px.Bits || px.Width <= 0 || px.Height <= 0 || px.RowBytes < int64_t(px.Width) * 4 ||
      bandRows < 1)
    PixelsNotReadable();
  // Rounds up: 1000 rows in bands of 262 make 4 bands, the last with 214 rows.
  const int count = (px.Height + bandRows - 1) / bandRows;
  const int poolSize = std::max(workers, 1);

  const bool opaque = IsOpaque(px, bandRows, count, poolSize);
  TWriter w{px, px.Width, px.Height, bandRows, count, opaque ? 3 : 4, 0, {}};
  w.RowLen = size_t(px.Width) * size_t(w.Bpp);
  w.Bands.resize(size_t(count));
  RunOnPrivatePool(count, poolSize, [&](int a) { w.CompressBand(a); });

  // Opened only after every band has compressed, so a failure there never touches the target.
  TPngFile file(fileName);
  static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  file.Write(kSignature, 8);
  std::vector<uint8_t> ihdr;
  Put32(ihdr, uint32_t(px.Width));
  Put32(ihdr, uint32_t(px.Height));
  // Bit depth 8, colour type 2 (RGB) or 6 (RGBA), then the standard compression and filter methods
  // and no interlacing.
  ihdr.insert(ihdr.end(), {8, uint8_t(opaque ? 2 : 6), 0, 0, 0});
  file.WriteChunk("IHDR", ihdr.data(), ihdr.size());
  std::vector<uint8_t> phys;
  Put32(phys, PngPixelsPerMetre(dpi));
  Put32(phys, PngPixelsPerMetre(dpi));
  // Unit 1 means the densities are per metre.
  phys.push_back(1);
  file.WriteChunk("pHYs", phys.data(), phys.size());
  // The zlib header for a 32 KB window, matching the 15 window bits of the bands. Decoders join
  // the contents of consecutive IDAT chunks, so it can stand in its own.
  static const uint8_t kZlibHeader[2] = {0x78, 0x01};
  file.WriteChunk("IDAT", kZlibHeader, 2);
  uLong adler = 1;
  for (TBand& band : w.Bands) {
    file.WriteChunk("IDAT", band.Compressed.data(), band.CompressedLen);
    // Swapping with an empty vector releases the memory at once; clear() would keep the capacity.
    std::vector<uint8_t>().swap(band.Compressed);
    // The checksums must be joined in band order, each with the length of the band being added.
    adler = adler32_combine(adler, band.Adler, z_off_t(band.FilteredLen));
  }
  std::vector<uint8_t> trailer;
  // The Adler-32 of all filtered bytes ends the zlib stream, high byte first.
  Put32(trailer, uint32_t(adler));
  file.WriteChunk("IDAT", trailer.data(), trailer.size());
  file.WriteChunk("IEND", nullptr, 0);
  file.Commit();
}
