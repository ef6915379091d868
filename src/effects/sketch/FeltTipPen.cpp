#include "effects/sketch/FeltTipPen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "effects/sketch/BandedDraw.h"
#include "effects/sketch/SketchParallel.h"
#include "effects/sketch/SketchRandom.h"
#include "effects/sketch/SketchRunner.h"
#include "platform/Exceptions.h"
#include "platform/Rounding.h"
#include "platform/UnsetAllocator.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/Surface.h"

namespace sketch {
namespace {

constexpr double kTwoPi = 2 * M_PI;

inline int Luma(uint32_t c) {
  return static_cast<int>((30 * ChR(c) + 59 * ChG(c) + 11 * ChB(c)) / 100);
}

inline int ColourDistance(uint32_t a, uint32_t b) {
  return std::abs(static_cast<int>(ChR(a)) - static_cast<int>(ChR(b))) +
         std::abs(static_cast<int>(ChG(a)) - static_cast<int>(ChG(b))) +
         std::abs(static_cast<int>(ChB(a)) - static_cast<int>(ChB(b)));
}

inline double AngleGap(float a, float b) {
  double d = std::fabs(static_cast<double>(a) - static_cast<double>(b));
  if (d > M_PI) d = kTwoPi - d;
  return d;
}

// The luminance's Sobel gradient at x of the row mid between up and down.
inline void Sobel(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int x, int& gx,
                  int& gy) {
  const int a = up[x - 1], b = up[x], c = up[x + 1];
  const int d = mid[x - 1], ff = mid[x + 1];
  const int g = down[x - 1], hh = down[x], k = down[x + 1];
  gx = a - c + 2 * d - 2 * ff + g - k;
  gy = a + 2 * b + c - g - 2 * hh - k;
}

struct TField {
  int W = 0, H = 0;
  TPixels P;  // the picture, premultiplied
  template <typename T>
  using TPlane = std::vector<T, plat::TUnsetAllocator<T>>;  // filled on the pool
  TPlane<uint8_t> Y;                                        // luminance
  TPlane<int32_t> Mag;                                      // gradient magnitude, 0 on the border
  size_t At(int x, int y) const { return static_cast<size_t>(y) * W + x; }
  // The edge direction, 0 on the border: worked out where it is read, a small part of
  // the picture.
  float Angle(int x, int y) const {
    if (x <= 0 || y <= 0 || x >= W - 1 || y >= H - 1) return 0.f;
    int gx, gy;
    Sobel(Y.data() + At(0, y - 1), Y.data() + At(0, y), Y.data() + At(0, y + 1), x, gx, gy);
    return (gx == 0 && gy == 0)
               ? 0.f
               : std::atan2(static_cast<float>(gy), static_cast<float>(gx)) + 1.5707f;
  }
};

class TFeltTip {
 public:
  TFeltTip(const TFeltTipSettings& s, gfx::Surface& dst, TSketchRun& run, int h)
      : S(s), Dst(dst), Run(run), Total(s.WorkUnits(h)), LastShot(run.Tick()) {}

  // One unit of work done.
  void Progress() {
    ++Counter;
    const int pct = std::min(100, plat::RoundI(static_cast<double>(Counter) / Total * 100));
    Run.Report(pct);
    if (Run.Preview) return;
    const uint32_t now = Run.Tick();
    if (now - LastShot > 250) {
      LastShot = now;
      Run.ShowIntermediate(Dst.makeImageSnapshot(), -1, false, true);
    }
  }

