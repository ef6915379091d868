#pragma once
// Holds the calling engine while effects are paused.
#include "core/WorkerTeam.h"

inline void OPPause() {
  if (TOPPauseProc hook = OPPauseHook.load(std::memory_order_relaxed)) hook();
}
