#pragma once
// Brushstrokes 3: textured brush prints on a white canvas, each in the photograph's
// mean colour under it wherever the print lowers the colour error enough; the brush
// shrinks from the largest to the smallest size, and the picture is darkened along
// the photograph's edges at the end.
#include <cstdint>
#include <vector>

#include "core/WorkerTeam.h"
#include "engines/oldpaintings/OldPaintingsProgress.h"

// brushes: sheet brushes (grey = 255 - coverage in the colour bytes) or empty for the
// 38 built-in stroke pictures.
void PaintBrushstrokes3(const TOPImage& src, TOPImage& dst, int minSize, int maxSize,
                        int iterations, int edgeIntensity, int precision, int meanR, int meanG,
                        int meanB, const TOPProgress& progress,
                        const std::vector<TOPBrush>& brushes);

// Picture index (0..37) of the built-in strokes, grey in all three bytes.
void Painting7Picture(int index, TOPImage& img);
// A brush's byte 2 in all three bytes.
void SheetBrushToGrey(const TOPBrush& brush, TOPImage& img);
// Byte 2 turned by angle degrees (255 where nothing lands); the size grows only at
// exactly 30 degrees.
void RotateBrushPicture(const TOPImage& src, TOPImage& dst, int angle);
// Test hook: the trials read the work and the canvas interleaved from this many pixels
// on (0 restores the default).
void SetBrushstrokes3InterleavedForTest(int64_t pixels);
