#pragma once
// The shared raster toolkit of the watercolour and Lab engines.
#include "core/U_WC4BaseBlur.h"
#include "core/U_WC4BaseIO.h"
#include "core/U_WC4BaseMorph.h"
#include "core/U_WC4BasePar.h"
#include "core/U_WC4BaseResample.h"
#include "core/U_WC4BaseRng.h"
#include "core/U_WC4BaseStats.h"
