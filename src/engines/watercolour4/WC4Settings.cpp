/*
 * Turns slider values into multipliers that equal 1 at setting 50; Detail and Opacity act
 * exponentially, so Detail 25 gives a factor of 2, while Texture is linear.
 */
#include "engines/watercolour4/WC4Settings.h"

#include <cmath>

namespace U_Watercolor4 {

void WC4SettingsDefaults(TWC4Settings& s) { s = TWC4Settings(); }

double DetailFactor(const TWC4Settings& s) { return std::pow(2.0, (50 - s.Detail) / 25.0); }

double OpacityFactor(const TWC4Settings& s) { return std::pow(2.0, (s.Opacity - 50) / 50.0); }

double TextureFactor(const TWC4Settings& s) { return s.Texture / 50.0; }

void FillS(TSingleArray& a, size_t n, float aValue) { a.assign(n, aValue); }

}  // namespace U_Watercolor4
