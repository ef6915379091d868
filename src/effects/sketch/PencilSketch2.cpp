#include "effects/sketch/PencilSketch2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "effects/sketch/PencilStrokeLine.h"
#include "effects/sketch/SketchParallel.h"
#include "effects/sketch/SketchRandom.h"
#include "effects/sketch/SketchRunner.h"
#include "effects/sketch/SketchTiles.h"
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
constexpr double kTwoPi = 2 * M_PI;
// Seed tries whose pixels are asked for ahead of the draws that pick them.
constexpr int kFetchTries = 8;

// Direction field entry: stroke angle and gradient magnitude.
struct TDir {
  float Angle;
  int32_t Mag;
};

// Per pixel one word: the grey target (bits 0-7), whether the source is
// visible there (alpha >= 10, bit 8), the drawing's grey (bits 16-23) and
// whether the drawing is opaque there (bit 24; else it is transparent). The
// drawing holds only opaque greys and transparent pixels.
constexpr uint32_t kVisible = 1u << 8, kOpaque = 1u << 24;
struct TWideCells {
  using T = uint32_t;
  static int TargetOf(T cell) { return static_cast<int>(cell & 0xFFu); }
  static bool Visible(T cell) { return (cell & kVisible) != 0; }
  static bool Opaque(T cell) { return (cell & kOpaque) != 0; }
  static int ToneOf(T cell) { return static_cast<int>((cell >> 16) & 0xFFu); }
  static T WithGrey(T cell, int v) {
    return (cell & 0x1FFu) | kOpaque | (static_cast<uint32_t>(v) << 16);
  }
};
// Where the source is visible everywhere the drawing is opaque everywhere (the
// strokes only change visible pixels): the target (bits 0-7) and the drawing's grey
// (bits 8-15) fill half the words, which stay in the cache far more often.
struct TNarrowCells {
  using T = uint16_t;
  static int TargetOf(T cell) { return cell & 0xFF; }
  static bool Visible(T) { return true; }
  static bool Opaque(T) { return true; }
  static int ToneOf(T cell) { return cell >> 8; }
  static T WithGrey(T cell, int v) { return static_cast<T>((cell & 0xFF) | (v << 8)); }
};
// The tone of the drawing as the strokes read it: 255 where transparent.
template <typename C>
inline int Cur(typename C::T cell) {
  return C::Opaque(cell) ? C::ToneOf(cell) : 255;
}
template <typename C>
inline uint32_t DrawingWord(typename C::T cell) {
  return C::Opaque(cell) ? 0xFF000000u | (static_cast<uint32_t>(C::ToneOf(cell)) * 0x010101u) : 0u;
}

template <typename C>
struct TPlanes {
  int W = 0, H = 0;
  TTiledPlane<typename C::T> Cells;
  TTiledPlane<TDir> Dir;
};

// Half the cosine and sine of a stroke angle, as the library gives them at run time.
struct THalfCosSin {
  double Cx, Sy;
  explicit THalfCosSin(float angle) {
    // Read back so that the compiler does not work them out (its rounding may differ).
    volatile float kept = angle;
    const double a = kept;
    Cx = std::cos(a) / 2;
    Sy = std::sin(a) / 2;
  }
};

// Half the cosine and sine of the stroke angle at i; the pixels without any
// gradient carry the resting angle in double precision. Most pixels have one of
// the two flat angles, whose values are worked out once.
const THalfCosSin kFlatA(kFlatAngleA), kFlatB(kFlatAngleB);
inline void HalfCosSin(const TDir& d, double& cx, double& sy) {
  static const double kRestCx = std::cos(kRestAngle) / 2, kRestSy = std::sin(kRestAngle) / 2;
  if (d.Mag == 0) {
    cx = kRestCx;
    sy = kRestSy;
    return;
  }
  if (d.Angle == kFlatAngleA) {
    cx = kFlatA.Cx;
    sy = kFlatA.Sy;
    return;
  }
  if (d.Angle == kFlatAngleB) {
    cx = kFlatB.Cx;
    sy = kFlatB.Sy;
    return;
  }
  const double a = d.Angle;
  cx = std::cos(a) / 2;
  sy = std::sin(a) / 2;
}

// Whether every pixel of the source is visible (alpha >= 10).
bool VisibleEverywhere(const TPixels& s) {
  std::atomic<bool> all{true};
  ForRows(s.Height, 8, [&](int y0, int y1) {
    for (int y = y0; y < y1 && all.load(std::memory_order_relaxed); ++y) {
      const uint32_t* row = s.Row(y);
      uint32_t low = 0;
      for (int x = 0; x < s.Width; ++x) low |= ChA(row[x]) < 10 ? 1u : 0u;
      if (low) all.store(false, std::memory_order_relaxed);
    }
  });
  return all.load();
}

