#pragma once
// The general SVG renderer: a foreign drawing (paths, rect, circle, ellipse, line,
// polygon, polyline with styles, <style> rules, transforms and strokes) becomes a vector
// result of flat-colour regions.
#include <string_view>
#include <vector>

#include "core/TVectorizeRegion.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Path.h"

struct TSvgShape {
  gfx::Path Path;
  gfx::Color Color = 0;
};

// The drawing's regions at its open size, without installing anything; false when it
// yields none. Any thread.
bool BuildSvgRegions(std::string_view text, std::vector<TVectorizeRegion>& regions, int& width,
                     int& height);
// BuildSvgRegions, installed as the current vector result and rendered; empty when the
// drawing yields nothing. Main thread.
gfx::Image RenderSvgToImage(std::string_view text);
TVectorizeRegion PathToRegion(const gfx::Path& path, gfx::Color colour);
