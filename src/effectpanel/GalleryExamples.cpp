/*
 * Embeds the gallery's JPEG files in the program's read-only data with the assembler's .incbin and
 * finds them by effect code. The same list is expanded twice: first to put each file's bytes
 * between a begin and an end symbol, then to build the table that the lookup scans.
 */
#include "effectpanel/GalleryExamples.h"

#include <cstddef>

// GalleryExamples.inc (written by CMake) lists MQ_EXAMPLE(code) for every EG<code>.jpg.
#define MQ_EXAMPLE(code)                                       \
  asm(".section .rodata\n"                                     \
      ".balign 16\n"                                           \
      "mq_eg" #code                                            \
      "_begin:\n"                                              \
      ".incbin \"" MQ_SOURCE_DIR "/resources/gallery/EG" #code \
      ".jpg\"\n"                                               \
      "mq_eg" #code                                            \
      "_end:\n"                                                \
      ".previous\n");                                          \
  extern "C" const char mq_eg##code##_begin[], mq_eg##code##_end[];
#include "GalleryExamples.inc"
#undef MQ_EXAMPLE

namespace {

struct TExample {
  int Code;
  const char* Begin;
  const char* End;
};

#define MQ_EXAMPLE(code) {code, mq_eg##code##_begin, mq_eg##code##_end},
// The last entry only keeps the table non-empty when no picture is linked.
constexpr TExample kExamples[] = {
#include "GalleryExamples.inc"
    {-1, nullptr, nullptr}};
#undef MQ_EXAMPLE

}  // namespace

QByteArray GalleryExampleData(int code) {
  // The closing table entry has code -1 and null pointers, so negative codes leave before the scan
  // could match it.
  if (code < 0) return {};
  for (const TExample& e : kExamples)
    if (e.Code == code)
      return QByteArray::fromRawData(e.Begin, static_cast<qsizetype>(e.End - e.Begin));
  return {};
}
