/*
 * Proposes centres for squares, circles and triangles and decides whether such a shape fits the
 * picture there. PickSeed draws a centre; the Evaluate methods clip a bounding box to the picture,
 * describe the shape by a TSFDShapeTest and hand both to EvaluateBox, which returns mean colour
 * and score. The coverage, edge, tile and sum tables of the context must be filled beforehand and
 * are only read by these methods. TSFDShapeTest::Row narrows each pixel row to a range, so the
 * exact point test is left to the few pixels near the outline.
 */
#include "effects/stylize/SpaceFilling.h"

#include <algorithm>
#include <cmath>

#include "core/EffectServices.h"

namespace {

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
inline int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

inline int FloorI(double v) { return SFDFloor(v); }
inline int CeilI(double v) { return SFDCeil(v); }

// Both ends are inclusive. Clipping a box that lies outside the picture makes a start pass its
// end, which Empty reports.
struct TBox {
  int X0, Y0, X1, Y1;
  bool Empty() const { return X0 > X1 || Y0 > Y1; }
};

// The box of a shape of size 2 or less: every pixel of it belongs to the shape.
TBox SmallBox(const TSFDContext& c, float cx, float cy, float half) {
  // Takes the pixels whose unit cell touches the range: cx = 10.5 with half = 1 gives 9 to 11.
  return {std::max(0, CeilI(double(cx) - half - 1)), std::max(0, CeilI(double(cy) - half - 1)),
          std::min(c.w - 1, FloorI(double(cx) + half)),
          std::min(c.h - 1, FloorI(double(cy) + half))};
}

TBox CentredBox(const TSFDContext& c, float cx, float cy, int e) {
  return {std::max(0, FloorI(cx) - e), std::max(0, FloorI(cy) - e),
          std::min(c.w - 1, CeilI(cx) + e), std::min(c.h - 1, CeilI(cy) + e)};
}

// Measures the colour of the box pixels that pass inside (all of them for sizes of 2
// or less), rejecting strong edges and covered pixels; the shared body of the three
// evaluations.
// Measures the colour of the box pixels that belong to the shape, rejecting strong
// edges and covered pixels; the shared body of the three evaluations.
bool EvaluateBox(const TSFDContext& c, const TBox& b, float half, const TSFDShapeTest& shape,
                 float edgeRejectLevel, float colorTolSq, uint8_t& mR, uint8_t& mG, uint8_t& mB,
                 float& score) {
  // Every rejection leaves the score at 0 and the three colour outputs untouched; they are written
  // only on success.
  score = 0;
  if (b.Empty()) return false;
  const bool allEmpty = c.BboxAllTilesEmpty(b.X0, b.Y0, b.X1, b.Y1);
  // Larger shapes are sampled on a grid: step 1 below half = 8, 2 from there and 3 from 16 on.
  // Coverage, edges and colour are then checked at the grid points only.
  const int step = half < 6 ? 1 : std::min(3, int(half / 8) + 1);
  // Every rejection gives the same answer whichever comes first: the covered pixels are
  // asked first, on the compact bit plane.
  struct TSpan {
    int From, To, InFrom, InTo;
  };
  // Kept per thread so that its memory is reused from one candidate to the next.
  thread_local std::vector<TSpan> spans;
  spans.clear();
  auto span = [&](int y) {
    TSpan sp;
    shape.Row(y, b.X0, b.X1, sp.From, sp.To, sp.InFrom, sp.InTo);
    // Moves the start up to the grid anchored at X0, so that all rows sample the same columns: X0
    // = 10, step 3 and From = 14 give 16.
    if (step > 1 && sp.From <= sp.To) sp.From = b.X0 + (sp.From - b.X0 + step - 1) / step * step;
    return sp;
  };
  if (!allEmpty) {
    for (int y = b.Y0; y <= b.Y1; y += step) {
      const TSpan sp = span(y);
      spans.push_back(sp);
      const float py = float(y) + 0.5f;
      if (step == 1) {
        // The surely inside part is asked for as one run; only the pixels on either side of it
        // need the exact shape test.
        const int a = std::max(sp.From, sp.InFrom), e = std::min(sp.To, sp.InTo);
        if (a <= e) {
          if (c.Covered.Any(y, a, e)) return false;
          for (int x = sp.From; x < a; ++x)
            if (c.Covered.Get(x, y) && shape.Inside(float(x) + 0.5f, py)) return false;
          for (int x = e + 1; x <= sp.To; ++x)
            if (c.Covered.Get(x, y) && shape.Inside(float(x) + 0.5f, py)) return false;
        } else {
          for (int x = sp.From; x <= sp.To; ++x)
            if (c.Covered.Get(x, y) && shape.Inside(float(x) + 0.5f, py)) return false;
        }
      } else {
        for (int x = sp.From; x <= sp.To; x += step)
          if (c.Covered.Get(x, y) &&
              ((x >= sp.InFrom && x <= sp.InTo) || shape.Inside(float(x) + 0.5f, py)))
            return false;
      }
    }
  }
  // The table pre-check: a box far too varied rejects without reading pixels.
  const int64_t boxN = int64_t(b.X1 - b.X0 + 1) * (b.Y1 - b.Y0 + 1);
  // The box variance includes the corners outside the shape, hence the looser limit of 1.5 times
  // the tolerance. This needs the sum tables, which a SatStride of 0 switches off.
  if (c.SatStride > 0 && half >= 6 && boxN >= 4) {
    const double n = double(boxN);
    const TSFDSat* sums[3] = {&c.SatR, &c.SatG, &c.SatB};
    const TSFDSat* squares[3] = {&c.SatR2, &c.SatG2, &c.SatB2};
    double v = 0;
    for (int k = 0; k < 3; ++k) {
      const float m = float(double(c.SatGet(*sums[k], b.X0, b.Y0, b.X1, b.Y1)) / n);
      v += double(c.SatGet(*squares[k], b.X0, b.Y0, b.X1, b.Y1)) / n - double(m) * m;
    }
    if (float(v) > 1.5 * colorTolSq) return false;
  }
  int64_t sR = 0, sG = 0, sB = 0, qR = 0, qG = 0, qB = 0;
  int n = 0;
  const int w = c.w;
  size_t k = 0;
  for (int y = b.Y0; y <= b.Y1; y += step, ++k) {
    // The first pass stored one span per visited row, so k has to advance in step with y. When no
    // tile is covered that pass was skipped and the span is computed here.
    const TSpan sp = allEmpty ? span(y) : spans[k];
    const uint32_t* row = c.SrcRows[y];
    const float* edge = c.EdgeMap.data() + size_t(y) * w;
    const float py = float(y) + 0.5f;
    for (int x = sp.From; x <= sp.To; x += step) {
      if ((x < sp.InFrom || x > sp.InTo) && !shape.Inside(float(x) + 0.5f, py)) continue;
      if (edge[x] > edgeRejectLevel) return false;
      const uint32_t p = row[x];
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, bl = p & 255;
      sR += r;
      sG += g;
      sB += bl;
      qR += r * r;
      qG += g * g;
      qB += bl * bl;
      ++n;
    }
  }
  if (n < 2) return false;
  const double dn = n;
  const float fR = float(sR / dn), fG = float(sG / dn), fB = float(sB / dn);
  // Mean of the squares minus square of the mean, summed over the channels. A channel that is half
  // 100 and half 110 adds 25.
  const float v = float((qR / dn - double(fR) * fR) + (qG / dn - double(fG) * fG) +
                        (qB / dn - double(fB) * fB));
  if (v > colorTolSq) return false;
  mR = uint8_t(std::clamp(RoundHalfEven(fR), 0, 255));
  mG = uint8_t(std::clamp(RoundHalfEven(fG), 0, 255));
  mB = uint8_t(std::clamp(RoundHalfEven(fB), 0, 255));
  // Area times evenness, so among equally even shapes the larger wins. half = 10, v = 75 and a
  // tolerance of 300 give 100 x 0.75 = 75. The floor of 1 avoids dividing by a zero tolerance.
  score = float(double(half) * half * (1.0 - v / std::max(1.0f, colorTolSq)));
  return true;
}

}  // namespace

