/*
 * Paints an image through TPainter in the "abstract" style and converts the painter's polygons
 * into vector regions. AbstractPaint builds the style from the sliders and passes it to
 * AbstractAnalyse, which shrinks large images before painting and brings both the picture and the
 * shapes back to the source size.
 */
#include "engines/classicpainters/AbstractPaint.h"

#include <cmath>
#include <memory>

#include "engines/classicpainters/PainterRaster.h"
#include "engines/classicpainters/PainterStyle.h"
#include "platform/Rounding.h"

namespace cpaint {

TCPStyle AbstractStyle(int p1, int p2, int p3, int p4, int p5, int32_t seed) {
  TCPStyle st;
  StylePreset(st, "abstract");
  st.Seed = seed;
  // Sliders scale the preset, so it must be loaded first, and 50 keeps its value: here 0 halves
  // and 100 doubles.
  st.Planes *= float(std::pow(2.0, (p1 - 50) / 50.0));
  st.PlaneMin *= float(std::pow(2.0, (p2 - 50) / 50.0));
  st.CubistTol = float(p3) * st.CubistTol / 50;
  st.Cubist = std::max(0.01f, float(p4) * st.Cubist / 50);
  // The two halves meet at 3: slider 0 gives 0, 50 gives 3, 51 gives 4 and 100 gives 40.
  st.Facets = p5 <= 50 ? plat::RoundI(6.0 * p5 / 100) : plat::RoundI(37.0 * (p5 - 50) / 50) + 3;
  return st;
}

void AbstractPaint(const TOPImage& src, TOPImage& res, int p1, int p2, int p3, int p4, int p5,
                   int refLong, int offX, int offY, int fullW, int fullH,
                   const std::function<void(int)>& progress, std::vector<TCPShape>* shapes,
                   int32_t seed) {
  AbstractAnalyse(src, res, AbstractStyle(p1, p2, p3, p4, p5, seed), refLong, offX, offY, fullW,
                  fullH, progress, shapes);
}

void AbstractAnalyse(const TOPImage& src, TOPImage& res, const TCPStyle& style, int refLong,
                     int offX, int offY, int fullW, int fullH,
                     const std::function<void(int)>& progress, std::vector<TCPShape>* shapes) {
  const int W = src.W, H = src.H;
  const double u0 = refLong >= 1 ? refLong / 1600.0 : std::max(W, H) / 1600.0;
  // Without a full size, the source counts as the whole picture and the offsets are dropped.
  if (fullW < 1) {
    offX = offY = 0;
    fullW = W;
    fullH = H;
  }
  double s = 1;
  // Above 2.2 million pixels the work is done at about 2 million: 4000 x 3000 gives s = 0.408 and
  // 1633 x 1225.
  if (double(W) * H > 2200000) s = std::sqrt(2000000.0 / (double(W) * H));
  int w2 = W, h2 = H;
  if (s < 1) {
    w2 = plat::RoundI(W * s);
    h2 = plat::RoundI(H * s);
    if (w2 <= 1) w2 = 2;
    if (h2 <= 1) h2 = 2;
  }
  if (progress) progress(5);
  // Declared before painter, which gets its address, and so destroyed after it.
  TOPTeam team(0);
  std::unique_ptr<TPainter> painter;
  if (s < 1) {
    const TOPImage copy = DownsampleImage(src, w2, h2);
    // Taken from the rounded sizes, so offsets and full size match the copy exactly on each axis.
    const float fx = float(w2) / float(W), fy = float(h2) / float(H);
    painter = std::make_unique<TPainter>(copy, style, plat::RoundI(u0 * s * 1600), true,
                                         float(offX) * fx, float(offY) * fy, float(fullW) * fx,
                                         float(fullH) * fy, &team, shapes != nullptr);
  } else {
    painter = std::make_unique<TPainter>(src, style, refLong, true, float(offX), float(offY),
                                         float(fullW), float(fullH), &team, shapes != nullptr);
  }
  if (progress) progress(90);
  if (shapes != nullptr) {
    *shapes = painter->Shapes;
    // Both factors are 1 when nothing was shrunk.
    const float kx = float(W) / float(w2), ky = float(H) / float(h2);
    for (TCPShape& sh : *shapes)
      for (TPointF& p : sh.Pts) {
        p.X *= kx;
        p.Y *= ky;
      }
  }
  std::array<TBytes, 3> planes;
  for (int c = 0; c < 3; ++c) {
    const TPlane& sc = painter->Scene[size_t(c)];
    if (s < 1) {
      planes[size_t(c)] = UpsampleBytes(sc.data(), w2, h2, W, H, 1.0f, &team);
    } else {
      planes[size_t(c)].resize(sc.size());
      for (size_t i = 0; i < sc.size(); ++i)
        planes[size_t(c)][i] = uint8_t(plat::RoundI(std::clamp(sc[i], 0.0f, 1.0f) * 255));
    }
  }
  res.SetSize(W, H);
  for (size_t i = 0, n = size_t(W) * H; i < n; ++i) {
    // The planes are written in reverse order, plane 2 first in each pixel.
    res.Px[i * 3] = planes[2][i];
    res.Px[i * 3 + 1] = planes[1][i];
    res.Px[i * 3 + 2] = planes[0][i];
  }
}

std::vector<TVectorizeRegion> PolygonsToVectorRegions(const std::vector<TCPShape>& shapes) {
  std::vector<TVectorizeRegion> regions(shapes.size());
  for (size_t k = 0; k < shapes.size(); ++k) {
    const TCPShape& sh = shapes[k];
    TVectorizeRegion& r = regions[k];
    r.Color = sh.Color | 0xFF000000u;
    const size_t n = sh.Pts.size();
    // An empty shape still keeps its region, without loops, so regions and shapes match by index.
    if (n == 0) continue;
    float sum = 0;
    for (size_t j = 0; j < n; ++j) {
      const TPointF& a = sh.Pts[j];
      const TPointF& b = sh.Pts[(j + 1) % n];
      sum = float(double(sum) + double(a.X) * b.Y - double(b.X) * a.Y);
    }
    // Half the absolute cross sum, whichever way the polygon turns: a 4 x 3 rectangle sums to 24
    // or -24 and gives 12.
    r.Area = std::llround(std::fabs(double(sum)) * 0.5);
    TVectorizeLoop loop;
    loop.Start = {sh.Pts[0].X, sh.Pts[0].Y};
    // The edge from the last point back to Start is not stored, hence n - 1 segments.
    loop.Segments.resize(n - 1);
    for (size_t j = 1; j < n; ++j) loop.Segments[j - 1].P = {sh.Pts[j].X, sh.Pts[j].Y};
    r.Loops.push_back(std::move(loop));
  }
  return regions;
}

}  // namespace cpaint
