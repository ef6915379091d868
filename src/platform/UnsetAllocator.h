#pragma once
// An allocator whose value-initialising construct leaves trivial values unset, so a
// resized vector is filled by the code that writes it (on the worker pool, say) instead
// of being zeroed on the calling thread.
#include <memory>
#include <new>
#include <utility>

namespace plat {

template <typename T>
struct TUnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUnsetAllocator<U>;
  };
  TUnsetAllocator() = default;
  template <typename U>
  TUnsetAllocator(const TUnsetAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

}  // namespace plat
