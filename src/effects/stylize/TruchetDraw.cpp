// Tile shapes per family, the border-to-centre stroke taper, single tiles, ramp grids
// and the ink coverage measure.
#include <algorithm>
#include <cmath>
#include <memory>

#include "effects/stylize/Truchet.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double Clamp01(double v) {
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

// Restores the canvas on every path.
class TCanvasSave {
 public:
  // Keeps the save count from before the save, so the restore also undoes saves left open further
  // in.
  explicit TCanvasSave(gfx::Canvas& c) : c_(c), n_(c.save()) {}
  ~TCanvasSave() { c_.restoreToCount(n_); }
  TCanvasSave(const TCanvasSave&) = delete;
  TCanvasSave& operator=(const TCanvasSave&) = delete;

 private:
  gfx::Canvas& c_;
  int n_;
};

gfx::Paint StrokePaint(gfx::Color c, double w) {
  gfx::Paint p(c);
  p.setAntiAlias(true);
  p.setStyle(gfx::PaintStyle::Stroke);
  p.setStrokeCap(gfx::StrokeCap::Butt);
  // Widths up to 1 are all passed as 0, so thin strokes do not vary with their exact width.
  p.setStrokeWidth(w <= 1 ? 0.0f : static_cast<float>(w));
  return p;
}

gfx::Paint FillPaint(gfx::Color c) {
  gfx::Paint p(c);
  p.setAntiAlias(true);
  p.setStyle(gfx::PaintStyle::Fill);
  return p;
}

// One drawing step of a family; fills run in pass 0 only, strokes in every pass.
enum class TOpPaint : uint8_t {
  FillF,      // the tile's fill paint
  FillOwn,    // a fill of its own colour
  Stroke,     // the pass's stroke paint
  GapStroke,  // paper, pass width + 2 gaps
};

// A shape is built once and drawn in every pass that needs it; the half-turn copy is stored too,
// so passes do no transforming.
struct TShapeOp {
  gfx::Path Path;
  gfx::Path Turned;  // the half-turn copy when drawn on both halves
  TOpPaint Paint = TOpPaint::Stroke;
  bool BothHalves = false;
  gfx::Color Own = 0;
};

class TShapeList {
 public:
  // Maps (x, y) to (s - x, s - y), a half turn about the tile's centre: the point (r, 0) on the
  // top side lands on (s - r, s) at the bottom.
  explicit TShapeList(float s) : half_(-1, 0, s, 0, -1, s) {}
  void Add(const gfx::Path& p, TOpPaint paint, bool both, gfx::Color own = 0) {
    TShapeOp op;
    op.Path = p;
    if (both) op.Turned = p.makeTransform(half_);
    op.Paint = paint;
    op.BothHalves = both;
    op.Own = own;
    ops_.push_back(std::move(op));
  }
  const std::vector<TShapeOp>& Ops() const { return ops_; }

 private:
  gfx::Matrix half_;
  std::vector<TShapeOp> ops_;
};

// Runs from (r, 0) to (0, r) around the corner at the origin, with h as handle length. h = 0 gives
// the straight chord; curvature 0.46 gives h = 0.552 r, very nearly a quarter circle.
gfx::Path ArcPath(double r, double h) {
  gfx::Path p;
  p.moveTo(float(r), 0);
  p.cubicTo(float(r), float(h), float(h), float(r), 0, float(r));
  return p;
}

gfx::Path SectorPath(double r, double h) {
  gfx::Path p;
  p.moveTo(0, 0);
  p.lineTo(float(r), 0);
  p.cubicTo(float(r), float(h), float(h), float(r), 0, float(r));
  p.close();
  return p;
}

// Goes out along the same curve as ArcPath and returns on a flatter one with 0.3 of the handle,
// which leaves a lens between them. With h = 0 both curves fall on the chord and the petal has no
// area.
gfx::Path PetalPath(double r, double h) {
  gfx::Path p;
  p.moveTo(float(r), 0);
  p.cubicTo(float(r), float(h), float(h), float(r), 0, float(r));
  p.cubicTo(float(0.3 * h), float(r), float(r), float(0.3 * h), float(r), 0);
  p.close();
  return p;
}

