/*
 * Shades linear, radial and two-point conical gradients. A factory validates its input and builds
 * a shader that holds geometry, normalised stops and tile mode, fixed from then on. For drawing,
 * makeContext inverts the combined matrix, and shadeSpan walks a row of pixels in gradient space:
 * each point becomes a t, the tile mode maps it, and the ramp turns it into a colour. Points
 * without a usable t come out as 0. Ramp reads its first and last stop unchecked, so Valid has to
 * run before one is built.
 */
#include "platform/gfx/Gradients.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace gfx {

namespace {

// Stops in float, positions made monotonic.
struct Ramp {
  std::vector<Color4f> colors;
  std::vector<float> pos;

  explicit Ramp(const GradientStops& s) {
    const size_t n = s.colors.size();
    colors.reserve(n);
    for (Color c : s.colors) colors.push_back(Color4f::FromColor(c));
    pos.resize(n);
    for (size_t i = 0; i < n; ++i) {
      float p = s.positions.size() == n ? s.positions[i] : (n == 1 ? 0.f : float(i) / float(n - 1));
      if (!std::isfinite(p)) p = 0;
      p = std::clamp(p, 0.0f, 1.0f);
      // Lifts a falling position to its predecessor, which the scan in at() relies on: 0, 0.6,
      // 0.4, 1 is stored as 0, 0.6, 0.6, 1.
      if (i > 0) p = std::max(p, pos[i - 1]);
      pos[i] = p;
    }
  }

  PMColor at(float t) const {
    if (t <= pos.front()) return colors.front().premul();
    if (t >= pos.back()) return colors.back().premul();
    // The scan finds the first position not below t. With positions 0, 0.5, 0.5, 1, a t of exactly
    // 0.5 stops at i = 1 and gives the second colour; just above, it stops at i = 3 and starts
    // from the third, which makes a hard edge.
    size_t i = 1;
    while (i < pos.size() && pos[i] < t) ++i;
    const float span = pos[i] - pos[i - 1];
    const float f = span > 0 ? (t - pos[i - 1]) / span : 1.0f;
    const Color4f& a = colors[i - 1];
    const Color4f& b = colors[i];
    const Color4f c{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f,
                    a.a + (b.a - a.a) * f};
    return c.premul();
  }
};

// Maps t by the tile mode; false for decal outside 0..1.
bool TileT(float& t, TileMode m) {
  switch (m) {
    case TileMode::Clamp:
      t = std::clamp(t, 0.0f, 1.0f);
      return true;
    case TileMode::Repeat:
      t -= std::floor(t);
      return true;
    case TileMode::Mirror: {
      // Folds t into a period of 2 and reflects the upper half: 1.25 gives 0.75; -0.25 gives r =
      // 1.75, hence 0.25.
      float r = t - 2 * std::floor(t / 2);
      t = r > 1 ? 2 - r : r;
      return true;
    }
    case TileMode::Decal:
      return t >= 0 && t <= 1;
  }
  return true;
}

enum class Kind { Linear, Radial, Conical };

struct Geometry2 {
  Kind kind;
  Point p0, p1;
  float r0 = 0, r1 = 0;
};

class GradientShader;

class GradientContext final : public ShaderContext {
 public:
  GradientContext(const GradientShader& s, const Matrix& inv) : s_(s), inv_(inv) {}
  void shadeSpan(int x, int y, int count, PMColor* out) override;

 private:
  // A reference, not a share of ownership: the shader must outlive its contexts.
  const GradientShader& s_;
  Matrix inv_;
};

class GradientShader final : public Shader {
 public:
  GradientShader(const Geometry2& g, const GradientStops& stops, TileMode tile, const Matrix& local)
      : g_(g), ramp_(stops), tile_(tile), local_(local) {
    // Decal and conical gradients can leave pixels undrawn, so opaque stops alone do not make them
    // opaque.
    opaque_ = tile != TileMode::Decal && g.kind != Kind::Conical;
    for (const Color4f& c : ramp_.colors) opaque_ = opaque_ && c.a >= 1.0f;
  }

  std::unique_ptr<ShaderContext> makeContext(const ShaderContextRec& rec) const override {
    const Matrix total = Matrix::Concat(rec.ctm, local_);
    Matrix inv;
    if (!total.invert(&inv)) return nullptr;
    return std::make_unique<GradientContext>(*this, inv);
  }
  bool isOpaque() const override { return opaque_; }