  // False when stopped by the cancel flag.
  bool BuildGradientField(TField& f) {
    const int w = f.W, h = f.H;
    const size_t n = static_cast<size_t>(w) * h;
    f.Y.resize(n);
    f.Mag.resize(n);
    ForRows(h, 32, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const uint32_t* row = f.P.Row(y);
        uint8_t* out = f.Y.data() + f.At(0, y);
        for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(Luma(row[x]));
        // The border; the gradient pass writes the rest.
        int32_t* mag = f.Mag.data() + f.At(0, y);
        if (y == 0 || y == h - 1) {
          std::fill(mag, mag + w, 0);
        } else {
          mag[0] = mag[w - 1] = 0;
        }
      }
    });
    constexpr int kChunk = 256;
    for (int c0 = 1; c0 <= h - 2; c0 += kChunk) {
      const int c1 = std::min(h - 1, c0 + kChunk);
      // The checks and reports of the chunk's rows, in row order, before the chunk.
      int end = c1;
      for (int y = c0; y < c1; ++y) {
        if (Run.GetCancel()) {
          end = y;
          break;
        }
        if (y % 10 == 0) Progress();
      }
      ForRowBlocks(c0, end, 8, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
          const uint8_t* up = f.Y.data() + f.At(0, y - 1);
          const uint8_t* mid = f.Y.data() + f.At(0, y);
          const uint8_t* down = f.Y.data() + f.At(0, y + 1);
          int32_t* mag = f.Mag.data() + f.At(0, y);
          for (int x = 1; x <= w - 2; ++x) {
            int gx, gy;
            Sobel(up, mid, down, x, gx, gy);
            mag[x] = std::abs(gx) + std::abs(gy);
          }
        }
      });
      if (end != c1) return false;
    }
    return true;
  }

  // False when stopped by the cancel flag.
  bool DrawMarkerPass(const TField& f, TRandomDraws& rnd) {
    const TDrawingGround ground = Run.ChooseGround();
    if (ground.Clear) {
      Dst.clear(0xFFFFFFFFu);
    } else if (!ground.Base.isNull()) {
      Dst.clear(0);
      Dst.canvas()->drawImage(ground.Base, 0, 0);
    }
    const unsigned alpha = static_cast<unsigned>(plat::RoundI(S.Opacity * 255.0));
    const int sp = S.Spacing, w = f.W, h = f.H;
    std::vector<TMarker> strokes;
    std::vector<TReach> reaches;
    // At most one stroke per grid point of a chunk.
    const size_t most = static_cast<size_t>((std::min(h, kChunkRows) + sp - 1) / sp) *
                        static_cast<size_t>((w + sp - 1) / sp);
    strokes.reserve(most);
    reaches.reserve(most);

    // Rows in chunks: a chunk's strokes are placed in row order, with the rows'
    // checks and reports, then drawn together.
    for (int i = 0; i < h;) {
      strokes.clear();
      reaches.clear();
      const int chunkEnd = std::min(h, i + kChunkRows);
      for (; i < chunkEnd; ++i) {
        if (Run.GetCancel()) {
          MeasureReaches(f, reaches, strokes);
          DrawMarkers(strokes);
          return false;
        }
        if (i % sp != 0) continue;
        Progress();
        const uint32_t* row = f.P.Row(i);
        for (int j = 0; j < w; j += sp) {
          const uint32_t p = row[j];
          const int Y = Luma(p);
          if (Y > 250 || rnd.Float() > 1 - Y / 400.0) continue;
          uint32_t c = BoostColor(p);
          c = PackBGRA(std::min(255u, ChB(c) + 20), std::min(255u, ChG(c) + 20),
                       std::min(255u, ChR(c) + 20), 255);
          const int m = f.Mag[f.At(j, i)];
          const bool loose = m <= 40;
          const float t = loose ? static_cast<float>(((rnd.Float() - 0.5) * 40 - 45) * M_PI / 180)
                                : f.Angle(j, i);
          const float Q =
              std::max(4.f, static_cast<float>(S.BaseLength * (rnd.Float() * 1.2 + 0.8)));
          const float width =
              std::max(1.5f, static_cast<float>(S.Width * (rnd.Float() * 0.4 + 0.8)));
          const double ox = j + (rnd.Float() - 0.5) * sp * 0.5;
          const double oy = i + (rnd.Float() - 0.5) * sp * 0.5;
          strokes.push_back({static_cast<float>(ox), static_cast<float>(oy), t, 0.f, 0.f, width,
                             (alpha << 24) | (c & 0x00FFFFFFu)});
          reaches.push_back({j, i, Q, loose});
        }
      }
      MeasureReaches(f, reaches, strokes);
      DrawMarkers(strokes);
    }
    return true;
  }

  // False when stopped by the cancel flag.
  bool DrawEdgePass(const TField& f, TRandomDraws& rnd) {
    const int h = f.H;
    std::vector<std::vector<TSpot>> spots(kChunkRows / 2);
    std::vector<TEdgeStroke> strokes;
    std::vector<TCurve> curves;

    for (int i = 2; i <= h - 3;) {
      strokes.clear();
      const int chunkStart = i, chunkEnd = std::min(h - 2, i + kChunkRows);
      FindSpots(f, chunkStart, chunkEnd, spots);
      size_t drawing = 0, curveCount = 0;
      for (int r = 0; r < (chunkEnd - chunkStart + 1) / 2; ++r)
        for (const TSpot& spot : spots[static_cast<size_t>(r)]) drawing += spot.Repeats != 0;
      strokes.reserve(drawing);
      // The draws in row order, with the rows' checks and reports; a stroke's curve draws
      // are skipped here and drawn again from the state before them.
      for (; i < chunkEnd; i += 2) {
        if (Run.GetCancel()) {
          BendCurves(f, strokes, curveCount, curves);
          DrawCurves(curves);
          return false;
        }
        if (i % 20 == 0) Progress();
        for (const TSpot& spot : spots[(i - chunkStart) / 2]) {
          const size_t at = f.At(spot.J, i);
          const int g = std::clamp(rnd.Int(40) - 20 + plat::RoundI(0.4 * f.Y[at]), 10, 110);
          if (spot.Repeats == 0) continue;
          const uint32_t state = rnd.Skip(static_cast<uint64_t>(kDrawsPerCurve) * spot.Repeats);
          strokes.push_back({spot.J, i, spot.Repeats, static_cast<uint32_t>(g), state, curveCount});
          curveCount += static_cast<size_t>(spot.Repeats);
        }
      }
      BendCurves(f, strokes, curveCount, curves);
      DrawCurves(curves);
    }
    return true;
  }

 private:
  // Rows of strokes placed before they are drawn together, in bands of rows
  // enough to share out among the workers.
  static constexpr int kChunkRows = 2048;
  static constexpr int kBandRows = 16;

  struct TMarker {
    float X, Y, Angle, Forward, Backward, Width;
    uint32_t Colour;  // ARGB
  };
  // Where a marker was placed and what its reach depends on, besides its angle
  // and colour.
  struct TReach {
    int J, I;
    float Q;
    bool Loose;
  };
  struct TCurve {
    float X0, Y0, Cx, Cy, X1, Y1;
    uint32_t Colour;  // ARGB
    float Width;
  };

  // How far each marker runs each way from its pixel along its angle: up to half
  // its length, while on the picture, off strong edges when loose and, past a
  // fifth of its length, near its colour. The walks read only the field, so they
  // run on the worker pool.
  void MeasureReaches(const TField& f, const std::vector<TReach>& reaches,
                      std::vector<TMarker>& strokes) const {
    const int w = f.W, h = f.H, looseStop = std::max(S.EdgeLimit, 50);
    constexpr int kPerTask = 256;
    const int tasks = static_cast<int>((reaches.size() + kPerTask - 1) / kPerTask);
    plat::ParallelFor(0, tasks, [&](int task) {
      const size_t k1 = std::min(reaches.size(), static_cast<size_t>(task + 1) * kPerTask);
      for (size_t k = static_cast<size_t>(task) * kPerTask; k < k1; ++k) {
        const TReach& r = reaches[k];
        TMarker& m = strokes[k];
        const int j = r.J, i = r.I;
        const float Q = r.Q;
        const int half = plat::RoundI(Q / 2.0);
        const double ct = std::cos(static_cast<double>(m.Angle));
        const double st = std::sin(static_cast<double>(m.Angle));
        auto extent = [&](int sign) {
          int passed = 0;
          for (int s = 1; s <= half; ++s) {
            const int px = j + sign * plat::RoundI(s * ct), py = i + sign * plat::RoundI(s * st);
            if (px < 0 || py < 0 || px >= w || py >= h) break;
            if (r.Loose && f.Mag[f.At(px, py)] > looseStop) break;
            if (s > 0.2 * Q && ColourDistance(m.Colour, f.P.Row(py)[px]) > 90) break;
            passed = s;
          }
          return passed;
        };
        int forward = extent(1), backward = extent(-1);
        if (forward + backward < 2) forward = backward = 2;
        m.Forward = static_cast<float>(forward);
        m.Backward = static_cast<float>(backward);
      }
    });
  }

  // A pixel of the edge pass's grid on a strong enough edge: the curves it draws,
  // 0 when its far end leaves the picture or turns away.
  struct TSpot {
    int J, Repeats;
  };
  // A spot that draws, with its grey, the generator's state before its first draw and
  // the number of its first curve.
  struct TEdgeStroke {
    int J, I, Repeats;
    uint32_t Grey, State;
    size_t FirstCurve;
  };
  // Each curve's draws: its offset (x, y), length, turn and bend.
  static constexpr int kDrawsPerCurve = 5;

  // Edge strength of a spot from its gradient magnitude m over the limit.
  float EdgeStrength(int m) const {
    return std::min(1.f, static_cast<float>((m - S.EdgeLimit) / 250.0));
  }
  static float CurveLength(float s) { return std::max(3.f, (0.7f * s + 0.3f) * 15.f); }

  // The spots of the even rows of [y0, y1), a list per row; they read only the
  // field, so the rows run on the worker pool.
  void FindSpots(const TField& f, int y0, int y1, std::vector<std::vector<TSpot>>& spots) const {
    const int w = f.W, h = f.H, Et = S.EdgeLimit;
    const int rows = (y1 - y0 + 1) / 2;
    ForEachRow(0, rows, 4, [&](int r) {
      const int i = y0 + 2 * r;
      std::vector<TSpot>& list = spots[static_cast<size_t>(r)];
      list.clear();
      for (int j = 2; j <= w - 3; j += 2) {
        const size_t at = f.At(j, i);
        const int m = f.Mag[at];
        if (m <= Et) continue;
        const float s = EdgeStrength(m);
        const float t = f.Angle(j, i);
        const float L = CurveLength(s);
        const double ct = std::cos(static_cast<double>(t)), st = std::sin(static_cast<double>(t));
        const int px = j + plat::RoundI(ct * L / 2), py = i + plat::RoundI(st * L / 2);
        int n = 0;
        if (px >= 2 && py >= 2 && px <= w - 3 && py <= h - 3 && AngleGap(t, f.Angle(px, py)) <= 0.8)
          n = plat::RoundI(static_cast<float>(S.EdgeRepeats) * s) + 1;
        list.push_back({j, n});
      }
    });
  }

  // The curves of the strokes from their draws, in order, on the worker pool.
  void BendCurves(const TField& f, const std::vector<TEdgeStroke>& strokes, size_t count,
                  std::vector<TCurve>& curves) const {
    curves.resize(count);
    const int edgeAlpha = plat::RoundI(0.45 * S.Edge);
    constexpr int kPerTask = 256;
    const int tasks = static_cast<int>((strokes.size() + kPerTask - 1) / kPerTask);
    plat::ParallelFor(0, tasks, [&](int task) {
      const size_t k1 = std::min(strokes.size(), static_cast<size_t>(task + 1) * kPerTask);
      for (size_t k = static_cast<size_t>(task) * kPerTask; k < k1; ++k) {
        const TEdgeStroke& e = strokes[k];
        const int j = e.J, i = e.I;
        const size_t at = f.At(j, i);
        const float s = EdgeStrength(f.Mag[at]);
        const int a = std::clamp(plat::RoundI(8.f * s) + edgeAlpha + 2, 3, 100);
        const float t = f.Angle(j, i);
        const float L = CurveLength(s);
        const uint32_t colour = (static_cast<uint32_t>(a) << 24) | (e.Grey * 0x010101u);
        const float width = 0.5f * s + 0.5f;
        TRandomState gen(e.State);
        TCurve* out = curves.data() + e.FirstCurve;
        for (int r = 0; r < e.Repeats; ++r) {
          double d[kDrawsPerCurve];
          for (double& v : d) v = gen.Float();
          const double dx0 = (d[0] - 0.5) * 1.5;
          const double dy0 = (d[1] - 0.5) * 1.5;
          const double U = L * (d[2] * 0.3 + 0.7);
          const double V = (d[3] - 0.5) * 0.2;
          const double hx = std::cos(t + V) * U / 2, hy = std::sin(t + V) * U / 2;
          out[r] = CurvedStroke(j - hx + dx0, i - hy + dy0, j + hx + dx0, i + hy + dy0, colour,
                                width, d[4]);
        }
      }
    });
  }

  // The curve through a control point bent to one side by the draw bend.
  static TCurve CurvedStroke(double x0, double y0, double x1, double y1, uint32_t colour,
                             float width, double bend) {
    const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    const double b = (bend - 0.5) * 3;
    const double cx = mx - b * (y1 - y0) * 0.1, cy = my + b * (x1 - x0) * 0.1;
    return {static_cast<float>(x0),
            static_cast<float>(y0),
            static_cast<float>(cx),
            static_cast<float>(cy),
            static_cast<float>(x1),
            static_cast<float>(y1),
            colour,
            width};
  }

  // The destination's pixels, asked for afresh: a report's snapshot may move them.
  TBandedDraw Bands() {
    if (!Dst.prepareWrite()) throw plat::EOutOfMemory("Out of memory");
    return TBandedDraw(Dst.row32(0), Dst.width(), Dst.height(),
                       static_cast<ptrdiff_t>(Dst.rowBytes() / 4), kBandRows);
  }

  // Filled rectangles along their angles, multiplied in order.
  void DrawMarkers(const std::vector<TMarker>& strokes) {
    if (strokes.empty()) return;
    TBandedDraw bands = Bands();
    for (size_t k = 0; k < strokes.size(); ++k) {
      const TMarker& m = strokes[k];
      const float reach = std::max(m.Forward, m.Backward) + m.Width;
      bands.Add(static_cast<int>(k), m.Y - reach - 1, m.Y + reach + 1);
    }
    bands.Draw([&](gfx::Canvas& canvas, int k) {
      const TMarker& m = strokes[k];
      gfx::Paint paint(m.Colour);
      paint.setAntiAlias(true);
      paint.setStyle(gfx::PaintStyle::Fill);
      paint.setBlendMode(gfx::BlendMode::Multiply);
      thread_local gfx::Path rect;  // its storage kept from shape to shape
      rect.reset();
      rect.moveTo(-m.Backward, -m.Width / 2);
      rect.lineTo(m.Forward, -m.Width / 2);
      rect.lineTo(m.Forward, m.Width / 2);
      rect.lineTo(-m.Backward, m.Width / 2);
      rect.close();
      const gfx::Matrix band = canvas.getTotalMatrix();
      canvas.translate(m.X, m.Y);
      canvas.rotateRadians(m.Angle);
      canvas.drawPath(rect, paint);
      canvas.setMatrix(band);
    });
  }

  // Round-capped quadratic curves, multiplied in order.
  void DrawCurves(const std::vector<TCurve>& curves) {
    if (curves.empty()) return;
    TBandedDraw bands = Bands();
    for (size_t k = 0; k < curves.size(); ++k) {
      const TCurve& c = curves[k];
      const float top = std::min({c.Y0, c.Cy, c.Y1}), bottom = std::max({c.Y0, c.Cy, c.Y1});
      bands.Add(static_cast<int>(k), top - c.Width - 1, bottom + c.Width + 1);
    }
    bands.Draw([&](gfx::Canvas& canvas, int k) {
      const TCurve& c = curves[k];
      gfx::Paint paint(c.Colour);
      paint.setAntiAlias(true);
      paint.setStyle(gfx::PaintStyle::Stroke);
      paint.setStrokeCap(gfx::StrokeCap::Round);
      paint.setBlendMode(gfx::BlendMode::Multiply);
      paint.setStrokeWidth(c.Width);
      thread_local gfx::Path path;
      path.reset();
      path.moveTo(c.X0, c.Y0);
      path.quadTo(c.Cx, c.Cy, c.X1, c.Y1);
      canvas.drawPath(path, paint);
    });
  }
  const TFeltTipSettings& S;
  gfx::Surface& Dst;
  TSketchRun& Run;
  const int Total;
  int Counter = 0;
  uint32_t LastShot;
};

}  // namespace

