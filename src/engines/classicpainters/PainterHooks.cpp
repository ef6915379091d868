// Canvas textures and the veduta passes of the painting pipeline: the painter calls
// them during construction; until those stages exist they leave the painter as it is.
#include "engines/classicpainters/Painter.h"

namespace cpaint {

void TPainter::BuildWeave() {
  Weave = NewShared<float>(1, 0.0f);
  WeaveN = 1;
}

void TPainter::BuildGrain() { Grain = NewShared<float>(512 * 512, 0.5f); }

void TPainter::VedutaTexture() {}
void TPainter::VedutaGrade() {}
void TPainter::Veduta2Grade() {}
void TPainter::VedutaRegions() {}
void TPainter::Veduta2Regions() {}

}  // namespace cpaint
