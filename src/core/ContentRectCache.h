#pragma once
// The content rectangle remembered per picture (where the picture lies inside a
// framed image): at most 64 pictures, the least recently stored or looked up
// dropped first. Pictures are told apart by their unique image id.
//
// Lock order: its lock is a leaf. A caller may hold the undo history's lock while
// it calls in; the cache never calls out while it holds its own.
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/gfx/Geometry.h"

class TContentRectCache {
 public:
  static constexpr size_t kCapacity = 64;

  void Keep(uint64_t imageId, const gfx::IRect& rect);
  // The stored rectangle (the picture moves to the back of the order), or nothing.
  std::optional<gfx::IRect> Lookup(uint64_t imageId);
  size_t Count() const;
  bool Contains(uint64_t imageId) const;
  void Clear();

 private:
  struct TEntry {
    gfx::IRect Rect;
    std::list<uint64_t>::iterator Pos;
  };
  mutable std::mutex lock_;
  std::list<uint64_t> order_;  // oldest first
  std::unordered_map<uint64_t, TEntry> map_;
};

// The process-wide cache behind KeepContentRect and KeptContentRect.
TContentRectCache& ContentRectCache();
