// The built-in object pack, linked into the program (.incbin).
#include <cstdint>

#include "engines/oldpaintings/MonteCarloPack.h"

// Two labels enclose the archive in read-only data; LoadEmbeddedPack subtracts them to get its
// size and has LoadZipPack read it directly from memory.
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_mc_pack_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/objectpacks/MCHAVERLUND2.zip\"\n"
    "mq_mc_pack_end:\n"
    ".previous\n");
extern "C" const uint8_t mq_mc_pack_begin[], mq_mc_pack_end[];

std::unique_ptr<TMCPack> LoadEmbeddedPack() {
  return LoadZipPack(mq_mc_pack_begin, size_t(mq_mc_pack_end - mq_mc_pack_begin));
}
