#pragma once
// The main window's "Draw shape contours" switch and its colour, which the mosaic,
// circles and triangles effects read once at the start of a run. The window (or a
// script run) installs the source; without one the switch is off.
#include <cstdint>
#include <functional>

struct TShapeContours {
  bool On = false;
  uint32_t Color = 0xFF000000;  // ARGB; its alpha is the opacity of the outline layer
};

// The source runs on the main thread (the effect waits for it), so it may read the
// window's fields directly.
void SetShapeContourSource(std::function<TShapeContours()> source);
TShapeContours CurrentShapeContours();
