#pragma once
// The last colour adjustment of several painting effects: more saturation for weak
// colours than for strong ones, overall saturation, contrast about mid grey, hues near
// orange spared, mixed with the input by an amount.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// vibrance, saturation, contrast in -100..100; hueProtect, amount in 0..100 (clamped).
// Replaces dest's content with the adjusted src (on the main thread, waited for);
// dest is left unchanged when src cannot be read. preview is not used.
void VibrancePop(const gfx::Image& src, gfx::Surface& dest, int vibrance, int saturation,
                 int contrast, int hueProtect, int amount, bool preview);
