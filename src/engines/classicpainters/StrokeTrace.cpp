// Stroke tracing along the flow field, the cheap pre-screen, and the evaluation of one
// stroke into the painter's stroke buffers.
#include <array>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"

namespace cpaint {

namespace {

constexpr float kErr = 0.57735f;
// Bands of rows of a large stroke's coordinate field per member of the team.
constexpr int kUVBandsPerWorker = 4;
// How many rows ahead the coordinate field asks for its buffers.
constexpr size_t kUVAheadRows = 3;

std::mutex gFaultLock;
std::function<void(const TStrokeCall&, bool)> gStrokeFault;
std::atomic<bool> gFaultSet{false};

template <typename T>
void GrowTo(std::vector<T>& a, size_t need, size_t to) {
  if (a.size() < need) a.resize(to);
}

// A box buffer of at least `need` elements; a short one is replaced by one of exactly
// that size (the old one freed first), its contents not kept.
template <typename T>
void FitBox(std::vector<T>& a, size_t need) {
  if (a.size() >= need) return;
  std::vector<T>().swap(a);
  a.resize(need);
}

// Whether the turn of dot x and cross y goes past max either way, as
// |atan2(y, x)| > max judges it: 1 to the left, -1 to the right, 0 within. The
// alternating series of atan brackets the angle; only a turn within a hair of max
// needs atan2.
inline int TurnBeyond(float y, float x, float max) {
  if (x > 0) {
    const double r = std::fabs(double(y)) / double(x);
    if (r <= 1) {
      // Thirds and fifths by a product: the brackets keep a margin far above its error.
      const double r2 = r * r, lo = r - r * r2 * (1.0 / 3), hi = lo + r * r2 * r2 * (1.0 / 5);
      if (hi < double(max) * (1 - 1e-5)) return 0;
      if (lo > double(max) * (1 + 1e-5)) return y > 0 ? 1 : -1;
    }
  }
  const float th = std::atan2(y, x);
  if (!(std::fabs(th) > max)) return 0;
  return th > 0 ? 1 : -1;
}

}  // namespace

void FitBox(TStrokePlane& a, size_t need, TOPTeam* team) {
  if (a.size() >= need) return;
  TStrokePlane().swap(a);
  a.resize(need);
  float* p = a.data();
  if (team != nullptr && team->Size() > 1 && need >= size_t(4) * kParallelStrokePixels) {
    const int n = 2 * team->Size();
    team->Run(n, [&](int k) { TouchPages(p, need * size_t(k) / n, need * size_t(k + 1) / n); });
  } else {
    TouchPages(p, 0, need);
  }
}

namespace {

// FitBox of several planes at once: the short ones are freed first, then all grown
// together, and the new pages of all of them come in by one run of the team.
template <size_t K>
void FitBoxes(const std::array<TStrokePlane*, K>& planes, size_t need, TOPTeam* team) {
  std::array<float*, K> grown;
  size_t n = 0;
  for (TStrokePlane* a : planes)
    if (a->size() < need) TStrokePlane().swap(*a);
  for (TStrokePlane* a : planes)
    if (a->size() < need) {
      a->resize(need);
      grown[n++] = a->data();
    }
  if (n == 0) return;
  const size_t total = n * need;
  if (team != nullptr && team->Size() > 1 && total >= size_t(4) * kParallelStrokePixels) {
    const int parts = 2 * team->Size();
    team->Run(parts, [&](int k) {
      const size_t lo = total * size_t(k) / parts, hi = total * size_t(k + 1) / parts;
      for (size_t j = lo / need; j < n && j * need < hi; ++j)
        TouchPages(grown[j], std::max(lo, j * need) - j * need,
                   std::min(hi, (j + 1) * need) - j * need);
    });
  } else {
    for (size_t j = 0; j < n; ++j) TouchPages(grown[j], 0, need);
  }
}

}  // namespace

void SetStrokeFaultForTest(std::function<void(const TStrokeCall&, bool track)> fault) {
  std::lock_guard<std::mutex> lock(gFaultLock);
  gStrokeFault = std::move(fault);
  gFaultSet.store(bool(gStrokeFault));
}

namespace {

// What every step of a trace reads.
struct TTraceRule {
  float S, MaxTurn, Curv, RotC, RotS, CR, CG, CB, EdgeStop;
  const uint8_t* Dir;
  const float* Ref[3];
  int W, H;
};

// One half of a trace on its way: the point reached, the direction and the cosine and
// sine of the largest turn each way once needed.
struct TTraceWalk {
  TPointF P, D;
  float Travelled = 0;
  float TurnC[2] = {}, TurnS[2] = {};
  bool TurnSet[2] = {};
};

TTraceRule TraceRule(const TPainter& p, float rad, float rotC, float rotS, float cr, float cg,
                     float cb) {
  const float s = std::max(1.0f, 0.35f * rad);
  return {s,
          s / (2.5f * rad),
          p.St.Curvature,
          rotC,
          rotS,
          cr,
          cg,
          cb,
          p.St.EdgeStop,
          p.Dir->data(),
          {p.Ref[0]->data(), p.Ref[1]->data(), p.Ref[2]->data()},
          p.W,
          p.H};
}

// The rotated flow at (x, y), as the painter's FlowAt gives it.
inline TPointF RotFlow(const TTraceRule& k, float x, float y) {
  const int ix = std::clamp(int(x), 0, k.W - 1), iy = std::clamp(int(y), 0, k.H - 1);
  const uint8_t a = k.Dir[size_t(iy) * size_t(k.W) + size_t(ix)];
  const float fx = DirTable.Cos[a], fy = DirTable.Sin[a];
  return {fx * k.RotC - fy * k.RotS, fx * k.RotS + fy * k.RotC};
}

// Moves the walk one step along the flow; false where the half ends before the canvas is
// looked at. ref: the reference colour at the new point, e its distance to the colour.
[[gnu::always_inline]] inline bool TraceStep(const TTraceRule& k, TTraceWalk& w, float* ref,
                                             float& e) {
  TPointF f = RotFlow(k, w.P.X, w.P.Y);
  const TPointF d = w.D;
  if (f.X * d.X + f.Y * d.Y < 0) f = {-f.X, -f.Y};
  TPointF n{d.X * (1 - k.Curv) + f.X * k.Curv, d.Y * (1 - k.Curv) + f.Y * k.Curv};
  const float nl = std::sqrt(n.X * n.X + n.Y * n.Y);
  if (nl < 0.000001f) return false;
  n = {n.X / nl, n.Y / nl};
  const int turn = TurnBeyond(d.X * n.Y - d.Y * n.X, d.X * n.X + d.Y * n.Y, k.MaxTurn);
  if (turn != 0) {
    const int t = turn > 0;
    if (!w.TurnSet[t]) {
      const float a = turn > 0 ? k.MaxTurn : -k.MaxTurn;
      w.TurnC[t] = std::cos(a);
      w.TurnS[t] = std::sin(a);
      w.TurnSet[t] = true;
    }
    n = {d.X * w.TurnC[t] - d.Y * w.TurnS[t], d.X * w.TurnS[t] + d.Y * w.TurnC[t]};
  }
  w.D = n;
  const TPointF p{w.P.X + n.X * k.S, w.P.Y + n.Y * k.S};
  w.P = p;
  if (!(p.X >= 0 && p.X < float(k.W) && p.Y >= 0 && p.Y < float(k.H))) return false;
  {
    // The next step lands close to one more step straight on: its flow and reference
    // are fetched while this step's reference is awaited.
    const float qx = p.X + n.X * k.S, qy = p.Y + n.Y * k.S;
    if (qx >= 0 && qx < float(k.W) && qy >= 0 && qy < float(k.H)) {
      const size_t q = size_t(int(qy)) * size_t(k.W) + size_t(int(qx));
      __builtin_prefetch(k.Dir + q);
      __builtin_prefetch(k.Ref[0] + q);
      __builtin_prefetch(k.Ref[1] + q);
      __builtin_prefetch(k.Ref[2] + q);
    }
  }
  const size_t i = size_t(int(p.Y)) * size_t(k.W) + size_t(int(p.X));
  ref[0] = k.Ref[0][i];
  ref[1] = k.Ref[1][i];
  ref[2] = k.Ref[2][i];
  const float er = ref[0] - k.CR, eg = ref[1] - k.CG, eb = ref[2] - k.CB;
  e = kErr * std::sqrt(er * er + eg * eg + eb * eb);
  return !(e > k.EdgeStop);
}

// One step of a walk of TraceBounds, its point taken into box (x0, y0, x1, y1); false
// where the half ends.
[[gnu::always_inline]] inline bool BoundsStep(const TTraceRule& k, TTraceWalk& w, float lmax,
                                              float* box) {
  float ref[3], e;
  if (!TraceStep(k, w, ref, e)) return false;
  box[0] = std::min(box[0], w.P.X);
  box[1] = std::min(box[1], w.P.Y);
  box[2] = std::max(box[2], w.P.X);
  box[3] = std::max(box[3], w.P.Y);
  w.Travelled += k.S;
  return w.Travelled < lmax;
}

}  // namespace

template <typename Keep>
void TPainter::TraceHalf(float x0, float y0, float rad, float rotC, float rotS, float cr, float cg,
                         float cb, int half, Keep&& keep) {
  const TTraceRule k = TraceRule(*this, rad, rotC, rotS, cr, cg, cb);
  const float lmax = St.MaxLen * rad * 0.5f * LenMul, lmin = St.MinLen * rad * 0.5f * LenMul;
  TTraceWalk w;
  w.P = {x0, y0};
  w.D = RotFlow(k, x0, y0);
  if (half == 1) w.D = {-w.D.X, -w.D.Y};
  float ref[3], e;
  while (w.Travelled < lmax) {
    if (!TraceStep(k, w, ref, e)) break;
    const TPointF p = w.P;
    if (w.Travelled >= lmin) {
      const int px = int(p.X), py = int(p.Y);
      if (Track) TouchTile((py >> 3) * TilesW + (px >> 3));
      const size_t i = size_t(py) * W + size_t(px);
      const float c0 = ref[0] - CanvasLoad(Cv[0]->data() + i),
                  c1 = ref[1] - CanvasLoad(Cv[1]->data() + i),
                  c2 = ref[2] - CanvasLoad(Cv[2]->data() + i);
      const float ce =
          kErr * std::sqrt(c0 * c0 + c1 * c1 + c2 * c2) + BareW * (1 - CanvasLoad(Cov->data() + i));
      if (e > ce) break;
    }
    keep(p);
    w.Travelled += k.S;
  }
}

void TPainter::TraceBounds(const TStrokeCall& c, float& x0, float& y0, float& x1, float& y1) {
  const TTraceRule k = TraceRule(*this, c.Wf, c.RotC, c.RotS, c.TestR, c.TestG, c.TestB);
  const float lmax = St.MaxLen * c.Wf * 0.5f * LenMul;
  float box[4] = {c.PX, c.PY, c.PX, c.PY};
  // The two halves step in turn: their loads wait on memory side by side. Each is a
  // walk of its own, so that both stay in registers.
  TTraceWalk wa, wb;
  wa.P = wb.P = {c.PX, c.PY};
  wa.D = RotFlow(k, c.PX, c.PY);
  wb.D = {-wa.D.X, -wa.D.Y};
  bool onA = lmax > 0, onB = lmax > 0;
  while (onA && onB) {
    onA = BoundsStep(k, wa, lmax, box);
    onB = BoundsStep(k, wb, lmax, box);
  }
  while (onA) onA = BoundsStep(k, wa, lmax, box);
  while (onB) onB = BoundsStep(k, wb, lmax, box);
  x0 = box[0];
  y0 = box[1];
  x1 = box[2];
  y1 = box[3];
}

const std::vector<TPointF>& TPainter::TraceStroke(float x0, float y0, float rad, float cr, float cg,
                                                  float cb) {
  for (int half = 0; half < 2; ++half) {
    std::vector<TPointF>& list = TrHalf[half];
    list.clear();
    TraceHalf(x0, y0, rad, RotC, RotS, cr, cg, cb, half, [&list](TPointF p) { list.push_back(p); });
  }
  std::vector<TPointF>& path = TrPath;
  path.clear();
  for (size_t k = TrHalf[1].size(); k-- > 0;) path.push_back(TrHalf[1][k]);
  path.push_back({x0, y0});
  path.insert(path.end(), TrHalf[0].begin(), TrHalf[0].end());
  const size_t n = path.size();
  if (n >= 3) {
    for (int pass = 0; pass < 3; ++pass) {
      TrTmp = path;
      for (size_t k = 1; k + 1 < n; ++k) {
        path[k].X = (TrTmp[k - 1].X + 2 * TrTmp[k].X + TrTmp[k + 1].X) / 4;
        path[k].Y = (TrTmp[k - 1].Y + 2 * TrTmp[k].Y + TrTmp[k + 1].Y) / 4;
      }
    }
  }
  return path;
}

float TPainter::StrokeGain(const std::vector<TPointF>& pts, float rad, float cr, float cg,
                           float cb) {
  float a = St.Opacity;
  if (St.ThinDarks > 0) {
    const float l = 0.299f * cr + 0.587f * cg + 0.114f * cb;
    a *= 1 - St.ThinDarks * (1 - SmoothUnit(std::clamp(l * 2.2222f, 0.0f, 1.0f)));
  }
  const int n = int(pts.size());
  const float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  const float* rf[3] = {Ref[0]->data(), Ref[1]->data(), Ref[2]->data()};
  const float* cov = Cov->data();
  const float test[3] = {TestR, TestG, TestB};
  // The three sample pixels across point j, x -1 where off the canvas.
  auto across = [&](int j, int32_t* px, int32_t* py) __attribute__((always_inline)) {
    const TPointF& p1 = pts[size_t(std::min(j + 1, n - 1))];
    const TPointF& p0 = pts[size_t(std::max(j - 1, 0))];
    TPointF t{p1.X - p0.X, p1.Y - p0.Y};
    TPointF m{-t.Y, t.X};
    const float tl = std::sqrt(t.X * t.X + t.Y * t.Y);
    if (tl > 0.000001f) m = {m.X / tl * 0.7f * rad, m.Y / tl * 0.7f * rad};
    for (int k = -1; k <= 1; ++k) {
      const float qx = pts[size_t(j)].X + float(k) * m.X, qy = pts[size_t(j)].Y + float(k) * m.Y;
      const bool off = qx < 0 || qy < 0 || qx >= float(W) || qy >= float(H);
      px[k + 1] = off ? -1 : int(qx);
      py[k + 1] = off ? -1 : int(qy);
    }
  };
  // The samples of a point are worked while those kAhead points on are fetched: the
  // planes under a stroke's sides are seldom in the cache.
  constexpr int kAhead = 2;
  int32_t sx[kAhead + 1][3], sy[kAhead + 1][3];
  auto ask = [&](int j) {
    int32_t* px = sx[j % (kAhead + 1)];
    int32_t* py = sy[j % (kAhead + 1)];
    across(j, px, py);
    for (int k = 0; k < 3; ++k) {
      if (px[k] < 0) continue;
      const size_t i = size_t(py[k]) * W + size_t(px[k]);
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        __builtin_prefetch(cv[c] + i);
        __builtin_prefetch(rf[c] + i);
      }
      __builtin_prefetch(cov + i);
    }
  };
  for (int j = 0; j < std::min(kAhead, n); ++j) ask(j);
  double gain = 0;
  int count = 0;
  for (int j = 0; j < n; ++j) {
    if (j + kAhead < n) ask(j + kAhead);
    const int32_t* px = sx[j % (kAhead + 1)];
    const int32_t* py = sy[j % (kAhead + 1)];
    for (int k = 0; k < 3; ++k) {
      if (px[k] < 0) continue;
      if (Track) TouchTile((py[k] >> 3) * TilesW + (px[k] >> 3));
      const size_t i = size_t(py[k]) * W + size_t(px[k]);
      float before = 0, after = 0;
      for (int c = 0; c < 3; ++c) {
        const float v = CanvasLoad(cv[c] + i), r = rf[c][i];
        before += (v - r) * (v - r);
        const float nv = v + a * (test[c] - v) - r;
        after += nv * nv;
      }
      gain += kErr * std::sqrt(before) + a * BareW * (1 - CanvasLoad(cov + i)) -
              kErr * std::sqrt(after);
      ++count;
    }
  }
  return count > 0 ? float(gain / count) : 0.0f;
}

