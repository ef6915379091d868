#pragma once
// Fills the runner's dispatch table with every effect family's routines.
void RegisterAllEffects();
