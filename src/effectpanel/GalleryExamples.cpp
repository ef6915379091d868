#include "effectpanel/GalleryExamples.h"

#include <string>

#include "platform/Zip.h"

asm(".section .rodata\n"
    ".balign 16\n"
    "mq_gallery_examples_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/gallery/MARQUEVELLIN_EXAMPLES.zip\"\n"
    "mq_gallery_examples_end:\n"
    ".previous\n");
extern "C" const char mq_gallery_examples_begin[];
extern "C" const char mq_gallery_examples_end[];

std::string_view EmbeddedGalleryExamples() {
  return {mq_gallery_examples_begin, size_t(mq_gallery_examples_end - mq_gallery_examples_begin)};
}

bool LoadExample(int code, QImage& picture) {
  static const plat::ZipReader zip = plat::ZipReader::FromMemory(EmbeddedGalleryExamples().data(),
                                                                 EmbeddedGalleryExamples().size());
  const std::string name = "EG" + std::to_string(code) + ".jpg";
  if (!zip.Contains(name)) return false;
  const std::vector<uint8_t> bytes = zip.Read(name);
  picture = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "JPG");
  return !picture.isNull();
}
