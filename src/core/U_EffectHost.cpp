/*
 * One process-wide host pointer; the release store pairs with the acquire load.
 */
#include <atomic>

#include "core/IEffectHost.h"

namespace {
std::atomic<IEffectHost*> gHost{nullptr};
}

IEffectHost* EffectHost() { return gHost.load(std::memory_order_acquire); }
void SetEffectHost(IEffectHost* host) { gHost.store(host, std::memory_order_release); }
