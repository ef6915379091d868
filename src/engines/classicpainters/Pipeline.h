#pragma once
// The painting pipeline of the classic painters: one picture painted in one style,
// layer by layer from the largest brush down, blended, highlighted and rendered.
#include <functional>
#include <vector>

#include "engines/classicpainters/Painter.h"

namespace cpaint {

// The radii of the layers, coarse to fine, for a style at unit u (at most 13 plus the
// fine radius); last: index of the last ladder radius.
std::vector<float> RadiusLadder(const TCPStyle& s, float u, int& last);

// refLong < 1: the source's own long side; fullW 0: the source is the whole picture.
void ClassicPaint(const TOPImage& src, TOPImage& out, const TCPStyle& style,
                  const TOPProgress& progress, int refLong, int offX, int offY, int fullW,
                  int fullH, const TOPImage* veduta);
// Reads the source picture again.
using TSourceReader = std::function<TOPImage()>;
// The same, letting the source go once the painter has read it; reread, when given, is
// asked for it again by the ruled lines near the end.
void ClassicPaint(TOPImage&& src, TOPImage& out, const TCPStyle& style, const TOPProgress& progress,
                  int refLong, int offX, int offY, int fullW, int fullH, const TOPImage* veduta,
                  const TSourceReader& reread = nullptr);

}  // namespace cpaint