template <typename C>
void BuildPlanes(const TPixels& s, TPlanes<C>& p, TSketchRun& run) {
  using Cell = typename C::T;
  const int W = s.Width, H = s.Height;
  p.W = W;
  p.H = H;
  const size_t n = static_cast<size_t>(W) * H;
  p.Cells.ResetOnPool(W, H, 0);
  p.Dir.ResetOnPool(W, H, TDir{kFlatAngleA, 0});

  // Transparency probe over the first pixels in row order.
  bool transparent = false;
  const size_t probe = std::min<size_t>(n, 2001);
  for (size_t i = 0; i < probe && !transparent; ++i)
    transparent = ChA(s.Row(static_cast<int>(i / W))[i % W]) < 250;

  // Blocks of 8 rows write whole tiles.
  ForRows(H, 8, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* row = s.Row(y);
      for (int x = 0; x < W; ++x) {
        const uint32_t c = row[x];
        const uint32_t a = ChA(c);
        const uint32_t g = a <= 10 ? 255 : (3 * ChR(c) + 6 * ChG(c) + ChB(c)) / 10;
        if constexpr (sizeof(Cell) == 4) {
          uint32_t cell = g | (a >= 10 ? kVisible : 0);
          if (!(transparent && a < 10)) cell = C::WithGrey(cell, 255);
          p.Cells(x, y) = cell;
        } else {
          p.Cells(x, y) = C::WithGrey(static_cast<Cell>(g), 255);
        }
      }
    }
  });

  // Gradient field on the pool, counting each block's weak pixels; their draws
  // afterwards in scan order, each block from the state the blocks before leave.
  constexpr int kRows = 8;
  std::vector<uint64_t> weak(static_cast<size_t>(std::max(0, (H - 2 + kRows - 1) / kRows)), 0);
  ForRowBlocks(1, H - 1, kRows, [&](int y0, int y1) {
    auto g = [&](int x, int yy) { return C::TargetOf(p.Cells(x, yy)); };
    uint64_t count = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = 1; x <= W - 2; ++x) {
        const int gy = 47 * g(x - 1, y - 1) + 162 * g(x, y - 1) + 47 * g(x + 1, y - 1) -
                       47 * g(x - 1, y + 1) - 162 * g(x, y + 1) - 47 * g(x + 1, y + 1);
        const int gx = 47 * g(x - 1, y - 1) - 47 * g(x + 1, y - 1) + 162 * g(x - 1, y) -
                       162 * g(x + 1, y) + 47 * g(x - 1, y + 1) - 47 * g(x + 1, y + 1);
        TDir& d = p.Dir(x, y);
        d.Mag = std::abs(gx) + std::abs(gy);
        if (d.Mag > 3000) {
          float h = std::atan2(static_cast<float>(gy), static_cast<float>(gx)) + 1.5707f;
          if (h < 0) h = static_cast<float>(h + kTwoPi);
          if (h > M_PI) h = static_cast<float>(h - M_PI);
          d.Angle = h;
        } else {
          ++count;
        }
      }
    }
    weak[static_cast<size_t>((y0 - 1) / kRows)] = count;
  });
  run.CheckCancellation();
  std::vector<uint32_t> first(weak.size());
  uint32_t state = plat::RandSeed();
  for (size_t b = 0; b < weak.size(); ++b) {
    first[b] = state;
    state = SkipRandomState(state, weak[b]);
  }
  // Without any gradient the resting angle (its half cosine and sine come from
  // HalfCosSin), after its draw; the edges keep theirs.
  ForRowBlocks(1, H - 1, kRows, [&](int y0, int y1) {
    TRandomState rnd(first[static_cast<size_t>((y0 - 1) / kRows)]);
    for (int y = y0; y < y1; ++y)
      for (int x = 1; x <= W - 2; ++x) {
        TDir& d = p.Dir(x, y);
        if (d.Mag <= 3000) d.Angle = rnd.Int(100) > 50 ? kFlatAngleA : kFlatAngleB;
        if (d.Mag == 0) d.Angle = kFlatAngleA;
      }
  });
  plat::SetRandSeed(state);
  run.CheckCancellation();
}

template <typename C>
class TStrokeSearch {
  using Cell = typename C::T;
  static int TargetOf(Cell cell) { return C::TargetOf(cell); }
  static bool Visible(Cell cell) { return C::Visible(cell); }
  static int Cur(Cell cell) { return sketch::Cur<C>(cell); }