  // t at a point in gradient space; false where nothing is drawn.
  bool tAt(double px, double py, float* t) const {
    switch (g_.kind) {
      case Kind::Linear: {
        const double dx = g_.p1.x - g_.p0.x, dy = g_.p1.y - g_.p0.y;
        const double len2 = dx * dx + dy * dy;
        *t = len2 > 0 ? float(((px - g_.p0.x) * dx + (py - g_.p0.y) * dy) / len2) : 0.f;
        return true;
      }
      case Kind::Radial:
        *t = g_.r0 > 0 ? float(std::hypot(px - g_.p0.x, py - g_.p0.y) / g_.r0) : 1.f;
        return true;
      case Kind::Conical: {
        const double cdx = g_.p1.x - g_.p0.x, cdy = g_.p1.y - g_.p0.y, dr = g_.r1 - g_.r0;
        const double qx = px - g_.p0.x, qy = py - g_.p0.y;
        // Squaring |q - t*cd| = r0 + t*dr gives a*t^2 - 2*b*t + c = 0. For concentric circles of
        // radius 0 and 10, a point 5 away has a = -100, b = 0, c = 25 and roots 0.5 and -0.5; only
        // 0.5 has a non-negative radius.
        const double a = cdx * cdx + cdy * cdy - dr * dr;
        const double b = qx * cdx + qy * cdy + g_.r0 * dr;
        const double c = qx * qx + qy * qy - double(g_.r0) * g_.r0;
        auto ok = [&](double tt) { return g_.r0 + tt * dr >= 0; };
        // Near a = 0 the equation is linear, t = c / (2*b), and the division by a below would
        // break down.
        if (std::fabs(a) < 1e-12) {
          if (std::fabs(b) < 1e-12) return false;
          const double tt = c / (2 * b);
          if (!ok(tt)) return false;
          *t = float(tt);
          return true;
        }
        const double disc = b * b - a * c;
        if (disc < 0) return false;
        const double sq = std::sqrt(disc);
        const double t1 = (b + sq) / a, t2 = (b - sq) / a;
        // A negative a reverses the order of the two roots, so they are sorted before the larger
        // is tried.
        const double hi = std::max(t1, t2), lo = std::min(t1, t2);
        if (ok(hi)) {
          *t = float(hi);
          return true;
        }
        if (ok(lo)) {
          *t = float(lo);
          return true;
        }
        return false;
      }
    }
    return false;
  }

  PMColor colorAt(double px, double py) const {
    float t;
    if (!tAt(px, py, &t) || !TileT(t, tile_)) return 0;
    return ramp_.at(t);
  }

 private:
  Geometry2 g_;
  Ramp ramp_;
  TileMode tile_;
  Matrix local_;
  bool opaque_ = false;
};

void GradientContext::shadeSpan(int x, int y, int count, PMColor* out) {
  double u, v;
  // Samples at pixel centres. A step of one pixel in x adds (sx, ky) of the inverse, so only the
  // first point needs the full mapping.
  inv_.mapXY(x + 0.5, y + 0.5, &u, &v);
  for (int i = 0; i < count; ++i) out[i] = s_.colorAt(u + inv_.sx * i, v + inv_.ky * i);
}

bool Valid(const GradientStops& s) {
  return !s.colors.empty() && (s.positions.empty() || s.positions.size() == s.colors.size());
}

}  // namespace

// Builds a new ramp on each call and applies no tile mode.
PMColor GradientColorAt(const GradientStops& stops, float t) {
  if (!Valid(stops)) return 0;
  return Ramp(stops).at(t);
}

ShaderPtr MakeLinearGradient(Point p0, Point p1, const GradientStops& stops, TileMode tile,
                             const Matrix& local) {
  if (!Valid(stops)) return nullptr;
  return std::make_shared<GradientShader>(Geometry2{Kind::Linear, p0, p1}, stops, tile, local);
}

ShaderPtr MakeRadialGradient(Point center, float radius, const GradientStops& stops, TileMode tile,
                             const Matrix& local) {
  if (!Valid(stops) || !std::isfinite(radius) || radius < 0) return nullptr;
  return std::make_shared<GradientShader>(Geometry2{Kind::Radial, center, center, radius, radius},
                                          stops, tile, local);
}

ShaderPtr MakeTwoPointConicalGradient(Point c0, float r0, Point c1, float r1,
                                      const GradientStops& stops, TileMode tile,
                                      const Matrix& local) {
  if (!Valid(stops) || !std::isfinite(r0) || !std::isfinite(r1) || r0 < 0 || r1 < 0) return nullptr;
  // Two identical circles are accepted, but then a and b are both 0 in tAt and nothing is drawn.
  return std::make_shared<GradientShader>(Geometry2{Kind::Conical, c0, c1, r0, r1}, stops, tile,
                                          local);
}

}  // namespace gfx
