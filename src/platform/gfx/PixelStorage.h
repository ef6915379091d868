#pragma once
// Pixel memory shared by surfaces and images: an owned, 64-byte aligned buffer,
// caller memory with a release callback, or a QImage.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace gfx {

class PixelStorage {
 public:
  // Allocates bytes (not cleared); nullptr on failure, never throws.
  static std::shared_ptr<PixelStorage> Allocate(uint64_t bytes);
  // Allocates cleared memory (large blocks come zeroed from the system).
  static std::shared_ptr<PixelStorage> AllocateZeroed(uint64_t bytes);
  // Largest block the layer allocates (64 GiB).
  static constexpr uint64_t kMaxBytes = UINT64_C(1) << 36;
  static std::shared_ptr<PixelStorage> Wrap(void* mem, uint64_t bytes,
                                            std::function<void()> release);
  // Keeps an object alive for as long as the storage (e.g. a QImage).
  static std::shared_ptr<PixelStorage> WrapOwner(void* mem, uint64_t bytes,
                                                 std::shared_ptr<void> owner);
  ~PixelStorage();
  PixelStorage(const PixelStorage&) = delete;
  PixelStorage& operator=(const PixelStorage&) = delete;

  uint8_t* data() const { return mem_; }
  uint64_t size() const { return size_; }
  bool owned() const { return owned_; }

 private:
  PixelStorage() = default;
  uint8_t* mem_ = nullptr;
  uint64_t size_ = 0;
  bool owned_ = false;
  bool calloced_ = false;
  std::function<void()> release_;
  std::shared_ptr<void> owner_;
};

}  // namespace gfx
