#pragma once
// Oil pastel (302): the photograph painted with the working sheet's brush cells from
// large to small, each stroke the best of several candidates at the place of the
// largest colour error, laid only when it lowers the error enough.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void NewRandomStrokes_BestOfN(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3,
                              int p4, int p5, bool preview);

namespace painting {

// The sizes and counts the sliders give, before the canvas adjusts them.
struct TOilPastelSettings {
  int Q = 0, SMin = 0, SMax = 0, N = 1, OrientationTrials = 1;
  float Opacity = 1;
};
TOilPastelSettings OilPastelSettings(int p1, int p2, int p3, int p4, int p5);

}  // namespace painting
