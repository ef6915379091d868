// Poses of the Monte Carlo painter: proposing them, scoring them against the target,
// keeping the error planes current and drawing them. Scoring and drawing share one
// geometry, so that what was scored is what is drawn.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "engines/oldpaintings/MonteCarloRun.h"
#include "platform/CpuClones.h"
#include "platform/CpuFeatures.h"
#include "platform/RoundEven.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ColorFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Shaders.h"
#include "platform/gfx/Vertices.h"

namespace {

constexpr float kPi = float(M_PI);

inline int ChB(uint32_t c) { return int(c & 0xFF); }
inline int ChG(uint32_t c) { return int((c >> 8) & 0xFF); }
inline int ChR(uint32_t c) { return int((c >> 16) & 0xFF); }

// The bend geometry shared by scoring, error update and drawing.
struct TArc {
  float Sigma, R, Kx, Ky;
  explicit TArc(const TPose& p)
      : Sigma(p.Bend > 0 ? 1.f : -1.f),
        R(1 / std::fabs(p.Bend)),
        Kx(p.X - Sigma * R * p.BendS),
        Ky(p.Y + Sigma * R * p.BendC) {}
};

// The blur a pose takes its tint from.
int TintLevel(const TMCObject& o, float zoom) {
  const float reach = float(std::max(o.W, o.H)) * zoom * 0.25f;
  int level = 0;
  for (const int radius : {4, 8, 16, 32, 64})
    if (float(radius) <= reach) ++level;
  return level;
}

}  // namespace

// The error at the place and at four points 6 pixels off diagonally, clamped.
static int64_t ProbeSum(const TMCRun& R, int x, int y) {
  static constexpr int kOff[5][2] = {{0, 0}, {-6, -6}, {6, -6}, {-6, 6}, {6, 6}};
  int64_t value = 0;
  for (const auto& d : kOff)
    value +=
        R.Err[size_t(std::clamp(y + d[1], 0, R.wh - 1)) * R.ww + std::clamp(x + d[0], 0, R.ww - 1)];
  return value;
}

void TMCRun::SetErrProbes(int x0, int y0, int x1, int y1) {
  x0 = std::max(0, x0 - 6), y0 = std::max(0, y0 - 6);
  x1 = std::min(ww - 1, x1 + 6), y1 = std::min(wh - 1, y1 + 6);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int64_t v = ProbeSum(*this, x, y);
      if (v < 0 || v > 65535) {
        // Beyond what the errors reach: the poses sum the probes themselves.
        ErrProbes.clear();
        return;
      }
      ErrProbes[size_t(y) * ww + x] = uint16_t(v);
    }
}

int TMCRun::Clamped(const TPose& p) const {
  const int x = std::clamp(plat::RoundI(p.X), 0, ww - 1);
  const int y = std::clamp(plat::RoundI(p.Y), 0, wh - 1);
  return y * ww + x;
}

float TMCRun::TopZoom() const {
  const float zmax = Pack->ZoomMax, zmin = std::max(Pack->ZoomMin, 0.001f);
  return 1 / (1 / zmax + Progress * (1 / zmin - 1 / zmax));
}

TPose TMCRun::RandomPose(TRng& r, int obj, int jitter, float cx, float cy) const {
  TPose p = RandomPlace(r, obj, jitter, cx, cy);
  TurnPose(r, p);
  return p;
}

TPose TMCRun::RandomPlace(TRng& r, int obj, int jitter, float cx, float cy) const {
  if (jitter < 0) {
    TPlaceDraw d;
    DrawPlace(r, obj, d);
    return ChoosePlace(d);
  }
  TPose p;
  p.Obj = obj;
  p.X = cx + float(int(r.Below(uint32_t(2 * jitter + 1))) - jitter);
  p.Y = cy + float(int(r.Below(uint32_t(2 * jitter + 1))) - jitter);
  p.Zoom = PlaceZoom(obj, r.Float());
  p.Mirror = Pack->Reflect && (r.Next() & 0x100) != 0;
  return p;
}

float TMCRun::PlaceZoom(int obj, float f) const {
  float z = (Pack->ZoomMin + f * std::max(0.f, TopZoom() - Pack->ZoomMin)) * ZScale * Set_.Size;
  if (Pack->Objects[size_t(obj)].Swirl) z *= Set_.SwirlZoom;
  return z;
}

void TMCRun::DrawPlace(TRng& r, int obj, TPlaceDraw& d) const {
  d.Obj = obj;
  for (int k = 0; k < 6; ++k) {
    d.Xs[k] = int(r.Below(uint32_t(ww)));
    d.Ys[k] = int(r.Below(uint32_t(wh)));
    const size_t at = size_t(d.Ys[k]) * ww + d.Xs[k];
    if (Set_.Tint > 0) {
      if (!ErrProbes.empty())
        __builtin_prefetch(ErrProbes.data() + at);
      else
        for (const int dy : {-6, 0, 6})
          __builtin_prefetch(Err.data() + size_t(std::clamp(d.Ys[k] + dy, 0, wh - 1)) * ww +
                             d.Xs[k]);
    }
  }
  d.ZoomDraw = r.Float();
  d.Mirror = Pack->Reflect && (r.Next() & 0x100) != 0;
}

TPose TMCRun::ChoosePlace(const TPlaceDraw& d) const {
  const int obj = d.Obj;
  const TMCObject& o = Pack->Objects[size_t(obj)];
  TPose p;
  p.Obj = obj;
  int64_t best = -1;
  const bool vortex = !VortW.empty() && !Calm.empty() && o.Elong >= 1.4f && !o.Swirl;
  for (int k = 0; k < 6; ++k) {
    const int x = d.Xs[k], y = d.Ys[k];
    int64_t value;
    if (Set_.Tint > 0) {
      value = !ErrProbes.empty() ? ErrProbes[size_t(y) * ww + x] : ProbeSum(*this, x, y);
    } else {
      value = int64_t(Maps[size_t(obj)][size_t(y / 2) * mw + x / 2]);
    }
    if (value > best) {
      best = value;
      p.X = float(x);
      p.Y = float(y);
    }
  }
  // What Reused and the turn read at the chosen place: the smooth mask and cover, the
  // flow, the vortex and the blur of the tint.
  const size_t at = size_t(p.Y) * ww + size_t(p.X);
  if (!o.Swirl && !o.Band && !Smooth.empty()) {
    __builtin_prefetch(Smooth.data() + at);
    __builtin_prefetch(Cover.data() + at);
  }
  __builtin_prefetch(FlowCoh.data() + at);
  __builtin_prefetch(FlowAngle.data() + at);
  if (vortex) {
    __builtin_prefetch(Calm.data() + at);
    __builtin_prefetch(VortW.data() + at);
    __builtin_prefetch(VortX.data() + at);
    __builtin_prefetch(VortY.data() + at);
  }
  p.Zoom = PlaceZoom(obj, d.ZoomDraw);
  p.Mirror = d.Mirror;
  if (Set_.Tint != 0) __builtin_prefetch(Blurs[TintLevel(o, p.Zoom)].data() + at);
  return p;
}

void TMCRun::SkipTurn(TRng& r, const TPose& p) const {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  const size_t at = size_t(Clamped(p));
  const bool longish = o.Elong >= 1.4f;
  if (longish) {
    const bool grainBand = Pack->Grain && o.Band;
    const float f = grainBand && (Smooth.empty() || Smooth[at]) ? 2.f : FlowCoh[at];
    if (f > r.Float()) {
      r.Float();
      if (grainBand) r.Float();
      r.Next();
    } else {
      r.Float();
    }
  } else {
    r.Float();
  }
  if (longish && !o.Swirl) {
    const bool calm = !Calm.empty() && Calm[at];
    if (calm && !VortW.empty() && VortW[at] >= 0.15f)
      r.Float();
    else if (calm && Pack->Bend)
      r.Float();
  }
}

void TMCRun::TurnPose(TRng& r, TPose& p) const {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  const int at = Clamped(p);
  if (Set_.Tint != 0) __builtin_prefetch(Blurs[TintLevel(o, p.Zoom)].data() + at);
  const bool grainBand = Pack->Grain && o.Band;
  const float f = grainBand && (Smooth.empty() || Smooth[size_t(at)]) ? 2.f : FlowCoh[size_t(at)];
  const bool longish = o.Elong >= 1.4f;
  if (longish && f > r.Float()) {
    const float e = p.Mirror ? kPi - o.Axis : o.Axis;
    p.Angle = FlowAngle[size_t(at)] - e + (2 * r.Float() - 1) * 0.35f;
    if (grainBand) {
      const float sc = SweepC[size_t(at)], ss = SweepS[size_t(at)];
      const float v = std::hypot(sc, ss);
      const float fc = FlowCoh[size_t(at)], fa = FlowAngle[size_t(at)], pc = PhotoCoh[size_t(at)];
      const float a = fc * std::cos(2 * fa) + (1 - pc) * 1.5f * sc / (v + 0.5f);
      const float b = fc * std::sin(2 * fa) + (1 - pc) * 1.5f * ss / (v + 0.5f);
      p.Angle = float(0.5 * std::atan2(double(b), double(a))) - e + (2 * r.Float() - 1) * 0.175f;
    }
    if ((r.Next() & 0x200) != 0) p.Angle += kPi;
  } else {
    p.Angle = r.Float() * 2 * kPi;
  }
  p.Bend = 0;
  if (longish && !o.Swirl) {
    const float d = p.Mirror ? kPi - o.Axis : o.Axis;
    const float v = float(std::max(o.W, o.H)) * p.Zoom;
    float k0 = 0, beta = 0;
    if (!VortW.empty() && !Calm.empty() && Calm[size_t(at)] && VortW[size_t(at)] >= 0.15f) {
      const float vx = VortX[size_t(at)], vy = VortY[size_t(at)];
      beta = float(std::atan2(double(p.Y - vy), double(p.X - vx)) + M_PI / 2) +
             (2 * r.Float() - 1) * 0.12f;
      p.Angle = beta - d;
      k0 = 1 / std::max(std::hypot(p.X - vx, p.Y - vy), 0.5f * v);
    } else if (Pack->Bend) {
      beta = p.Angle + d;
      const float ax = 0.25f * v * std::cos(beta), ay = 0.25f * v * std::sin(beta);
      TPose pa, pb;
      pa.X = p.X - ax, pa.Y = p.Y - ay;
      pb.X = p.X + ax, pb.Y = p.Y + ay;
      const int ia = Clamped(pa), ib = Clamped(pb);
      float delta = FlowAngle[size_t(ib)] - FlowAngle[size_t(ia)];
      delta -= float(plat::Round(delta / kPi)) * kPi;
      const float m = std::min(FlowCoh[size_t(ia)], FlowCoh[size_t(ib)]);
      k0 = m * delta / (0.5f * v);
      if (!Calm.empty() && Calm[size_t(at)]) k0 += (1 - m) * (2 * r.Float() - 1) * 0.5f / v;
      k0 = std::clamp(k0, -0.8f / v, 0.8f / v);
    }
    if (k0 != 0) {
      float k = 2 * o.Curve / p.Zoom;
      if ((k0 < 0) != p.Mirror) k = -k;
      if (k < 0) {
        p.Angle += kPi;
        k = -k;
      }
      p.BendC = std::cos(beta);
      p.BendS = std::sin(beta);
      if (std::fabs(k0) - k > 0.002f) p.Bend = (k0 > 0 ? 1.f : -1.f) * (std::fabs(k0) - k);
    }
  }
  SetTint(p);
  p.Score = 0;
}