bool TPainter::RunStroke(const TStrokeCall& c) {
  if (gFaultSet.load(std::memory_order_relaxed)) {
    std::function<void(const TStrokeCall&, bool)> f;
    {
      std::lock_guard<std::mutex> lock(gFaultLock);
      f = gStrokeFault;
    }
    if (f) f(c, Track);
  }
  RotC = c.RotC;
  RotS = c.RotS;
  TestR = c.TestR;
  TestG = c.TestG;
  TestB = c.TestB;
  TwoR = c.TwoR;
  TwoG = c.TwoG;
  TwoB = c.TwoB;
  HasTwo = c.HasTwo;
  const std::vector<TPointF>& pts = TraceStroke(c.PX, c.PY, c.Wf, c.TestR, c.TestG, c.TestB);
  if (c.Check && StrokeGain(pts, c.Wf * c.Wv, c.R, c.G, c.B) < -0.01f) {
    HasTwo = false;
    ++NSkipped;
    return false;
  }
  return EvalStroke(pts, c.Wf * c.Wv, c.R, c.G, c.B, c.Check, c.Seed);
}

void TPainter::ReleaseStrokeBuffers() {
  for (auto* a : {&SDist, &SU, &SV, &SR, &SG, &SB, &SEo, &SEn, &SAl, &SA, &SCv, &STmp, &SGr, &SHt,
                  &SAh, &SRim, &SVis})
    TStrokePlane().swap(*a);
  std::vector<int32_t>().swap(SMark);
}

