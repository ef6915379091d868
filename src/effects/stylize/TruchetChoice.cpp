/*
 * Keeps the installed host in one atomic pointer, null until one is set.
 */
#include "effects/stylize/TruchetChoice.h"

#include <atomic>

namespace {
std::atomic<ITruchetChoiceHost*> gHost{nullptr};
}

ITruchetChoiceHost* TruchetChoiceHost() { return gHost.load(); }
void SetTruchetChoiceHost(ITruchetChoiceHost* host) { gHost.store(host); }