 public:
  TStrokeSearch(TPlanes<C>& p, const TPencil2Settings& s) : P(p), S(s), Path(kMaxSpan + 1) {}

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
    int stall = 0, bestTone = 0;
    TStrokeLine bestLine{};
    for (int c = 0; c <= N; ++c) {
      int x, y;
      for (;;) {
        x = rnd.Int(W - 2) + 1;
        y = rnd.Int(H - 2) + 1;
        // The seed kFetchTries tries on, should this one and the next be refused.
        FetchSeed(rnd, 3 * kFetchTries - 1);
        const Cell cell = P.Cells(x, y);
        // Visible() is alpha >= 10; a seed's d is 0 below that.
        const int d = Visible(cell) ? std::abs(TargetOf(cell) - Cur(cell)) : 0;
        const int r = rnd.Int(5 * pct);
        if (!(d < r && pct > 4)) break;
      }
      const Cell seedCell = P.Cells(x, y);
      const TDir seedDir = P.Dir(x, y);
      const int tone = (TargetOf(seedCell) + 2 * Cur(seedCell)) / 3;
      const int first = rnd.Int(S.MaxLength / 2 - pct + 100) / 3;
      const int second = rnd.Int(std::min(seedDir.Mag / 2500, 40));
      // The next candidate's first seeds: no more draws come before them.
      for (int t = 0; t < kFetchTries; ++t) FetchSeed(rnd, 3 * t + 1);
      int L = std::min(first + second + S.MinLength + 3, S.MaxLength);

      double cx, sy;
      if (x == SpecX && y == SpecY) {
        cx = SpecCx;
        sy = SpecSy;
      } else {
        HalfCosSin(seedDir, cx, sy);
      }
      const int px = std::clamp(x + plat::RoundI(L * cx), 0, W - 1);
      const int py = std::clamp(y + plat::RoundI(L * sy), 0, H - 1);
      FetchLine(x, y, px - x, py - y);
      Speculate(rnd, pct);
      double bend =
          std::fabs(static_cast<double>(seedDir.Angle) - static_cast<double>(P.Dir(px, py).Angle));
      if (bend > M_PI) bend = kTwoPi - bend;
      if (bend > 1.05) L = std::max(L / 3, 1);

      const int dx = plat::RoundI(L * cx), dy = plat::RoundI(L * sy);
      const TStrokeLine line{std::clamp(x - dx, 0, W - 1), std::clamp(y - dy, 0, H - 1),
                             std::clamp(x + dx, 0, W - 1), std::clamp(y + dy, 0, H - 1)};
      const int n = line.Points();
      if (n == 0) continue;

      // The points of TraceStroke, stepped here rather than stored.
      int64_t score = 0;
      TStrokeWalk walk(line);
      const TFade fade(n);
      for (int k = 0; k < n; ++k, walk.Step()) {
        const Cell cell = P.Cells(walk.X, walk.Y);
        if (!Visible(cell)) continue;
        const int cur = Cur(cell), gt = TargetOf(cell);
        const int a = fade.At(k);
        const int cand = ((255 - a) * tone + a * cur) / 255;
        score += std::abs(cand - gt) - std::abs(cur - gt);
      }
      if (score < best) {
        best = score;
        bestTone = tone;
        bestLine = line;
        stall = 0;
      }
      if (++stall >= N / 20 + 5) {
        if (best < 0) break;
        stall = 0;
      }
    }
    if (best >= 0) return;
    const int bestN = TraceStroke(bestLine.X0, bestLine.Y0, bestLine.X1, bestLine.Y1, Path.data());
    for (int k = 0; k < bestN; ++k) {
      Cell& cell = P.Cells(Path[k].X, Path[k].Y);
      if (!Visible(cell)) continue;
      const int a = FadeAt(k, bestN, 64);
      cell = C::WithGrey(cell, ((255 - a) * bestTone + a * Cur(cell)) / 255);
    }
  }

  // The next candidate's first seed, should the draws to come take it: asks for the
  // direction at its stroke's end and the cells along it, and keeps its half cosine
  // and sine (the directions stay as they are while strokes are searched).
  void Speculate(const TRandomDraws& rnd, int pct) {
    const int x = rnd.PeekInt(1, P.W - 2) + 1, y = rnd.PeekInt(2, P.H - 2) + 1;
    const Cell cell = P.Cells(x, y);
    const int d = Visible(cell) ? std::abs(TargetOf(cell) - Cur(cell)) : 0;
    if (d < rnd.PeekInt(3, 5 * pct) && pct > 4) return;
    const TDir dir = P.Dir(x, y);
    const int first = rnd.PeekInt(4, S.MaxLength / 2 - pct + 100) / 3;
    const int second = rnd.PeekInt(5, std::min(dir.Mag / 2500, 40));
    const int L = std::min(first + second + S.MinLength + 3, S.MaxLength);
    HalfCosSin(dir, SpecCx, SpecSy);
    SpecX = x;
    SpecY = y;
    const int px = std::clamp(x + plat::RoundI(L * SpecCx), 0, P.W - 1);
    const int py = std::clamp(y + plat::RoundI(L * SpecSy), 0, P.H - 1);
    P.Dir.FetchCell(px, py);
    FetchLine(x, y, px - x, py - y);
  }

  // Asks for the cache lines of the seed that the draws ahead and ahead + 1 will pick.
  [[gnu::always_inline]] void FetchSeed(const TRandomDraws& rnd, int ahead) const {
    const int x = rnd.PeekInt(ahead, P.W - 2) + 1, y = rnd.PeekInt(ahead + 1, P.H - 2) + 1;
    P.Cells.FetchCell(x, y);
    P.Dir.FetchCell(x, y);
  }

  // Asks for the cells along the longest stroke the seed may get, while the bend
  // check waits for the direction at its end.
  // (x, y) and (x + dx, y + dy) are on the plane, and so are the points between; those
  // past (x, y) the other way are kept on it.
  [[gnu::always_inline]] void FetchLine(int x, int y, int dx, int dy) const {
    for (int k = 0; k <= 4; ++k) {
      const int sx = dx * k / 4, sy = dy * k / 4;
      P.Cells.FetchCell(x + sx, y + sy);
      if (k > 0) P.Cells.FetchCell(std::clamp(x - sx, 0, P.W - 1), std::clamp(y - sy, 0, P.H - 1));
    }
  }

  TPlanes<C>& P;
  const TPencil2Settings& S;
  std::vector<TStrokePoint> Path;  // the drawn stroke's points
  int SpecX = -1, SpecY = -1;
  double SpecCx = 0, SpecSy = 0;
};