TFeltTipSettings TFeltTipSettings::FromSliders(int p1, int p2, int p3, int p4, int p5) {
  TFeltTipSettings s;
  s.Density = std::clamp(p1, 0, 100);
  s.Opacity = static_cast<float>(std::clamp(p2, 0, 100)) / 100.f;
  s.BaseLength = std::max(p3, 2);
  s.Width = std::clamp(static_cast<float>(p4 / 4.0), 1.f, 25.f);
  s.Edge = std::clamp(p5, 0, 100);
  s.EdgeLimit = std::max(100 - s.Edge, 5);
  s.EdgeRepeats = std::max(plat::RoundI(s.Edge / 20.0), 1);
  s.Spacing = std::max(plat::RoundI((20 - 0.19 * s.Density) / 1.5), 1);
  return s;
}

int TFeltTipSettings::WorkUnits(int h) const {
  return std::max(1, (h - 2) / 10 + ((h - 1) / Spacing + 1) + (Edge > 2 ? (h - 3) / 20 : 0));
}

uint32_t BoostColor(uint32_t c) {
  const int ch[3] = {static_cast<int>(ChB(c)), static_cast<int>(ChG(c)), static_cast<int>(ChR(c))};
  const int mx = std::max({ch[0], ch[1], ch[2]}), mn = std::min({ch[0], ch[1], ch[2]});
  if (mx - mn < 35) return c;
  const int f = std::clamp((mx - mn - 35) * 2, 0, 40);
  int out[3];
  for (int k = 0; k < 3; ++k) {
    out[k] = ch[k];
    if (ch[k] == mx) out[k] = std::min(255, ch[k] + f);
    if (ch[k] == mn) out[k] = std::max(0, ch[k] - f / 2);
  }
  return PackBGRA(out[0], out[1], out[2], ChA(c));
}