// The old table is freed before the new one is allocated, so the two never take memory together. A
// 32-bit entry can hold the squares of 66051 pixels at 255.
void TSFDSat::Reset(bool wide, size_t entries) {
  IsWide = wide;
  Release();
  if (wide)
    Wide.assign(entries, 0);
  else
    Narrow.assign(entries, 0);
}

void TSFDSat::Release() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint32_t>().swap(Narrow);
  std::vector<int64_t>().swap(Wide);
}

// Expects a box inside the picture, as negative coordinates would divide towards tile 0. x from 10
// to 40 asks tiles 0 to 2. A covered pixel in a touched tile but outside the box also gives false,
// which merely costs EvaluateBox its pixel check.
bool TSFDContext::BboxAllTilesEmpty(int xMin, int yMin, int xMax, int yMax) const {
  const int tx0 = xMin / 16, tx1 = xMax / 16;
  for (int ty = yMin / 16; ty <= yMax / 16; ++ty) {
    const int* row = TileCoveredCount.data() + size_t(ty) * TilesX;
    for (int tx = tx0; tx <= tx1; ++tx)
      if (row[tx] > 0) return false;
  }
  return true;
}

// Makes up to retries + 1 draws and stops at the first uncovered one; if all fail, the last stays
// in sx and sy. retries must not be negative, or they are never set. The number of random draws
// depends on the branch taken, so reordering them changes the result for a given seed.
void TSFDContext::PickSeed(float half, float contourFrac, int retries, uint32_t& rng, float& sx,
                           float& sy) const {
  // Margin to the border for any rotation: a square with half = 10 reaches 14.14 at its corners,
  // and the margin is 14.2. In small pictures it shrinks, but not below 1.
  float m = float(double(half) * 1.42);
  if (m > w / 2.0 - 1) m = float(std::max(1.0, w / 2.0 - 1));
  if (m > h / 2.0 - 1) m = float(std::max(1.0, h / 2.0 - 1));
  for (int attempt = 0; attempt <= retries; ++attempt) {
    bool contour = false;
    if (ContourCount > 0) contour = contourFrac > RngFloat(rng);
    if (contour) {
      const TSFDPoint& p = ContourPts[RngInt(rng, ContourCount)];
      const float angle = float(double(RngFloat(rng)) * 6.283185307179586);
      // Puts the centre at distance half from the contour point in a random direction, so a circle
      // of that radius touches the contour instead of straddling it there.
      sx = float(p.X + double(half) * std::cos(double(angle)));
      sy = float(p.Y + double(half) * std::sin(double(angle)));
    } else if (OpenTilesCount > 0) {
      const int t = OpenTiles[RngInt(rng, OpenTilesCount)];
      const int tx = t % TilesX, ty = t / TilesX;
      // Tiles at the right and bottom may be cut off: w = 40 leaves 8 columns in tile 2.
      const int tw = std::min(w, (tx + 1) * 16) - tx * 16;
      const int th = std::min(h, (ty + 1) * 16) - ty * 16;
      sx = float(tx * 16 + RngInt(rng, tw) + 0.5);
      sy = float(ty * 16 + RngInt(rng, th) + 0.5);
    } else {
      sx = float(m + double(RngFloat(rng)) * (w - 1 - 2.0 * m));
      sy = float(m + double(RngFloat(rng)) * (h - 1 - 2.0 * m));
    }
    sx = std::max(sx, m);
    // The upper limit comes last and wins when the two cross: w = 2 and m = 1 give 0.
    sx = std::min(sx, float(w - 1 - double(m)));
    sy = std::max(sy, m);
    sy = std::min(sy, float(h - 1 - double(m)));
    const int ix = std::clamp(RoundHalfEven(sx), 0, w - 1);
    const int iy = std::clamp(RoundHalfEven(sy), 0, h - 1);
    if (!Covered.Get(ix, iy)) return;
  }
}