bool TPainter::EvalStroke(const std::vector<TPointF>& pts, float rad, float cr, float cg, float cb,
                          bool check, int32_t seed) {
  if (pts.empty()) return false;
  const float reach = 1.5f * rad + 2;
  float mnx = pts[0].X, mxx = pts[0].X, mny = pts[0].Y, mxy = pts[0].Y;
  for (const TPointF& p : pts) {
    mnx = std::min(mnx, p.X);
    mxx = std::max(mxx, p.X);
    mny = std::min(mny, p.Y);
    mxy = std::max(mxy, p.Y);
  }
  const int x0 = std::max(0, int(std::floor(mnx - reach)));
  const int y0 = std::max(0, int(std::floor(mny - reach)));
  const int x1 = std::min(W - 1, int(std::ceil(mxx + reach)));
  const int y1 = std::min(H - 1, int(std::ceil(mxy + reach)));
  if (x1 < x0 || y1 < y0) return false;
  if (BoxCap > 0 && int64_t(x1 - x0 + 1) * int64_t(y1 - y0 + 1) > BoxCap) {
    OverCap = true;
    return false;
  }
  BX0 = x0;
  BY0 = y0;
  BW = x1 - x0 + 1;
  BH = y1 - y0 + 1;
  const size_t nb = size_t(BW) * size_t(BH);
  FitBoxes<8>({&SDist, &SU, &SV, &SA, &SCv, &STmp, &SGr, &SHt}, nb, Team);
  ++Stamp;
  FitBox(SMark, nb);
  GrowTo(RowL, size_t(BH), 2 * size_t(BH));
  GrowTo(RowR, size_t(BH), 2 * size_t(BH));
  std::fill(RowL.begin(), RowL.begin() + BH, INT32_MAX);
  std::fill(RowR.begin(), RowR.begin() + BH, -1);
  GrowTo(SSeg, pts.size(), 2 * pts.size());
  SSeg[0] = 0;
  for (size_t k = 1; k < pts.size(); ++k) {
    const float dx = pts[k].X - pts[k - 1].X, dy = pts[k].Y - pts[k - 1].Y;
    SSeg[k] = SSeg[k - 1] + std::sqrt(dx * dx + dy * dy);
  }
  const float len = SSeg[pts.size() - 1];
  ParUV(pts, SSeg, reach, x0, y0, x1, y1);
  if (Track) TouchRows();
  int64_t span = 0;
  GrowTo(SOff, size_t(BH), 2 * size_t(BH));
  for (int r = 0; r < BH; ++r) {
    SOff[size_t(r)] = ptrdiff_t(span) - RowL[size_t(r)];
    if (RowR[size_t(r)] >= RowL[size_t(r)]) span += RowR[size_t(r)] - RowL[size_t(r)] + 1;
  }
  // The judging and the deferred finishing are read only by a checked stroke.
  if (check)
    FitBoxes<8>({&SR, &SG, &SB, &SEo, &SEn, &SAl, &SRim, &SVis}, size_t(span), Team);
  else
    FitBoxes<3>({&SR, &SG, &SB}, size_t(span), Team);
  TStrokeLay lay;
  const float jobK = BuildBrush(pts, len, rad, cr, cg, cb, seed, check, lay);
  TJudgeSums js;
  ParRows(lay, false, check ? &js : nullptr);
  ++NTried;
  NBox += span;
  if (check && JudgeRejects(js, span)) return false;
  ++NLaid;
  if (check) ParRows(lay, true);
  SPixels = span;
  SJobK = std::max(1, plat::RoundI(2 * jobK * rad));
  SKeep = 1;
  return true;
}