void RenderFeltTipPen(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, TSketchRun& run) {
  gfx::Image keep;
  TField field;
  field.P = SourcePixels(src, keep);
  if (field.P.Empty() || dst.width() != field.P.Width || dst.height() != field.P.Height) return;
  field.W = field.P.Width;
  field.H = field.P.Height;
  const TFeltTipSettings set = TFeltTipSettings::FromSliders(p1, p2, p3, p4, p5);
  TFeltTip felt(set, dst, run, field.H);

  if (!felt.BuildGradientField(field) || run.GetCancel()) {
    run.CheckCancellation();
    return;
  }
  bool stopped = false;
  {
    TRandomDraws rnd;
    stopped = !felt.DrawMarkerPass(field, rnd);
  }
  if (run.Preview) run.CloseReport();
  if (!stopped && set.Edge > 2) {
    TRandomDraws rnd;
    stopped = !felt.DrawEdgePass(field, rnd);
    if (run.Preview) run.CloseReport();
  }
  if (!stopped) {
    gfx::Paint mask;
    mask.setBlendMode(gfx::BlendMode::DstIn);
    dst.canvas()->drawImage(src, 0, 0, gfx::SamplingOptions::Nearest(), &mask);
  }
  run.UpdateProgressBar(101);
  if (stopped) run.CheckCancellation();
}

}  // namespace sketch

void MarkerRenderingEffect(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                           int p5, bool preview) {
  sketch::TRunnerSketchRun run(dst, preview);
  sketch::RenderFeltTipPen(src, dst, p1, p2, p3, p4, p5, run);
}
