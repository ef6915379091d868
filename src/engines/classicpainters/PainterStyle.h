#pragma once
// The painter style record of the classic painters, its presets and the painter's
// small random generator.
#include <cstdint>
#include <string>
#include <vector>

namespace cpaint {

class TVedutaMap;

// Lengths and radii in painter units; colours as fractions 0..1, red, green, blue.
struct TCPStyle {
  // Radius ladder and layer schedule.
  float RMax, RMin, LayerRatio, FineLayer, BlurFactor, GridFactor;
  int32_t SeedJitter;
  float Threshold;
  // Stroke shape.
  float MinLen, MaxLen, DetailLen, WidthVar, Curvature;
  int32_t Hatch;
  float HatchSpacing, AngleJitter, EdgeStop, Opacity;
  // Colour jitter and flesh.
  float JitterH, JitterS, JitterV, Flecks, FleshCalm, FleshTint, FleshR, FleshG, FleshB;
  // Bristles, brush and paint body.
  float Quality, BristleSpacing, BristleContrast, BristleShade, EdgeSoft, Taper, Pointed, Dryness,
      Wet, Thickness, CapStart, CapEnd;
  int32_t Brush, Brush2;
  float Brush2Light, TwoTone;
  // Abstraction, planes and cubist facets.
  float Simplify, Planes, PlaneCell, PlaneMin, Cubist, CubistTol, CubistMid;
  int32_t CubistRound;
  float CubistSat, Features;
  int32_t Facets;
  float FacetSpread;
  int32_t LocalCuts, BgWhole;
  float PlaneSoft, PlaneGrow, SimplifyRange;
  // Colour grade.
  float Saturation, Contrast, Vivid, Gamma, ShadowR, ShadowG, ShadowB, ShadowTint, LightR, LightG,
      LightB, LightTint, Vignette, Glow, LightSplit, Varnish;
  // Paint behaviour and palette.
  float ThickLight, ThinDarks, DryLights, Expressive, Divisionism, Highlights, Underpaint,
      UnderpaintMix;
  int32_t MixSteps, PaletteCount;
  uint32_t Palette[16];
  // Focus and flow.
  float DetailFocus, CenterFocus, FlowSigma, DefaultAngle, DefaultWeight, Swirl, SwirlScale, Vortex;
  // Finishing.
  float TopUp, FlatBlend, Relief, Specular, Shininess, CanvasWeave, WeaveSize, GroundR, GroundG,
      GroundB, ChromaLimit, SkyLift, CoolShift, Craquelure;
  // Veduta passes.
  float Veduta, VClarity, VWarm, VSatCap, VPop, VShadow, VPalette, VTable, VFine, VHaze, VReds,
      VTexture, VRegions;
  const TVedutaMap* VMap;  // not owned
  float Accents, RuledLines, Ripples;
  int32_t Seed;
};

void DefaultStyle(TCPStyle& s);
void SetStylePalette(TCPStyle& s, const std::vector<uint32_t>& colors);
// An unknown key (matched case-insensitively) leaves the defaults.
void StylePreset(TCPStyle& s, const std::string& key);
std::string StyleNameForEffect(int effect);
// Size, detail, colour, relief, canvas weave; each clamped to 0..100.
void ApplyStyleSliders(TCPStyle& s, int s1, int s2, int s3, int s4, int s5);
TCPStyle StyleForEffect(int effect, int s1, int s2, int s3, int s4, int s5);

// Xorshift generator; the state is never 0.
struct TCPRandom {
  uint32_t S = 1;
  void Init(int32_t seed) {
    S = uint32_t(seed) * 0x9E3779B1u + 0x3C6EF35Fu;
    if (S == 0) S = 1;
  }
  float Next() {
    S ^= S << 13;
    S ^= S >> 17;
    S ^= S << 5;
    return float(S >> 8) * (1.0f / 16777216.0f);
  }
  float Range(float a, float b) { return a + (b - a) * Next(); }
  int32_t Int(int32_t n) {
    const int32_t v = int32_t(Next() * float(n));
    return v < n - 1 ? v : n - 1;
  }
};

}  // namespace cpaint
