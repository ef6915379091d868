#pragma once
// Starting an interactive effect run on the main window's picture: admission, the
// invalidation of running previews and the worker that runs the effect and hands its
// result back to the main window. The main window is reached through IEffectHost and
// IEffectRunHost; the admission state lives in U_EffectRunState.
#include "core/EffectRunState.h"

// Main thread only. Refuses with a message when no picture is loaded, or when a full
// run is asked for while one is admitted; a preview asked for during a full run
// re-arms the preview timer instead.
void ProcessEffect(int code, int p1, int p2, int p3, int p4, int p5, bool preview);

// Effect run workers whose closure has not ended yet.
int RunningEffectWorkers();
