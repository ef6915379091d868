#pragma once
// Internal: paths to coverage spans through AGG's anti-aliased scanline rasterizer.
// Curves are flattened by AGG's curve converter, strokes and dashes by its
// generators; spans go to a caller's functor (y, x, len, covers).
#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_ellipse.h>
#include <agg_gamma_functions.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/gfx/Paint.h"
#include "platform/gfx/Path.h"

namespace gfx {

// A Path as an AGG vertex source, mapped through a matrix; conics become quadratics.
class AggPathSource {
 public:
  AggPathSource(const Path& p, const Matrix& m) : path_(p), m_(m) {}
  void rewind(unsigned) {
    verb_ = point_ = weight_ = 0;
    pending_ = pendingPos_ = 0;
    haveContour_ = false;
  }
  unsigned vertex(double* x, double* y);

 private:
  void pushVertex(unsigned cmd, Point p) {
    double ox, oy;
    m_.mapXY(p.x, p.y, &ox, &oy);
    queue_[pending_] = {cmd, ox, oy};
    ++pending_;
  }
  // A curve with a control point that is not finite or lies beyond 1e9 units would be
  // split into billions of pieces (a NaN never meets the tolerance): it becomes a line
  // to its end point.
  bool CurveTooWild(const Point* p, int n) const {
    for (int i = 0; i < n; ++i) {
      double ox, oy;
      m_.mapXY(p[i].x, p[i].y, &ox, &oy);
      if (!(std::fabs(ox) < 1e9 && std::fabs(oy) < 1e9)) return true;
    }
    return false;
  }
  struct V {
    unsigned cmd;
    double x, y;
  };
  const Path& path_;
  Matrix m_;
  size_t verb_ = 0, point_ = 0, weight_ = 0;
  V queue_[24];
  int pending_ = 0, pendingPos_ = 0;
  Point last_{};
  bool haveContour_ = false;
};

struct StrokeParams {
  float width = 1;  // local units; 0 = hairline (one device pixel)
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
  float miter = 4;
  const DashEffect* dash = nullptr;

  static StrokeParams FromPaint(const Paint& p) {
    StrokeParams s;
    s.width = p.getStrokeWidth();
    s.cap = p.getStrokeCap();
    s.join = p.getStrokeJoin();
    s.miter = p.getStrokeMiter();
    s.dash = p.getDash().isEmpty() ? nullptr : &p.getDash();
    return s;
  }
};

// One small closed polygon's AGG cells in a dense grid instead of AGG's sorted cell
// list: the same integer line walk and the same sums per cell, so the spans and their
// coverage are AGG's, without the list, the sort and the scanline.
class SmallCells {
 public:
  static constexpr int kMaxSide = 48;  // cells per side of the grid
  // Vertices in 24.8 device subpixels, closed back to the first; false (nothing kept)
  // when their cells do not fit a grid of kMaxSide.
  bool set(const int* xy, int n);
  bool empty() const { return x1_ < x0_; }
  bool hasCells() const { return hasCells_; }
  IRect bounds() const { return {x0_, y0_, x1_ + 1, y1_ + 1}; }
  // f(y, x, len, covers) for every run of covered pixels, non-zero rule, no gamma.
  template <typename F>
  void sweep(F&& f) const {
    uint8_t covers[kMaxSide];
    for (int y = y0_; y <= y1_; ++y) {
      const Cell* row = cells_ + (y - y0_) * w_;
      int acc = 0, start = -1;
      for (int i = 0; i < w_; ++i) {
        acc += row[i].cover;
        int a = row[i].area != 0 ? (acc << 9) - row[i].area : acc << 9;
        a >>= 9;
        if (a < 0) a = -a;
        covers[i] = uint8_t(a > 255 ? 255 : a);
        if (covers[i] != 0) {
          if (start < 0) start = i;
        } else if (start >= 0) {
          f(y, x0_ + start, i - start, covers + start);
          start = -1;
        }
      }
      if (start >= 0) f(y, x0_ + start, w_ - start, covers + start);
    }
  }

 private:
  struct Cell {
    int cover, area;
  };
  void line(int x1, int y1, int x2, int y2);
  void hline(int ey, int x1, int y1, int x2, int y2);
  Cell& at(int x, int y) { return cells_[(y - y0_) * w_ + (x - x0_)]; }
  Cell cells_[kMaxSide * kMaxSide];
  Cell* cur_ = nullptr;
  int x0_ = 0, y0_ = 0, x1_ = -1, y1_ = -1, w_ = 0;
  bool hasCells_ = false;
};

class Rasterizer {
 public:
  // Starts a shape clipped to clip (device pixels).
  void reset(const IRect& clip, bool antiAlias, bool evenOdd = false);
  void fillPath(const Path& path, const Matrix& m);
  void strokePath(const Path& path, const Matrix& m, const StrokeParams& sp);
  // An ellipse in device coordinates (axis-aligned).
  void fillEllipse(double cx, double cy, double rx, double ry);
  // A polygon in device coordinates.
  void fillPolygon(const double* xy, int n);
  bool empty() { return small_ ? small_->empty() : ras_.min_x() > ras_.max_x(); }
  // Tests: small ellipses through AGG's cell list as well.
  static void UseSmallCells(bool on);

  // Calls f(y, x, len, covers) for every span with coverage.
  template <typename F>
  void sweep(F&& f) {
    if (small_) {
      small_->sweep(f);
      return;
    }
    if (!ras_.rewind_scanlines()) return;
    sl_.reset(ras_.min_x(), ras_.max_x());
    while (ras_.sweep_scanline(sl_)) {
      const int y = sl_.y();
      unsigned n = sl_.num_spans();
      auto span = sl_.begin();
      for (; n; --n, ++span) f(y, int(span->x), int(span->len), span->covers);
    }
  }
  // Device bounds of the shape so far (after clipping), empty when none.
  IRect bounds();

 private:
  void addCapDots(const Path& path, const Matrix& m, const StrokeParams& sp);
  // The curve flattener and stroker of undashed strokes, kept from stroke to stroke
  // for their storage; each stroke attaches its source and sets them up afresh.
  struct StrokeKit {
    explicit StrokeKit(AggPathSource& src) : curve(src), stroke(curve) {}
    agg::conv_curve<AggPathSource> curve;
    agg::conv_stroke<agg::conv_curve<AggPathSource>> stroke;
  };
  std::unique_ptr<StrokeKit> strokeKit_;
  template <typename VS>
  void strokeSource(VS& src, const Matrix& m, const StrokeParams& sp, double scale);
  // A shape is about to go to AGG: a small polygon kept aside goes there first.
  void toAgg();
  agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>
      ras_;  // clips in double: no overflow on far coordinates
  // The first shape after a reset, when it is a small ellipse well inside the clip.
  std::unique_ptr<SmallCells> smallStore_;
  SmallCells* small_ = nullptr;
  std::vector<double> smallXY_;  // its vertices, for toAgg
  IRect clip_;
  bool fresh_ = false, evenOdd_ = false;
  agg::scanline_u8 sl_;
  bool antiAlias_ = true;
  bool gammaSet_ = false;
};

}  // namespace gfx
