#include "effects/sketch/PencilSketch2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "effects/sketch/SketchParallel.h"
#include "effects/sketch/SketchRandom.h"
#include "effects/sketch/SketchRunner.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace sketch {
namespace {

constexpr float kFlatAngleA = 2.6415927f;
constexpr float kFlatAngleB = 2.7415926f;
constexpr double kRestAngle = 2.641592653589793;
constexpr int kMaxSpan = 2000;  // longest |dx| or |dy| of a traced stroke
constexpr double kTwoPi = 2 * M_PI;

// Direction field entry: stroke angle and gradient magnitude.
struct TDir {
  float Angle;
  int32_t Mag;
};

// Grey target (low byte) and whether the source is visible there (alpha >= 10).
inline int TargetOf(uint16_t gv) { return gv & 0xFF; }
inline bool Visible(uint16_t gv) { return (gv >> 8) != 0; }

// The tone of a drawing pixel: its green byte, 255 where transparent.
inline int Cur(uint32_t c) { return ChA(c) != 0 ? static_cast<int>(ChG(c)) : 255; }
inline uint32_t OpaqueGrey(int v) { return 0xFF000000u | (static_cast<uint32_t>(v) * 0x010101u); }

struct TPoint {
  int X, Y;
};

struct TPlanes {
  int W = 0, H = 0;
  std::vector<uint16_t> GV;
  std::vector<TDir> Dir;
  std::vector<uint32_t> Dest;
  size_t At(int x, int y) const { return static_cast<size_t>(y) * W + x; }
};

// Half the cosine and sine of the stroke angle at i; the pixels without any
// gradient carry the resting angle in double precision.
inline void HalfCosSin(const TPlanes& p, size_t i, double& cx, double& sy) {
  static const double kRestCx = std::cos(kRestAngle) / 2, kRestSy = std::sin(kRestAngle) / 2;
  const TDir& d = p.Dir[i];
  if (d.Mag == 0) {
    cx = kRestCx;
    sy = kRestSy;
    return;
  }
  const double a = d.Angle;
  cx = std::cos(a) / 2;
  sy = std::sin(a) / 2;
}

// Bresenham from (x0, y0) to (x1, y1), both ends included; 0 when a span is too long.
int Trace(int x0, int y0, int x1, int y1, TPoint* out) {
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  if (dx > kMaxSpan || dy > kMaxSpan) return 0;
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy, n = 0;
  for (;;) {
    out[n++] = {x0, y0};
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x0 += sx;
    }
    if (e2 < dx) {
      err += dx;
      y0 += sy;
    }
  }
  return n;
}

// Weight of the drawing's own tone at point k of n: 0 at the middle, rising to
// about 384/2 at the ends, raised by lift, clamped to a byte.
inline int FadeAt(int k, int n, int lift) {
  const int a = (n > 1 ? std::abs(k - n / 2) * 384 / (n - 1) : 0) + lift;
  return Clamp255(a);
}

void BuildPlanes(const TPixels& s, TPlanes& p, TSketchRun& run) {
  const int W = s.Width, H = s.Height;
  p.W = W;
  p.H = H;
  const size_t n = static_cast<size_t>(W) * H;
  p.GV.resize(n);
  p.Dir.assign(n, TDir{kFlatAngleA, 0});
  p.Dest.resize(n);

  // Transparency probe over the first pixels in row order.
  bool transparent = false;
  const size_t probe = std::min<size_t>(n, 2001);
  for (size_t i = 0; i < probe && !transparent; ++i)
    transparent = ChA(s.Row(static_cast<int>(i / W))[i % W]) < 250;

  ForRows(H, 32, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* row = s.Row(y);
      uint16_t* gv = p.GV.data() + p.At(0, y);
      uint32_t* dest = p.Dest.data() + p.At(0, y);
      for (int x = 0; x < W; ++x) {
        const uint32_t c = row[x];
        const uint32_t a = ChA(c);
        const int g = a <= 10 ? 255 : static_cast<int>((3 * ChR(c) + 6 * ChG(c) + ChB(c)) / 10);
        gv[x] = static_cast<uint16_t>(g | (a >= 10 ? 0x100 : 0));
        dest[x] = (transparent && a < 10) ? 0u : kOpaqueWhite;
      }
    }
  });

  // Gradient field on the pool; the draws for the weak pixels afterwards, in scan order.
  ForRowBlocks(1, H - 1, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      auto g = [&](int x, int yy) { return TargetOf(p.GV[p.At(x, yy)]); };
      for (int x = 1; x <= W - 2; ++x) {
        const int gy = 47 * g(x - 1, y - 1) + 162 * g(x, y - 1) + 47 * g(x + 1, y - 1) -
                       47 * g(x - 1, y + 1) - 162 * g(x, y + 1) - 47 * g(x + 1, y + 1);
        const int gx = 47 * g(x - 1, y - 1) - 47 * g(x + 1, y - 1) + 162 * g(x - 1, y) -
                       162 * g(x + 1, y) + 47 * g(x - 1, y + 1) - 47 * g(x + 1, y + 1);
        TDir& d = p.Dir[p.At(x, y)];
        d.Mag = std::abs(gx) + std::abs(gy);
        if (d.Mag > 3000) {
          float h = std::atan2(static_cast<float>(gy), static_cast<float>(gx)) + 1.5707f;
          if (h < 0) h = static_cast<float>(h + kTwoPi);
          if (h > M_PI) h = static_cast<float>(h - M_PI);
          d.Angle = h;
        }
      }
    }
  });
  TRandomDraws rnd;
  for (int y = 1; y <= H - 2; ++y) {
    run.CheckCancellation();
    TDir* row = p.Dir.data() + p.At(0, y);
    for (int x = 1; x <= W - 2; ++x)
      if (row[x].Mag <= 3000) row[x].Angle = rnd.Int(100) > 50 ? kFlatAngleA : kFlatAngleB;
  }
  // Without any gradient the resting angle (its half cosine and sine come from
  // HalfCosSin).
  ForRows(H, 64, [&](int y0, int y1) {
    for (size_t i = p.At(0, y0), e = p.At(0, y1); i < e; ++i)
      if (p.Dir[i].Mag == 0) p.Dir[i].Angle = kFlatAngleA;
  });
}