bool TPainter::PaintStroke(const std::vector<TPointF>& pts, float rad, float cr, float cg, float cb,
                           bool check, int32_t seed) {
  const bool ok = EvalStroke(pts, rad, cr, cg, cb, check, seed);
  if (ok) KeepStroke(*this);
  return ok;
}

namespace {

float JointReach(TPointF p, TPointF q, TPointF r, float reach) {
  const float ax = q.X - p.X, ay = q.Y - p.Y, bx = r.X - q.X, by = r.Y - q.Y;
  const float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
  if (la < 0.000001f || lb < 0.000001f) return reach;
  const float c = std::clamp((ax * bx + ay * by) / (la * lb), -1.0f, 1.0f);
  return std::min(reach, reach * std::sqrt((1 - c) / (c + 1 + 0.000001f))) + 1.5f;
}

// One row of a path segment's coordinate field: start x PX, row offset DY from the
// start, unit direction, length G, end x QX and row offset EY from the end; the
// arrays start at column xa.
struct TUVSpan {
  float PX, DY, DX, DYd, G, QX, EY, Reach, Seg;
  bool First, Last;
  int32_t Stamp;
};

void UVSpanPlain(const TUVSpan& sp, int xa, int xb, int32_t* mark, float* dist, float* su,
                 float* sv) {
  for (int x = xa; x <= xb; ++x) {
    const float dx = float(x) + 0.5f - sp.PX;
    float s = dx * sp.DX + sp.DY * sp.DYd;
    const float v = sp.DY * sp.DX - dx * sp.DYd;
    float d;
    if (s < 0)
      d = std::sqrt(dx * dx + sp.DY * sp.DY);
    else if (s > sp.G) {
      const float ex = float(x) + 0.5f - sp.QX;
      d = std::sqrt(ex * ex + sp.EY * sp.EY);
    } else
      d = std::fabs(v);
    if (d > sp.Reach) continue;
    const size_t k = size_t(x - xa);
    if (mark[k] == sp.Stamp && !(d < dist[k])) continue;
    mark[k] = sp.Stamp;
    dist[k] = d;
    if ((s < 0 && sp.First) || (s > sp.G && sp.Last)) s = std::clamp(s, 0.0f, sp.G);
    su[k] = sp.Seg + s;
    sv[k] = v;
  }
}

}  // namespace

