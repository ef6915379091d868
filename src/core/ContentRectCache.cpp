/*
 * Remembers rectangles by image id in a map, while a list holds the order in which entries are
 * dropped. Each map entry keeps its list position, so both must change together under the lock.
 */
#include "core/ContentRectCache.h"

void TContentRectCache::Keep(uint64_t imageId, const gfx::IRect& rect) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = map_.find(imageId);
  if (it == map_.end()) {
    order_.push_back(imageId);
    it = map_.emplace(imageId, TEntry{rect, std::prev(order_.end())}).first;
    // The new id sits at the back, so trimming from the front cannot remove it or invalidate the
    // iterator used below.
    while (order_.size() > kCapacity) {
      map_.erase(order_.front());
      order_.pop_front();
    }
  }
  it->second.Rect = rect;
}

std::optional<gfx::IRect> TContentRectCache::Lookup(uint64_t imageId) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = map_.find(imageId);
  if (it == map_.end()) return std::nullopt;
  // Splicing moves the node without invalidating the stored position.
  order_.splice(order_.end(), order_, it->second.Pos);
  return it->second.Rect;
}

size_t TContentRectCache::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return map_.size();
}

bool TContentRectCache::Contains(uint64_t imageId) const {
  std::lock_guard<std::mutex> g(lock_);
  return map_.count(imageId) != 0;
}

void TContentRectCache::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  map_.clear();
  order_.clear();
}

TContentRectCache& ContentRectCache() {
  static TContentRectCache cache;
  return cache;
}
