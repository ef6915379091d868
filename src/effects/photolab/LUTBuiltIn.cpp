/*
 * Embeds a ".cube" file at build time and offers it as a LUT choice with bytes and a name but no
 * path.
 */
#include <memory>

#include "effects/photolab/LUT.h"

// The table's text, linked into the program.
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_warm_film_lut_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/luts/WarmFilm.cube\"\n"
    "mq_warm_film_lut_end:\n"
    ".previous\n");
extern "C" const char mq_warm_film_lut_begin[];
extern "C" const char mq_warm_film_lut_end[];

TLUTSource BuiltInLUT() {
  // Copied on the first call; later calls share these bytes.
  static const std::shared_ptr<const std::vector<uint8_t>> data =
      std::make_shared<const std::vector<uint8_t>>(mq_warm_film_lut_begin, mq_warm_film_lut_end);
  TLUTSource s;
  s.Data = data;
  s.Name = "Warm film";
  return s;
}