namespace {

// A path segment of the coordinate field: start, unit direction, length, end, the
// along-track window lo..hi and the rows it can reach.
struct TUVSeg {
  TPointF P, D, Q;
  float G, Lo, Hi, Seg;
  int32_t R0, R1;
  bool First, Last;
};

void UVSegments(const TPainter& p, const std::vector<TPointF>& pts, const std::vector<float>& seg,
                float reach, std::vector<TUVSeg>& out) {
  const int n = int(pts.size());
  out.clear();
  for (int i = 0; i <= std::max(0, n - 2); ++i) {
    const TPointF P = pts[size_t(i)];
    TPointF t;
    if (n == 1) {
      const TPointF f = p.FlowAt(P.X, P.Y);
      t = {0.01f * f.X, 0.01f * f.Y};
    } else {
      t = {pts[size_t(i + 1)].X - P.X, pts[size_t(i + 1)].Y - P.Y};
    }
    const float g = std::sqrt(t.X * t.X + t.Y * t.Y);
    if (g < 0.000001f) continue;
    const TPointF d{t.X / g, t.Y / g};
    const TPointF Q{P.X + t.X, P.Y + t.Y};
    const float lo = i > 0 ? -JointReach(pts[size_t(i - 1)], P, pts[size_t(i + 1)], reach) : -reach;
    const float hi =
        i < n - 2 ? g + JointReach(P, pts[size_t(i + 1)], pts[size_t(i + 2)], reach) : g + reach;
    out.push_back({P, d, Q, g, lo, hi, seg[size_t(i)], int(std::floor(std::min(P.Y, Q.Y) - reach)),
                   int(std::ceil(std::max(P.Y, Q.Y) + reach)), i > 0, i < n - 2});
  }
}

// Rows ya..yb of the coordinate field, the segments in path order on every row.
void UVSegRowsPlain(TPainter& p, const TUVSeg* segs, size_t count, float reach, int x0, int y0,
                    int x1, int ya, int yb) {
  for (size_t i = 0; i < count; ++i) {
    const TUVSeg& sg = segs[i];
    const TPointF P = sg.P, d = sg.D, Q = sg.Q;
    const float lo = sg.Lo, hi = sg.Hi, g = sg.G;
    const int r0 = std::max(ya, sg.R0);
    const int r1 = std::min(yb, sg.R1);
    for (int y = r0; y <= r1; ++y) {
      const float dy = float(y) + 0.5f - P.Y;
      float c0 = float(x0) - P.X, c1 = float(x1 + 1) - P.X;
      if (std::fabs(d.X) > 0.000001f) {
        float a = (lo - dy * d.Y) / d.X, b = (hi - dy * d.Y) / d.X;
        if (a > b) std::swap(a, b);
        c0 = std::max(c0, a);
        c1 = std::min(c1, b);
      } else {
        const float al = dy * d.Y;
        if (al < lo || al > hi) continue;
      }
      if (std::fabs(d.Y) > 0.000001f) {
        float a = (dy * d.X - reach) / d.Y, b = (dy * d.X + reach) / d.Y;
        if (a > b) std::swap(a, b);
        c0 = std::max(c0, a);
        c1 = std::min(c1, b);
      } else if (std::fabs(dy * d.X) > reach) {
        continue;
      }
      if (c0 > c1) continue;
      const int xa = std::max(x0, int(std::floor(P.X + c0 - 0.5f)));
      const int xb = std::min(x1, int(std::ceil(P.X + c1 - 0.5f)));
      if (xb < xa) continue;
      const size_t r = size_t(y - y0);
      p.RowL[r] = std::min(p.RowL[r], xa);
      p.RowR[r] = std::max(p.RowR[r], xb);
      const TUVSpan sp{P.X,   dy,     d.X,      d.Y,     g,      Q.X, dy + P.Y - Q.Y,
                       reach, sg.Seg, sg.First, sg.Last, p.Stamp};
      // The span's first pixel in the box buffers.
      const size_t o = r * p.BW + size_t(xa - p.BX0);
      UVSpanPlain(sp, xa, xb, p.SMark.data() + o, p.SDist.data() + o, p.SU.data() + o,
                  p.SV.data() + o);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Asks for the cache lines of elements q and e of b.
template <typename T>
__attribute__((always_inline)) inline void AskSpan(const T* b, size_t q, size_t e) {
  _mm_prefetch(reinterpret_cast<const char*>(b + q), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(b + e), _MM_HINT_T0);
}

// A segment's constants of the span rows, eight lanes each.
struct TUVLanes {
  __m256 Half, PX, QX, DX, DYd, G, Reach, Seg, Zero, AbsMask;
  __m256i Stamp, Lane;
  bool First, Last;
};

// One row of a segment's coordinate field from column xa to xb, eight columns at a time,
// every lane computed as the plain loop does; sdy, vdy, dy2 and ey2 are the row's
// offsets multiplied as the plain loop does; dy2 is the start's row offset squared, ey2
// the end's. The eight columns from x are read and written back whole while x <= xw
// (they lie in the band's own box rows; a masked store is slow on some processors).
__attribute__((target("avx2"), always_inline)) inline void UVSpan8(
    const TUVLanes& c, __m256 sdy, __m256 vdy, __m256 dy2, __m256 ey2, int xa, int xb, int xw,
    int32_t* mark, float* dist, float* su, float* sv) {
  for (int x = xa; x <= xb; x += 8) {
    const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(x), c.Lane);
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(xb + 1), xi);
    const __m256 xh = _mm256_add_ps(_mm256_cvtepi32_ps(xi), c.Half);
    const __m256 dx = _mm256_sub_ps(xh, c.PX);
    __m256 s = _mm256_add_ps(_mm256_mul_ps(dx, c.DX), sdy);
    const __m256 v = _mm256_sub_ps(vdy, _mm256_mul_ps(dx, c.DYd));
    const __m256 before = _mm256_cmp_ps(s, c.Zero, _CMP_LT_OQ);
    const __m256 after = _mm256_cmp_ps(s, c.G, _CMP_GT_OQ);
    __m256 d = _mm256_and_ps(v, c.AbsMask);
    // The distance to the end a lane lies past, one root for both ends (no lane lies
    // past both: g > 0).
    const __m256 ends = _mm256_or_ps(before, after);
    if (!_mm256_testz_ps(ends, ends)) {
      const __m256 ex = _mm256_blendv_ps(dx, _mm256_sub_ps(xh, c.QX), after);
      const __m256 e2 = _mm256_blendv_ps(dy2, ey2, after);
      d = _mm256_blendv_ps(d, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(ex, ex), e2)), ends);
    }
    __m256 ok = _mm256_and_ps(_mm256_castsi256_ps(in), _mm256_cmp_ps(d, c.Reach, _CMP_NGT_UQ));
    const size_t k = size_t(x - xa);
    if (x <= xw) {
      // Read and written back whole, without a branch on the lanes kept.
      const __m256i mk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mark + k));
      const __m256 old = _mm256_loadu_ps(dist + k);
      const __m256 same = _mm256_castsi256_ps(_mm256_cmpeq_epi32(mk, c.Stamp));
      ok = _mm256_andnot_ps(_mm256_and_ps(same, _mm256_cmp_ps(d, old, _CMP_NLT_UQ)), ok);
      // s past g held at g on the last segment, below 0 at 0 on the first (NaN kept).
      if (c.Last) s = _mm256_min_ps(c.G, s);
      if (c.First) s = _mm256_max_ps(c.Zero, s);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(mark + k),
                          _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(mk),
                                                               _mm256_castsi256_ps(c.Stamp), ok)));
      _mm256_storeu_ps(dist + k, _mm256_blendv_ps(old, d, ok));
      _mm256_storeu_ps(su + k,
                       _mm256_blendv_ps(_mm256_loadu_ps(su + k), _mm256_add_ps(c.Seg, s), ok));
      _mm256_storeu_ps(sv + k, _mm256_blendv_ps(_mm256_loadu_ps(sv + k), v, ok));
      continue;
    }
    const __m256i mk = _mm256_maskload_epi32(mark + k, _mm256_castps_si256(ok));
    const __m256 old = _mm256_maskload_ps(dist + k, _mm256_castps_si256(ok));
    const __m256 same = _mm256_castsi256_ps(_mm256_cmpeq_epi32(mk, c.Stamp));
    ok = _mm256_andnot_ps(_mm256_and_ps(same, _mm256_cmp_ps(d, old, _CMP_NLT_UQ)), ok);
    if (_mm256_testz_ps(ok, ok)) continue;
    if (c.Last) s = _mm256_min_ps(c.G, s);
    if (c.First) s = _mm256_max_ps(c.Zero, s);
    const __m256i m = _mm256_castps_si256(ok);
    _mm256_maskstore_epi32(mark + k, m, c.Stamp);
    _mm256_maskstore_ps(dist + k, m, d);
    _mm256_maskstore_ps(su + k, m, _mm256_add_ps(c.Seg, s));
    _mm256_maskstore_ps(sv + k, m, v);
  }
}

