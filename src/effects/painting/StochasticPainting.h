#pragma once
// Stochastic painting (307): tens of thousands of textured strokes at random places,
// each in the source colour under its centre, turned along the local edges, shrinking
// over the run, and drawn only when it brings the canvas closer to the source.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void StochasticPainting(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                        int p5, bool preview);

namespace painting {

// The slider values for a source of w x h pixels.
struct TStochasticSettings {
  int MinSize = 5, MaxSize = 10, Precision = 1, Alpha = 20;
  double Density = 0;
  long long Strokes = 0;
  int Step = 1, Attempts = 1;
  long long ProgressInterval = 100, LapInterval = 1;
};
TStochasticSettings StochasticSettings(int p1, int p2, int p3, int p4, int p5, int w, int h);

}  // namespace painting
