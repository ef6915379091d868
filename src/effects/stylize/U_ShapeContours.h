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

// Called on the effect's thread: the source must be safe to call from any thread.
void SetShapeContourSource(std::function<TShapeContours()> source);
TShapeContours CurrentShapeContours();
