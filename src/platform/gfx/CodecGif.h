#pragma once
// What a GIF's own blocks say about the picture its reader makes.
#include <QByteArray>

#include "platform/gfx/Image.h"

namespace gfx {

bool LooksLikeGif(const QByteArray& head);

// The logical screen grown to hold every frame's rectangle (left + width, top +
// height): a frame may claim more than the screen, and the reader grows the picture
// to hold it. Reads the blocks up to the trailer, or to where the data ends or breaks
// off (the reader reports such files itself).
ISize GifCanvasBound(const QByteArray& data);

}  // namespace gfx
