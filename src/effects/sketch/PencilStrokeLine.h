#pragma once
// The straight strokes of Pencil Sketch 2: their points and the fade of the drawing's
// own tone along them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "effects/sketch/SketchPixels.h"

namespace sketch {

constexpr int kMaxSpan = 2000;  // longest |dx| or |dy| of a traced stroke

struct TStrokePoint {
  int X, Y;
};

// A traced stroke's ends, both included.
struct TStrokeLine {
  int X0, Y0, X1, Y1;
  // The number of points of the line: one a step along the longer span; 0 when a span is
  // too long.
  int Points() const {
    const int dx = std::abs(X1 - X0), dy = std::abs(Y1 - Y0);
    if (dx > kMaxSpan || dy > kMaxSpan) return 0;
    return std::max(dx, dy) + 1;
  }
};

// Bresenham's points of a line one at a time, from the first.
struct TStrokeWalk {
  int X, Y;
  int Dx, Dy, Sx, Sy, Err;
  explicit TStrokeWalk(const TStrokeLine& l)
      : X(l.X0),
        Y(l.Y0),
        Dx(std::abs(l.X1 - l.X0)),
        Dy(std::abs(l.Y1 - l.Y0)),
        Sx(l.X0 < l.X1 ? 1 : -1),
        Sy(l.Y0 < l.Y1 ? 1 : -1),
        Err(Dx - Dy) {}
  void Step() {
    const int e2 = 2 * Err;
    if (e2 > -Dy) {
      Err -= Dy;
      X += Sx;
    }
    if (e2 < Dx) {
      Err += Dx;
      Y += Sy;
    }
  }
};

// The points from (x0, y0) to (x1, y1), both ends included; 0 when a span is too long.
inline int TraceStroke(int x0, int y0, int x1, int y1, TStrokePoint* out) {
  const TStrokeLine line{x0, y0, x1, y1};
  const int n = line.Points();
  TStrokeWalk walk(line);
  for (int k = 0; k < n; ++k, walk.Step()) out[k] = {walk.X, walk.Y};
  return n;
}

// Weight of the drawing's own tone at point k of n: 0 at the middle, rising to
// about 384/2 at the ends, raised by lift, clamped to a byte.
inline int FadeAt(int k, int n, int lift) {
  const int a = (n > 1 ? std::abs(k - n / 2) * 384 / (n - 1) : 0) + lift;
  return Clamp255(a);
}

// FadeAt(k, n, 0) for one n, the division by n - 1 a multiplication by its reciprocal
// rounded up: exact while |k - n / 2| * 384 * (n - 1) stays below 2^32.
struct TFade {
  static_assert(uint64_t(kMaxSpan / 2 + 1) * 384 * (kMaxSpan + 1) < (uint64_t(1) << 32));
  int Half;
  uint64_t Inverse;
  explicit TFade(int n)
      : Half(n / 2),
        Inverse(n > 1 ? ((uint64_t(1) << 32) + uint64_t(n - 2)) / uint64_t(n - 1) : 0) {}
  int At(int k) const {
    return Clamp255(int((uint64_t(std::abs(k - Half)) * 384 * Inverse) >> 32));
  }
};

}  // namespace sketch