void TMCRun::SetTint(TPose& p) const {
  p.dB = p.dG = p.dR = 0;
  if (Set_.Tint == 0) return;
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  const uint32_t c = Blurs[TintLevel(o, p.Zoom)][size_t(Clamped(p))];
  const float t = o.Plain ? 1.f : Set_.Tint;
  p.dB = plat::RoundI(t * float(ChB(c) - o.MeanB));
  p.dG = plat::RoundI(t * float(ChG(c) - o.MeanG));
  p.dR = plat::RoundI(t * float(ChR(c) - o.MeanR));
}

namespace {

// The distance is at least either leg: a copy that far off along one needs no hypot.
inline bool Near(float x, float y, float cx, float cy, float reach) {
  const float dx = x - cx, dy = y - cy;
  return std::fabs(dx) < reach && std::fabs(dy) < reach && std::hypot(dx, dy) < reach;
}

// The copies from i to n whose legs are both shorter than their reach, eight at a time;
// the first of them, or where fewer than eight are left.
__attribute__((target("avx2"))) size_t NextInBoxAvx2(const TMCPlacedList& l, size_t i, size_t n,
                                                     float x, float y, float size, float factor) {
  const float *xs = l.X.data(), *ys = l.Y.data(), *ss = l.Size.data();
  const __m256 px = _mm256_set1_ps(x), py = _mm256_set1_ps(y), sz = _mm256_set1_ps(size),
               f = _mm256_set1_ps(factor), abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  for (; i + 8 <= n; i += 8) {
    const __m256 reach = _mm256_mul_ps(f, _mm256_max_ps(_mm256_loadu_ps(ss + i), sz));
    const __m256 dx = _mm256_and_ps(_mm256_sub_ps(px, _mm256_loadu_ps(xs + i)), abs);
    const __m256 dy = _mm256_and_ps(_mm256_sub_ps(py, _mm256_loadu_ps(ys + i)), abs);
    const int in = _mm256_movemask_ps(
        _mm256_and_ps(_mm256_cmp_ps(dx, reach, _CMP_LT_OQ), _mm256_cmp_ps(dy, reach, _CMP_LT_OQ)));
    if (in != 0) return i + size_t(__builtin_ctz(unsigned(in)));
  }
  return i;
}

}  // namespace

bool TMCPlacedList::AnyNear(float x, float y, float size, float factor) const {
  // Only the copies within the largest reach along x, and a pixel more for the rounding.
  const float reach = factor * std::max(size, MaxSize) + 1;
  const size_t n = size_t(std::upper_bound(X.begin(), X.end(), x + reach) - X.begin());
  const bool avx2 = plat::Avx2Enabled();
  for (size_t i = size_t(std::lower_bound(X.begin(), X.end(), x - reach) - X.begin()); i < n; ++i) {
    if (avx2) {
      i = NextInBoxAvx2(*this, i, n, x, y, size, factor);
      if (i >= n) break;
    }
    if (Near(x, y, X[i], Y[i], factor * std::max(size, Size[i]))) return true;
  }
  return false;
}

bool TMCRun::Reused(const TPose& p) const {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  if (!o.Swirl && !o.Band && !Smooth.empty()) {
    const int at = Clamped(p);
    if (Smooth[size_t(at)] && Cover[size_t(at)] >= 128) return true;
  }
  const float sz = float(std::max(o.W, o.H)) * p.Zoom;
  if (Copies[size_t(p.Obj)].AnyNear(p.X, p.Y, sz, Reuse)) return true;
  if (o.Swirl && Swirls.AnyNear(p.X, p.Y, sz, 0.6f)) return true;
  if ((o.Swirl || o.Band) && !Lines.empty()) {
    const int r = plat::RoundI(o.Swirl ? 0.45f * sz : 0.3f * sz);
    const int cx = plat::RoundI(p.X), cy = plat::RoundI(p.Y);
    // The disc's points lie in the square of its size: with no more lines near it than
    // the limit, the disc holds no more either.
    constexpr int kLimit = 150 / 4;
    if (r >= 0 && LinesNear(cx - r, cy - r, r, r) > kLimit &&
        4 * CountLines(p.X, p.Y, cx, cy, r, kLimit) > 150)
      return true;
  }
  return false;
}

int TMCRun::LinesNear(int x0, int y0, int k, int m) const {
  // The first and last points inside the picture, of the parities of x0 and y0.
  const int x1 = x0 + 2 * k, y1 = y0 + 2 * m;
  const int a = x0 < 0 ? x0 + (-x0 + 1) / 2 * 2 : x0;
  const int b = x1 >= ww ? x1 - (x1 - ww + 2) / 2 * 2 : x1;
  const int c = y0 < 0 ? y0 + (-y0 + 1) / 2 * 2 : y0;
  const int d = y1 >= wh ? y1 - (y1 - wh + 2) / 2 * 2 : y1;
  if (a > b || c > d) return 0;
  const int k0 = a / kLineBlock, k1 = b / kLineBlock + 1;
  const int m0 = c / kLineBlock, m1 = d / kLineBlock + 1;
  const int32_t* s = LineBlocks.data() + (c & 1) * 2 + (a & 1);
  const auto at = [s, this](int bx, int by) { return s[(size_t(by) * lbw + bx) * 4]; };
  return at(k1, m1) - at(k0, m1) - at(k1, m0) + at(k0, m0);
}

int TMCRun::CountLines(float px, float py, int cx, int cy, int r, int limit) const {
  const auto inside = [&](int x, float dy) {
    const float dx = float(x) - px;
    return dx * dx + dy * dy <= float(r) * float(r);
  };
  // The two ends of each row's run are found first and their lines fetched, then read.
  const uint16_t* lines = LinesEvery2.data();
  constexpr int kRows = 32;
  int32_t hiAt[kRows], loAt[kRows];
  int rows = 0;
  int count = 0;
  const auto sum = [&] {
    for (int k = 0; k < rows; ++k) count += lines[hiAt[k]] - (loAt[k] >= 0 ? lines[loAt[k]] : 0);
    rows = 0;
  };
  // Queues the run a..b of row y.
  const auto run = [&](int y, int a, int b) {
    const int at = y * ww;
    hiAt[rows] = at + b;
    loAt[rows] = a >= 2 ? at + a - 2 : -1;
    __builtin_prefetch(lines + at + b);
    __builtin_prefetch(lines + at + std::max(0, a - 2));
    if (++rows == kRows) sum();
  };
  const int x0 = cx - r, x1 = cx + r;
  if (px == float(cx) && py == float(cy) && r >= 0 && r < 2048) {
    // A disc round a pixel: the float test is exact, and each row's half-width follows
    // from the last one's in integer steps.
    const int lo = x0 < 0 ? x0 + (-x0 + 1) / 2 * 2 : x0;
    const int hi = x1 >= ww ? x1 - (x1 - ww + 2) / 2 * 2 : x1;
    if (lo > hi) return 0;
    const int rr = r * r;
    int half = 0;
    for (int y = cy - r; y <= cy + r; y += 2) {
      const int dy2 = (y - cy) * (y - cy);
      while ((half + 1) * (half + 1) + dy2 <= rr) ++half;
      while (half * half + dy2 > rr) --half;
      if (y < 0 || y >= wh) continue;
      // The points of x0's parity within half of cx.
      const int odd = (r - half) & 1;
      const int a = std::max(lo, cx - half + odd), b = std::min(hi, cx + half - odd);
      if (a <= b) run(y, a, b);
      if (count > limit) return count;
    }
    sum();
    return count;
  }
  for (int y = cy - r; y <= cy + r; y += 2) {
    if (y < 0 || y >= wh) continue;
    const float dy = float(y) - py;
    // The points x0, x0 + 2, ... inside the picture; the disc cuts one run of them.
    int lo = x0 < 0 ? x0 + (-x0 + 1) / 2 * 2 : x0;
    int hi = x1 >= ww ? x1 - (x1 - ww + 2) / 2 * 2 : x1;
    if (lo > hi) continue;
    const float rem = float(r) * float(r) - dy * dy;
    if (rem < 0) continue;
    const float half = std::sqrt(rem);
    int a = lo + std::max(0, int(std::ceil(px - half)) - lo) / 2 * 2;
    a = std::min(a, hi + 2);
    while (a > lo && inside(a - 2, dy)) a -= 2;
    while (a <= hi && !inside(a, dy)) a += 2;
    if (a > hi) continue;
    int b = a;
    const int guess = int(std::floor(px + half));
    if (guess > b) b = std::min(hi, a + (guess - a) / 2 * 2);
    while (b > a && !inside(b, dy)) b -= 2;
    while (b + 2 <= hi && inside(b + 2, dy)) b += 2;
    run(y, a, b);
    if (count > limit) return count;
  }
  sum();
  return count;
}

namespace {
std::atomic<bool> gBatchedScores{true};
}  // namespace