// Each circle begins with its own moveTo and is closed, so many can be gathered in one path and
// filled in a single draw.
void AddCircle(gfx::Path& p, double cx, double cy, double rho) {
  const double k = 0.5522847498 * rho;
  auto f = [](double v) { return static_cast<float>(v); };
  p.moveTo(f(cx + rho), f(cy));
  p.cubicTo(f(cx + rho), f(cy + k), f(cx + k), f(cy + rho), f(cx), f(cy + rho));
  p.cubicTo(f(cx - k), f(cy + rho), f(cx - rho), f(cy + k), f(cx - rho), f(cy));
  p.cubicTo(f(cx - rho), f(cy - k), f(cx - k), f(cy - rho), f(cx), f(cy - rho));
  p.cubicTo(f(cx + k), f(cy - rho), f(cx + rho), f(cy - k), f(cx + rho), f(cy));
  p.close();
}

gfx::Path Line(double x0, double y0, double x1, double y1) {
  gfx::Path p;
  p.moveTo(float(x0), float(y0));
  p.lineTo(float(x1), float(y1));
  return p;
}

struct TShapeParams {
  double S = 0;
  int B = 1;
  double C = 0;
  double W = 0, E = 0;
  int P = 1;
  double Fill = 0;
  double Weight = 0;  // the tile's own value, unclamped, for the "> 0" tests
  // Centre of band i. The bands lie symmetrically on a side: S = 90 and B = 3 give 15, 45 and 75,
  // and S - R(i) is again a band centre, so strokes meet those of a neighbour whichever way either
  // cell is turned.
  double R(int i) const { return S * (i + 0.5) / B; }
  double H(int i) const { return 1.2 * C * R(i); }
  // Stroke width at distance x from the nearest side: E at the border, rising in a straight line
  // to W at 0.3 S and constant beyond. With a single pass there is no taper and W holds
  // everywhere.
  double WidthAtDepth(double x) const {
    if (P == 1) return W;
    return E + (W - E) * Clamp01(x / (0.3 * S));
  }
};

