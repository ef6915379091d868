#pragma once
// "Palette transfer" (406): recolours the picture with the palette of a reference
// picture. The colour table is analysed on the whole source picture (also for
// previews and tiles) and cached with the samples it was made from.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gfx/Image.h"

namespace gfx {
class Surface;
}

// The main window's reference picture, asked on the main thread at the start of every
// run; it loads the built-in reference when none is loaded yet. Without a provider, or
// when it gives no picture, the source passes through.
using TPaletteReferenceProvider = std::function<gfx::Image()>;
void SetPaletteReferenceProvider(TPaletteReferenceProvider provider);

// Receives the palette of every run ($00RRGGBB, darkest first) on the main thread.
using TPaletteSwatchReceiver = std::function<void(const std::vector<uint32_t>& palette)>;
void SetPaletteSwatchReceiver(TPaletteSwatchReceiver receiver);

// The built-in reference picture (embedded, at most 512 px on its long side); empty
// when it cannot be decoded.
gfx::Image BuiltInPaletteReference();

// The sample of an image (RGB triples of its pixels of alpha 128 or more, reduced to at
// most 200 px on the long side), from cache slot 0 (source) or 1 (reference) when that
// slot holds the same image. Empty when the image cannot be reduced or read.
std::vector<uint8_t> CachedSampleImage(const gfx::Image& image, int slot);

void PaletteTransfer(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                     int p5, bool preview);

// How often tables were built and samples reduced since start (diagnostics).
struct TPaletteCacheCounts {
  uint64_t TableBuilds = 0;
  uint64_t SampleReductions = 0;
};
TPaletteCacheCounts PaletteCacheCounts();