// The gain of one object pixel; inlined into the scorers' loops.
[[gnu::always_inline]] static inline int GainAt(const TMCRun& R, const TPose& p, int n, uint32_t op,
                                                int aa) {
  const int ob = std::clamp(ChB(op) + p.dB, 0, 255);
  const int og = std::clamp(ChG(op) + p.dG, 0, 255);
  const int orr = std::clamp(ChR(op) + p.dR, 0, 255);
  const uint32_t cnv = R.Canvas[size_t(n)], t = R.Target[size_t(n)];
  const int nb = ChB(cnv) + (ob - ChB(cnv)) * aa / 255;
  const int ng = ChG(cnv) + (og - ChG(cnv)) * aa / 255;
  const int nr = ChR(cnv) + (orr - ChR(cnv)) * aa / 255;
  const int e = std::abs(nb - ChB(t)) + std::abs(ng - ChG(t)) + std::abs(nr - ChR(t));
  const int cov = R.Cover[size_t(n)];
  const int cov2 = cov + (255 - cov) * aa / 255;
  const int u = 90 * (255 - cov2) / 255;
  int g = R.Err[size_t(n)] - e - u - ((e * R.StrictK) >> 8) -
          int(int64_t(aa) * R.Set_.Overlap * R.Depth[size_t(n)] / 65025);
  if (R.Held[size_t(n)] && !R.Smooth.empty() && R.Smooth[size_t(n)])
    g -= aa * R.Set_.StructGain / 255;
  else if (cov >= 128)
    g -= aa * R.Set_.MinGain / 255;
  return g;
}

void MCBatchedScoresForTest(bool on) { gBatchedScores.store(on); }

int TMCRun::Gain(const TPose& p, int n, uint32_t op, int aa) const {
  return GainAt(*this, p, n, op, aa);
}

namespace {

// The object pixels of a pose with the state under them, gathered by the scorers and
// summed in one branch-free pass that the compiler can run on vector lanes. Integer
// sums: the order of the pixels does not change the score.
struct TGainBatch {
  static constexpr int kSize = 512;
  int32_t Op[kSize], Cnv[kSize], Tgt[kSize], Err[kSize], Cov[kSize], Dep[kSize], Hs[kSize];
  int N = 0;
  [[gnu::always_inline]] void Set(int i, uint32_t op, const TMCRun::TMCState& st) {
    Op[i] = int32_t(op);
    Cnv[i] = int32_t(st.Canvas);
    Tgt[i] = int32_t(st.Target);
    Err[i] = st.Err;
    Cov[i] = st.Cover;
    Dep[i] = st.Depth;
    Hs[i] = st.HeldSmooth;
  }
};

struct TGainConsts {
  int32_t DB, DG, DR, StrictK, Overlap, StructGain, MinGain;
};

inline int32_t Div255(int32_t v) { return v / 255; }

// Within the bounds TGainSum checks, every term and the sum of a batch fit 32 bits.
MQ_CLONES_AVX2 int64_t SumBatch(const TGainBatch& b, const TGainConsts& k) {
  int32_t sum = 0;
  for (int i = 0; i < b.N; ++i) {
    const uint32_t op = uint32_t(b.Op[i]), cnv = uint32_t(b.Cnv[i]), t = uint32_t(b.Tgt[i]);
    const int32_t aa = int32_t(op >> 24);
    const int32_t ob = std::min(255, std::max(0, int32_t(op & 0xFF) + k.DB));
    const int32_t og = std::min(255, std::max(0, int32_t((op >> 8) & 0xFF) + k.DG));
    const int32_t orr = std::min(255, std::max(0, int32_t((op >> 16) & 0xFF) + k.DR));
    const int32_t cb = int32_t(cnv & 0xFF), cg = int32_t((cnv >> 8) & 0xFF),
                  cr = int32_t((cnv >> 16) & 0xFF);
    const int32_t nb = cb + Div255((ob - cb) * aa);
    const int32_t ng = cg + Div255((og - cg) * aa);
    const int32_t nr = cr + Div255((orr - cr) * aa);
    const int32_t e = std::abs(nb - int32_t(t & 0xFF)) + std::abs(ng - int32_t((t >> 8) & 0xFF)) +
                      std::abs(nr - int32_t((t >> 16) & 0xFF));
    const int32_t cov = b.Cov[i];
    const int32_t cov2 = cov + Div255((255 - cov) * aa);
    const int32_t u = Div255(90 * (255 - cov2));
    const int32_t held = Div255(aa * k.StructGain), thin = Div255(aa * k.MinGain);
    const int32_t off = b.Hs[i] != 0 ? held : cov >= 128 ? thin : 0;
    sum += b.Err[i] - e - u - ((e * k.StrictK) >> 8) - aa * k.Overlap * b.Dep[i] / 65025 - off;
  }
  return sum;
}

// v / 255 for 0 <= v < 2^16: (v * 0x8081) >> 23, the product's high half from one
// 16-bit multiply.
__attribute__((target("avx2"))) inline __m256i Div255Small16(__m256i v) {
  return _mm256_srli_epi32(_mm256_mulhi_epu16(v, _mm256_set1_epi32(0x8081)), 7);
}

// v / 255 rounded towards zero for |v| < 2^18: (|v| + 1/2) / 255 is at least 1/510 off
// a whole number, far more than the float's error.
__attribute__((target("avx2"))) inline __m256i Div255Wide(__m256i v) {
  const __m256 f = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_abs_epi32(v)), _mm256_set1_ps(0.5f));
  return _mm256_sign_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(f, _mm256_set1_ps(1.f / 255))), v);
}

// v / 65025 for 0 <= v < 2^31: v * ceil(2^47 / 65025) / 2^47, whose excess over v / 65025
// stays below 2^31 * 31747 / 2^47 < 1 / 65025, on the even and the odd lanes' 64-bit products.
__attribute__((target("avx2"))) inline __m256i Div65025(__m256i v) {
  const __m256i m = _mm256_set1_epi64x(0x81018203);
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(v, m), 47);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), m), 15);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

// a * b for a in int16 range and 0 <= b < 2^15: one multiply of 16-bit halves, the high
// ones giving 0 as b's is 0.
__attribute__((target("avx2"))) inline __m256i MulSmall(__m256i a, __m256i b) {
  return _mm256_madd_epi16(a, b);
}

// The bytes of a tint's positive (or, with -1, negative) parts, alpha's 0.
inline int32_t TintBytes(const TGainConsts& k, int sign) {
  const auto part = [sign](int32_t d) { return uint32_t(std::clamp(sign * d, 0, 255)); };
  return int32_t(part(k.DB) | part(k.DG) << 8 | part(k.DR) << 16);
}

// Half of ColourErr: the channels of four pixels, one a 16-bit lane, where |o - c| * aa
// fits unsigned; the blue and green errors summed, and the red one, in the pixel's two
// 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i ColourErrPairs(__m256i o, __m256i c, __m256i t) {
  // Each pixel's alpha word into its four lanes.
  const __m256i toAlpha = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
  const __m256i aa = _mm256_shuffle_epi8(o, toAlpha);
  const __m256i d = _mm256_sub_epi16(o, c);
  const __m256i q =
      _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(_mm256_abs_epi16(d), aa),
                                           _mm256_set1_epi16(short(0x8081))),
                        7);
  const __m256i nc = _mm256_add_epi16(c, _mm256_sign_epi16(q, d));
  // Blue, green and red count once, alpha not at all.
  return _mm256_madd_epi16(_mm256_abs_epi16(_mm256_sub_epi16(nc, t)),
                           _mm256_set1_epi64x(0x0000000100010001));
}

// |each channel blended towards the object's - the target's|, summed over the three, on
// eight pixels; the object's channels tinted already.
__attribute__((target("avx2"))) inline __m256i ColourErr(__m256i op, __m256i cnv, __m256i tgt) {
  const __m256i zero = _mm256_setzero_si256();
  // Pixels 4k and 4k + 1 of each half, then 4k + 2 and 4k + 3: packed back in order.
  const __m256i lo = ColourErrPairs(_mm256_unpacklo_epi8(op, zero), _mm256_unpacklo_epi8(cnv, zero),
                                    _mm256_unpacklo_epi8(tgt, zero));
  const __m256i hi = ColourErrPairs(_mm256_unpackhi_epi8(op, zero), _mm256_unpackhi_epi8(cnv, zero),
                                    _mm256_unpackhi_epi8(tgt, zero));
  return _mm256_madd_epi16(_mm256_packs_epi32(lo, hi), _mm256_set1_epi16(1));
}

// SumBatch read straight from the state records: the first m / 8 * 8 of the m object
// pixels ops over the cells at, added to total; returns how many were summed. The lanes
// add up modulo 2^32 and are folded at most 512 pixels apart, whose sum fits 32 bits.
// Narrow: StructGain and MinGain within 0..257 and StrictK below 2^15, so that their
// products fit 16 bits.
template <bool Narrow>
__attribute__((target("avx2"))) int SumStateAvx2(const int32_t* ops, const int32_t* at, int m,
                                                 const TMCRun::TMCState* state,
                                                 const TGainConsts& k, int64_t& total) {
  static_assert(sizeof(TMCRun::TMCState) == 16);
  const __m256i byte = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi32(255), c90 = _mm256_set1_epi32(90),
                c127 = _mm256_set1_epi32(127);
  const __m256i raise = _mm256_set1_epi32(TintBytes(k, 1)),
                lower = _mm256_set1_epi32(TintBytes(k, -1));
  const __m256i strictK = _mm256_set1_epi32(k.StrictK), overlap = _mm256_set1_epi32(k.Overlap);
  const __m256i structGain = _mm256_set1_epi32(k.StructGain),
                minGain = _mm256_set1_epi32(k.MinGain);
  const auto rec = [state, at](int i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(state + at[i]));
  };
  const int n = m / 8 * 8;
  for (int i0 = 0; i0 < n;) {
    const int end = std::min(n, i0 + 512);
    __m256i acc = zero;
    for (int i = i0; i < end; i += 8) {
      // Records i..i+3 in the low halves and i+4..i+7 in the high ones, turned into
      // one vector per field.
      const __m256i a0 = _mm256_set_m128i(rec(i + 4), rec(i)),
                    a1 = _mm256_set_m128i(rec(i + 5), rec(i + 1)),
                    a2 = _mm256_set_m128i(rec(i + 6), rec(i + 2)),
                    a3 = _mm256_set_m128i(rec(i + 7), rec(i + 3));
      const __m256i t0 = _mm256_unpacklo_epi32(a0, a1), t1 = _mm256_unpacklo_epi32(a2, a3);
      const __m256i t2 = _mm256_unpackhi_epi32(a0, a1), t3 = _mm256_unpackhi_epi32(a2, a3);
      const __m256i cnv = _mm256_unpacklo_epi64(t0, t1), tgt = _mm256_unpackhi_epi64(t0, t1);
      const __m256i err = _mm256_unpacklo_epi64(t2, t3), last = _mm256_unpackhi_epi64(t2, t3);
      const __m256i op = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ops + i));
      const __m256i aa = _mm256_srli_epi32(op, 24);
      // The object's channels with the tint added, clamped to 0..255: each byte raised by
      // the positive part and lowered by the negative one, both saturating.
      const __m256i tinted = _mm256_subs_epu8(_mm256_adds_epu8(op, raise), lower);
      const __m256i e = ColourErr(tinted, cnv, tgt);
      const __m256i dep = _mm256_and_si256(last, _mm256_set1_epi32(0xFFFF));
      const __m256i cov = _mm256_and_si256(_mm256_srli_epi32(last, 16), byte);
      const __m256i hs = _mm256_srli_epi32(last, 24);
      const __m256i cov2 =
          _mm256_add_epi32(cov, Div255Small16(MulSmall(_mm256_sub_epi32(c255, cov), aa)));
      const __m256i u = Div255Small16(MulSmall(_mm256_sub_epi32(c255, cov2), c90));
      // The held gain, else the thin one where covered, else none: one product to divide.
      const __m256i gain =
          _mm256_blendv_epi8(_mm256_and_si256(minGain, _mm256_cmpgt_epi32(cov, c127)), structGain,
                             _mm256_cmpgt_epi32(hs, zero));
      const __m256i off =
          Narrow ? Div255Small16(MulSmall(gain, aa)) : Div255Wide(MulSmall(gain, aa));
      const __m256i strict =
          _mm256_srai_epi32(Narrow ? MulSmall(e, strictK) : _mm256_mullo_epi32(e, strictK), 8);
      const __m256i ovl = Div65025(_mm256_mullo_epi32(MulSmall(overlap, aa), dep));
      __m256i g = _mm256_sub_epi32(err, e);
      g = _mm256_sub_epi32(g, _mm256_add_epi32(u, strict));
      g = _mm256_sub_epi32(g, _mm256_add_epi32(ovl, off));
      acc = _mm256_add_epi32(acc, g);
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    total += int32_t(_mm_cvtsi128_si32(s));
    i0 = end;
  }
  return n;
}
#if !defined(__clang__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined register.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define MQ_MC_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2")))

