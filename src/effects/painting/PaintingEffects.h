#pragma once
// The painting list's routines in the runner's dispatch table.
void RegisterPaintingEffects();
