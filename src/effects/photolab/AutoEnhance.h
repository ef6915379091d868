#pragma once
// One-step photo enhancement without settings: tonal range stretched through a gentle
// S-curve, bright pictures held back, blue skies smoothed, colour following the
// luminance with a lightness-dependent boost, local contrast on the luminance.
#include "platform/gfx/Image.h"

// A new picture of the same size; the input itself when it is empty, its pixels cannot
// be read or no surface can be made. No progress, no cancellation.
gfx::Image AutoEnhanceImage(const gfx::Image& image);