// The helpers above on sixteen lanes.

// v / 255 for 0 <= v < 2^16: the high half of the 16-bit product is the 32-bit one's
// shifted by 16, one multiply in place of the two the 32-bit one takes.
MQ_MC_AVX512 inline __m512i Div255Small16(__m512i v) {
  return _mm512_srli_epi32(_mm512_mulhi_epu16(v, _mm512_set1_epi32(0x8081)), 7);
}

MQ_MC_AVX512 inline __m512i NegateWhere(__m512i r, __m512i v) {
  return _mm512_mask_sub_epi32(r, _mm512_cmplt_epi32_mask(v, _mm512_setzero_si512()),
                               _mm512_setzero_si512(), r);
}

MQ_MC_AVX512 inline __m512i Div255Wide16(__m512i v) {
  const __m512 f = _mm512_add_ps(_mm512_cvtepi32_ps(_mm512_abs_epi32(v)), _mm512_set1_ps(0.5f));
  return NegateWhere(_mm512_cvttps_epi32(_mm512_mul_ps(f, _mm512_set1_ps(1.f / 255))), v);
}

// v / 65025 for 0 <= v < 2^31: v * ceil(2^47 / 65025) / 2^47, whose excess over v / 65025
// stays below 2^31 * 31747 / 2^47 < 1 / 65025, on the even and the odd lanes' 64-bit products.
MQ_MC_AVX512 inline __m512i Div65025x16(__m512i v) {
  const __m512i m = _mm512_set1_epi64(0x81018203);
  const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(v, m), 47);
  const __m512i odd = _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(v, 32), m), 15);
  return _mm512_mask_blend_epi32(__mmask16(0xAAAA), even, odd);
}

// The object pixels' channels with the tint added, clamped to 0..255: each byte raised by
// the positive part and lowered by the negative one, both saturating.
MQ_MC_AVX512 inline __m512i Tinted16(__m512i op, __m512i raise, __m512i lower) {
  return _mm512_subs_epu8(_mm512_adds_epu8(op, raise), lower);
}

// Half of ColourErr16: the channels of eight pixels, one a 16-bit lane, where
// |o - c| * aa fits unsigned; the blue and green errors summed, and the red one, in the
// pixel's two 32-bit lanes.
MQ_MC_AVX512 inline __m512i ColourErrPairs(__m512i o, __m512i c, __m512i t) {
  // Each pixel's alpha word into its four lanes.
  const __m512i toAlpha =
      _mm512_broadcast_i32x4(_mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
  const __m512i aa = _mm512_shuffle_epi8(o, toAlpha);
  const __m512i q = _mm512_srli_epi16(
      _mm512_mulhi_epu16(_mm512_mullo_epi16(_mm512_abs_epi16(_mm512_sub_epi16(o, c)), aa),
                         _mm512_set1_epi16(short(0x8081))),
      7);
  const __m512i nc =
      _mm512_mask_sub_epi16(_mm512_add_epi16(c, q), _mm512_cmplt_epi16_mask(o, c), c, q);
  // Blue, green and red count once, alpha not at all.
  return _mm512_madd_epi16(_mm512_abs_epi16(_mm512_sub_epi16(nc, t)),
                           _mm512_set1_epi64(0x0000000100010001));
}

// ChannelErr of the three channels summed on sixteen lanes, the object's channels tinted
// already.
MQ_MC_AVX512 inline __m512i ColourErr16(__m512i op, __m512i cnv, __m512i tgt) {
  const __m512i zero = _mm512_setzero_si512();
  // Pixels 4k and 4k + 1 of each quarter, then 4k + 2 and 4k + 3: packed back in order.
  const __m512i lo = ColourErrPairs(_mm512_unpacklo_epi8(op, zero), _mm512_unpacklo_epi8(cnv, zero),
                                    _mm512_unpacklo_epi8(tgt, zero));
  const __m512i hi = ColourErrPairs(_mm512_unpackhi_epi8(op, zero), _mm512_unpackhi_epi8(cnv, zero),
                                    _mm512_unpackhi_epi8(tgt, zero));
  return _mm512_madd_epi16(_mm512_packs_epi32(lo, hi), _mm512_set1_epi16(1));
}

// Records at[i], at[i + 4], at[i + 8], at[i + 12] in the four quarters.
MQ_MC_AVX512 inline __m512i Quarters(const TMCRun::TMCState* state, const int32_t* at, int i) {
  const auto rec = [state, at](int r) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(state + at[r]));
  };
  const __m256i lo = _mm256_set_m128i(rec(i + 4), rec(i));
  const __m256i hi = _mm256_set_m128i(rec(i + 12), rec(i + 8));
  return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// SumStateAvx2 on sixteen lanes, all m pixels. Narrow: StructGain and MinGain within
// 0..257, so that their gains divide as the other terms.
template <bool Narrow>
MQ_MC_AVX512 void SumStateAvx512(const int32_t* ops, const int32_t* at, int m,
                                 const TMCRun::TMCState* state, const TGainConsts& k,
                                 int64_t& total) {
  const __m512i byte = _mm512_set1_epi32(0xFF), zero = _mm512_setzero_si512();
  const __m512i c255 = _mm512_set1_epi32(255), c90 = _mm512_set1_epi32(90),
                c127 = _mm512_set1_epi32(127);
  const __m512i raise = _mm512_set1_epi32(TintBytes(k, 1)),
                lower = _mm512_set1_epi32(TintBytes(k, -1));
  const __m512i strictK = _mm512_set1_epi32(k.StrictK), overlap = _mm512_set1_epi32(k.Overlap);
  const __m512i structGain = _mm512_set1_epi32(k.StructGain),
                minGain = _mm512_set1_epi32(k.MinGain);
  for (int i0 = 0; i0 < m;) {
    const int end = std::min(m, i0 + 512);
    __m512i acc = zero;
    for (int i = i0; i < end; i += 16) {
      // The last group's lanes past m repeat its last cell and add nothing.
      const int32_t* cells = at + i;
      alignas(64) int32_t pad[16];
      __mmask16 valid = 0xFFFF;
      __m512i op;
      if (end - i >= 16) {
        op = _mm512_loadu_si512(ops + i);
      } else {
        const int left = end - i;
        for (int l = 0; l < 16; ++l) pad[l] = cells[std::min(l, left - 1)];
        cells = pad;
        valid = __mmask16((1u << left) - 1);
        op = _mm512_maskz_loadu_epi32(valid, ops + i);
      }
      const __m512i a0 = Quarters(state, cells, 0), a1 = Quarters(state, cells, 1),
                    a2 = Quarters(state, cells, 2), a3 = Quarters(state, cells, 3);
      const __m512i t0 = _mm512_unpacklo_epi32(a0, a1), t1 = _mm512_unpacklo_epi32(a2, a3);
      const __m512i t2 = _mm512_unpackhi_epi32(a0, a1), t3 = _mm512_unpackhi_epi32(a2, a3);
      const __m512i cnv = _mm512_unpacklo_epi64(t0, t1), tgt = _mm512_unpackhi_epi64(t0, t1);
      const __m512i err = _mm512_unpacklo_epi64(t2, t3), last = _mm512_unpackhi_epi64(t2, t3);
      const __m512i aa = _mm512_srli_epi32(op, 24);
      const __m512i tinted = Tinted16(op, raise, lower);
      const __m512i e = ColourErr16(tinted, cnv, tgt);
      const __m512i dep = _mm512_and_si512(last, _mm512_set1_epi32(0xFFFF));
      const __m512i cov = _mm512_and_si512(_mm512_srli_epi32(last, 16), byte);
      const __m512i hs = _mm512_srli_epi32(last, 24);
      const __m512i cov2 =
          _mm512_add_epi32(cov, Div255Small16(_mm512_madd_epi16(_mm512_sub_epi32(c255, cov), aa)));
      const __m512i u = Div255Small16(_mm512_madd_epi16(_mm512_sub_epi32(c255, cov2), c90));
      const __m512i held = Narrow ? Div255Small16(_mm512_madd_epi16(structGain, aa))
                                  : Div255Wide16(_mm512_madd_epi16(structGain, aa));
      const __m512i thin =
          _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(cov, c127),
                                 Narrow ? Div255Small16(_mm512_madd_epi16(minGain, aa))
                                        : Div255Wide16(_mm512_madd_epi16(minGain, aa)));
      const __m512i off = _mm512_mask_blend_epi32(_mm512_cmpgt_epi32_mask(hs, zero), thin, held);
      const __m512i strict = _mm512_srai_epi32(_mm512_mullo_epi32(e, strictK), 8);
      const __m512i ovl = Div65025x16(_mm512_mullo_epi32(_mm512_madd_epi16(overlap, aa), dep));
      __m512i g = _mm512_sub_epi32(err, e);
      g = _mm512_sub_epi32(g, _mm512_add_epi32(u, strict));
      g = _mm512_sub_epi32(g, _mm512_add_epi32(ovl, off));
      acc = _mm512_mask_add_epi32(acc, valid, acc, g);
    }
    total += int32_t(_mm512_reduce_add_epi32(acc));
    i0 = end;
  }
}

