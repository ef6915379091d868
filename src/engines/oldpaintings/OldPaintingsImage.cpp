#include "engines/oldpaintings/OldPaintingsImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/toolkit/Parallel.h"
#include "platform/System.h"

namespace {

// ceil(a / b) for b > 0.
inline int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
inline int32_t CeilDiv32(int32_t a, int32_t b) {
  return a >= 0 ? a / b + (a % b != 0) : -((-a) / b);
}

inline void Put(uint8_t* p, uint8_t c0, uint8_t c1, uint8_t c2) {
  p[0] = c0;
  p[1] = c1;
  p[2] = c2;
}

// CeilDiv, with the narrow division (much the faster, the same quotient) when it fits.
inline int64_t CeilDivAny(int64_t a, int64_t b) {
  if (a > INT32_MIN && a <= INT32_MAX && b <= INT32_MAX) return CeilDiv32(int32_t(a), int32_t(b));
  return CeilDiv(a, b);
}

// Steps t0..t1-1 of an edge: q the coordinate that follows the line, its remainder rem
// in (-den, 0], moved by step (|step| <= den, so it carries one way only) after each.
// visit(t, q) lays the step's pixel and says whether the edge goes on.
template <bool Up, class Visit>
inline void StepEdge(int t0, int t1, int64_t q, int64_t rem, int64_t den, int64_t step,
                     const Visit& visit) {
  for (int t = t0; t < t1; ++t) {
    if (!visit(t, q)) break;
    rem += step;
    // Without branches: the carries follow no pattern.
    if constexpr (Up) {
      const int64_t c = rem > 0;
      rem -= den & -c, q += c;
    } else {
      const int64_t c = rem <= -den;
      rem += den & -c, q -= c;
    }
  }
}

}  // namespace

void ResampleBilinear(const TOPImage& src, TOPImage& dst) {
  if (dst.W <= 0 || dst.H <= 0 || src.W <= 0 || src.H <= 0) return;
  const int64_t stepX = (int64_t(src.W - 1) << 15) / dst.W;
  const int64_t stepY = (int64_t(src.H - 1) << 15) / dst.H;
  U_WC4Base::ParChunks(dst.H, [&](int r0, int r1) {
    for (int r = r0; r <= r1; ++r) {
      const int64_t fy = r * stepY;
      const int y0 = int(fy >> 15), y1 = src.H > 1 ? y0 + 1 : y0;
      const int wy = int(fy & 32767);
      const uint8_t* top = src.Row(y0);
      const uint8_t* bottom = src.Row(y1);
      uint8_t* out = dst.Row(r);
      for (int q = 0; q < dst.W; ++q) {
        const int64_t fx = q * stepX;
        const int x0 = int(fx >> 15), x1 = src.W > 1 ? x0 + 1 : x0;
        const int wx = int(fx & 32767);
        const int tr = (wx * (32768 - wy)) >> 15, tl = (32768 - wy) - tr;
        const int br = int((int64_t(wx) * wy) >> 15), bl = wy - br;
        const uint8_t *a = top + x0 * 3, *b = top + x1 * 3, *c = bottom + x0 * 3,
                      *d = bottom + x1 * 3;
        for (int k = 0; k < 3; ++k)
          out[q * 3 + k] = uint8_t((tl * a[k] + tr * b[k] + bl * c[k] + br * d[k]) >> 15);
      }
    }
  });
}

void ResampleNearest(const TOPImage& src, TOPImage& dst) {
  if (dst.W <= 0 || dst.H <= 0 || src.W <= 0 || src.H <= 0) return;
  const bool copy = std::abs(src.W - dst.W) <= 1 && std::abs(src.H - dst.H) <= 1;
  const auto index = [copy](int i, int s, int d) {
    return copy ? std::min(i, s - 1) : int((int64_t(2 * i + 1) * s) / (2 * int64_t(d)));
  };
  std::vector<int> cols(dst.W);
  for (int q = 0; q < dst.W; ++q) cols[q] = index(q, src.W, dst.W) * 3;
  U_WC4Base::ParChunks(dst.H, [&](int r0, int r1) {
    for (int r = r0; r <= r1; ++r) {
      const uint8_t* in = src.Row(index(r, src.H, dst.H));
      uint8_t* out = dst.Row(r);
      for (int q = 0; q < dst.W; ++q) std::memcpy(out + q * 3, in + cols[q], 3);
    }
  });
}

void ReserveOnLargePages(TOPImage& img, size_t pixels) {
  std::vector<uint8_t> fresh;
  fresh.reserve(std::max(pixels * 3, img.Px.size()));
  plat::AdviseLargePages(fresh.data(), fresh.capacity());
  fresh.assign(img.Px.begin(), img.Px.end());
  img.Px = std::move(fresh);
}

void CopyImageRect(const TOPImage& src, TOPImage& dst, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min({x1, src.W, dst.W});
  y1 = std::min({y1, src.H, dst.H});
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y)
    std::memcpy(dst.Row(y) + x0 * 3, src.Row(y) + x0 * 3, size_t(x1 - x0) * 3);
}

int QuadRowCrossings(const TQuad& p, int y, int xs[4]) {
  int n = 0;
  for (int k = 0; k < 4; ++k) {
    const TQuadPoint& a = p[k];
    const TQuadPoint& b = p[(k + 3) & 3];
    if ((y < a.y) == (y < b.y)) continue;
    int64_t t = int64_t(b.x - a.x) * (y - a.y), u = b.y - a.y;
    if (u < 0) t = -t, u = -u;
    xs[n++] = int(a.x + CeilDivAny(t, u));
  }
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && xs[j - 1] > xs[j]; --j) std::swap(xs[j - 1], xs[j]);
  return n;
}

