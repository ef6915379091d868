// Picture files through our codec layer, at full size and reduced while decoding.
#include <QByteArray>

#include "FuzzSupport.h"
#include "platform/gfx/Codec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnsureApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  for (int longSide : {0, 64}) {
    try {
      const gfx::Image img = gfx::DecodeImageData(bytes, longSide);
      if (longSide > 0 && std::max(img.width(), img.height()) > longSide) __builtin_trap();
    } catch (const gfx::ECodecError&) {
    }
  }
  return 0;
}
