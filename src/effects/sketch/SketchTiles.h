#pragma once
// A plane of per-pixel words laid out in 8 x 8 tiles, for effects that wander
// over the picture a pixel at a time: a step in any direction mostly stays on
// the cache lines of the steps before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Parallel.h"
#include "platform/System.h"

namespace sketch {

template <typename T>
class TTiledPlane {
 public:
  TTiledPlane() = default;
  TTiledPlane(int w, int h, T fill) { Reset(w, h, fill); }
  void Reset(int w, int h, T fill) {
    W = w;
    H = h;
    TilesX = (w + 7) >> 3;
    const size_t n = static_cast<size_t>(TilesX) * (((h + 7) >> 3) << 3) * 8;
    // Fresh storage asks for large pages before it is touched: the wandering reads
    // then miss the address cache far less.
    if (n > Cells.capacity()) {
      Cells = std::vector<T>();
      Cells.reserve(n);
      plat::AdviseLargePages(Cells.data(), Cells.capacity() * sizeof(T));
    }
    Cells.assign(n, fill);
  }
  // As Reset, fresh storage first touched on the worker team: most of the time of a
  // fill of new pages goes to the system's zeroing of them, here side by side.
  void ResetOnPool(int w, int h, T fill) {
    const size_t n = static_cast<size_t>((w + 7) >> 3) * (((h + 7) >> 3) << 3) * 8;
    if (n > Cells.capacity()) {
      Cells = std::vector<T>();
      Cells.reserve(n);
      plat::AdviseLargePages(Cells.data(), Cells.capacity() * sizeof(T));
      auto* bytes = reinterpret_cast<unsigned char*>(Cells.data());
      const size_t total = n * sizeof(T);
      constexpr size_t kPiece = size_t(2) << 20;
      plat::ParallelFor(0, static_cast<int>((total + kPiece - 1) / kPiece), [&](int i) {
        const size_t at = static_cast<size_t>(i) * kPiece;
        std::memset(bytes + at, 0, std::min(kPiece, total - at));
      });
    }
    Reset(w, h, fill);
  }
  size_t At(int x, int y) const {
    return ((static_cast<size_t>(y >> 3) * TilesX + (x >> 3)) << 6) + ((y & 7) << 3) + (x & 7);
  }
  // Asks for the cache lines of the tile holding (x, y). The fetches are inlined
  // always: a function that only prefetches counts as pure to the compiler,
  // which then drops its calls.
  [[gnu::always_inline]] void Fetch(int x, int y) const {
    const char* tile = reinterpret_cast<const char*>(Cells.data()) + At(x & ~7, y & ~7) * sizeof(T);
    for (size_t b = 0; b < 64 * sizeof(T); b += 64) __builtin_prefetch(tile + b);
  }
  // Asks for the cache line of (x, y).
  [[gnu::always_inline]] void FetchCell(int x, int y) const {
    __builtin_prefetch(reinterpret_cast<const char*>(Cells.data()) + At(x, y) * sizeof(T));
  }
  T& operator()(int x, int y) { return Cells[At(x, y)]; }
  const T& operator()(int x, int y) const { return Cells[At(x, y)]; }
  T& operator[](size_t i) { return Cells[i]; }
  const T& operator[](size_t i) const { return Cells[i]; }

  int W = 0, H = 0;

 private:
  int TilesX = 0;
  std::vector<T> Cells;
};

}  // namespace sketch
