#pragma once
// Pixel arithmetic and loop helpers the photo-lab looks share: bytes of premultiplied
// BGRA words, rounding as the formulas use it, and row loops on the worker pool that
// report between blocks on the calling thread.
#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <memory>

#include "effects/sketch/SketchPixels.h"
#include "platform/Parallel.h"

namespace photolab {

using sketch::ChA;
using sketch::ChB;
using sketch::ChG;
using sketch::ChR;
using sketch::PackBGRA;
using sketch::RoundEven;

inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Nearest integer of a double, halves to even.
inline int RoundD(double v) { return plat::RoundEvenD(v); }

// A working plane without a serial zero fill: the parallel loops that own it write
// every value before anything reads it.
template <typename T>
class TScratch {
 public:
  explicit TScratch(size_t n) : mem_(new T[n]) {}
  T& operator[](size_t i) { return mem_[i]; }
  const T& operator[](size_t i) const { return mem_[i]; }
  T* data() { return mem_.get(); }
  const T* data() const { return mem_.get(); }
  void Free() { mem_.reset(); }

 private:
  std::unique_ptr<T[]> mem_;
};

// body(y) for every row of [0, h) on the worker pool, in blocks of `block` rows;
// before(y0) runs on the calling thread ahead of each block and may raise, or return
// false to stop before the block.
template <typename Before, typename Body>
void ForRowBlocks(int h, int block, Before&& before, Body&& body) {
  for (int y0 = 0; y0 < h; y0 += block) {
    if (!before(y0)) return;
    const int y1 = std::min(h, y0 + block);
    plat::ParallelFor(y0, y1, body);
  }
}

// body(i0, i1) over [0, n) cut into pieces of about `grain` items, on the worker pool.
template <typename Body>
void ForRanges(int64_t n, int64_t grain, Body&& body) {
  if (n <= 0) return;
  const int pieces = static_cast<int>(std::max<int64_t>(1, (n + grain - 1) / grain));
  plat::ParallelFor(0, pieces, [&](int k) {
    const int64_t i0 = n * k / pieces, i1 = n * (k + 1) / pieces;
    if (i0 < i1) body(i0, i1);
  });
}

}  // namespace photolab
