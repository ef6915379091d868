#pragma once
// Stroke buffers that grow without clearing.
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace cpaint {

// Allocates without value-initializing: a grown buffer's new elements are left as they
// are, so its pages are first touched by whoever writes them.
template <typename T>
struct TNoInitAlloc : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TNoInitAlloc<U>;
  };
  TNoInitAlloc() = default;
  template <typename U>
  TNoInitAlloc(const TNoInitAlloc<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
// A stroke buffer: every element is written before it is read.
using TStrokePlane = std::vector<float, TNoInitAlloc<float>>;

// Writes one element a page of a new buffer, so that each page comes in by a single
// write fault rather than a read fault followed by a copy-on-write one.
inline void TouchPages(float* p, size_t from, size_t to) {
  constexpr size_t kStep = 4096 / sizeof(float);
  for (size_t i = (from + kStep - 1) / kStep * kStep; i < to; i += kStep) p[i] = 0;
}

}  // namespace cpaint