class TStrokeSearch {
 public:
  TStrokeSearch(TPlanes& p, const TPencil2Settings& s)
      : P(p), S(s), Path(kMaxSpan + 1), Best(kMaxSpan + 1) {}

  // One iteration: its strokes, each the best of its candidates.
  void Iterate(int64_t i, int64_t maxi, TRandomDraws& rnd) {
    const int pct = static_cast<int>(i * 100 / maxi);
    const int strokes = (pct > 5 ? static_cast<int>(i * 4 / maxi) : 25) + 1;
    const int Q = S.Quality;
    int N = Q > 127 ? (110 - pct) * ((Q - 127) / 15 + 1) : (110 - pct) / ((128 - Q) / 25 + 1);
    if (pct < 5) N /= 4;
    for (int k = 0; k < strokes; ++k) Stroke(pct, N, rnd);
  }

 private:
  void Stroke(int pct, int N, TRandomDraws& rnd) {
    const int W = P.W, H = P.H;
    int64_t best = 0;
    int stall = 0, bestN = 0, bestTone = 0;
    for (int c = 0; c <= N; ++c) {
      int x, y;
      for (;;) {
        x = rnd.Int(W - 2) + 1;
        y = rnd.Int(H - 2) + 1;
        const size_t at = P.At(x, y);
        const uint16_t gv = P.GV[at];
        // Visible() is alpha >= 10; a seed's d is 0 below that.
        const int d = Visible(gv) ? std::abs(TargetOf(gv) - Cur(P.Dest[at])) : 0;
        const int r = rnd.Int(5 * pct);
        if (!(d < r && pct > 4)) break;
      }
      const size_t seed = P.At(x, y);
      const int tone = (TargetOf(P.GV[seed]) + 2 * Cur(P.Dest[seed])) / 3;
      const int first = rnd.Int(S.MaxLength / 2 - pct + 100) / 3;
      const int second = rnd.Int(std::min(P.Dir[seed].Mag / 2500, 40));
      int L = std::min(first + second + S.MinLength + 3, S.MaxLength);

      double cx, sy;
      HalfCosSin(P, seed, cx, sy);
      const int px = std::clamp(x + plat::RoundI(L * cx), 0, W - 1);
      const int py = std::clamp(y + plat::RoundI(L * sy), 0, H - 1);
      double bend = std::fabs(static_cast<double>(P.Dir[seed].Angle) -
                              static_cast<double>(P.Dir[P.At(px, py)].Angle));
      if (bend > M_PI) bend = kTwoPi - bend;
      if (bend > 1.05) L = std::max(L / 3, 1);

      const int dx = plat::RoundI(L * cx), dy = plat::RoundI(L * sy);
      const int n = Trace(std::clamp(x - dx, 0, W - 1), std::clamp(y - dy, 0, H - 1),
                          std::clamp(x + dx, 0, W - 1), std::clamp(y + dy, 0, H - 1), Path.data());
      if (n == 0) continue;

      int64_t score = 0;
      for (int k = 0; k < n; ++k) {
        const size_t at = P.At(Path[k].X, Path[k].Y);
        const uint16_t gv = P.GV[at];
        if (!Visible(gv)) continue;
        const int cur = Cur(P.Dest[at]), gt = TargetOf(gv);
        const int a = FadeAt(k, n, 0);
        const int cand = ((255 - a) * tone + a * cur) / 255;
        score += std::abs(cand - gt) - std::abs(cur - gt);
      }
      if (score < best) {
        best = score;
        bestTone = tone;
        bestN = n;
        std::copy_n(Path.begin(), n, Best.begin());
        stall = 0;
      }
      if (++stall >= N / 20 + 5) {
        if (best < 0) break;
        stall = 0;
      }
    }
    if (best >= 0) return;
    for (int k = 0; k < bestN; ++k) {
      const size_t at = P.At(Best[k].X, Best[k].Y);
      if (!Visible(P.GV[at])) continue;
      const int a = FadeAt(k, bestN, 64);
      P.Dest[at] = OpaqueGrey(((255 - a) * bestTone + a * Cur(P.Dest[at])) / 255);
    }
  }

