#pragma once
// The colour grade of the serravento style, one colour at a time: the map's tone curve
// and colour table, darker saturated colours away from brick and skin hues, a soft
// saturation cap by hue, olive instead of bright greens and deeper shadows.
#include "engines/classicpainters/PainterStyle.h"
#include "engines/classicpainters/VedutaMap.h"

namespace cpaint {

// The saturation cap at a hue in degrees (0..360), before the style's cap factor.
float HueSatCap(float hueDeg);
// Saturation s at hue hueDeg after the soft cap (strength k, cap factor satCap).
float CapSaturation(float s, float hueDeg, float satCap, float k);
// Grades one colour (channels 0..1) in place.
void GradeVedutaColour(const TVedutaMap& map, const TCPStyle& st, float& r, float& g, float& b);

}  // namespace cpaint
