/*
 * Keeps one replaceable source behind a lock and calls a copy of it after unlocking, so a slow
 * source blocks no other caller.
 */
#include "core/PaperTexture.h"

#include <mutex>

namespace {
std::mutex gLock;
TPaperTextureSource gSource;
}  // namespace

void SetPaperTextureSource(TPaperTextureSource source) {
  std::lock_guard<std::mutex> g(gLock);
  gSource = std::move(source);
}

TGreyPlane PaperTextureGrey() {
  TPaperTextureSource source;
  {
    std::lock_guard<std::mutex> g(gLock);
    source = gSource;
  }
  return source ? source() : TGreyPlane();
}
