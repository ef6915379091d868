#pragma once
// Rotation and resampled copies of pictures for the workspace tools, the straightening
// detector and the LUT selector's thumbnails. Stateless; any thread.
#include "platform/gfx/Image.h"

class QImage;

// Exact quarter turn into a new H x W picture; null when the pixels cannot be read.
gfx::Image RotateImage90(const gfx::Image& image, bool clockwise);

// Turns by angleDeg (positive: clockwise on screen) about the centre onto the turned
// bounding box, or with autoCrop onto the largest upright rectangle inside; corners
// outside the picture are transparent. Mitchell cubic sampling unless draft (nearest).
// |angleDeg| < 0.001 or a null image returns the very same image.
gfx::Image RotateImage(const gfx::Image& image, float angleDeg, bool draft, bool autoCrop);

// The size RotateImage gives; each side at least 1.
void RotatedSize(int w, int h, float angleDeg, bool autoCrop, int& newW, int& newH);

// A copy scaled to newW x newH with Mitchell cubic sampling.
gfx::Image ScaledImageCopy(const gfx::Image& image, int newW, int newH);

// Copies the picture's region starting at (x, y) into the top-left corner of a 32-bit
// bitmap, as far as both reach; the rest of the bitmap keeps its content.
void CopySkImageToBitmap(const gfx::Image& image, QImage* bitmap, int x, int y);