// The drawing as a picture of its own.
template <typename C>
gfx::Image CopyOf(const TPlanes<C>& p) {
  auto surface = gfx::Surface::MakeRaster(p.W, p.H);
  if (!surface || !surface->prepareWrite()) return {};
  uint8_t* base = static_cast<uint8_t*>(surface->pixels());
  const size_t rowBytes = surface->rowBytes();
  ForRows(p.H, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(base + rowBytes * y);
      for (int x = 0; x < p.W; ++x) row[x] = DrawingWord<C>(p.Cells(x, y));
    }
  });
  return surface->makeImageSnapshot();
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

namespace {

// The drawing of the strokes; the source's pixels (kept alive by keep) are let go once
// the planes hold what the strokes need of them.
template <typename C>
gfx::Image Drawing(const TPixels& s, gfx::Image& keep, const TPencil2Settings& set,
                   TSketchRun& run) {
  TPlanes<C> planes;
  BuildPlanes(s, planes, run);
  keep = {};

  const int W = planes.W, H = planes.H;
  const int64_t maxi = set.LastIteration(W, H, run.Preview);
  // Seeds lie in 1 .. W - 2 by 1 .. H - 2; a picture without such pixels keeps its
  // paper, and so does a run without iterations.
  if (W >= 3 && H >= 3 && maxi > 0) {
    TStrokeSearch<C> search(planes, set);
    uint32_t t0 = run.Tick();
    TRandomDraws rnd;
    for (int64_t i = 0; i <= maxi; ++i) {
      run.CheckCancellation();
      const uint32_t now = run.Tick();
      if (now - t0 > 200) {
        t0 = now;
        // Unseen, only the bar moves: no copy of the drawing.
        if (!run.Preview)
          run.ShowIntermediate(run.PartialPicturesSeen() ? CopyOf(planes) : gfx::Image(),
                               static_cast<int>(i * 100 / maxi + 1), false, false);
      }
      search.Iterate(i, maxi, rnd);
    }
  }

  // Strong edges darkened.
  ForRows(H, 8, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < W; ++x) {
        auto& cell = planes.Cells(x, y);
        // An opaque grey of R + G + B below 540.
        if (!C::Visible(cell) || !C::Opaque(cell) || 3 * C::ToneOf(cell) >= 540) continue;
        const int k = planes.Dir(x, y).Mag / 1800;
        cell = C::WithGrey(cell, std::max(0, C::ToneOf(cell) - k));
      }
  });
  return CopyOf(planes);
}

}  // namespace

void RenderPencilSketch2(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                         int p5, TSketchRun& run) {
  run.CheckCancellation();
  gfx::Image keep;
  const TPixels s = SourcePixels(src, keep);
  if (s.Empty() || dst.width() != s.Width || dst.height() != s.Height) return;
  const TPencil2Settings set = TPencil2Settings::FromSliders(p1, p2, p3, p4, p5);

  const gfx::Image drawing = VisibleEverywhere(s) ? Drawing<TNarrowCells>(s, keep, set, run)
                                                  : Drawing<TWideCells>(s, keep, set, run);
  if (drawing.isNull()) return;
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
