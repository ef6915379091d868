#pragma once
// Element-wise loops and bounding boxes of planes on the calling thread's worker team.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/toolkit/Parallel.h"

namespace U_WC4Base {

// f(i) for every i in 0..n-1, in chunks of 4096 elements.
template <class F>
void Each(size_t n, F f) {
  ParChunks(static_cast<int>((n + 4095) / 4096), [&](int c0, int c1) {
    const size_t hi = std::min(n, static_cast<size_t>(c1 + 1) * 4096);
    for (size_t i = static_cast<size_t>(c0) * 4096; i < hi; ++i) f(i);
  });
}

// The bounding box of the cells where active(i) holds, rows in parallel, widened by
// aMargin on every side and clipped to the plane; false when no cell is active.
// f(i, r) for every i in 0..n-1 into one result per chunk, chunks on the team, the
// chunks' results then joined in chunk order (R is never bool: a chunk writes its own byte).
template <class R, class F, class J>
R FoldChunks(size_t n, F f, J join) {
  constexpr size_t kChunk = 65536;
  std::vector<R> part((n + kChunk - 1) / kChunk);
  ParFor(static_cast<int>(part.size()), [&](int c) {
    R r{};
    const size_t hi = std::min(n, (c + 1) * kChunk);
    for (size_t i = c * kChunk; i < hi; ++i) f(i, r);
    part[c] = r;
  });
  R r{};
  for (const R& p : part) join(r, p);
  return r;
}

template <class F>
bool ActiveBox(int w, int h, int aMargin, F active, int& x0, int& y0, int& bw, int& bh) {
  std::vector<int> lo(h, w), hi(h, -1);
  // A row's first active cell from the left and its last from the right; the cells
  // between are never asked.
  ParFor(h, [&](int y) {
    const size_t row = static_cast<size_t>(y) * w;
    int first = 0;
    while (first < w && !active(row + first)) ++first;
    if (first == w) return;
    int last = w - 1;
    while (last > first && !active(row + last)) --last;
    lo[y] = first;
    hi[y] = last;
  });
  int xa = w, xb = -1, ya = -1, yb = -1;
  for (int y = 0; y < h; ++y)
    if (hi[y] >= 0) {
      if (ya < 0) ya = y;
      yb = y;
      xa = std::min(xa, lo[y]);
      xb = std::max(xb, hi[y]);
    }
  if (ya < 0) return false;
  x0 = std::max(0, xa - aMargin);
  y0 = std::max(0, ya - aMargin);
  bw = std::min(w - 1, xb + aMargin) - x0 + 1;
  bh = std::min(h - 1, yb + aMargin) - y0 + 1;
  return true;
}

// The box's cells of a plane of width w (empty stays empty), and back; rows on the team.
template <class S, class T>
void CutBoxInto(const std::vector<S>& a, int w, int x0, int y0, int bw, int bh, std::vector<T>& r) {
  if (a.empty()) {
    r.clear();
    return;
  }
  AssignPlane(r, static_cast<size_t>(bw) * bh);
  ParFor(bh, [&](int y) {
    const S* from = a.data() + static_cast<size_t>(y0 + y) * w + x0;
    T* to = r.data() + static_cast<size_t>(y) * bw;
    for (int x = 0; x < bw; ++x) to[x] = static_cast<T>(from[x]);
  });
}

template <class T>
std::vector<T> CutBox(const std::vector<T>& a, int w, int x0, int y0, int bw, int bh) {
  std::vector<T> r;
  CutBoxInto(a, w, x0, y0, bw, bh, r);
  return r;
}

template <class S, class T>
void PasteBox(const std::vector<S>& box, std::vector<T>& a, int w, int x0, int y0, int bw, int bh) {
  ParFor(bh, [&](int y) {
    const S* from = box.data() + static_cast<size_t>(y) * bw;
    T* to = a.data() + static_cast<size_t>(y0 + y) * w + x0;
    for (int x = 0; x < bw; ++x) to[x] = static_cast<T>(from[x]);
  });
}

}  // namespace U_WC4Base