// Only collects shapes, in drawing order: what is added later covers what came before. Families
// that pass true for the third argument of Add describe one half of the tile and get the other by
// the half turn.
void BuildFamily(TTruchetKind kind, const TShapeParams& q, gfx::Color ink, TShapeList& out) {
  const double S = q.S;
  const int B = q.B;
  const double c = q.C;
  const bool filled = q.Fill > 0;
  switch (kind) {
    case TTruchetKind::tkTriangle: {
      const double t = 2 * c - 1;
      // The inner corner slides along the diagonal with the curvature: 0.12 S at c = 0, the centre
      // at 0.5 and 0.88 S at 1.
      const double m = S * (std::clamp(t, -1.0, 1.0) * 0.38 + 0.5);
      gfx::Path poly;
      // The two outer sides lie half a unit outside the tile, so the fill's soft edge does not
      // fall on the border.
      poly.moveTo(-0.5f, -0.5f);
      poly.lineTo(float(S), -0.5f);
      poly.lineTo(float(m), float(m));
      poly.lineTo(-0.5f, float(S));
      poly.close();
      // The floor of 0.02 keeps a faint triangle even when Fill is 0.
      out.Add(poly, TOpPaint::FillOwn, false, TruchetColorAlpha(ink, std::max(q.Fill, 0.02)));
      if (q.Weight > 0) {
        gfx::Path l;
        l.moveTo(float(S), 0);
        l.lineTo(float(m), float(m));
        l.lineTo(0, float(S));
        out.Add(l, TOpPaint::Stroke, false);
      }
      break;
    }
    case TTruchetKind::tkDiagonal:
      for (int i = 0; i < B; ++i) {
        const double f = q.R(i);
        // The line x + y = 2f, drawn well past the tile and cut by the caller's clip, so its butt
        // ends never show inside. With one band f is S / 2 and the line joins two corners.
        out.Add(Line(f - S, f + S, f + S, f - S), TOpPaint::Stroke, false);
      }
      break;
    case TTruchetKind::tkArc:
    case TTruchetKind::tkMultiArc:
    case TTruchetKind::tkWave:
      for (int i = 0; i < B; ++i) {
        // The sector goes in before its arc so that the stroke lies over the edge of the fill.
        if (filled) out.Add(SectorPath(q.R(i), q.H(i)), TOpPaint::FillF, true);
        out.Add(ArcPath(q.R(i), q.H(i)), TOpPaint::Stroke, true);
      }
      break;
    case TTruchetKind::tkPetal:
      for (int i = 0; i < B; ++i) {
        // Unlike R(i) this measures to the end of the band, so the outermost petal spans the whole
        // side.
        const double rho = S * (i + 1) / B, g = 1.2 * c * rho;
        const gfx::Path p = PetalPath(rho, g);
        out.Add(p, TOpPaint::FillF, true);
        if (q.Weight > 0) out.Add(p, TOpPaint::Stroke, true);
      }
      break;
    case TTruchetKind::tkStep: {
      // B treads of equal size lead from the middle of the top side to the middle of the left one.
      // S = 100 and B = 2 give steps of 25: (50,0), (50,25), (25,25), (25,50), (0,50).
      const double st = S / (2.0 * B);
      gfx::Path p;
      p.moveTo(float(S / 2), 0);
      for (int i = 0; i < B; ++i) {
        p.lineTo(float(S / 2 - i * st), float((i + 1) * st));
        p.lineTo(float(S / 2 - (i + 1) * st), float((i + 1) * st));
      }
      out.Add(p, TOpPaint::Stroke, true);
      break;
    }
    case TTruchetKind::tkSaw: {
      const double a = c * S * 0.247487373;
      gfx::Path p;
      p.moveTo(float(S / 2), 0);
      for (int j = 1; j <= 2 * B; ++j) {
        const double t = double(j) / (2 * B);
        double x = S / 2 * (1 - t), y = S / 2 * t;
        // Even points stay on the chord and odd ones move off it at right angles, to alternate
        // sides. The last index is 2B, even, so the line always ends at (0, S / 2), where the
        // neighbour's line can pick it up.
        if (j % 2 == 1) {
          const double g = (j / 2) % 2 == 0 ? a : -a;
          x += g;
          y += g;
        }
        p.lineTo(float(x), float(y));
      }
      out.Add(p, TOpPaint::Stroke, true);
      break;
    }
    case TTruchetKind::tkChevron:
      for (int i = 0; i < B; ++i) {
        const double r = q.R(i), h = q.H(i);
        // The point that the cubic of ArcPath reaches at its halfway parameter for the same r and
        // h, so a chevron is that arc with its curve replaced by two straight lines.
        const double v = (4 * r + 3 * h) / 8;
        if (filled) {
          gfx::Path poly;
          poly.moveTo(0, 0);
          poly.lineTo(float(r), 0);
          poly.lineTo(float(v), float(v));
          poly.lineTo(0, float(r));
          poly.close();
          out.Add(poly, TOpPaint::FillF, true);
        }
        gfx::Path l;
        l.moveTo(float(r), 0);
        l.lineTo(float(v), float(v));
        l.lineTo(0, float(r));
        out.Add(l, TOpPaint::Stroke, true);
      }
      break;
    case TTruchetKind::tkHatch:
      for (int j = 1; j <= B; ++j) {
        // The last line, j = B, is the full diagonal between two corners; the half of the tile
        // beyond it stays empty.
        const double qq = S * j / B;
        out.Add(Line(qq, 0, 0, qq), TOpPaint::Stroke, false);
      }
      break;
    case TTruchetKind::tkWeave:
      for (int i = 0; i < B; ++i) out.Add(Line(-1, q.R(i), S + 1, q.R(i)), TOpPaint::Stroke, false);
      // Each upright first lays a wider band of paper and then its ink, which cuts the level lines
      // already drawn and makes the uprights pass over them.
      for (int i = 0; i < B; ++i) {
        const gfx::Path v = Line(q.R(i), -1, q.R(i), S + 1);
        out.Add(v, TOpPaint::GapStroke, false);
        out.Add(v, TOpPaint::Stroke, false);
      }
      break;
    case TTruchetKind::tkBeads: {
      const double R = S / 2;
      gfx::Path p;
      // B + 1 beads sit on a quarter circle around the corner. The first and last have their
      // centres on the border at mid-side, so the clip halves them and the adjoining cell supplies
      // the rest.
      for (int j = 0; j <= B; ++j) {
        const double th = j * (kPi / 2) / B;
        const double x = R * std::cos(th), y = R * std::sin(th);
        const double d = std::min(std::min(x, y), std::min(S - x, S - y));
        // Beads are filled in the first pass only, so the taper cannot come from the passes and is
        // built into the bead size here. The diameter is at least 1.
        const double radius = std::max(1.0, q.WidthAtDepth(d)) / 2;
        AddCircle(p, x, y, radius);
      }
      out.Add(p, TOpPaint::FillOwn, true, TruchetColorAlpha(ink, std::max(q.Fill, 0.05)));
      break;
    }
    case TTruchetKind::tkSpiral: {
      // Number of windings, held to 6. One band gives 0.5 to 2 as the curvature goes from 0 to 1.
      const double T = std::min(B * (1.5 * c + 0.5), 6.0);
      // About 28 segments to a winding, with at least 24 so that short spirals stay smooth: T =
      // 0.5 would give 14 and gets 24, T = 6 gives 168.
      const int N = static_cast<int>(std::clamp<int64_t>(plat::Round(28 * T), 24, 200));
      gfx::Path p;
      p.moveTo(float(S / 2), 0);
      for (int j = 1; j <= N; ++j) {
        const double t = double(j) / N;
        // The angle starts at the top, so the first point meets the moveTo at (S / 2, 0); the
        // radius shrinks to 0 and the arm ends in the centre, where the half-turn copy joins it.
        const double phi = 2 * kPi * T * t - kPi / 2;
        const double rho = S / 2 * (1 - t);
        p.lineTo(float(S / 2 + rho * std::cos(phi)), float(S / 2 + rho * std::sin(phi)));
      }
      out.Add(p, TOpPaint::Stroke, true);
      break;
    }
    case TTruchetKind::tkDiamond: {
      // The handle share qk is 0 at c = 0.5, which gives straight-sided diamonds. Above that the
      // sides bulge, close to a circle near c = 0.857; below it they bend inwards.
      const double C = S / 2, qk = (c - 0.5) * 1.54639729944;
      gfx::Path p;
      // Even-odd filling leaves every second ring open: with three bands the innermost shape and
      // the outermost ring are filled.
      p.setFillType(gfx::PathFillType::EvenOdd);
      auto f = [](double v) { return static_cast<float>(v); };
      for (int j = 1; j <= B; ++j) {
        const double rho = C * j / B, k = qk * rho;
        p.moveTo(f(C + rho), f(C));
        p.cubicTo(f(C + rho), f(C - k), f(C + k), f(C - rho), f(C), f(C - rho));
        p.cubicTo(f(C - k), f(C - rho), f(C - rho), f(C - k), f(C - rho), f(C));
        p.cubicTo(f(C - rho), f(C + k), f(C - k), f(C + rho), f(C), f(C + rho));
        p.cubicTo(f(C + k), f(C + rho), f(C + rho), f(C + k), f(C + rho), f(C));
        p.close();
      }
      if (filled) out.Add(p, TOpPaint::FillF, false);
      out.Add(p, TOpPaint::Stroke, false);
      break;
    }
    case TTruchetKind::tkPinwheel: {
      const double C = S / 2, e = (c - 0.5) * S * 0.9;
      auto f = [](double v) { return static_cast<float>(v); };
      gfx::Path p;
      for (int i = 0; i < B; ++i) {
        const double r = q.R(i);
        p.moveTo(f(r), 0);
        p.cubicTo(f(r + 0.5 * e), f(0.6 * C), f(C + e), f(0.9 * C), f(C), f(C));
        // The first curve turned by a quarter about the centre. Together with the half-turn copies
        // this makes four equal arms, so the tile looks the same at every turn.
        p.moveTo(0, f(S - r));
        p.cubicTo(f(0.6 * C), f(S - r - 0.5 * e), f(0.9 * C), f(C - e), f(C), f(C));
      }
      out.Add(p, TOpPaint::Stroke, true);
      break;
    }
    case TTruchetKind::tkScale: {
      // H stretches the scales downwards, from 0.35 to 1.65 times their radius; at c = 0.5 it is 1
      // and they are half circles.
      const double C = S / 2, H = 1.3 * c + 0.35;
      auto f = [](double v) { return static_cast<float>(v); };
      gfx::Path outline, fill;
      fill.setFillType(gfx::PathFillType::EvenOdd);
      for (int j = 1; j <= B; ++j) {
        const double rho = C * j / B, k = 0.5522847498 * rho;
        // Both paths get the same curve, but only the fill is closed. Stroking a closed one would
        // draw a line along the tile's side.
        for (gfx::Path* p : {&outline, &fill}) {
          p->moveTo(f(C - rho), 0);
          p->cubicTo(f(C - rho), f(k * H), f(C - rho + k), f(rho * H), f(C), f(rho * H));
          p->cubicTo(f(C + rho - k), f(rho * H), f(C + rho), f(k * H), f(C + rho), 0);
        }
        fill.close();
      }
      if (filled) out.Add(fill, TOpPaint::FillF, true);
      out.Add(outline, TOpPaint::Stroke, true);
      break;
    }
    case TTruchetKind::tkFan: {
      const double e = (c - 0.5) * S * 0.8;
      auto f = [](double v) { return static_cast<float>(v); };
      gfx::Path p;
      for (int j = 1; j <= B; ++j) {
        const double th = j * (kPi / 2) / (B + 1);
        // Dividing by the larger of cosine and sine puts the end of the ray on a far side of the
        // tile. One ray runs at 45 degrees with L = 1.414 S and ends in the opposite corner.
        const double L = S / std::max(std::cos(th), std::sin(th));
        const double x = L * std::cos(th), y = L * std::sin(th);
        p.moveTo(0, 0);
        // Both handles are shifted by e at right angles to the ray, so c = 0.5 gives straight rays
        // while smaller and larger values bend them to opposite sides.
        p.cubicTo(f(x / 3 - (y / L) * e), f(y / 3 + (x / L) * e), f(2 * x / 3 - (y / L) * e),
                  f(2 * y / 3 + (x / L) * e), f(x), f(y));
      }
      out.Add(p, TOpPaint::Stroke, true);
      break;
    }
  }
}