bool TSFDContext::PointInSquare(float px, float py, float cx, float cy, float half, float cosR,
                                float sinR) {
  const double dx = double(px) - cx, dy = double(py) - cy;
  // Turns the offset back by the square's rotation, so the test becomes two comparisons along its
  // own axes. The border counts as inside.
  const float a = float(dx * cosR + dy * sinR);
  const float b = float(dy * cosR - dx * sinR);
  return std::fabs(a) <= half && std::fabs(b) <= half;
}

bool TSFDContext::EvaluateSquare(float cx, float cy, float half, float cosR, float sinR,
                                 float edgeRejectLevel, float colorTolSq, uint8_t& mR, uint8_t& mG,
                                 uint8_t& mB, float& score) const {
  // The reach of a rotated square along x and y: half = 10 at 45 degrees gives 14.14, rounded up
  // to 15. The limit of 2 must agree with the one in TSFDShapeTest, which accepts the whole box at
  // those sizes.
  const TBox b =
      half <= 2
          ? SmallBox(*this, cx, cy, half)
          : CentredBox(*this, cx, cy,
                       CeilI(double(half) * (std::fabs(double(cosR)) + std::fabs(double(sinR)))));
  return EvaluateBox(*this, b, half, TSFDShapeTest(TSFDShapeTest::Square, cx, cy, half, cosR, sinR),
                     edgeRejectLevel, colorTolSq, mR, mG, mB, score);
}

