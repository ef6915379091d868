#pragma once
// The shared raster toolkit of the watercolour and Lab engines.
#include "core/toolkit/Blur.h"
#include "core/toolkit/LabAndNpy.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"
#include "core/toolkit/Parallel.h"
#include "core/toolkit/Random.h"
#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"
