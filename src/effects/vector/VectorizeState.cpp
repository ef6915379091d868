/*
 * Turns slider values into the vectorizer's thresholds and maps the progress of one step into its
 * share of a stage. Out-of-range sliders are clamped, not rejected.
 */
#include "effects/vector/VectorizeState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "platform/Rounding.h"

TVectorizeSettings VectorizeSettings(int p1, int p2, int p3, int p4, int p5) {
  (void)p2;
  TVectorizeSettings s;
  s.ColorCount = std::clamp(p1 + 2, 2, kVectPalCap);
  const double c3 = std::clamp(p3, 0, 100);
  // Exponential: slider 0 gives 1 pixel, 50 gives 100 and 100 gives 10000.
  s.MinArea = int(plat::Round(std::pow(10.0, 4 * c3 / 100)));
  const double p4f = std::clamp(p4, 0, 100) / 100.0;
  const double c5 = std::clamp(p5, 0, 100);
  const double p5f = c5 / 100;
  // Zero up to slider 35, then rising to 1 at 100, so the terms with u4 and u5 act only beyond 35.
  const double u4 = std::max(0.0, p4f - 0.35) / 0.65;
  const double u5 = std::max(0.0, p5f - 0.35) / 0.65;
  const double deg = std::numbers::pi / 180;
  s.SimplifyEps = float(7 * p4f * p4f + 1 + 6 * u4 * u4);
  const double tol = 5.2 * p4f * p4f + 0.8 + 3 * u4 * u4;
  s.FitTolSq = float(tol * tol);
  s.CornerCos = float(std::cos((0.75 * c5 + 15) * deg));
  s.CornerCosStrong =
      float(std::cos(std::min(88.0, 0.75 * c5 + 15 + std::min(25.0, 0.75 * c5)) * deg));
  s.LineFrac = float(std::pow(1 - p5f, 3));
  const double e = std::max(0.0, 1 - c5 / 35);
  s.EpsBoost = float(1 + 2 * e * e);
  s.ArcSmoothAmount = float(16 * u4 * u4 + 12 * u5 * u5);
  return s;
}

void TVectorizeWork::ReportSubProgress(int base, int span, int64_t done, int64_t total) const {
  if (total <= 0) return;
  // With base 40 and span 20, 30 of 60 reports 50; done beyond total stays at base + span.
  ReportProgress(base + plat::RoundI(double(span) * double(std::min(done, total)) / double(total)));
}