// The same rows, the bounds of eight rows at a time, every lane computed as the plain
// loop does.
__attribute__((target("avx2"))) void UVSegRowsAvx2(TPainter& p, const TUVSeg* segs, size_t count,
                                                   float reach, int x0, int y0, int x1, int ya,
                                                   int yb) {
  const __m256 half = _mm256_set1_ps(0.5f), vreach = _mm256_set1_ps(reach);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i vx0 = _mm256_set1_epi32(x0), vx1 = _mm256_set1_epi32(x1);
  alignas(32) float sdys[8], vdys[8], dy2s[8], ey2s[8];
  alignas(32) int32_t xas[8], xbs[8];
  int32_t* const rowL = p.RowL.data();
  int32_t* const rowR = p.RowR.data();
  const size_t bw = size_t(p.BW), bh = size_t(p.BH), bx0 = size_t(p.BX0);
  // The band's last box row.
  const size_t lastRow = size_t(yb - y0);
  int32_t* const mark = p.SMark.data();
  float* const dist = p.SDist.data();
  float* const su = p.SU.data();
  float* const sv = p.SV.data();
  TUVLanes c;
  c.Half = half;
  c.Reach = vreach;
  c.Zero = _mm256_setzero_ps();
  c.AbsMask = absMask;
  c.Stamp = _mm256_set1_epi32(p.Stamp);
  c.Lane = lane;
  for (size_t i = 0; i < count; ++i) {
    const TUVSeg& sg = segs[i];
    const TPointF P = sg.P, d = sg.D, Q = sg.Q;
    const float lo = sg.Lo, hi = sg.Hi;
    const int r0 = std::max(ya, sg.R0);
    const int r1 = std::min(yb, sg.R1);
    if (r1 < r0) continue;
    const bool acrossX = std::fabs(d.X) > 0.000001f, acrossY = std::fabs(d.Y) > 0.000001f;
    const __m256 px = _mm256_set1_ps(P.X), py = _mm256_set1_ps(P.Y), qy = _mm256_set1_ps(Q.Y),
                 dX = _mm256_set1_ps(d.X), dY = _mm256_set1_ps(d.Y), vlo = _mm256_set1_ps(lo),
                 vhi = _mm256_set1_ps(hi);
    const __m256 c0s = _mm256_set1_ps(float(x0) - P.X), c1s = _mm256_set1_ps(float(x1 + 1) - P.X);
    c.PX = px;
    c.QX = _mm256_set1_ps(Q.X);
    c.DX = dX;
    c.DYd = dY;
    c.G = _mm256_set1_ps(sg.G);
    c.Seg = _mm256_set1_ps(sg.Seg);
    c.First = sg.First;
    c.Last = sg.Last;
    for (int y = r0; y <= r1; y += 8) {
      const __m256i yi = _mm256_add_epi32(_mm256_set1_epi32(y), lane);
      __m256 ok = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(r1 + 1), yi));
      const __m256 dy = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(yi), half), py);
      const __m256 sdy = _mm256_mul_ps(dy, dY);
      const __m256 t = _mm256_mul_ps(dy, dX);
      __m256 c0 = c0s, c1 = c1s;
      if (acrossX) {
        const __m256 a = _mm256_div_ps(_mm256_sub_ps(vlo, sdy), dX);
        const __m256 b = _mm256_div_ps(_mm256_sub_ps(vhi, sdy), dX);
        // The lower and the higher of a and b (a where unordered).
        c0 = _mm256_max_ps(_mm256_min_ps(b, a), c0);
        c1 = _mm256_min_ps(_mm256_max_ps(a, b), c1);
      } else {
        ok = _mm256_andnot_ps(
            _mm256_or_ps(_mm256_cmp_ps(sdy, vlo, _CMP_LT_OQ), _mm256_cmp_ps(sdy, vhi, _CMP_GT_OQ)),
            ok);
      }
      if (acrossY) {
        const __m256 a = _mm256_div_ps(_mm256_sub_ps(t, vreach), dY);
        const __m256 b = _mm256_div_ps(_mm256_add_ps(t, vreach), dY);
        // The lower and the higher of a and b (a where unordered).
        c0 = _mm256_max_ps(_mm256_min_ps(b, a), c0);
        c1 = _mm256_min_ps(_mm256_max_ps(a, b), c1);
      } else {
        ok = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(t, absMask), vreach, _CMP_GT_OQ), ok);
      }
      ok = _mm256_andnot_ps(_mm256_cmp_ps(c0, c1, _CMP_GT_OQ), ok);
      if (_mm256_testz_ps(ok, ok)) continue;
      const __m256i xa = _mm256_max_epi32(
          vx0, _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_sub_ps(_mm256_add_ps(px, c0), half))));
      const __m256i xb = _mm256_min_epi32(
          vx1, _mm256_cvttps_epi32(_mm256_ceil_ps(_mm256_sub_ps(_mm256_add_ps(px, c1), half))));
      // The rows with a span widen their bounds.
      const __m256i on = _mm256_andnot_si256(_mm256_cmpgt_epi32(xa, xb), _mm256_castps_si256(ok));
      int bits = _mm256_movemask_ps(_mm256_castsi256_ps(on));
      if (bits == 0) continue;
      const size_t rb = size_t(y - y0);
      if (y + 7 <= yb) {
        // The eight rows are the band's own: read and written back whole.
        __m256i* const l = reinterpret_cast<__m256i*>(rowL + rb);
        __m256i* const r = reinterpret_cast<__m256i*>(rowR + rb);
        const __m256i ol = _mm256_loadu_si256(l), orr = _mm256_loadu_si256(r);
        _mm256_storeu_si256(l, _mm256_blendv_epi8(ol, _mm256_min_epi32(ol, xa), on));
        _mm256_storeu_si256(r, _mm256_blendv_epi8(orr, _mm256_max_epi32(orr, xb), on));
      } else {
        _mm256_maskstore_epi32(rowL + rb, on,
                               _mm256_min_epi32(_mm256_maskload_epi32(rowL + rb, on), xa));
        _mm256_maskstore_epi32(rowR + rb, on,
                               _mm256_max_epi32(_mm256_maskload_epi32(rowR + rb, on), xb));
      }
      const __m256 ey = _mm256_sub_ps(_mm256_add_ps(dy, py), qy);
      _mm256_store_ps(sdys, sdy);
      _mm256_store_ps(vdys, t);
      _mm256_store_ps(dy2s, _mm256_mul_ps(dy, dy));
      _mm256_store_ps(ey2s, _mm256_mul_ps(ey, ey));
      _mm256_store_si256(reinterpret_cast<__m256i*>(xas), xa);
      _mm256_store_si256(reinterpret_cast<__m256i*>(xbs), xb);
      do {
        const int l = __builtin_ctz(unsigned(bits));
        bits &= bits - 1;
        const int xl = xas[l], xr = xbs[l];
        const size_t r = rb + size_t(l);
        const size_t o = r * bw + (size_t(xl) - bx0);
        if (r + kUVAheadRows < bh) {
          // The rows below are this segment's next ones: the ends of this span there
          // are asked for while this row is worked.
          const size_t q = o + kUVAheadRows * bw, e = q + size_t(xr - xl);
          AskSpan(dist, q, e);
          AskSpan(su, q, e);
          AskSpan(sv, q, e);
          AskSpan(mark, q, e);
        }
        // The band's next box row follows this one: the eight columns from x stay the
        // band's own up to the end of that row.
        const int xw = r < lastRow ? x1 - 7 + int(bw) : x1 - 7;
        UVSpan8(c, _mm256_broadcast_ss(sdys + l), _mm256_broadcast_ss(vdys + l),
                _mm256_broadcast_ss(dy2s + l), _mm256_broadcast_ss(ey2s + l), xl, xr, xw, mark + o,
                dist + o, su + o, sv + o);
      } while (bits != 0);
    }
  }
}
#endif