void FillQuadBand(TOPImage& img, const TQuad& p, int colour, int clipW, int y0, int y1) {
  int lo = p[0].y, hi = p[0].y;
  for (const TQuadPoint& c : p) lo = std::min(lo, c.y), hi = std::max(hi, c.y);
  if (hi < y0 || lo >= y1) return;
  clipW = std::min(clipW, img.W);
  y1 = std::min(y1, img.H);
  y0 = std::max(y0, 0);
  const uint8_t c0 = uint8_t(colour), c1 = uint8_t(colour >> 8), c2 = uint8_t(colour >> 16);
  // Interior: crossings of each row with the edges, filled pairwise.
  for (int y = std::max(lo, y0); y <= std::min(hi, y1 - 1); ++y) {
    int xs[4];
    const int n = QuadRowCrossings(p, y, xs);
    for (int i = 0; i + 1 < n; i += 2) {
      const int a = std::max(xs[i], 0), b = std::min(xs[i + 1], clipW);
      uint8_t* q = img.Row(y);
      for (int x = a; x < b; ++x) q[x * 3] = c0, q[x * 3 + 1] = c1, q[x * 3 + 2] = c2;
    }
  }
  FillQuadOutlineBand(img, p, colour, clipW, y0, y1);
}

void FillQuadOutlineBand(TOPImage& img, const TQuad& p, int colour, int clipW, int y0, int y1) {
  clipW = std::min(clipW, img.W);
  y1 = std::min(y1, img.H);
  y0 = std::max(y0, 0);
  if (clipW <= 0 || y0 >= y1) return;
  const uint8_t c0 = uint8_t(colour), c1 = uint8_t(colour >> 8), c2 = uint8_t(colour >> 16);
  // Byte stores may alias the image's own fields: its pixels are reached from locals.
  uint8_t* const px = img.Px.data();
  const size_t w = size_t(img.W);
  for (int k = 0; k < 4; ++k) {
    // Copies: the corners could alias the pixels too.
    const TQuadPoint a = p[k], b = p[(k + 1) & 3];
    const int dx = b.x - a.x, dy = b.y - a.y, adx = std::abs(dx), ady = std::abs(dy);
    if (adx < ady) {
      // Only the steps whose row lies in the band.
      const int sy = dy > 0 ? 1 : -1;
      const int t0 = std::max(0, sy > 0 ? y0 - a.y : a.y - y1 + 1);
      const int t1 = std::min(ady, sy > 0 ? y1 - a.y : a.y - y0 + 1);
      if (t0 >= t1) continue;
      // x = a.x + ceil((2 t dx - ady) / (2 ady)), stepped like the rows below.
      const int64_t den = 2 * int64_t(ady), step = 2 * int64_t(dx);
      const int64_t n0 = 2 * int64_t(t0) * dx - ady;
      const int64_t q = CeilDivAny(n0, den), rem = n0 - q * den;
      // Row offsets in whole numbers: the row before the first is no pointer to form.
      const ptrdiff_t stride = ptrdiff_t(sy) * ptrdiff_t(w) * 3;
      ptrdiff_t row = (ptrdiff_t(a.y) + ptrdiff_t(t0) * sy) * ptrdiff_t(w) * 3 - stride;
      const auto visit = [=, &row](int, int64_t q) {
        const int x = int(a.x + q);
        row += stride;
        if (x >= 0 && x < clipW) Put(px + row + ptrdiff_t(x) * 3, c0, c1, c2);
        return true;
      };
      if (dx >= 0)
        StepEdge<true>(t0, t1, q, rem, den, step, visit);
      else
        StepEdge<false>(t0, t1, q, rem, den, step, visit);
    } else {
      // The rows stay between the ends; y = a.y + ceil((2 t dy - adx) / (2 adx)).
      if (adx == 0 || std::max(a.y, b.y) < y0 || std::min(a.y, b.y) >= y1) continue;
      // Only the steps whose column lies in 0..clipW-1, ending where the rows leave the
      // band (they never turn back).
      const int sx = dx > 0 ? 1 : -1;
      const int t0 = std::max(0, sx > 0 ? -a.x : a.x - clipW + 1);
      const int t1 = std::min(adx, sx > 0 ? clipW - a.x : a.x + 1);
      if (t0 >= t1) continue;
      const int64_t den = 2 * int64_t(adx), step = 2 * int64_t(dy);
      const int64_t n0 = 2 * int64_t(t0) * dy - adx;
      const int64_t q = CeilDivAny(n0, den), rem = n0 - q * den;
      const auto visit = [=](int t, int64_t q) {
        const int y = a.y + int(q);
        if (y >= y0 && y < y1) {
          Put(px + (size_t(y) * w + size_t(a.x + t * sx)) * 3, c0, c1, c2);
          return true;
        }
        return dy > 0 ? y < y1 : y >= y0;
      };
      if (dy >= 0)
        StepEdge<true>(t0, t1, q, rem, den, step, visit);
      else
        StepEdge<false>(t0, t1, q, rem, den, step, visit);
    }
  }
}

void FillQuad(TOPImage& img, const TQuad& corners, uint8_t blue, uint8_t green, uint8_t red) {
  FillQuadBand(img, corners, blue + green * 256 + red * 65536, img.W, 0, img.H);
}
