/*
 * Links three resource files into the program and turns them into tables on demand. Each loader
 * passes its byte range to a parser through LoadOnce, which publishes the finished result with an
 * atomic flag. The accessors hand out references without locking, so a thread calls the matching
 * loader first.
 */
#include "engines/oldpaintings/OldPaintingsData.h"

#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Exceptions.h"

// The labels enclose just the file bytes, since the alignment padding comes after each end label;
// end minus begin is therefore the exact size. The closing directive returns to the section the
// compiler was using.
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_oldbrushes_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/oldpaintings/MARQUEVELLIN_OLDBRUSHES.bin\"\n"
    "mq_oldbrushes_end:\n"
    ".balign 16\n"
    "mq_watercolor1_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/oldpaintings/MARQUEVELLIN_WATERCOLOR1.bin\"\n"
    "mq_watercolor1_end:\n"
    ".balign 16\n"
    "mq_painting7_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/oldpaintings/MARQUEVELLIN_PAINTING7.zz\"\n"
    "mq_painting7_end:\n"
    ".previous\n");
extern "C" const uint8_t mq_oldbrushes_begin[], mq_oldbrushes_end[];
extern "C" const uint8_t mq_watercolor1_begin[], mq_watercolor1_end[];
extern "C" const uint8_t mq_painting7_begin[], mq_painting7_end[];

namespace {

constexpr size_t kBlobBytes = 250 * 250;
constexpr size_t kPaperBytes = 1024 * 768;
constexpr size_t kPainting7Bytes = size_t(kPainting7Count) * kPainting7Side * kPainting7Side;

std::mutex gLock;
std::atomic<bool> gBrushesLoaded{false}, gWatercolorLoaded{false}, gPaintingLoaded{false};
std::array<TOPBrush, 5> gBrushes;
TWatercolor1Data gWatercolor;
std::vector<uint8_t> gPainting;

[[noreturn]] void Damaged(const char* name) {
  throw plat::EInOutError(std::string("Old paintings: the built-in resource ") + name +
                          " is damaged");
}

// Reads little-endian bytes at any alignment: 2C 01 00 00 gives 300.
int32_t ReadInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

// The first test skips the lock once the data is there; the second stops a thread that waited for
// the lock from loading again. The release store pairs with the acquire load, so a reader that
// sees true also sees the data. If load throws, the flag stays false and the next call tries
// again.
template <class F>
void LoadOnce(std::atomic<bool>& loaded, F&& load) {
  if (loaded.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(gLock);
  if (loaded.load(std::memory_order_relaxed)) return;
  load();
  loaded.store(true, std::memory_order_release);
}

}  // namespace

std::array<TOPBrush, 5> ParseOldBrushes(const uint8_t* data, size_t size) {
  std::array<TOPBrush, 5> brushes;
  size_t at = 0;
  for (TOPBrush& b : brushes) {
    // at never passes size, so the unsigned subtraction cannot wrap.
    if (size - at < 8) Damaged("MARQUEVELLIN_OLDBRUSHES");
    const int32_t w = ReadInt32(data + at), h = ReadInt32(data + at + 4);
    at += 8;
    // The sides are bounded before they are multiplied, which keeps a brush within 4096 x 4096 x 4
    // bytes. The pixel bytes must also fit in what is left of the data.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || size_t(w) * h * 4 > size - at)
      Damaged("MARQUEVELLIN_OLDBRUSHES");
    b.W = w;
    b.H = h;
    b.Px.assign(data + at, data + at + size_t(w) * h * 4);
    at += size_t(w) * h * 4;
  }
  return brushes;
}

TWatercolor1Data ParseWatercolor1(const uint8_t* data, size_t size) {
  // The one extra byte is the paper mean, stored after both planes. Bytes beyond it are ignored.
  if (size < kBlobBytes + kPaperBytes + 1) Damaged("MARQUEVELLIN_WATERCOLOR1");
  TWatercolor1Data d;
  d.Blob.assign(data, data + kBlobBytes);
  d.Paper.assign(data + kBlobBytes, data + kBlobBytes + kPaperBytes);
  d.PaperMean = data[kBlobBytes + kPaperBytes];
  d.Angles.resize(511 * 511);
  // For i = 1, j = 1 the index is 256 * 511 + 256 = 131072 and the value about 0.7854 + 1.5707 =
  // 2.3561. The case i = 0 is kept apart to avoid dividing by zero.
  for (int i = -255; i <= 255; ++i)
    for (int j = -255; j <= 255; ++j)
      d.Angles[size_t(i + 255) * 511 + size_t(j + 255)] =
          i != 0 ? std::atan(double(j) / double(i)) + 1.5707 : 3.14159;
  return d;
}

std::vector<uint8_t> InflatePainting7(const uint8_t* data, size_t size) {
  // One byte more than expected, so that a stream that unpacks to too much is noticed instead of
  // being cut at the right length.
  std::vector<uint8_t> out(kPainting7Bytes + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Damaged("MARQUEVELLIN_PAINTING7");
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const size_t got = out.size() - z.avail_out;
  // Comes before the check, so zlib's state is freed on the failure path too.
  inflateEnd(&z);
  if (rc != Z_STREAM_END || got != kPainting7Bytes) Damaged("MARQUEVELLIN_PAINTING7");
  out.resize(got);
  return out;
}

void LoadOldBrushes() {
  LoadOnce(gBrushesLoaded, [] {
    gBrushes =
        ParseOldBrushes(mq_oldbrushes_begin, size_t(mq_oldbrushes_end - mq_oldbrushes_begin));
  });
}

void LoadWatercolor1Data() {
  LoadOnce(gWatercolorLoaded, [] {
    gWatercolor =
        ParseWatercolor1(mq_watercolor1_begin, size_t(mq_watercolor1_end - mq_watercolor1_begin));
  });
}

void LoadPainting7Data() {
  LoadOnce(gPaintingLoaded, [] {
    gPainting = InflatePainting7(mq_painting7_begin, size_t(mq_painting7_end - mq_painting7_begin));
  });
}

const std::array<TOPBrush, 5>& OldBrushes() { return gBrushes; }
const TWatercolor1Data& Watercolor1Data() { return gWatercolor; }
const std::vector<uint8_t>& Painting7Data() { return gPainting; }