void UVSegRows(TPainter& p, const TUVSeg* segs, size_t count, float reach, int x0, int y0, int x1,
               int ya, int yb) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (plat::Avx2Enabled()) {
    UVSegRowsAvx2(p, segs, count, reach, x0, y0, x1, ya, yb);
    return;
  }
#endif
  UVSegRowsPlain(p, segs, count, reach, x0, y0, x1, ya, yb);
}

}  // namespace

void TPainter::UVRows(const std::vector<TPointF>& pts, const std::vector<float>& seg, float reach,
                      int x0, int y0, int x1, int y1, int ya, int yb) {
  (void)y1;
  thread_local std::vector<TUVSeg> segs;
  UVSegments(*this, pts, seg, reach, segs);
  UVSegRows(*this, segs.data(), segs.size(), reach, x0, y0, x1, ya, yb);
}

void TPainter::ParUV(const std::vector<TPointF>& pts, const std::vector<float>& seg, float reach,
                     int x0, int y0, int x1, int y1) {
  if (Team != nullptr && Team->Size() > 1 && BW * BH >= TeamPixels) {
    // The segments are set up once; a band of rows visits only those that reach it.
    // A thread's own list: the team reads it through sg.
    thread_local std::vector<TUVSeg> segs;
    UVSegments(*this, pts, seg, reach, segs);
    const TUVSeg* const sg = segs.data();
    const size_t count = segs.size();
    const int n = std::min(BH, kUVBandsPerWorker * Team->Size());
    Team->Run(n, [&](int a) {
      UVSegRows(*this, sg, count, reach, x0, y0, x1, y0 + a * BH / n, y0 + (a + 1) * BH / n - 1);
    });
  } else {
    UVRows(pts, seg, reach, x0, y0, x1, y1, y0, y1);
  }
}

}  // namespace cpaint
