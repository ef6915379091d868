/*
 * Holds the process-wide effect host pointer and the copier of built-in sheets, either of which
 * may be absent.
 */
#include <atomic>
#include <mutex>

#include "core/IEffectHost.h"

namespace {
std::atomic<IEffectHost*> gHost{nullptr};
}

IEffectHost* EffectHost() { return gHost.load(std::memory_order_acquire); }
void SetEffectHost(IEffectHost* host) { gHost.store(host, std::memory_order_release); }

namespace {
std::mutex gCopierLock;
TBuiltInSheetCopier gCopier;
}  // namespace

void SetBuiltInSheetCopier(TBuiltInSheetCopier copier) {
  std::lock_guard<std::mutex> g(gCopierLock);
  gCopier = std::move(copier);
}

void CopyBuiltInSheet(TBrushSheet sheet) {
  TBuiltInSheetCopier copier;
  {
    // Only the copying is locked; the copier runs unlocked and may itself call
    // SetBuiltInSheetCopier without deadlock.
    std::lock_guard<std::mutex> g(gCopierLock);
    copier = gCopier;
  }
  if (copier) copier(sheet);
}
