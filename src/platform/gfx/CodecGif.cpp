#include "platform/gfx/CodecGif.h"

#include <algorithm>
#include <cstdint>

namespace gfx {

bool LooksLikeGif(const QByteArray& head) {
  return head.startsWith("GIF87a") || head.startsWith("GIF89a");
}

ISize GifCanvasBound(const QByteArray& data) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
  const size_t n = size_t(data.size());
  if (n < 13 || !LooksLikeGif(data)) return {};
  const auto u16 = [p](size_t at) { return int(p[at] | p[at + 1] << 8); };
  // Colour tables hold 2^(size + 1) entries of 3 bytes.
  const auto tableBytes = [](uint8_t flags) {
    return (flags & 0x80) ? size_t(3) << ((flags & 7) + 1) : size_t(0);
  };
  int w = u16(6), h = u16(8);
  size_t at = 13 + tableBytes(p[10]);
  // Data sub-blocks end with a zero length; false where the data ends first.
  const auto skipSubBlocks = [&] {
    while (at < n) {
      const uint8_t len = p[at++];
      if (len == 0) return true;
      at += len;
    }
    return false;
  };
  while (at < n) {
    const uint8_t block = p[at++];
    if (block == 0x21) {  // extension: its label, then sub-blocks
      ++at;
      if (!skipSubBlocks()) break;
    } else if (block == 0x2C) {  // image descriptor
      if (at + 9 > n) break;
      w = std::max(w, u16(at) + u16(at + 4));
      h = std::max(h, u16(at + 2) + u16(at + 6));
      at += 9 + tableBytes(p[at + 8]) + 1;  // the table, then the LZW code size
      if (!skipSubBlocks()) break;
    } else {  // the trailer, or something the reader refuses
      break;
    }
  }
  return {w, h};
}

}  // namespace gfx