  TPlanes& P;
  const TPencil2Settings& S;
  std::vector<TPoint> Path, Best;
};

gfx::Image CopyOf(const TPlanes& p) {
  return gfx::Image::MakeCopyBGRA(p.W, p.H, p.Dest.data(), static_cast<size_t>(p.W) * 4);
}

}  // namespace

TPencil2Settings TPencil2Settings::FromSliders(int p1, int p2, int p3, int p4, int p5) {
  TPencil2Settings s;
  s.Quality = plat::RoundI(p5 * 2.5);
  s.MaxLength = p2 + 5;
  s.MinLength = std::min(p1, s.MaxLength);
  s.Strokes = p3;
  s.Tint = p4;
  return s;
}

int64_t TPencil2Settings::LastIteration(int w, int h, bool preview) const {
  const int64_t unit = 20LL * Strokes + 100;
  if (preview) return unit;
  return plat::Round(static_cast<double>(w) * h / 40000 * static_cast<double>(unit)) + 1;
}

void RenderPencilSketch2(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                         int p5, TSketchRun& run) {
  run.CheckCancellation();
  gfx::Image keep;
  const TPixels s = SourcePixels(src, keep);
  if (s.Empty() || dst.width() != s.Width || dst.height() != s.Height) return;
  const TPencil2Settings set = TPencil2Settings::FromSliders(p1, p2, p3, p4, p5);

  TPlanes planes;
  BuildPlanes(s, planes, run);
  keep = {};

  const int W = planes.W, H = planes.H;
  const int64_t maxi = set.LastIteration(W, H, run.Preview);
  // Seeds lie in 1 .. W - 2 by 1 .. H - 2; a picture without such pixels keeps its
  // paper, and so does a run without iterations.
  if (W >= 3 && H >= 3 && maxi > 0) {
    TStrokeSearch search(planes, set);
    uint32_t t0 = run.Tick();
    TRandomDraws rnd;
    for (int64_t i = 0; i <= maxi; ++i) {
      run.CheckCancellation();
      const uint32_t now = run.Tick();
      if (now - t0 > 200) {
        t0 = now;
        if (!run.Preview)
          run.ShowIntermediate(CopyOf(planes), static_cast<int>(i * 100 / maxi + 1), false, false);
      }
      search.Iterate(i, maxi, rnd);
    }
  }

  // Strong edges darkened.
  ForRows(H, 32, [&](int y0, int y1) {
    for (size_t i = planes.At(0, y0), e = planes.At(0, y1); i < e; ++i) {
      const uint32_t c = planes.Dest[i];
      if (!Visible(planes.GV[i]) || ChA(c) <= 200 || ChR(c) + ChG(c) + ChB(c) >= 540) continue;
      const int k = planes.Dir[i].Mag / 1800;
      planes.Dest[i] = PackBGRA(std::max(0, static_cast<int>(ChB(c)) - k),
                                std::max(0, static_cast<int>(ChG(c)) - k),
                                std::max(0, static_cast<int>(ChR(c)) - k), ChA(c));
    }
  });

  const gfx::Image drawing = CopyOf(planes);
  if (drawing.isNull()) return;
  planes = {};
  if (!run.Preview) run.ShowIntermediate(drawing, -1, true, false);
  dst.clear(0);
  gfx::Canvas* canvas = dst.canvas();
  canvas->drawImage(drawing, 0, 0);
  if (!run.Preview) run.UpdateProgressBar(101);
  if (set.Tint > 0) {
    gfx::Paint tint;
    tint.setBlendMode(gfx::BlendMode::Color);
    tint.setAlpha(static_cast<unsigned>(plat::RoundI(set.Tint / 100.0 * 255)));
    canvas->drawImage(src, 0, 0, gfx::SamplingOptions::High(), &tint);
    if (!run.Preview) run.ShowIntermediate(dst.makeImageSnapshot(), -1, true, false);
  }
}

}  // namespace sketch

void Pencil6(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
             bool preview) {
  sketch::TRunnerSketchRun run(dst, preview);
  sketch::RenderPencilSketch2(src, dst, p1, p2, p3, p4, p5, run);
}
