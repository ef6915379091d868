#pragma once
// Opening SVG files and text: the system's own files come back as their vector result,
// other drawings through the general renderer, and Qt's SVG renderer is the last way.
#include <functional>
#include <string>
#include <string_view>

#include "platform/gfx/Image.h"

constexpr const char* kOwnSvgMarker = "Created with Marquevellin Orbis - Vectorize effect";

// -1 automatic, 0 the drawing's own size, else the larger side (64 to 8192).
void SetSvgOpenSize(int size);
int SvgOpenSize();
float SvgOpenScale(float side, bool allowAuto);

// Main thread: they install the vector result.
gfx::Image LoadSvgText(std::string_view text, bool skiaOnly);
// A file that cannot be read raises plat::EInOutError.
gfx::Image LoadSvgFile(const std::string& fileName, bool skiaOnly);
gfx::Image RenderOwnSvg(std::string_view text);
// Any thread; leaves the vector result alone.
gfx::Image RenderSvgWithSkia(std::string_view text);

// Reads and parses on a worker thread; done runs later on the main thread with the
// picture, or an empty one.
void LoadSVGImageAsync(const std::string& fileName, std::function<void(gfx::Image)> done);
