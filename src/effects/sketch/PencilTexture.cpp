#include "effects/sketch/PencilTexture.h"

#include <QByteArray>
#include <QImage>

// The picture's bytes, linked into the program.
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_pencil_texture_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/PencilTexture.jpg\"\n"
    "mq_pencil_texture_end:\n"
    ".previous\n");
extern "C" const char mq_pencil_texture_begin[];
extern "C" const char mq_pencil_texture_end[];

namespace sketch {

TGreyTable GreyTableOf(const uint32_t* pixels, int width, int height, long stride) {
  TGreyTable t;
  if (pixels == nullptr || width <= 0 || height <= 0) return t;
  t.Width = width;
  t.Height = height;
  t.Values.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<long>(y) * stride;
    uint8_t* out = t.Values.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const uint32_t c = row[x];
      out[x] = static_cast<uint8_t>((((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3);
    }
  }
  return t;
}

const TGreyTable& EmbeddedPencilTexture() {
  static const TGreyTable table = [] {
    const QByteArray bytes = QByteArray::fromRawData(
        mq_pencil_texture_begin, static_cast<int>(mq_pencil_texture_end - mq_pencil_texture_begin));
    QImage img = QImage::fromData(bytes, "JPG");
    if (img.isNull()) return TGreyTable{};
    img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return GreyTableOf(reinterpret_cast<const uint32_t*>(img.constBits()), img.width(),
                       img.height(), static_cast<long>(img.bytesPerLine() / 4));
  }();
  return table;
}

}  // namespace sketch