void DrawOp(gfx::Canvas& canvas, const TShapeOp& op, const gfx::Paint& paint) {
  canvas.drawPath(op.Path, paint);
  if (op.BothHalves) canvas.drawPath(op.Turned, paint);
}

}  // namespace

gfx::Color TruchetColorAlpha(gfx::Color c, double a) {
  const int64_t v = std::clamp<int64_t>(plat::Round(Clamp01(a) * 255.0), 0, 255);
  return gfx::ColorSetA(c, static_cast<unsigned>(v));
}

void DrawTruchetShapes(gfx::Canvas& canvas, float s, const TTruchetTileSet& tile, gfx::Color ink,
                       gfx::Color paper) {
  // The negated test turns away NaN as well as zero and negative sides.
  if (!(s > 0)) return;
  TShapeParams q;
  q.S = s;
  q.B = std::clamp<int32_t>(tile.Bands, 1, 8);
  q.C = Clamp01(tile.Curvature);
  q.W = Clamp01(tile.Weight) * s;
  q.E = tile.EdgeWeight > 0 ? Clamp01(tile.EdgeWeight) * s : 0;
  q.Fill = Clamp01(tile.Fill);
  q.Weight = tile.Weight;
  // Without an edge width, or with less than one unit of difference, a taper would not show and a
  // single pass is enough.
  if (q.E <= 0 || q.W - q.E < 1) {
    q.P = 1;
  } else {
    // One pass per unit of width difference, but no more than units in the tapered margin, and 2
    // to 48 in all. For s = 100, W = 20 and E = 5 this is min(16, 30) = 16 passes.
    const int64_t a = plat::Ceil(q.W - q.E) + 1, b = plat::Ceil(0.3 * s);
    q.P = static_cast<int>(std::clamp<int64_t>(std::min(a, b), 2, 48));
  }

  TShapeList shapes(s);
  BuildFamily(tile.Kind, q, ink, shapes);
  const gfx::Paint fillF = FillPaint(TruchetColorAlpha(ink, tile.Fill));

  // The taper is built from the border inwards: each pass draws all strokes wider, clipped to a
  // smaller square, so the wide ones cover the narrow ones except near the border. In the example
  // of 16 passes the first draws width 5 unclipped and the last width 20 inside a margin of 28.1.
  for (int k = 0; k < q.P; ++k) {
    const double w = q.P == 1 ? q.W : q.E + (q.W - q.E) * k / (q.P - 1);
    const double d = q.P == 1 ? 0 : 0.3 * s * k / q.P;
    const gfx::Paint stroke = StrokePaint(ink, w);
    // Ends this pass's clip at the close of the loop body, so none is left on the caller's canvas.
    TCanvasSave keep(canvas);
    if (d > 0)
      canvas.clipRect(gfx::Rect::MakeLTRB(float(d), float(d), float(s - d), float(s - d)), true);
    for (const TShapeOp& op : shapes.Ops()) {
      switch (op.Paint) {
        case TOpPaint::FillF:
          // Filling again in later passes would darken a translucent fill towards the centre.
          if (k == 0) DrawOp(canvas, op, fillF);
          break;
        case TOpPaint::FillOwn:
          if (k == 0) DrawOp(canvas, op, FillPaint(op.Own));
          break;
        case TOpPaint::Stroke:
          DrawOp(canvas, op, stroke);
          break;
        case TOpPaint::GapStroke: {
          // The gap grows with the stroke but is at least 1 on each side: width 10 gets a paper
          // band of 16, width 2 one of 4.
          const double gap = std::max(1.0, 0.3 * w);
          DrawOp(canvas, op, StrokePaint(paper, w + 2 * gap));
          break;
        }
      }
    }
  }
}

