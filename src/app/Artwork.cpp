/*
 * Embeds the SVG files in the program's read-only data at build time and hands them out as bytes
 * or as a rendered picture. RenderArtwork gets its source through ArtworkSvg, which maps the enum
 * to a pair of start and end labels.
 */
#include "app/Artwork.h"

#include <QPainter>
#include <QSvgRenderer>

// The C linkage keeps the declared names equal to the assembler labels. The closing zero byte lies
// after the end label, so it does not count towards the size, and .previous returns the assembler
// to the section it was in.
#define MQ_EMBED(sym, file)                                         \
  asm(".section .rodata\n"                                          \
      ".balign 16\n" #sym                                           \
      "_begin:\n"                                                   \
      ".incbin \"" MQ_SOURCE_DIR "/resources/art/" file "\"\n" #sym \
      "_end:\n"                                                     \
      ".byte 0\n"                                                   \
      ".previous\n");                                               \
  extern "C" const char sym##_begin[];                              \
  extern "C" const char sym##_end[];

MQ_EMBED(mq_art_splash, "splash.svg")
MQ_EMBED(mq_art_logo, "logo.svg")
MQ_EMBED(mq_art_edition, "edition.svg")
MQ_EMBED(mq_art_swirl, "swirl.svg")
MQ_EMBED(mq_art_close, "close.svg")

namespace {

QByteArray Bytes(const char* b, const char* e) {
  // No copy is made; the array points into data that lives as long as the program.
  return QByteArray::fromRawData(b, static_cast<int>(e - b));
}

}  // namespace

QByteArray ArtworkSvg(TArtwork art) {
  switch (art) {
    case TArtwork::Splash:
      return Bytes(mq_art_splash_begin, mq_art_splash_end);
    case TArtwork::Logo:
      return Bytes(mq_art_logo_begin, mq_art_logo_end);
    case TArtwork::Edition:
      return Bytes(mq_art_edition_begin, mq_art_edition_end);
    case TArtwork::Swirl:
      return Bytes(mq_art_swirl_begin, mq_art_swirl_end);
    case TArtwork::Close:
      return Bytes(mq_art_close_begin, mq_art_close_end);
  }
  return {};
}

QImage RenderArtwork(TArtwork art, int w, int h) {
  // At least 1 by 1, as QPainter cannot draw on a null image.
  QImage img(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QSvgRenderer r(ArtworkSvg(art));
  // Artwork that fails to parse gives a fully transparent picture.
  if (!r.isValid()) return img;
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  r.render(&p, QRectF(0, 0, w, h));
  return img;
}