#undef MQ_MC_AVX512
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Whether the run's settings keep every term of SumBatch within 32 bits.
bool Batchable(const TMCRun& r) {
  return gBatchedScores.load(std::memory_order_relaxed) && r.Set_.Overlap >= 0 &&
         r.Set_.Overlap <= 128 && r.StrictK >= 0 && r.StrictK <= 65536 &&
         std::abs(r.Set_.StructGain) <= 1000 && std::abs(r.Set_.MinGain) <= 1000;
}

// Gathers object pixels for SumBatch, or scores them one by one where the batch's
// 32-bit products could overflow. The pixels are indices into cells, or into the planes
// when there are none (always so when not batched).
class TGainSum {
 public:
  TGainSum(const TMCRun& r, const TPose& p, bool batched, const TMCRun::TMCState* cells)
      : R(r),
        P(p),
        K{p.dB, p.dG, p.dR, r.StrictK, r.Set_.Overlap, r.Set_.StructGain, r.Set_.MinGain},
        Batched(batched),
        Smooth(r.Smooth.empty() ? nullptr : r.Smooth.data()),
        State(cells),
        Avx2(plat::Avx2Enabled()),
        Avx512(plat::Avx512Enabled()) {
    B.N = 0;
  }
  [[gnu::always_inline]] void Add(int n, uint32_t op, int aa) {
    if (!Batched) {
      Sum += GainAt(R, P, n, op, aa);
      return;
    }
    const size_t j = size_t(n);
    const int i = B.N++;
    if (State != nullptr)
      B.Set(i, op, State[j]);
    else
      B.Set(i, op,
            {R.Canvas[j], R.Target[j], R.Err[j], R.Depth[j], R.Cover[j],
             uint8_t(R.Held[j] && Smooth != nullptr && Smooth[j])});
    if (B.N == TGainBatch::kSize) Flush();
  }
  // The m object pixels ops (as int32) over the cells or plane pixels at, their alpha above 16.
  void AddSolid(const int32_t* ops, const int32_t* at, int m) {
    if (!Batched || State == nullptr) {
      for (int i = 0; i < m; ++i) {
        const uint32_t q = uint32_t(ops[i]);
        Add(at[i], q, int(q >> 24));
      }
      return;
    }
    const bool narrowGains =
        K.StructGain >= 0 && K.StructGain <= 257 && K.MinGain >= 0 && K.MinGain <= 257;
    if (Avx512) {
      if (narrowGains)
        SumStateAvx512<true>(ops, at, m, State, K, Sum);
      else
        SumStateAvx512<false>(ops, at, m, State, K, Sum);
      return;
    }
    if (Avx2) {
      const int done = narrowGains && K.StrictK < 32768
                           ? SumStateAvx2<true>(ops, at, m, State, K, Sum)
                           : SumStateAvx2<false>(ops, at, m, State, K, Sum);
      ops += done, at += done, m -= done;
    }
    for (int i = 0; i < m;) {
      const int n = B.N, take = std::min(m - i, TGainBatch::kSize - n);
      for (int k = 0; k < take; ++k) B.Set(n + k, uint32_t(ops[i + k]), State[size_t(at[i + k])]);
      B.N = n + take;
      i += take;
      if (B.N == TGainBatch::kSize) Flush();
    }
  }
  int64_t Total() {
    Flush();
    return Sum;
  }

 private:
  void Flush() {
    if (B.N > 0) Sum += SumBatch(B, K);
    B.N = 0;
  }
  const TMCRun& R;
  const TPose& P;
  const TGainConsts K;
  const bool Batched;
  const uint8_t* Smooth;
  const TMCRun::TMCState* State;
  const bool Avx2, Avx512;
  int64_t Sum = 0;
  TGainBatch B;
};

// For each mask of eight lanes, the kept lanes in order, three bits in each nibble; the
// nibbles after them repeat the first kept lane.
struct TPackedLanes {
  uint32_t Order[256];
  constexpr TPackedLanes() : Order{} {
    for (unsigned m = 0; m < 256; ++m) {
      uint32_t v = 0;
      int n = 0;
      for (unsigned l = 0; l < 8; ++l)
        if ((m >> l) & 1) v |= l << (4 * n++);
      for (const uint32_t first = v & 7; n < 8; ++n) v |= first << (4 * n);
      Order[m] = v;
    }
  }
};
constexpr TPackedLanes kPacked;

// The object samples of a pose: where each reads the object and the canvas, gathered
// over many rows with the object lines prefetched, then loaded with the state (or canvas)
// lines of the solid ones prefetched, then summed, so that the cache misses overlap.
class TSamples {
 public:
  TSamples(const TMCRun& r, const uint32_t* px, const TMCRun::TMCState* cells)
      : Px(px),
        State(cells),
        Canvas(r.Canvas.data()),
        Wide(plat::Avx512Enabled()),
        Avx2(plat::Avx2Enabled()) {
    thread_local std::vector<int32_t> store;
    Store = &store;
    Grow(2048);
  }
  // Room for n more samples: the gathered ones are scored into sum when there is not.
  void Reserve(int n, TGainSum& sum) {
    if (N + n <= Cap) return;
    Drain(sum);
    if (n > Cap) Grow(n);
  }
  // Keeps the sample when keep is set.
  [[gnu::always_inline]] void Push(int obj, int at, bool keep) {
    Obj[N] = obj;
    At[N] = at;
    __builtin_prefetch(Px + obj);
    N += int(keep);
  }
  // Rows pushed with the count and the stores' places held in registers: the count in
  // the object would be stored and loaded again for every sample.
  struct TRow {
    int32_t *Obj, *At;
    const uint32_t* Px;
    int N;
    [[gnu::always_inline]] void Push(int obj, int at) {
      Obj[N] = obj;
      At[N] = at;
      __builtin_prefetch(Px + obj);
      ++N;
    }
    // Eight samples, those set in keep (not none) kept: the kept lanes are packed to the
    // front and stored at once, and only their object lines prefetched.
    [[gnu::always_inline]] __attribute__((target("avx2"))) void PushLanesAvx2(__m256i obj,
                                                                              __m256i at,
                                                                              unsigned keep) {
      const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
      const __m256i order =
          _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(kPacked.Order[keep])), shifts),
                           _mm256_set1_epi32(7));
      const __m256i o = _mm256_permutevar8x32_epi32(obj, order);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Obj + N), o);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(At + N),
                          _mm256_permutevar8x32_epi32(at, order));
      alignas(32) int32_t lanes[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), o);
      // All eight, the lanes past the kept ones fetching the first one's line again: a loop
      // over the kept ones would mispredict its end at nearly every call.
      for (int l = 0; l < 8; ++l) __builtin_prefetch(Px + lanes[l]);
      N += __builtin_popcount(keep);
    }
  };
  TRow Row() const { return {Obj, At, Px, N}; }
  void EndRow(const TRow& row) { N = row.N; }
  // Set when the cells are read along rows, side by side: the cache's own stream fetch
  // finds them, and the sixteen-lane load fetches none ahead.
  bool Rows = false;
  void Drain(TGainSum& sum) {
    if (Wide) {
      sum.AddSolid(Obj, At, LoadAvx512());
      N = 0;
      return;
    }
    if (Avx2) {
      sum.AddSolid(Obj, At, LoadAvx2());
      N = 0;
      return;
    }
    int m = 0;
    // The object lines fetched when pushed may have left the first cache since: they are
    // fetched again a little ahead.
    constexpr int kAhead = 16;
    for (int i = 0; i < N; ++i) {
      if (i + kAhead < N) __builtin_prefetch(Px + Obj[i + kAhead]);
      const uint32_t q = Px[Obj[i]];
      const int at = At[i];
      if (State != nullptr)
        __builtin_prefetch(State + at);
      else
        __builtin_prefetch(Canvas + at);
      Obj[m] = int32_t(q);
      At[m] = at;
      m += int((q >> 24) > 16);
    }
    sum.AddSolid(Obj, At, m);
    N = 0;
  }

 private:
