#pragma once
// Watercolour 3: a random walk drags colour between similar neighbours into washes;
// then brightness, a little saturation, local contrast, a wet-edge layer of strokes
// and blobs along the contours, and the paper. EdgeStrokes and MeanContrast serve
// brushstrokes 3 too.
#include <cstdint>

#include "core/WorkerTeam.h"
#include "engines/oldpaintings/OldPaintingsProgress.h"

void PaintWatercolor3(const TOPImage& src, TOPImage& dst, int blend, int edgeIntensity,
                      int iterations, int brightness, int paperTexture, int meanR, int meanG,
                      int meanB, const TOPProgress& progress);

// A white image of src's size with dark strokes along src's edges.
void EdgeStrokes(const TOPImage& src, TOPImage& img, int minMag, int dark, int len);
// Local contrast against a 9 x 9 mean pulled toward the channel means, in place; the
// last row and column keep their values.
void MeanContrast(TOPImage& img, int percent, int meanR, int meanG, int meanB, uint8_t pad);
// Watercolour blobs of src's colours painted into out.
void WatercolorBlobs(const TOPImage& src, TOPImage& out, int iterations, int edgeIntensity,
                     uint32_t& seed);

// The integer HLS scheme on a 0..240 scale.
void RgbToHls(int r, int g, int b, int& h, int& l, int& s);
void HlsToRgb(int h, int l, int s, int& r, int& g, int& b);
