/*
 * Splits a label map's borders into polylines on the (w + 1) x (h + 1) grid of pixel corners.
 * ExtractChains notes which edges leave each corner and which corners are junctions, then traces
 * from the junctions and last around loops that touch none. Each edge is marked as it is walked,
 * so it lands in one chain.
 */
#include "effects/painting/AngularChains.h"

#include <cstddef>
#include <cstdint>

namespace bl {

void ExtractChains(const std::vector<int>& labels, int w, int h, std::vector<TPoint>& points,
                   std::vector<TChain>& chains) {
  points.clear();
  chains.clear();
  const int vw = w + 1, vh = h + 1;
  auto at = [&](int x, int y) {
    return x < 0 || y < 0 || x >= w || y >= h ? -1 : labels[static_cast<size_t>(y) * w + x];
  };
  std::vector<uint8_t> bits(static_cast<size_t>(vw) * vh), junction(bits.size());
  for (int y = 0; y <= h; ++y)
    for (int x = 0; x <= w; ++x) {
      const int tl = at(x - 1, y - 1), tr = at(x, y - 1), bot = at(x - 1, y), br = at(x, y);
      // Bits 0 to 3 are the edges right, down, left and up, numbered like direction d.
      uint8_t e = 0;
      if (tr != br && x < w) e |= 1;
      if (bot != br && y < h) e |= 2;
      if (tl != bot && x > 0) e |= 4;
      if (tl != tr && y > 0) e |= 8;
      const size_t v = static_cast<size_t>(y) * vw + x;
      bits[v] = e;
      const int n = (e & 1) + ((e >> 1) & 1) + ((e >> 2) & 1) + ((e >> 3) & 1);
      // Image corners split the outline: a 2 x 2 map of one label gives four chains of 3 points.
      const bool corner = (x == 0 || x == w) && (y == 0 || y == h);
      junction[v] = e && (n >= 3 || corner);
    }
  std::vector<uint8_t> hVisited(static_cast<size_t>(w) * vh), vVisited(static_cast<size_t>(vw) * h);
  auto visitedFlag = [&](int x, int y, int d) -> uint8_t& {
    switch (d) {
      case 0:
        return hVisited[static_cast<size_t>(y) * w + x];
      case 1:
        return vVisited[static_cast<size_t>(y) * vw + x];
      case 2:
        // The edge leftwards from x is the one rightwards from x - 1, so both directions share a
        // flag.
        return hVisited[static_cast<size_t>(y) * w + x - 1];
      default:
        return vVisited[static_cast<size_t>(y - 1) * vw + x];
    }
  };
  constexpr int kDx[4] = {1, 0, -1, 0}, kDy[4] = {0, 1, 0, -1};
  auto trace = [&](int sx, int sy, int d) {
    TChain c;
    c.Start = static_cast<int>(points.size());
    // The labels beside the first edge hold for the whole chain, as just two edges meet at each
    // corner passed.
    switch (d) {
      case 0:
        c.Pos = at(sx, sy), c.Neg = at(sx, sy - 1);
        break;
      case 1:
        c.Pos = at(sx - 1, sy), c.Neg = at(sx, sy);
        break;
      case 2:
        c.Pos = at(sx - 1, sy - 1), c.Neg = at(sx - 1, sy);
        break;
      default:
        c.Pos = at(sx, sy - 1), c.Neg = at(sx - 1, sy - 1);
        break;
    }
    int x = sx, y = sy;
    for (;;) {
      points.push_back({x, y});
      visitedFlag(x, y, d) = 1;
      x += kDx[d];
      y += kDy[d];
      const size_t v = static_cast<size_t>(y) * vw + x;
      // Tested first, so a loop back to its own junction leaves Closed false.
      if (junction[v]) break;
      if (x == sx && y == sy) {
        c.Closed = true;
        break;
      }
      // Drops the edge just arrived by; one other remains.
      const int e = bits[v] & ~(1 << ((d + 2) & 3));
      d = (e & 1) ? 0 : (e & 2) ? 1 : (e & 4) ? 2 : 3;
    }
    points.push_back({x, y});
    c.Count = static_cast<int>(points.size()) - c.Start;
    chains.push_back(c);
  };
  // Junctions go first, or a chain could start halfway along.
  for (int pass = 0; pass < 2; ++pass)
    for (int y = 0; y <= h; ++y)
      for (int x = 0; x <= w; ++x) {
        const size_t v = static_cast<size_t>(y) * vw + x;
        if (!bits[v] || (pass == 0 && !junction[v])) continue;
        for (int d = 0; d < 4; ++d)
          if ((bits[v] >> d & 1) && !visitedFlag(x, y, d)) trace(x, y, d);
      }
}

}  // namespace bl