#if !defined(__clang__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined register.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  // The first pass of Drain on sixteen lanes, the object pixels gathered: the solid ones
  // are packed to the front; returns how many. Sixteen loads in flight at once need no
  // prefetch ahead.
  __attribute__((target("avx512f,avx512bw,avx512vl,avx2"))) int LoadAvx512() {
    const __m512i minAlpha = _mm512_set1_epi32(16);
    int m = 0;
    for (int i = 0; i < N; i += 16) {
      const int n = std::min(16, N - i);
      const __mmask16 valid = __mmask16((1u << n) - 1);
      const __m512i obj = _mm512_maskz_loadu_epi32(valid, Obj + i);
      const __m512i at = _mm512_maskz_loadu_epi32(valid, At + i);
      const __m512i q = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), valid, obj, Px, 4);
      alignas(64) int32_t ats[16];
      _mm512_store_si512(ats, at);
      if (!Rows) {
        if (State != nullptr)
          for (int l = 0; l < n; ++l) __builtin_prefetch(State + ats[l]);
        else
          for (int l = 0; l < n; ++l) __builtin_prefetch(Canvas + ats[l]);
      }
      const __mmask16 keep =
          _mm512_mask_cmpgt_epu32_mask(valid, _mm512_srli_epi32(q, 24), minAlpha);
      const int kept = __builtin_popcount(unsigned(keep));
      const __mmask16 front = __mmask16((1u << kept) - 1);
      // m <= i: only samples already loaded are overwritten.
      _mm512_mask_storeu_epi32(Obj + m, front, _mm512_maskz_compress_epi32(keep, q));
      _mm512_mask_storeu_epi32(At + m, front, _mm512_maskz_compress_epi32(keep, at));
      m += kept;
    }
    return m;
  }
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // The first pass of Drain on eight lanes, as LoadAvx512.
  __attribute__((target("avx2"))) int LoadAvx2() {
    const __m256i minAlpha = _mm256_set1_epi32(16);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    int m = 0;
    for (int i = 0; i < N; i += 8) {
      const int n = std::min(8, N - i);
      const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
      const __m256i obj = _mm256_maskload_epi32(Obj + i, valid);
      const __m256i at = _mm256_maskload_epi32(At + i, valid);
      const __m256i q = _mm256_mask_i32gather_epi32(
          _mm256_setzero_si256(), reinterpret_cast<const int*>(Px), obj, valid, 4);
      if (!Rows) {
        alignas(32) int32_t ats[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(ats), at);
        if (State != nullptr)
          for (int l = 0; l < n; ++l) __builtin_prefetch(State + ats[l]);
        else
          for (int l = 0; l < n; ++l) __builtin_prefetch(Canvas + ats[l]);
      }
      const unsigned keep = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(
          _mm256_and_si256(valid, _mm256_cmpgt_epi32(_mm256_srli_epi32(q, 24), minAlpha)))));
      const __m256i order =
          _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(kPacked.Order[keep])), shifts),
                           _mm256_set1_epi32(7));
      const __m256i kq = _mm256_permutevar8x32_epi32(q, order);
      const __m256i kat = _mm256_permutevar8x32_epi32(at, order);
      // m <= i: only samples already loaded are overwritten, and within the group's
      // lanes but for the last, partial one, whose stores stop at its end.
      if (n == 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Obj + m), kq);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(At + m), kat);
      } else {
        _mm256_maskstore_epi32(Obj + m, valid, kq);
        _mm256_maskstore_epi32(At + m, valid, kat);
      }
      m += __builtin_popcount(keep);
    }
    return m;
  }
  void Grow(int n) {
    if (Store->size() < 2 * size_t(n)) Store->resize(2 * size_t(n));
    Cap = int(Store->size() / 2);
    Obj = Store->data();
    At = Obj + Cap;
  }
  const uint32_t* Px;
  const TMCRun::TMCState* State;
  const uint32_t* Canvas;
  const bool Wide, Avx2;
  std::vector<int32_t>* Store;
  int32_t *Obj = nullptr, *At = nullptr;
  int Cap = 0, N = 0;
};

// Eight rows of a straight pose walked side by side, a row a lane: lane r starts at
// U[r], V[r] (NaN: no row) on cell Cell[r] and takes N steps of Du, Dv and CellAdvance;
// its samples in U0 <= u < U1, V0 <= v < V1 are pushed.
struct TStraightRows {
  alignas(32) float U[8], V[8];
  alignas(32) int32_t Cell[8];
  float Du, Dv, U0, U1, V0, V1;
  int Ow, CellAdvance, N;
  unsigned Live;  // the lanes with a row
};

// Pushes the samples of the rows that land in the box. Each lane's samples in it are one
// run (u and v only grow or only shrink), so the walk ends once every lane has left it.
__attribute__((target("avx2"))) void StraightRowsAvx2(const TStraightRows& g, TSamples& samples) {
  __m256 u = _mm256_load_ps(g.U), v = _mm256_load_ps(g.V);
  const __m256 du = _mm256_set1_ps(g.Du), dv = _mm256_set1_ps(g.Dv);
  const __m256 u0 = _mm256_set1_ps(g.U0), u1 = _mm256_set1_ps(g.U1);
  const __m256 v0 = _mm256_set1_ps(g.V0), v1 = _mm256_set1_ps(g.V1);
  __m256i cell = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.Cell));
  const __m256i advance = _mm256_set1_epi32(g.CellAdvance), ow = _mm256_set1_epi32(g.Ow);
  unsigned seen = 0;
  auto row = samples.Row();
  for (int k = 0; k < g.N; ++k) {
    const __m256 on = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(u, u0, _CMP_GE_OQ), _mm256_cmp_ps(v, v0, _CMP_GE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(u, u1, _CMP_LT_OQ), _mm256_cmp_ps(v, v1, _CMP_LT_OQ)));
    const unsigned m = unsigned(_mm256_movemask_ps(on));
    if (m != 0) {
      const __m256i o =
          _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(v), ow), _mm256_cvttps_epi32(u));
      row.PushLanesAvx2(o, cell, m);
      seen |= m;
    } else if (seen == g.Live) {
      break;
    }
    u = _mm256_add_ps(u, du);
    v = _mm256_add_ps(v, dv);
    cell = _mm256_add_epi32(cell, advance);
  }
  samples.EndRow(row);
}

}  // namespace

int64_t TMCRun::Score(const TPose& p, int step) const {
  if (p.Bend != 0) return ScoreBent(p, step);
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  const float c = std::cos(p.Angle), s = std::sin(p.Angle);
  const float hx = (std::fabs(c) * float(o.W) + std::fabs(s) * float(o.H)) * p.Zoom * 0.5f;
  const float hy = (std::fabs(s) * float(o.W) + std::fabs(c) * float(o.H)) * p.Zoom * 0.5f;
  const auto firstMultiple = [step](int64_t v) {
    v = std::max<int64_t>(0, v);
    return (v + step - 1) / step * step;
  };
  const int64_t x0 = firstMultiple(plat::Ceil(p.X - hx));
  const int64_t x1 = std::min<int64_t>(ww - 1, plat::Floor(p.X + hx));
  const int64_t y0 = firstMultiple(plat::Ceil(p.Y - hy));
  const int64_t y1 = std::min<int64_t>(wh - 1, plat::Floor(p.Y + hy));
  const float iz = 1 / p.Zoom;
  const float sign = p.Mirror ? -1.f : 1.f;
  const float du = c * iz * float(step) * sign, dv = -s * iz * float(step);
  const float halfW = float(o.W) / 2, halfH = float(o.H) / 2;
  const uint32_t* px = o.Px.data();
  // The samples' x and y are multiples of step: with a state of that step they are read
  // from it, side by side along a row.
  const bool batched = Batchable(*this);
  const TMCState* cells = nullptr;
  int cellW = ww, cellStep = 1, cellShift = 0;
  if (batched && !State.empty()) {
    if (step == 4)
      cells = State4.data(), cellW = sw4, cellStep = 4, cellShift = 2;
    else if (step == 2)
      cells = State2.data(), cellW = sw2, cellStep = 2, cellShift = 1;
    else
      cells = State.data();
  }
  const int cellAdvance = step / cellStep;
  // Held here: the samples' stores could otherwise alias them.
  const int ow = o.W;
  // Only the samples in the solid box can sum: those past it are not gathered.
  TSolidBox box{0, float(o.W), 0, float(o.H)};
  if (!SolidBoxes.empty()) box = SolidBoxes[size_t(p.Obj)];
  const float bu0 = box.U0, bu1 = box.U1, bv0 = box.V0, bv1 = box.V1;
  TGainSum sum(*this, p, batched, cells);
  TSamples samples(*this, px, cells);
  samples.Rows = cells != nullptr;
  const int rowMax = int(std::max<int64_t>(0, (x1 - x0) / step + 1));
  if (plat::Avx2Enabled()) {
    TStraightRows g;
    g.Du = du, g.Dv = dv, g.U0 = bu0, g.U1 = bu1, g.V0 = bv0, g.V1 = bv1;
    g.Ow = ow, g.CellAdvance = cellAdvance, g.N = x1 >= x0 ? rowMax : 0;
    for (int64_t y = y0; y <= y1; y += 8 * int64_t(step)) {
      g.Live = 0;
      for (int r = 0; r < 8; ++r) {
        const int64_t yr = y + r * int64_t(step);
        if (yr > y1) {
          g.U[r] = g.V[r] = std::numeric_limits<float>::quiet_NaN();
          g.Cell[r] = 0;
          continue;
        }
        const float dy = float(yr) - p.Y, dx = float(x0) - p.X;
        g.U[r] = (dx * c + dy * s) * iz * sign + halfW;
        g.V[r] = (-dx * s + dy * c) * iz + halfH;
        g.Cell[r] = (int(yr) >> cellShift) * cellW + (int(x0) >> cellShift);
        g.Live |= 1u << r;
      }
      samples.Reserve(8 * rowMax + 8, sum);
      StraightRowsAvx2(g, samples);
    }
    samples.Drain(sum);
    return sum.Total() * step * step;
  }
  for (int64_t y = y0; y <= y1; y += step) {
    const float dy = float(y) - p.Y, dx = float(x0) - p.X;
    float u = (dx * c + dy * s) * iz * sign + halfW;
    float v = (-dx * s + dy * c) * iz + halfH;
    const int row = (int(y) >> cellShift) * cellW;
    // u and v only grow or only shrink along the row, so the samples on the object are one
    // run of it: the sums advance alone up to it, and the row ends where it ends.
    const auto on = [&](float su, float sv) {
      return su >= bu0 && sv >= bv0 && su < bu1 && sv < bv1;
    };
    int64_t x = x0;
    for (; x <= x1 && !on(u, v); x += step, u += du, v += dv) {
    }
    samples.Reserve(rowMax, sum);
    auto out = samples.Row();
    for (int cell = row + (int(x) >> cellShift); x <= x1 && on(u, v);
         x += step, u += du, v += dv, cell += cellAdvance)
      out.Push(int(v) * ow + int(u), cell);
    samples.EndRow(out);
  }
  samples.Drain(sum);
  return sum.Total() * step * step;
}