void DrawTruchetTile(gfx::Canvas& canvas, const gfx::Rect& rect, const TTruchetTileSet& tile,
                     int turn, gfx::Color ink, gfx::Color paper) {
  const float m = std::min(rect.width(), rect.height());
  if (!(m > 0)) return;
  TCanvasSave keep(canvas);
  // The extra half pixel lets neighbouring cells overlap, so no seam shows between their soft
  // edges.
  const gfx::Rect grown = rect.makeOutset(0.5f, 0.5f);
  canvas.clipRect(grown, true);
  if (gfx::ColorGetA(paper) != 0) canvas.drawRect(grown, FillPaint(paper));
  // Turns the square about its own centre: the origin moves there, the rotation is applied, and
  // the origin moves back to the tile's corner. Masking with 3 brings any turn into 0 to 3, so -1
  // counts as 3.
  canvas.translate(rect.left + m / 2, rect.top + m / 2);
  canvas.rotate(static_cast<float>((turn & 3) * 90));
  canvas.translate(-m / 2, -m / 2);
  DrawTruchetShapes(canvas, m, tile, ink, paper);
}

// Draws the tile in black on white and averages the darkness of the pixels, which makes
// translucent fills and soft edges count in part. The size is held to 8 to 96, so the cost stays
// bounded for large cells.
float TruchetInkCoverage(const TTruchetTileSet& tile, int size) {
  const int n = std::clamp(size, 8, 96);
  std::shared_ptr<gfx::Surface> surf = gfx::Surface::MakeRaster(n, n);
  if (!surf) return 1;
  surf->clear(gfx::kColorWhite);
  DrawTruchetTile(*surf->canvas(), gfx::Rect::MakeWH(float(n), float(n)), tile, 0, gfx::kColorBlack,
                  gfx::kColorWhite);
  const auto* px = static_cast<const uint8_t*>(surf->peekPixels());
  if (px == nullptr) return 1;
  double sum = 0;
  for (int y = 0; y < n; ++y) {
    const uint8_t* row = px + size_t(y) * surf->rowBytes();
    for (int x = 0; x < n; ++x) {
      const uint8_t* p = row + 4 * x;  // B G R A
      sum += (255.0 - (0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0])) / 255.0;
    }
  }
  return static_cast<float>(Clamp01(sum / (double(n) * n)));
}

