/*
 * Validates a packed set of signed-byte paint tiles, copies it into one shared buffer and samples
 * it for painters. Loading runs under a mutex and ends by publishing an atomic pointer, which
 * readers test or follow without locking. Sampling needs a completed load. The cut sampler splits
 * the plane into cells, picks a tile for each and blends neighbours across the seams.
 */
#include "engines/classicpainters/PaintTiles.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "engines/classicpainters/PainterMath.h"
#include "engines/classicpainters/PainterRaster.h"
#include "platform/Exceptions.h"

// The paint-tile resource, linked into the program.
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_cppaint_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/CPPaint.bin\"\n"
    "mq_cppaint_end:\n"
    ".previous\n");
extern "C" const uint8_t mq_cppaint_begin[];
extern "C" const uint8_t mq_cppaint_end[];

namespace cpaint {

namespace {

std::vector<int8_t> gTiles;  // written under the lock before publication
std::atomic<const int8_t*> gData{nullptr};
std::atomic<int> gCount{0};

int32_t ReadInt(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return int32_t(v);
}

// The caller holds PainterUnitLock. Every check comes before the globals change, so a throw leaves
// them as they were.
void LoadLocked(const uint8_t* data, size_t size) {
  if (size < 16) throw plat::EInOutError("Stream read error");
  const int32_t count = ReadInt(data + 4), w = ReadInt(data + 8), h = ReadInt(data + 12);
  if (std::memcmp(data, "CPPT", 4) != 0 || count < 1 || count > 16 || w != kTileW || h != kTileH)
    throw plat::Exception("Classic Painters: bad paint tiles");
  const size_t n = size_t(count) << 16;
  // The 16-byte header check above keeps this subtraction from wrapping. Each tile takes 65536
  // bytes, so a count of 2 needs 131072 after the header.
  if (size - 16 < n) throw plat::EInOutError("Stream read error");
  // Three zero bytes follow the last tile, so a read running up to three bytes past it stays
  // inside the buffer.
  std::vector<int8_t> tiles(n + 3, 0);
  std::memcpy(tiles.data(), data + 16, n);
  gTiles = std::move(tiles);
  gCount.store(count, std::memory_order_relaxed);
  // Stored last with release order: a thread that acquires a non-null pointer also sees the bytes
  // and the count.
  gData.store(gTiles.data(), std::memory_order_release);
}

}  // namespace

std::mutex& PainterUnitLock() {
  static std::mutex lock;
  return lock;
}

void LoadCPPaintTiles() {
  if (gData.load(std::memory_order_acquire) != nullptr) return;
  std::lock_guard<std::mutex> lock(PainterUnitLock());
  // Another thread may have finished loading while this one waited for the lock.
  if (gData.load(std::memory_order_acquire) != nullptr) return;
  LoadLocked(mq_cppaint_begin, size_t(mq_cppaint_end - mq_cppaint_begin));
}

// Replaces the current set. Pointers from PaintTileBytes must no longer be in use, and if the new
// data is rejected, no tiles stay loaded.
void LoadCPPaintTilesFrom(const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> lock(PainterUnitLock());
  gData.store(nullptr, std::memory_order_release);
  gCount.store(0);
  gTiles.clear();
  LoadLocked(data, size);
}

void UnloadCPPaintTilesForTest() {
  std::lock_guard<std::mutex> lock(PainterUnitLock());
  gData.store(nullptr, std::memory_order_release);
  gCount.store(0);
  gTiles.clear();
}

bool CPPaintTilesLoaded() { return gData.load(std::memory_order_acquire) != nullptr; }
const int8_t* PaintTileBytes() { return gData.load(std::memory_order_acquire); }
int PaintTileCount() { return gCount.load(std::memory_order_relaxed); }

float TileSample(int a, float x, float y) {
  return TileSampleAt(gData.load(std::memory_order_acquire) + size_t(a) * kTileSize, x, y);
}

float TileSampleCut(bool cutU, bool cutV, int32_t sd, int32_t paintI, float u, float v) {
  struct TPart {
    int C;
    float P, W;
  };
  TPart us[2], vs[2];
  int nu = 0, nv = 0;
  if (cutU) {
    const int cu = int(std::floor(u / 384));
    const float uu = u - 384.0f * float(cu), wu = SmoothUnit(uu / 96);
    us[nu++] = {cu, uu, wu};
    // Near a cell's start the previous cell still contributes, measured from its own origin. For u
    // = 400, cell 1 is sampled at 16 and cell 0 at 400, with weights adding up to 1.
    if (wu < 1) us[nu++] = {cu - 1, uu + 384, 1 - wu};
  } else {
    us[nu++] = {0, std::fabs(u), 1};
  }
  if (cutV) {
    const int cv = int(std::floor(v / 64));
    const float vv = v - 64.0f * float(cv), wv = SmoothUnit(vv / 32);
    vs[nv++] = {cv, vv, wv};
    if (wv < 1) vs[nv++] = {cv - 1, vv + 64, 1 - wv};
  } else {
    vs[nv++] = {0, std::fabs(v), 1};
  }
  const int count = PaintTileCount();
  float sum = 0;
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      const float w = us[i].W * vs[j].W;
      if (!(w > 0)) continue;
      const int cu = us[i].C, cv = vs[j].C;
      // With count 5, lattice value 0.5 and paintI 2, this gives (2 + 2 + 1) % 5 = 0. A zero count
      // would divide by zero.
      const int k = (int(LatticeValue(cu, cv, sd + 71) * float(count - 1)) + paintI + 1) % count;
      float x = us[i].P, y = vs[j].P;
      if (cutU) x += 32 * LatticeValue(cu, cv, sd + 72);
      if (cutV) y += 32 * LatticeValue(cu, cv, sd + 73);
      sum += w * TileSample(k, x, y);
    }
  }
  return sum;
}

}  // namespace cpaint