bool TSFDContext::PointInCircle(float px, float py, float cx, float cy, float r) {
  const float dx = float(double(px) - cx), dy = float(double(py) - cy);
  return double(dx) * dx + double(dy) * dy <= double(r) * r;
}

bool TSFDContext::EvaluateCircle(float cx, float cy, float r, float edgeRejectLevel,
                                 float colorTolSq, uint8_t& mR, uint8_t& mG, uint8_t& mB,
                                 float& score) const {
  const TBox b = r <= 2 ? SmallBox(*this, cx, cy, r) : CentredBox(*this, cx, cy, CeilI(r));
  return EvaluateBox(*this, b, r, TSFDShapeTest(TSFDShapeTest::Circle, cx, cy, r, 1, 0),
                     edgeRejectLevel, colorTolSq, mR, mG, mB, score);
}

TSFDTriangle::TSFDTriangle(float cx, float cy, float r, float cosA, float sinA) {
  // Sine of 120 degrees: the corners lie at distance r from the centre, at the given angle and 120
  // and 240 degrees further.
  const double k = 0.8660254;
  X0 = float(cx + double(r) * cosA);
  Y0 = float(cy + double(r) * sinA);
  X1 = float(cx + double(r) * (-0.5 * cosA - k * sinA));
  Y1 = float(cy + double(r) * (-0.5 * sinA + k * cosA));
  X2 = float(cx + double(r) * (-0.5 * cosA + k * sinA));
  Y2 = float(cy + double(r) * (-0.5 * sinA - k * cosA));
}

bool TSFDTriangle::Contains(float px, float py) const {
  const float d1 =
      float((double(px) - X0) * (double(Y1) - Y0) - (double(X1) - X0) * (double(py) - Y0));
  const float d2 =
      float((double(px) - X1) * (double(Y2) - Y1) - (double(X2) - X1) * (double(py) - Y1));
  const float d3 =
      float((double(px) - X2) * (double(Y0) - Y2) - (double(X0) - X2) * (double(py) - Y2));
  // A point is outside only when it lies left of one edge and right of another, so either winding
  // works and points on an edge count as inside.
  const bool neg = d1 < 0 || d2 < 0 || d3 < 0;
  const bool pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

bool TSFDContext::PointInTriangle(float px, float py, float cx, float cy, float r, float cosA,
                                  float sinA) {
  return TSFDTriangle(cx, cy, r, cosA, sinA).Contains(px, py);
}

bool TSFDContext::EvaluateTriangle(float cx, float cy, float r, float cosA, float sinA,
                                   float edgeRejectLevel, float colorTolSq, uint8_t& mR,
                                   uint8_t& mG, uint8_t& mB, float& score) const {
  const TSFDTriangle t(cx, cy, r, cosA, sinA);
  TBox b{};
  if (r <= 2) {
    b = SmallBox(*this, cx, cy, r);
  } else {
    b = {std::max(0, FloorI(std::min({t.X0, t.X1, t.X2}))),
         std::max(0, FloorI(std::min({t.Y0, t.Y1, t.Y2}))),
         std::min(w - 1, CeilI(std::max({t.X0, t.X1, t.X2}))),
         std::min(h - 1, CeilI(std::max({t.Y0, t.Y1, t.Y2})))};
  }
  return EvaluateBox(*this, b, r, TSFDShapeTest(TSFDShapeTest::Triangle, cx, cy, r, cosA, sinA),
                     edgeRejectLevel, colorTolSq, mR, mG, mB, score);
}

// Rewrites squares and triangles as conditions K * u + A - B * py >= 0 with u = px - cx, which Row
// can solve for u on each row. A circle needs none, as Row solves it with a square root.
TSFDShapeTest::TSFDShapeTest(TKind kind, float cx, float cy, float half, float cosR, float sinR)
    : Kind(kind), Cx(cx), Cy(cy), Half(half), Cos(cosR), Sin(sinR), All(half <= 2) {
  if (kind == Triangle) Tri = TSFDTriangle(cx, cy, half, cosR, sinR);
  auto add = [&](double k, double a, double b) {
    Lines[LineCount++] = {k, k != 0 ? 1.0 / k : 0.0, a, b};
  };
  if (kind == Square) {
    // a = cos * u + (py - cy) * sin and b = -sin * u + (py - cy) * cos, both within
    // +-half: four conditions.
    E = 1e-5 * (double(half) + 1);
    const double c = cosR, s = sinR, H = half;
    add(c, H - double(cy) * s, -s);   // a >= -half
    add(-c, H + double(cy) * s, s);   // a <= half
    add(-s, H - double(cy) * c, -c);  // b >= -half
    add(s, H + double(cy) * c, c);    // b <= half
  } else if (kind == Triangle) {
    // The edge values keep one sign inside; the centre shows which.
    const double d = (double(cx) - Tri.X0) * (double(Tri.Y1) - Tri.Y0) -
                     (double(Tri.X1) - Tri.X0) * (double(cy) - Tri.Y0);
    // Flips the edge equations where needed, so that inside is the positive side for either
    // winding.
    const double sigma = d >= 0 ? 1 : -1;
    const double r = double(half) + 2;
    // Edge values are products of two lengths, so the tolerance grows with the square of the size.
    E = 1e-6 * r * r;
    const float xs[3] = {Tri.X0, Tri.X1, Tri.X2}, ys[3] = {Tri.Y0, Tri.Y1, Tri.Y2};
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      // d = (px - Xi)(Yj - Yi) - (Xj - Xi)(py - Yi), with px = cx + u.
      const double dyE = double(ys[j]) - ys[i], dxE = double(xs[j]) - xs[i];
      add(sigma * dyE, sigma * ((double(cx) - xs[i]) * dyE + dxE * ys[i]), sigma * dxE);
    }
  }
}