// Pales the ink for light columns, at most halfway to the paper. Density 0 with coverage of 0.2 or
// more gives t = 0.5, coverage 0.1 gives 0.25, and density 1 keeps the pure ink. Thinly covered
// tiles are paled less because they already look light. The ink's alpha is kept.
gfx::Color TruchetRampInk(gfx::Color ink, gfx::Color paper, double density, double coverage) {
  unsigned pr = gfx::ColorGetR(paper), pg = gfx::ColorGetG(paper), pb = gfx::ColorGetB(paper);
  // Fully transparent paper is taken as white for the mix.
  if (gfx::ColorGetA(paper) == 0) pr = pg = pb = 255;
  const double t = (1 - Clamp01(density)) * 0.5 * Clamp01(coverage / 0.2);
  auto mix = [t](unsigned i, unsigned p) {
    return static_cast<unsigned>(
        std::clamp<int64_t>(plat::Round(double(i) + (double(p) - double(i)) * t), 0, 255));
  };
  return gfx::ColorSetARGB(gfx::ColorGetA(ink), mix(gfx::ColorGetR(ink), pr),
                           mix(gfx::ColorGetG(ink), pg), mix(gfx::ColorGetB(ink), pb));
}

void DrawTruchetTileGrid(gfx::Canvas& canvas, const gfx::Rect& rect, const TTruchetTileSet& tile,
                         int cols, int rows, gfx::Color ink, gfx::Color paper) {
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  // Cells are square and sized by the tighter direction, so space may stay free at the right or
  // the bottom.
  const float s = std::min(rect.width() / cols, rect.height() / rows);
  if (!(s > 0)) return;
  TCanvasSave keep(canvas);
  canvas.clipRect(rect, false);
  if (gfx::ColorGetA(paper) != 0) canvas.drawRect(rect, FillPaint(paper));
  // Variant and ink depend on the column alone and are worked out once, since each coverage value
  // costs a raster drawing.
  std::vector<TTruchetTileSet> tiles(cols);
  std::vector<gfx::Color> inks(cols);
  for (int j = 0; j < cols; ++j) {
    // Density at the column's centre: four columns give 0.125, 0.375, 0.625 and 0.875, never the
    // extremes.
    const double g = (j + 0.5) / cols;
    tiles[j] = TruchetTileForDensity(tile, g, 1);
    const float cov = TruchetInkCoverage(tiles[j], static_cast<int>(plat::Round(s)));
    inks[j] = TruchetRampInk(ink, paper, g, cov);
  }
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const gfx::Rect cell = gfx::Rect::MakeLTRB(rect.left + j * s, rect.top + i * s,
                                                 rect.left + (j + 1) * s, rect.top + (i + 1) * s);
      // The turn hash takes column before row; swapping them would change the pattern.
      DrawTruchetTile(canvas, cell, tiles[j], TruchetCellTurn(tile.Seed, j, i, tile.Jitter),
                      inks[j], paper);
    }
}
