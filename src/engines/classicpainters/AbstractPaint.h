#pragma once
// "Abstract": the painter's scene analysis alone, as flat planes and faceted polygons.
#include <functional>
#include <vector>

#include "core/TVectorizeRegion.h"
#include "core/WorkerTeam.h"
#include "engines/classicpainters/Painter.h"

namespace cpaint {

// shapes: null for no polygons.
void AbstractPaint(const TOPImage& src, TOPImage& res, int p1, int p2, int p3, int p4, int p5,
                   int refLong, int offX, int offY, int fullW, int fullH,
                   const std::function<void(int)>& progress, std::vector<TCPShape>* shapes,
                   int32_t seed);
// The style AbstractPaint analyses with.
TCPStyle AbstractStyle(int p1, int p2, int p3, int p4, int p5, int32_t seed);
void AbstractAnalyse(const TOPImage& src, TOPImage& res, const TCPStyle& style, int refLong,
                     int offX, int offY, int fullW, int fullH,
                     const std::function<void(int)>& progress, std::vector<TCPShape>* shapes);

// One flat region a polygon, closed implicitly, opaque.
std::vector<TVectorizeRegion> PolygonsToVectorRegions(const std::vector<TCPShape>& shapes);

}  // namespace cpaint
