// The passes of the first veduta style and its texture: no preset selects them, so they
// leave the painter as it is. The serravento style's passes are in VedutaGrade.cpp.
#include "engines/classicpainters/Painter.h"

namespace cpaint {

void TPainter::VedutaTexture() {}
void TPainter::VedutaGrade() {}
void TPainter::VedutaRegions() {}

}  // namespace cpaint
