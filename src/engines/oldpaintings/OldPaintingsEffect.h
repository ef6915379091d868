#pragma once
// Effects 309 "Palette knife", 310 "Impressionist", 311 "Watercolor 3" and 312
// "Brushstrokes 3": the sliders mapped onto the old-painting engine, the picture
// converted both ways, progress with intermediate pictures and, for the palette knife,
// the knife strokes kept as vector shapes.
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void PaletteKnife(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview);
void Impressionist(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                   bool preview);
void OldWatercolor(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                   bool preview);
void OldBrushstrokes(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                     int p5, bool preview);

// The user's brushes of 309 or 312 (empty: the built-in ones), read on the main thread.
// The main window installs the source; without one the built-in brushes are used.
using TOldPaintingBrushSource = std::function<std::vector<TOPBrush>(int code)>;
void SetOldPaintingBrushSource(TOldPaintingBrushSource source);

// One of 309 to 312 with already mapped engine values (tests and benchmarks).
void RunOldPainting(const gfx::Image& src, gfx::Surface& dst, bool preview, int effect, int v1,
                    int v2, int v3, int v4, int v5, const std::vector<TOPBrush>& brushes,
                    bool vector);

void RegisterOldPaintingEffects();
