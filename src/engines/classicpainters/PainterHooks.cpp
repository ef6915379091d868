// The veduta passes of the serravento style: the painter calls them during
// construction; until that style exists they leave the painter as it is.
#include "engines/classicpainters/Painter.h"

namespace cpaint {

void TPainter::VedutaTexture() {}
void TPainter::VedutaGrade() {}
void TPainter::Veduta2Grade() {}
void TPainter::VedutaRegions() {}
void TPainter::Veduta2Regions() {}

}  // namespace cpaint
