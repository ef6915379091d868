/*
 * Creates shared pixel buffers, either allocated here or wrapped around outside memory, and
 * releases each in the way it was obtained. The factories record the origin in flags, a callback
 * or an owner pointer, and the destructor chooses by these.
 */
#include "platform/gfx/PixelStorage.h"

#include <cstdlib>
#include <new>

namespace gfx {

namespace {
constexpr std::align_val_t kAlign{64};
}

std::shared_ptr<PixelStorage> PixelStorage::Allocate(uint64_t bytes) {
  // Tested on the 64-bit value, before the cast to size_t could cut it short.
  if (bytes == 0 || bytes > kMaxBytes) return nullptr;
  void* mem = ::operator new(size_t(bytes), kAlign, std::nothrow);
  if (!mem) return nullptr;
  std::shared_ptr<PixelStorage> s(new (std::nothrow) PixelStorage);
  if (!s) {
    ::operator delete(mem, kAlign);
    return nullptr;
  }
  s->mem_ = static_cast<uint8_t*>(mem);
  s->size_ = bytes;
  s->owned_ = true;
  return s;
}

std::shared_ptr<PixelStorage> PixelStorage::AllocateZeroed(uint64_t bytes) {
  if (bytes == 0 || bytes > kMaxBytes) return nullptr;
  void* mem = std::calloc(size_t(bytes), 1);
  if (!mem) return nullptr;
  std::shared_ptr<PixelStorage> s(new (std::nothrow) PixelStorage);
  if (!s) {
    std::free(mem);
    return nullptr;
  }
  s->mem_ = static_cast<uint8_t*>(mem);
  s->size_ = bytes;
  s->owned_ = true;
  s->calloced_ = true;
  return s;
}

std::shared_ptr<PixelStorage> PixelStorage::Wrap(void* mem, uint64_t bytes,
                                                 std::function<void()> release) {
  std::shared_ptr<PixelStorage> s(new (std::nothrow) PixelStorage);
  if (!s) {
    // The callback runs on failure too, so the caller never has to release the memory after this
    // call.
    if (release) release();
    return nullptr;
  }
  s->mem_ = static_cast<uint8_t*>(mem);
  s->size_ = bytes;
  s->release_ = std::move(release);
  return s;
}

std::shared_ptr<PixelStorage> PixelStorage::WrapOwner(void* mem, uint64_t bytes,
                                                      std::shared_ptr<void> owner) {
  std::shared_ptr<PixelStorage> s(new (std::nothrow) PixelStorage);
  if (!s) return nullptr;
  s->mem_ = static_cast<uint8_t*>(mem);
  s->size_ = bytes;
  s->owner_ = std::move(owner);
  return s;
}

PixelStorage::~PixelStorage() {
  // Checked before owned_, which is set for both kinds: calloc memory must go to free, aligned
  // memory to aligned delete. Storage from WrapOwner takes no branch; destroying owner_ drops its
  // reference.
  if (calloced_) {
    std::free(mem_);
  } else if (owned_) {
    ::operator delete(mem_, kAlign);
  } else if (release_) {
    release_();
  }
}

}  // namespace gfx
