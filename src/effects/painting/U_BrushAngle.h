#pragma once
// The direction in which a brush tip is elongated. Any thread.
#include "platform/gfx/Image.h"

// The principal axis of the alpha-weighted pixels (alpha above 0), in radians from -pi/2
// to pi/2, y downwards; 0 for an empty or unreadable image or one without a visible pixel.
float BrushPrincipalAngle(const gfx::Image& brush);
