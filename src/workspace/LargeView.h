#pragma once
// Scaled views of big pictures: the reduced zoom previews drawn during zoom gestures,
// and for huge pictures (over 30 MP) a chain of halved copies and the visible window
// rendered at device resolution. Any thread (pictures are immutable).
#include <QSizeF>
#include <vector>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

// The zoom previews' long side for a viewport: 1.25 times its long side, 1024 to 2048.
int ZoomPreviewLongEdge(QSizeF viewport);
// The picture with its long side reduced to edge (Low sampling); itself when it is not
// longer or no surface can be made.
gfx::Image DownscaleToLongEdge(const gfx::Image& picture, int edge);
// Half-size copies while the short side is at least 256, largest first.
std::vector<gfx::Image> BuildHalvings(const gfx::Image& picture);
// The smallest of picture and levels still at least twice w x h (device pixels).
gfx::Image LevelFor(const gfx::Image& picture, const std::vector<gfx::Image>& levels, int w, int h);
// The window ww x wh of the level drawn into d (the whole picture's rectangle in the
// window's device pixels).
gfx::Image RenderLargeView(const gfx::Image& level, const gfx::Rect& d, int ww, int wh);
