#pragma once
// AVIF pictures through libavif (Qt's image readers have no AVIF plugin here).
#include <QByteArray>

#include "platform/gfx/Image.h"

namespace gfx {

// An ISO media file whose brand is an AVIF one.
bool LooksLikeAvif(const QByteArray& head);
// The picture turned and mirrored as the file says, premultiplied BGRA; raises
// ECodecError.
Image DecodeAvif(const QByteArray& data, int maxLongSide = 0);
ISize AvifSize(const QByteArray& data);

}  // namespace gfx