namespace {

// A row of a bent pose's samples: sample k is at a = (k - E) * step along the pose and w
// across it, on the arc of radius Rho; those in U0 <= u < U1, V0 <= v < V1 are pushed.
struct TBentRow {
  int E, Step, W, H, WW, WH;
  float Wd, Rho, BendC, BendS, C, S, Iz, Sign, HalfW, HalfH, Kx, Ky, KxT, KyT;
  const float *TurnC, *TurnS;
  float U0 = 0, U1 = 0, V0 = 0, V1 = 0;
};

// The row's samples in groups of eight, as the plain loop of ScoreBent finds them, the
// last group's lanes past the row masked; returns the first sample left for it. The turns
// are read up to eight past the row's end.
__attribute__((target("avx2"))) int BentRowAvx2(const TBentRow& g, TSamples& samples) {
  const int n = 2 * g.E + 1;
  const __m256 bc = _mm256_set1_ps(g.BendC), bs = _mm256_set1_ps(g.BendS);
  const __m256 wbs = _mm256_set1_ps(g.Wd * g.BendS), wbc = _mm256_set1_ps(g.Wd * g.BendC);
  const __m256 c = _mm256_set1_ps(g.C), s = _mm256_set1_ps(g.S), iz = _mm256_set1_ps(g.Iz);
  const __m256 sign = _mm256_set1_ps(g.Sign), hw = _mm256_set1_ps(g.HalfW),
               hh = _mm256_set1_ps(g.HalfH);
  const __m256 kx = _mm256_set1_ps(g.Kx), ky = _mm256_set1_ps(g.Ky), rho = _mm256_set1_ps(g.Rho);
  const __m256 kxt = _mm256_set1_ps(g.KxT), kyt = _mm256_set1_ps(g.KyT);
  const __m256 neg = _mm256_set1_ps(-0.f);
  const __m256i objW = _mm256_set1_epi32(g.W);
  const __m256 u0 = _mm256_set1_ps(g.U0), u1 = _mm256_set1_ps(g.U1);
  const __m256 v0 = _mm256_set1_ps(g.V0), v1 = _mm256_set1_ps(g.V1);
  const __m256i ww = _mm256_set1_epi32(g.WW), wh = _mm256_set1_epi32(g.WH);
  const __m256i minus1 = _mm256_set1_epi32(-1), step = _mm256_set1_epi32(g.Step);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int k = 0;
  const __m256i rowEnd = _mm256_set1_epi32(g.E + 1);
  auto row = samples.Row();
  for (; k < n; k += 8) {
    const __m256i ki = _mm256_add_epi32(_mm256_set1_epi32(k - g.E), lanes);
    const __m256 a = _mm256_cvtepi32_ps(_mm256_mullo_epi32(ki, step));
    const __m256 px = _mm256_sub_ps(_mm256_mul_ps(a, bc), wbs);
    const __m256 py = _mm256_add_ps(_mm256_mul_ps(a, bs), wbc);
    const __m256 u = _mm256_add_ps(
        _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(px, c), _mm256_mul_ps(py, s)), iz),
                      sign),
        hw);
    const __m256 v = _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_xor_ps(px, neg), s), _mm256_mul_ps(py, c)),
                      iz),
        hh);
    const __m256i onObject = _mm256_castps_si256(_mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(u, u0, _CMP_GE_OQ), _mm256_cmp_ps(v, v0, _CMP_GE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(u, u1, _CMP_LT_OQ), _mm256_cmp_ps(v, v1, _CMP_LT_OQ))));
    const __m256i on = _mm256_and_si256(onObject, _mm256_cmpgt_epi32(rowEnd, ki));
    if (_mm256_testz_si256(on, on)) continue;
    const __m256 cp = _mm256_loadu_ps(g.TurnC + k), sp = _mm256_loadu_ps(g.TurnS + k);
    const __m256i X = _mm256_cvtps_epi32(_mm256_add_ps(
        kx, _mm256_mul_ps(rho, _mm256_add_ps(_mm256_mul_ps(kxt, cp), _mm256_mul_ps(bc, sp)))));
    const __m256i Y = _mm256_cvtps_epi32(_mm256_add_ps(
        ky, _mm256_mul_ps(rho, _mm256_add_ps(_mm256_mul_ps(kyt, cp), _mm256_mul_ps(bs, sp)))));
    const __m256i in = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(X, minus1), _mm256_cmpgt_epi32(ww, X)),
        _mm256_and_si256(_mm256_cmpgt_epi32(Y, minus1), _mm256_cmpgt_epi32(wh, Y)));
    const __m256i ui = _mm256_cvttps_epi32(u), vi = _mm256_cvttps_epi32(v);
    // Only the kept lanes are read: the others need no masking.
    const __m256i o = _mm256_add_epi32(_mm256_mullo_epi32(vi, objW), ui);
    const __m256i i = _mm256_add_epi32(_mm256_mullo_epi32(Y, ww), X);
    const unsigned keep =
        unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(on, in))));
    if (keep != 0) row.PushLanesAvx2(o, i, keep);
  }
  samples.EndRow(row);
  return k;
}

}  // namespace

int64_t TMCRun::ScoreBent(const TPose& p, int step) const {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  const TArc arc(p);
  const float c = std::cos(p.Angle), s = std::sin(p.Angle);
  const float ca = std::fabs(c * p.BendC + s * p.BendS), sa = std::fabs(s * p.BendC - c * p.BendS);
  const int E = int((ca * float(o.W) + sa * float(o.H)) * p.Zoom * 0.5f / float(step));
  const int F = int((sa * float(o.W) + ca * float(o.H)) * p.Zoom * 0.5f / float(step));
  const float iz = 1 / p.Zoom, sign = p.Mirror ? -1.f : 1.f;
  const float halfW = float(o.W) / 2, halfH = float(o.H) / 2;
  const float rc = std::cos(float(step) / arc.R), rs = std::sin(float(step) / arc.R);
  const float phi0 = float(-E * step) / arc.R;
  const float cos0 = std::cos(phi0), sin0 = std::sin(phi0);
  const float kx = arc.Sigma * p.BendS, ky = -arc.Sigma * p.BendC;
  // The turn of every sample along a row, the same for every row: cosines, then sines.
  const size_t nk = size_t(2 * E + 1);
  thread_local std::vector<float> turns;
  turns.resize(2 * nk + 8);
  {
    float cp = cos0, sp = sin0;
    for (size_t k = 0; k < nk; ++k) {
      turns[k] = cp;
      turns[nk + k] = sp;
      const float nc = cp * rc - sp * rs;
      sp = sp * rc + cp * rs;
      cp = nc;
    }
  }
  const bool batched = Batchable(*this);
  const TMCState* cells = batched && !State.empty() ? State.data() : nullptr;
  TGainSum sum(*this, p, batched, cells);
  TSamples samples(*this, o.Px.data(), cells);
  const bool avx2 = plat::Avx2Enabled();
  TBentRow g{E,  step, o.W,   o.H,   ww,     wh,     0,  0,  p.BendC,      p.BendS,          c, s,
             iz, sign, halfW, halfH, arc.Kx, arc.Ky, kx, ky, turns.data(), turns.data() + nk};
  // As Score, only the samples in the solid box.
  TSolidBox box{0, float(o.W), 0, float(o.H)};
  if (!SolidBoxes.empty()) box = SolidBoxes[size_t(p.Obj)];
  g.U0 = box.U0, g.U1 = box.U1, g.V0 = box.V0, g.V1 = box.V1;
  for (int r = -F; r <= F; ++r) {
    const float w = float(step * r);
    const float rho = arc.R - arc.Sigma * w;
    if (rho <= 0) continue;
    samples.Reserve(2 * E + 1 + 8, sum);
    int k = 0;
    if (avx2) {
      g.Wd = w;
      g.Rho = rho;
      k = BentRowAvx2(g, samples);
    }
    for (; k <= 2 * E; ++k) {
      const float a = float((k - E) * step);
      const float px = a * p.BendC - w * p.BendS, py = a * p.BendS + w * p.BendC;
      const float u = (px * c + py * s) * iz * sign + halfW;
      const float v = (-px * s + py * c) * iz + halfH;
      if (u >= g.U0 && v >= g.V0 && u < g.U1 && v < g.V1) {
        const int at = int(v) * o.W + int(u);
        const float cp = turns[size_t(k)], sp = turns[nk + size_t(k)];
        const int X = plat::RoundEvenI(arc.Kx + rho * (kx * cp + p.BendC * sp));
        const int Y = plat::RoundEvenI(arc.Ky + rho * (ky * cp + p.BendS * sp));
        const bool in = X >= 0 && X < ww && Y >= 0 && Y < wh;
        samples.Push(at, in ? Y * ww + X : 0, in);
      }
    }
  }
  samples.Drain(sum);
  return sum.Total() * step * step;
}

