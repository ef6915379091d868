#pragma once
// The PaintLike painter's last stages: colour corrections spread inside patches but
// not across seams ("tones"), and the full-size render from the paintings'
// full-resolution copies, blended near seams ("render").
#include <cstdint>
#include <vector>

#include "engines/oldpaintings/PaintLikePyramid.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

namespace U_PaintLike {

// What tones and render share of a run.
struct TPLRun {
  int Ww = 0, Hw = 0, W0 = 0, H0 = 0;
  double WorkScale = 1, DetailRadius = 1;
  TMatchResult M1, M2;         // first and second mapping
  TLabImg P, Ps;               // tone-moved photo and its base
  TPlane ActP, Coh, E;         // E already 0.4 + 0.6 exp(-(ActP / 0.8)^2)
  std::vector<uint8_t> Alpha;  // per output pixel
  // Made by the tones.
  TPlane CL, CA, CB, TA;
  std::vector<uint8_t> Seam;
  float RWT[256] = {};
};

void PLTones(TPLRun& run, const TPaintingAtlas& atlas, TOPTeam& team);
// Unpremultiplied BGRA of W0 x H0.
TPixels PLRender(const TPLRun& run, const TPaintingAtlas& atlas, TOPTeam& team);

uint32_t SampleBicubic(const TPixels& px, int w, int h, double x, double y);
float SampleBilinear(const float* p, int w, int h, double x, double y);

// Base, then the result where it is closer to the source than the base is.
void BlendOverBase(const gfx::Image& source, const gfx::Image& base, const gfx::Image& result,
                   gfx::Surface& dst, TOPTeam& team);

}  // namespace U_PaintLike
