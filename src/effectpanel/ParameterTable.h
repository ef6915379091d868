#pragma once
// The per-effect slider captions and defaults.
#include "core/TParameters.h"

// Sets captions and values of every effect to its defaults (other slots are left
// as they are), then every switch to its default.
void InitializeParameters(TParameterTable& params);