void TMCRun::FindSolidBoxes() {
  SolidBoxes.clear();
  for (const TMCObject& o : Pack->Objects) {
    int x0 = o.W, x1 = -1, y0 = o.H, y1 = -1;
    for (int y = 0; y < o.H; ++y) {
      const uint32_t* row = o.Px.data() + size_t(y) * o.W;
      int a = 0;
      while (a < o.W && (row[a] >> 24) <= 16) ++a;
      if (a == o.W) continue;
      int b = o.W - 1;
      while ((row[b] >> 24) <= 16) --b;
      x0 = std::min(x0, a), x1 = std::max(x1, b);
      y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (x1 < 0)
      x0 = x1 = y0 = y1 = 0;  // no solid pixel: an empty box
    else
      ++x1, ++y1;
    SolidBoxes.push_back({float(x0), float(x1), float(y0), float(y1)});
  }
}

void TMCRun::BuildState() {
  State.resize(Target.size());
  sw2 = (ww + 1) / 2;
  sw4 = (ww + 3) / 4;
  State2.resize(size_t(sw2) * size_t((wh + 1) / 2));
  State4.resize(size_t(sw4) * size_t((wh + 3) / 4));
  for (int y = 0; y < wh; ++y)
    for (int x = 0; x < ww; ++x) SetState(size_t(y) * ww + x, x, y);
  if (Set_.Tint > 0) {
    ErrProbes.resize(Target.size());
    SetErrProbes(0, 0, ww - 1, wh - 1);
  }
}

bool TMCRun::ScoreHolds(const TPose& p) const {
  // Only a straight pose's samples are sure to lie in its box, and only the state records
  // are bounded by the drawing's.
  if (p.Score == kNoScore || p.Bend != 0 || StrictK != SearchStrictK || State.empty() ||
      !Batchable(*this))
    return false;
  const TBox b = ErrBox(p);
  return b.X1 < Changed.X0 || Changed.X1 < b.X0 || b.Y1 < Changed.Y0 || Changed.Y1 < b.Y0;
}

TMCRun::TBox TMCRun::ErrBox(const TPose& p) const {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  const float c = std::cos(p.Angle), s = std::sin(p.Angle);
  float ex, ey;
  if (p.Bend != 0) {
    ex = ey = std::hypot(float(o.W), float(o.H)) * p.Zoom * 0.6f + 2;
  } else {
    ex = (std::fabs(c) * float(o.W) + std::fabs(s) * float(o.H)) * p.Zoom * 0.5f + 2;
    ey = (std::fabs(s) * float(o.W) + std::fabs(c) * float(o.H)) * p.Zoom * 0.5f + 2;
  }
  return {int(std::max<int64_t>(0, plat::Floor(p.X - ex))),
          int(std::max<int64_t>(0, plat::Floor(p.Y - ey))),
          int(std::min<int64_t>(ww - 1, plat::Ceil(p.X + ex))),
          int(std::min<int64_t>(wh - 1, plat::Ceil(p.Y + ey)))};
}

void TMCRun::AlphaRow(const TPose& p, const TBox& b, int y, uint8_t* row) const {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  const bool bent = p.Bend != 0;
  const float c = std::cos(p.Angle), s = std::sin(p.Angle);
  const float iz = 1 / p.Zoom, sign = p.Mirror ? -1.f : 1.f;
  const float halfW = float(o.W) / 2, halfH = float(o.H) / 2;
  const TArc arc(p);  // used only when bent
  for (int x = b.X0; x <= b.X1; ++x) {
    float dx = float(x) - p.X, dy = float(y) - p.Y;
    if (bent) {
      const float qx = dx + arc.Sigma * arc.R * p.BendS, qy = dy - arc.Sigma * arc.R * p.BendC;
      const float phi =
          std::atan2(qx * p.BendC + qy * p.BendS, arc.Sigma * (qx * p.BendS - qy * p.BendC));
      const float a = phi * arc.R, w = arc.Sigma * (arc.R - std::hypot(qx, qy));
      dx = a * p.BendC - w * p.BendS;
      dy = a * p.BendS + w * p.BendC;
    }
    const float u = (dx * c + dy * s) * iz * sign + halfW;
    const float v = (-dx * s + dy * c) * iz + halfH;
    int al = 0;
    if (u >= 0 && u < float(o.W) && v >= 0 && v < float(o.H))
      al = int(o.Px[size_t(std::min(o.H - 1, int(v))) * o.W + std::min(o.W - 1, int(u))] >> 24);
    row[x - b.X0] = uint8_t(al);
  }
}

void TMCRun::PoseAlpha(TMCCrew& crew, const TPose& p) {
  const TBox b = ErrBox(p);
  const int w = b.X1 - b.X0 + 1, h = b.Y1 - b.Y0 + 1;
  AlphaSet = false;
  if (w <= 0 || h <= 0) return;
  Alpha.resize(size_t(w) * size_t(h));
  static constexpr int kRows = 8;
  uint8_t* out = Alpha.data();
  crew.Run((h + kRows - 1) / kRows, [this, &crew, p, b, w, h, out](int item) {
    const int y0 = item * kRows, n = std::min(kRows, h - y0);
    thread_local std::vector<uint8_t> rows;
    rows.resize(size_t(w) * kRows);
    for (int k = 0; k < n; ++k) AlphaRow(p, b, b.Y0 + y0 + k, rows.data() + size_t(k) * w);
    if (crew.Keep(item)) {
      std::copy(rows.begin(), rows.begin() + ptrdiff_t(w) * n, out + size_t(y0) * w);
      crew.Kept(item);
    }
  });
  AlphaSet = true;
}

void TMCRun::UpdateErr(const TPose& p, TMCCrew* crew) {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  const TBox b = ErrBox(p);
  const int w = b.X1 - b.X0 + 1;
  const bool held = o.Swirl || o.Band;
  const bool given = std::exchange(AlphaSet, false);
  thread_local std::vector<uint8_t> own;
  if (!given && w > 0) own.resize(size_t(w));
  for (int y = b.Y0; y <= b.Y1; ++y) {
    const uint8_t* alpha;
    if (given) {
      alpha = Alpha.data() + size_t(y - b.Y0) * w;
    } else {
      AlphaRow(p, b, y, own.data());
      alpha = own.data();
    }
    for (int x = b.X0; x <= b.X1; ++x) {
      const size_t i = size_t(y) * ww + x;
      const int al = alpha[x - b.X0];
      if (al > 16) {
        Cover[i] = uint8_t(Cover[i] + (255 - Cover[i]) * al / 255);
        Depth[i] = uint16_t(std::min(65535, int(Depth[i]) + al));
        Held[i] = held;
      }
      const uint32_t cv = Canvas[i], t = Target[i];
      Err[i] = std::abs(ChB(cv) - ChB(t)) + std::abs(ChG(cv) - ChG(t)) +
               std::abs(ChR(cv) - ChR(t)) + (22950 - 90 * Cover[i]) / 255;
      if (!State.empty()) SetState(i, x, y);
    }
  }
  if (ErrProbes.empty()) return;
  if (!crew) {
    SetErrProbes(b.X0, b.Y0, b.X1, b.Y1);
    return;
  }
  // The probes read the error only, which no item changes.
  const int x0 = std::max(0, b.X0 - 6), y0 = std::max(0, b.Y0 - 6);
  const int x1 = std::min(ww - 1, b.X1 + 6), y1 = std::min(wh - 1, b.Y1 + 6);
  const int pw = x1 - x0 + 1, ph = y1 - y0 + 1;
  if (pw <= 0 || ph <= 0) return;
  static constexpr int kRows = 8;
  std::atomic<bool> beyond{false};
  crew->Run((ph + kRows - 1) / kRows, [this, crew, x0, y0, pw, ph, &beyond](int item) {
    const int r0 = item * kRows, n = std::min(kRows, ph - r0);
    thread_local std::vector<uint16_t> rows;
    rows.resize(size_t(pw) * kRows);
    bool fits = true;
    for (int k = 0; k < n; ++k)
      for (int x = 0; x < pw; ++x) {
        const int64_t v = ProbeSum(*this, x0 + x, y0 + r0 + k);
        fits = fits && v >= 0 && v <= 65535;
        rows[size_t(k) * pw + x] = uint16_t(v);
      }
    if (crew->Keep(item)) {
      if (!fits) beyond.store(true);
      for (int k = 0; k < n; ++k)
        std::copy(rows.begin() + ptrdiff_t(k) * pw, rows.begin() + ptrdiff_t(k + 1) * pw,
                  ErrProbes.begin() + ptrdiff_t(y0 + r0 + k) * ww + x0);
      crew->Kept(item);
    }
  });
  // Beyond what the errors reach: the poses sum the probes themselves.
  if (beyond.load()) ErrProbes.clear();
}

void TMCRun::DrawPose(gfx::Canvas& canvas, const TPose& p, float scale) const {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  const float z = p.Zoom * scale;
  const gfx::SamplingOptions sampling = z < 1
                                            ? gfx::SamplingOptions::Medium()
                                            : gfx::SamplingOptions(gfx::CubicResampler::Mitchell());
  gfx::Paint paint;
  const bool tinted = p.dB != 0 || p.dG != 0 || p.dR != 0;
  if (tinted) {
    gfx::ColorMatrix m = gfx::IdentityColorMatrix();
    m[4] = float(p.dR) / 255;
    m[9] = float(p.dG) / 255;
    m[14] = float(p.dB) / 255;
    paint.setColorFilter(gfx::MakeMatrixColorFilter(m));
  }
  if (p.Bend == 0) {
    canvas.save();
    canvas.translate(p.X * scale, p.Y * scale);
    canvas.rotateRadians(p.Angle);
    canvas.scale(p.Mirror ? -z : z, z);
    const float hw = float(o.W) / 2, hh = float(o.H) / 2;
    canvas.drawImageRect(o.Img, gfx::Rect::MakeWH(float(o.W), float(o.H)),
                         gfx::Rect::MakeLTRB(-hw, -hh, hw, hh), sampling, tinted ? &paint : nullptr,
                         gfx::SrcRectConstraint::Fast);
    canvas.restore();
    return;
  }
  gfx::VertexMesh mesh;
  BentMesh(p, scale, mesh);
  paint.setAntiAlias(true);
  canvas.drawVertices(mesh, o.Img, sampling, &paint);
}

void TMCRun::BentMesh(const TPose& p, float scale, gfx::VertexMesh& mesh) const {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  const TArc arc(p);
  const float c = std::cos(p.Angle), s = std::sin(p.Angle);
  mesh.positions.reserve(169);
  mesh.texCoords.reserve(169);
  for (int i = 0; i <= 12; ++i)
    for (int j = 0; j <= 12; ++j) {
      const float tx = float(j) * float(o.W) / 12, ty = float(i) * float(o.H) / 12;
      float a = (tx - float(o.W) / 2) * p.Zoom;
      if (p.Mirror) a = -a;
      const float b = (ty - float(o.H) / 2) * p.Zoom;
      const float f = a * c - b * s, e = a * s + b * c;
      const float phi = (f * p.BendC + e * p.BendS) / arc.R;
      const float rho = arc.R - arc.Sigma * (-f * p.BendS + e * p.BendC);
      const float cp = std::cos(phi), sp = std::sin(phi);
      mesh.positions.push_back(
          {(arc.Kx + rho * (arc.Sigma * p.BendS * cp + p.BendC * sp)) * scale,
           (arc.Ky + rho * (-arc.Sigma * p.BendC * cp + p.BendS * sp)) * scale});
      mesh.texCoords.push_back({tx, ty});
    }
  mesh.indices.reserve(288 * 3);
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) {
      const uint16_t m = uint16_t(13 * i + j);
      for (const int k : {0, 1, 13, 1, 14, 13}) mesh.indices.push_back(uint16_t(m + k));
    }
}

TMCRun::TDrawBounds TMCRun::DrawBounds(const TPose& p, float scale) const {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  if (p.Bend == 0) {
    const float z = p.Zoom * scale;
    const float c = std::fabs(std::cos(p.Angle)), s = std::fabs(std::sin(p.Angle));
    const float hx = (c * float(o.W) + s * float(o.H)) * 0.5f * z;
    const float hy = (s * float(o.W) + c * float(o.H)) * 0.5f * z;
    return {p.X * scale - hx, p.Y * scale - hy, p.X * scale + hx, p.Y * scale + hy};
  }
  // The mesh's triangles lie within its points' box.
  gfx::VertexMesh mesh;
  BentMesh(p, scale, mesh);
  TDrawBounds b{mesh.positions[0].x, mesh.positions[0].y, mesh.positions[0].x, mesh.positions[0].y};
  for (const gfx::Point& q : mesh.positions) {
    b.X0 = std::min(b.X0, q.x), b.Y0 = std::min(b.Y0, q.y);
    b.X1 = std::max(b.X1, q.x), b.Y1 = std::max(b.Y1, q.y);
  }
  return b;
}