bool TSFDShapeTest::Inside(float px, float py) const {
  switch (Kind) {
    case Square:
      return TSFDContext::PointInSquare(px, py, Cx, Cy, Half, Cos, Sin);
    case Circle:
      return TSFDContext::PointInCircle(px, py, Cx, Cy, Half);
    default:
      return Tri.Contains(px, py);
  }
}

// Returns two inclusive pixel ranges: outside from..to nothing belongs to the shape, within
// inFrom..inTo everything does, and the pixels between need Inside. A circle with Cx = 10.5, Half
// = 5 and dy = 3 has s = 4: the outer range is 6 to 14, the inner 7 to 13.
void TSFDShapeTest::Row(int y, int x0, int x1, int& from, int& to, int& inFrom, int& inTo) const {
  // With both ranges equal to the box, EvaluateBox never asks Inside for these sizes.
  if (All) {
    from = inFrom = x0;
    to = inTo = x1;
    return;
  }
  const double py = y + 0.5;
  // Intervals of u = px - cx: [lo, hi] may hold members, [ilo, ihi] surely does.
  double lo = -1e30, hi = 1e30, ilo = -1e30, ihi = 1e30;
  if (Kind == Circle) {
    // The same rounding to float as in PointInCircle, so both work from the same dy.
    const float dy = float(py - Cy);
    const double q = double(Half) * Half - double(dy) * dy;
    if (q < 0) {
      from = 1;
      to = 0;
      return;
    }
    const double s = std::sqrt(q);
    lo = -s - 1e-4;
    hi = s + 1e-4;
    ilo = -s + 1e-4;
    ihi = s - 1e-4;
  } else {
    for (int i = 0; i < LineCount; ++i) {
      const TLine& l = Lines[i];
      const double m = l.A - l.B * py;
      // K * u + m >= -E (may) and >= E (surely).
      if (l.K > 0) {
        // A positive K bounds u from below, a negative one from above. Shifting by E outwards
        // gives the possible range, inwards the certain one.
        lo = std::max(lo, (-E - m) * l.Inv);
        ilo = std::max(ilo, (E - m) * l.Inv);
      } else if (l.K < 0) {
        hi = std::min(hi, (-E - m) * l.Inv);
        ihi = std::min(ihi, (E - m) * l.Inv);
      } else {
        // The edge runs parallel to the row, so the whole row is on one side of it; a row on the
        // wrong side empties the range, and later conditions can only narrow it.
        if (m < -E) hi = lo - 1;
        if (m < E) ihi = ilo - 1;
      }
    }
  }
  if (lo > hi) {
    from = 1;
    to = 0;
    return;
  }
  // Pixel x has its centre at x + 0.5.
  from = std::max(x0, CeilI(Cx + lo - 0.5));
  to = std::min(x1, FloorI(Cx + hi - 0.5));
  if (ilo > ihi) {
    inFrom = 1;
    inTo = 0;
  } else {
    // Unlike the outer range this one is not clipped to x0..x1, so a caller has to intersect the
    // two before using it as a run.
    inFrom = CeilI(Cx + ilo - 0.5);
    inTo = FloorI(Cx + ihi - 0.5);
  }
}

int SpaceFillingSeed() { return ResolveEffectSeed(1969); }
