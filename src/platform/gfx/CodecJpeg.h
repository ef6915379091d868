#pragma once
// The common JPEG kinds straight through libjpeg-turbo, without Qt's reader and
// writer and their row conversions. Anything else is left to Qt.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/gfx/Image.h"

namespace gfx {

// Decodes an 8-bit baseline or progressive YCbCr or greyscale JPEG at full size into
// opaque BGRA. Empty for any other kind (CMYK, Adobe markers, RGB, arithmetic coding,
// 12-bit), when libjpeg rejects the data or warns about it (a damaged or truncated
// file), or when maxLongSide asks for a reduction: the caller then asks Qt's reader.
// A header beyond the pixel limit raises EPictureTooLarge.
// Progressive pictures of 2 MP and more are decoded in bands on the worker pool, with
// the same pixels.
Image DecodeJpegDirect(const uint8_t* data, size_t size, int maxLongSide = 0);
// The banded decode at any size, for tests (bands >= 2; falls back to one band where
// bands cannot give the same pixels).
Image DecodeJpegInBands(const uint8_t* data, size_t size, int bands);

// Encodes an untagged BGRA image whose pixels are all opaque as Qt's writer does
// (JFIF at 96 dpi, 4:2:0, the quality's standard tables): the same bytes. False for
// any other image (Qt's writer unpremultiplies, or stores a colour profile) or when
// libjpeg fails. Pictures of 2 MP and more are encoded in bands on the worker pool,
// with a restart marker between bands: then only the markers differ from the writer's
// file and it decodes to the same pixels. The bands, and so the bytes, are the same
// whatever the number of workers.
bool EncodeJpegDirect(const Image& image, int quality, QByteArray& out);
// The banded encode at any size, for tests (bands >= 2; one pass where the picture has
// a single row of MCUs).
bool EncodeJpegInBands(const Image& image, int quality, int bands, QByteArray& out);

}  // namespace gfx
