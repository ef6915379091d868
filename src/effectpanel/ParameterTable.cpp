/*
 * Holds the built-in slider captions and values and writes them into the parameter table. Each row
 * names its effect by code, and ParameterSlot turns that code into the place in the table, so the
 * rows work in whatever order they stand. Initialization runs in two passes: the rows fill
 * captions and values, then a sweep over all slots sets the switches. A last line makes the one
 * exception to that sweep, so it has to stay at the end.
 */
#include "effectpanel/ParameterTable.h"

namespace {

// One effect's row: its code, then captions and values for the five sliders, paired by position. A
// slider the effect does not use has an empty caption and the value 0, and unused ones stand at
// the end of the row; "Smooth painting" (306) fills two and leaves three empty. The values given
// here lie in 0..100. Both arrays should be written out in full, because an omitted caption would
// become a null pointer rather than an empty string. The effect name after each row is only a
// comment; the code does not read it.
struct TDefault {
  int Code;
  const char* Names[5];
  int Values[5];
};

// clang-format off
constexpr TDefault kDefaults[] = {
    {100, {"edge threshold", "edge darkness", "brightness", "contrast", "color intensity"}, {20, 50, 65, 5, 80}},  // Pencil Sketch 1
    {101, {"min stroke size", "max stroke size", "number of strokes", "color intensity", "quality"}, {10, 40, 30, 0, 30}},  // Pencil Sketch 2
    {102, {"iterations", "stroke length", "blending", "contrast", "color intensity"}, {20, 80, 30, 25, 0}},  // Pencil Sketch 3
    {103, {"density", "contours", "contrast", "stroke length", "line weight"}, {75, 50, 35, 25, 20}},  // Crosshatch
    {104, {"color intensity", "line strength", "shading", "hatch spacing", "roughness"}, {60, 50, 60, 40, 45}},  // Crosshatch 2
    {105, {"detail", "chalk", "charcoal", "sanguine", ""}, {50, 50, 50, 100, 0}},  // Sanguine
    {200, {"level of details", "lighten/darken", "simplification", "", ""}, {50, 50, 0, 0, 0}},  // Black & White
    {201, {"darkening", "dot size", "color", "", ""}, {50, 0, 0, 0, 0}},  // Stippling
    {202, {"stroke density", "stroke opacity", "stroke length", "stroke width", "edge intensity"}, {65, 70, 30, 5, 40}},  // Felt-tip pen
    {203, {"dot spacing", "min dot size", "max dot size", "color intensity", "contours"}, {10, 0, 100, 50, 60}},  // Comic print
    {204, {"line thickness", "edge intensity", "darkening", "density", "precision"}, {40, 80, 60, 50, 60}},  // Ballpoint pen
    {300, {"iterations", "brush complexity", "brush size", "opacity", "edge intensity"}, {30, 40, 40, 100, 20}},  // Watercolor 1
    {301, {"density", "region threshold", "brightness", "edge intensity", "saturation"}, {90, 20, 60, 20, 55}},  // Watercolor 2
    {302, {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 70, 30, 30, 100}},  // Oil Pastel
    {303, {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 70, 50, 50, 80}},  // Watercolor splashes
    {304, {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 50, 50, 50, 100}},  // Impasto brushstrokes
    {305, {"brush size", "iterations", "abstraction", "saturation", "opacity"}, {50, 30, 25, 60, 70}},  // Brushstrokes 2
    {306, {"max brush size", "iterations", "", "", ""}, {35, 0, 0, 0, 0}},  // Smooth painting
    {307, {"min brush size", "max brush size", "iterations", "precision", "opacity"}, {10, 50, 20, 50, 90}},  // Stochastic Painting
    {308, {"iterations", "brush size", "precision", "strength", "contours"}, {70, 25, 25, 50, 30}},  // Gouache Painting
    {309, {"min brush size", "max brush size", "iterations", "opacity", "precision"}, {8, 31, 25, 100, 12}},  // Palette knife
    {310, {"min brush size", "iterations", "abstraction", "strength", "saturation"}, {20, 20, 50, 51, 51}},  // Impressionist
    {311, {"blending", "edge intensity", "iterations", "brightness", "paper texture"}, {35, 43, 25, 55, 20}},  // Watercolor 3
    {312, {"min brush size", "max brush size", "iterations", "edge intensity", "precision"}, {4, 78, 50, 12, 75}},  // Brushstrokes 3
    {313, {"level of details", "contour strength", "white paper", "paper texture", "color intensity"}, {50, 50, 50, 50, 50}},  // Watercolor 4
    {400, {"glow radius", "exposure", "strength of effect", "vibrance", "darken/lighten"}, {40, 25, 50, 50, 40}},  // Orton filter
    {401, {"luminosity", "contrast", "vibrance", "structure", "blur/sharpen"}, {52, 52, 55, 15, 52}},  // Adjustments
    {402, {"color intensity", "strength of effect", "vignette", "grain", "blur"}, {0, 70, 50, 50, 25}},  // Vintage / Sepia
    {403, {"saturation", "warmth", "contrast", "grain", "vignette"}, {30, 35, 60, 20, 25}},  // Retro film
    {404, {"intensity", "luminosity", "contrast", "blur/sharpen", "saturation"}, {100, 50, 50, 50, 50}},  // LUTs
    {405, {"despeckle", "noise reduction", "detail preservation", "color noise", "unblur"}, {20, 40, 60, 50, 25}},  // Denoise
    {406, {"intensity", "number of colors", "color distribution", "light and shadow", "saturation"}, {100, 50, 50, 50, 50}},  // Palette transfer
    {500, {"iterations", "min dot size", "max dot size", "color tolerance", "quality"}, {20, 20, 80, 35, 25}},  // Mosaic
    {501, {"smoothing", "edge detail", "edge darkness", "color intensity", "edge thickness"}, {30, 55, 85, 40, 20}},  // Cartoon
    {502, {"iterations", "min disc size", "max disc size", "color tolerance", "quality"}, {20, 30, 80, 35, 25}},  // Circles
    {503, {"iterations", "min triangle size", "max triangle size", "color tolerance", "quality"}, {10, 30, 50, 35, 25}},  // Triangles
    {504, {"tile size", "line thickness", "color from image", "contrast", "strength of effect"}, {10, 50, 70, 50, 100}},  // Truchet tiles
    {505, {"number of colors", "smoothing", "minimum detail size", "contour simplification", "curvature"}, {30, 15, 50, 35, 35}},  // Vectorize
    {506, {"line spacing", "angle", "flow", "waves", "color"}, {19, 75, 30, 0, 100}},  // Line halftone
    {507, {"abstraction", "minimum detail size", "contour simplification", "diversity", "number of cuts"}, {50, 50, 50, 50, 50}},  // Abstract
    {508, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Modern art
    {509, {"simplification", "color intensity", "shading", "contours", "brush texture"}, {50, 50, 50, 50, 50}},  // Illustration
    {510, {"simplification", "color intensity", "contours", "opacity", "luminosity"}, {50, 50, 50, 100, 50}},  // Comic book
    {600, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Classic oil
    {601, {"brush size", "level of details", "color", "relief", "canvas texture"}, {40, 60, 50, 50, 50}},  // Haverlund
    {602, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Brasque
    {603, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Lorvaine
    {604, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Pimoulin
    {605, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Tolvereck
    {606, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Quendrel
    {607, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Ashmoor
    {608, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Tavirelle
    {609, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Dorvenne
    {610, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Klintmar
    {611, {"brush size", "level of details", "color", "relief", "canvas texture"}, {30, 60, 50, 50, 50}},  // Serravento
    {612, {"brush size", "simplification", "stroke length", "edge intensity", "saturation"}, {50, 50, 50, 50, 50}},  // Sony Watercolor
    {613, {"brush size", "simplification", "line thickness", "line strength", "saturation"}, {50, 50, 50, 50, 50}},  // Sony Illustration
    {614, {"simplification", "level of details", "darkening", "color", "canvas texture"}, {50, 50, 50, 0, 50}},  // Pomberlain
    {615, {"opacity", "tries", "accuracy", "object size", "objects"}, {0, 50, 50, 50, 50}},  // Haverlund 2
    {701, {"brush size", "photo colours", "accuracy", "variety", "level of detail"}, {50, 20, 50, 30, 50}},  // hidden painter
};
// clang-format on

}  // namespace

// Overwrites whatever the listed slots held, so a call on a table already in use also discards
// changed slider values and switch settings. A slot without a row keeps its captions and values
// but still has its switches reset by the second loop.
void InitializeParameters(TParameterTable& params) {
  for (const TDefault& d : kDefaults) {
    // The slot is used as an index directly, so each code in the rows must be one that has a slot.
    // If two rows shared a code, the later one would win without notice, since both write to the
    // same slot.
    TParameters& p = params[ParameterSlot(d.Code)];
    for (int i = 1; i <= 5; ++i) {
      // Name and Value count the sliders from 1 while the row's arrays count from 0, hence i - 1.
      // For code 100, Name(1) becomes "edge threshold" with Value(1) 20, and Name(5) becomes
      // "color intensity" with Value(5) 80.
      p.Name(i) = d.Names[i - 1];
      p.Value(i) = d.Values[i - 1];
    }
  }
  // Goes over the table itself and not over the rows, so slots that no row describes get defined
  // switch values too. The Angularity level starts in the middle at 50 although the switch is off,
  // so turning the switch on later finds a usable level.
  for (TParameters& p : params) {
    p.Angular = false;
    p.AngularLevel = 50;
    p.SmoothEdges = false;
  }
  // "Comic book" is the one effect that starts with smooth edges on. This must come after the loop
  // above, which would otherwise set the flag back to false.
  params[ParameterSlot(510)].SmoothEdges = true;
}
