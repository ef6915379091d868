// The flat blend of broad areas along the flow, and the highlight strokes on the
// scene's brightest peaks.
#include <array>
#include <cmath>
#include <numeric>

#include "engines/classicpainters/KubelkaMunk.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cpaint {

namespace {

// The cells of a reduced picture walked along the flow: the weight of each cell, the
// four planes' values of a cell side by side, their changes written the same way.
struct TCellWalk {
  const float* Weight;
  const float* Lo;
  float* Change;
  const uint8_t* Dir;
  const TPointF* Tan;
  int W, H, Lw, Lh;
  // Pixels per cell.
  float F;
};

constexpr int kWalkSteps = 10;
// The cells whose walks go together.
constexpr int kCellsTogether = 4;

// A step's weight falls with its distance along the walk.
constexpr std::array<double, kWalkSteps + 1> kStepW = [] {
  std::array<double, kWalkSteps + 1> a{};
  for (int j = 1; j <= kWalkSteps; ++j) a[size_t(j)] = 1 - j / 11.0;
  return a;
}();

// The flow at the pixel of a cell point.
inline TPointF CellFlow(const TCellWalk& w, float cx, float cy) {
  const int ix = std::clamp(int(cx * w.F), 0, w.W - 1), iy = std::clamp(int(cy * w.F), 0, w.H - 1);
  return w.Tan[w.Dir[size_t(iy * w.W + ix)]];
}

// The cells of both walks from cells (x[i], y), i < C, and their weights: walk k (2 i
// forward, 2 i + 1 backward) has n[k] cells at q + k kWalkSteps and e + k kWalkSteps.
// The walks go step by step together, 2 C chains of loads at a time.
template <int C>
inline void CellWalks(const TCellWalk& w, const int* x, int y, size_t* q, double* e, int* n) {
  constexpr int K = 2 * C;
  const float flw = float(w.Lw), flh = float(w.Lh);
  float px[K], py[K];
  TPointF d[K];
  bool on[K];
  for (int i = 0; i < C; ++i) {
    const TPointF d0 = CellFlow(w, float(x[i]), float(y));
    d[2 * i] = d0;
    d[2 * i + 1] = {-d0.X, -d0.Y};
    px[2 * i] = px[2 * i + 1] = x[i] + 0.5f;
    py[2 * i] = py[2 * i + 1] = y + 0.5f;
  }
  int live = K;
  for (int k = 0; k < K; ++k) {
    on[k] = true;
    n[k] = 0;
  }
  for (int j = 1; j <= kWalkSteps && live > 0; ++j)
    for (int k = 0; k < K; ++k) {
      if (!on[k]) continue;
      TPointF s = CellFlow(w, px[k], py[k]);
      if (s.X * d[k].X + s.Y * d[k].Y < 0) s = {-s.X, -s.Y};
      d[k] = s;
      px[k] += s.X;
      py[k] += s.Y;
      if (px[k] < 0 || py[k] < 0 || px[k] >= flw || py[k] >= flh) {
        on[k] = false;
        --live;
        continue;
      }
      const size_t i = size_t(k * kWalkSteps + n[k]++);
      q[i] = size_t(int(py[k])) * w.Lw + size_t(int(px[k]));
      e[i] = double(w.Weight[q[i]]) * kStepW[size_t(j)];
    }
}

// Cell c's change from its two walks, given as by CellWalks.
void SumCell(const TCellWalk& w, size_t c, const size_t* q, const double* e, const int* n) {
  const float* lc = w.Lo + 4 * c;
  double sum[4] = {lc[0], lc[1], lc[2], lc[3]}, wt = 1;
  for (int k = 0; k < 2; ++k)
    for (int i = k * kWalkSteps; i < k * kWalkSteps + n[k]; ++i) {
      const float* lq = w.Lo + 4 * q[i];
      for (int m = 0; m < 4; ++m) sum[m] += e[i] * lq[m];
      wt += e[i];
    }
  float* dc = w.Change + 4 * c;
  for (int m = 0; m < 4; ++m) dc[m] = float(sum[m] / wt - lc[m]);
}

using TSumCell = void (*)(const TCellWalk&, size_t, const size_t*, const double*, const int*);

// The cells of rows y0..y1 with weight enough, walked kCellsTogether at a time.
void WalkCells(const TCellWalk& w, int y0, int y1, TSumCell sum) {
  size_t q[2 * kCellsTogether * kWalkSteps];
  double e[2 * kCellsTogether * kWalkSteps];
  int n[2 * kCellsTogether], x[kCellsTogether];
  for (int y = y0; y <= y1; ++y) {
    const size_t row = size_t(y) * w.Lw;
    int m = 0;
    for (int cx = 0; cx < w.Lw; ++cx) {
      if (!(w.Weight[row + cx] >= 0.02f)) continue;
      x[m++] = cx;
      if (m < kCellsTogether) continue;
      m = 0;
      CellWalks<kCellsTogether>(w, x, y, q, e, n);
      for (int i = 0; i < kCellsTogether; ++i)
        sum(w, row + x[i], q + 2 * i * kWalkSteps, e + 2 * i * kWalkSteps, n + 2 * i);
    }
    for (int i = 0; i < m; ++i) {
      CellWalks<1>(w, x + i, y, q, e, n);
      sum(w, row + x[i], q, e, n);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// SumCell with the cell's four sums in one register.
__attribute__((target("avx2"))) void SumCellAvx2(const TCellWalk& w, size_t c, const size_t* q,
                                                 const double* e, const int* n) {
  const __m256d lc = _mm256_cvtps_pd(_mm_loadu_ps(w.Lo + 4 * c));
  __m256d sum = lc;
  double wt = 1;
  for (int k = 0; k < 2; ++k)
    for (int i = k * kWalkSteps; i < k * kWalkSteps + n[k]; ++i) {
      const __m256d lq = _mm256_cvtps_pd(_mm_loadu_ps(w.Lo + 4 * q[i]));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(e[i]), lq));
      wt += e[i];
    }
  const __m256d d = _mm256_sub_pd(_mm256_div_pd(sum, _mm256_set1_pd(wt)), lc);
  _mm_storeu_ps(w.Change + 4 * c, _mm256_cvtpd_ps(d));
}

#endif

}  // namespace

void TPainter::DownPlanes(const float* const* a, float* const* out, int count, int lw, int lh,
                          float f, int stride) const {
  // The columns of each cell.
  std::vector<int> cols(2 * size_t(lw));
  for (int j = 0; j < lw; ++j) {
    const int x0 = std::min(W - 1, int(float(j) * f));
    cols[2 * size_t(j)] = x0;
    cols[2 * size_t(j) + 1] = std::max(x0 + 1, std::min(W, int(float(j + 1) * f)));
  }
  ParFor(lh, [&](int i0, int i1) {
    for (int i = i0; i <= i1; ++i) {
      const int y0 = std::min(H - 1, int(float(i) * f));
      const int y1 = std::max(y0 + 1, std::min(H, int(float(i + 1) * f)));
      for (int j = 0; j < lw; ++j) {
        const int x0 = cols[2 * size_t(j)], x1 = cols[2 * size_t(j) + 1];
        const double area = double((y1 - y0) * (x1 - x0));
        for (int k = 0; k < count; ++k) {
          const float* p = a[k];
          double s = 0;
          for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) s += p[size_t(y) * W + x];
          out[k][(size_t(i) * lw + j) * size_t(stride)] = float(s / area);
        }
      }
    }
  });
}

void TPainter::FlatBlend() {
  if (St.FlatBlend <= 0) return;
  WaitRelief();
  // The edge plane is made in the storage of the first reference plane, the reference
  // going right after, in bands of rows on the team: a band keeps the rows of that plane
  // next to it, taken before any band starts, and the row above the one it writes.
  TPlane flat;
  {
    const float* rf[3] = {Ref[0]->data(), Ref[1]->data(), Ref[2]->data()};
    float* out = Ref[0].use_count() == 1 ? Ref[0]->data() : nullptr;
    if (out == nullptr) {
      flat.resize(size_t(N));
      out = flat.data();
    }
    const int bands = std::min(H, 64);
    auto bandRow = [&](int b) { return int(int64_t(b) * H / bands); };
    std::vector<float> edges(size_t(2) * size_t(bands) * size_t(W));
    for (int b = 0; b < bands; ++b) {
      const int y0 = bandRow(b), y1 = bandRow(b + 1) - 1;
      const float* up = rf[0] + size_t(std::max(y0 - 1, 0)) * W;
      const float* dn = rf[0] + size_t(std::min(y1 + 1, H - 1)) * W;
      std::copy(up, up + W, edges.begin() + ptrdiff_t(2 * b) * W);
      std::copy(dn, dn + W, edges.begin() + ptrdiff_t(2 * b + 1) * W);
    }
    ParFor(bands, [&](int b0, int b1) {
      std::vector<float> above(static_cast<size_t>(W)), here(static_cast<size_t>(W));
      for (int b = b0; b <= b1; ++b) {
        const int ya = bandRow(b), yb = bandRow(b + 1) - 1;
        std::copy_n(edges.begin() + ptrdiff_t(2 * b) * W, W, above.begin());
        const float* below = edges.data() + size_t(2 * b + 1) * W;
        for (int y = ya; y <= yb; ++y) {
          const size_t row = size_t(y) * W;
          std::copy(rf[0] + row, rf[0] + row + W, here.begin());
          const float* p0u = y > 0 ? above.data() : here.data();
          const float* p0d = y + 1 < H ? (y < yb ? rf[0] + row + W : below) : here.data();
          const size_t yu = size_t(std::max(y - 1, 0)) * W, yd = size_t(std::min(y + 1, H - 1)) * W;
          for (int x = 0; x < W; ++x) {
            const int l = std::max(x - 1, 0), r = std::min(x + 1, W - 1);
            float e = std::fabs(here[size_t(r)] - here[size_t(l)]) + std::fabs(p0d[x] - p0u[x]);
            for (int k = 1; k < 3; ++k)
              e += std::fabs(rf[k][row + r] - rf[k][row + l]) +
                   std::fabs(rf[k][yd + x] - rf[k][yu + x]);
            out[row + x] = e;
          }
          above.swap(here);
        }
      }
    });
    if (flat.empty()) flat = std::move(*Ref[0]);
  }
  for (auto& r : Ref) r.reset();
  GaussBlur(flat, W, H, 3 * U, Team);
  const float fb = St.FlatBlend;
  ParFor(H, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
      flat[i] = fb * (1 - SmoothUnit((flat[i] - 0.01f) / 0.05f));
  });
  float f = std::max(1.0f, U);
  const int lw = std::max(1, plat::RoundI(W / f)), lh = std::max(1, plat::RoundI(H / f));
  f = float(W) / float(lw);
  std::vector<int> x0(static_cast<size_t>(W));
  std::vector<float> fx0(static_cast<size_t>(W));
  for (int x = 0; x < W; ++x) {
    const float v = std::clamp((x + 0.5f) / f - 0.5f, 0.0f, std::max(0.0f, lw - 1.001f));
    x0[size_t(x)] = int(v);
    fx0[size_t(x)] = v - float(int(v));
  }
  float* out[4] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data(), Hgt->data()};
  // The reduced copies of the weight and of the four planes, the four planes' values of
  // a cell side by side: a step of the walk along the flow reads one cell for all four.
  // The change along the flow of each plane is kept the same way and added back.
  const size_t nl = size_t(lw) * size_t(lh);
  TPlane flatLo(nl), lo(4 * nl), dl(4 * nl, 0.0f);
  {
    const float* src = flat.data();
    float* dst = flatLo.data();
    DownPlanes(&src, &dst, 1, lw, lh, f);
  }
  {
    const float* src[4] = {out[0], out[1], out[2], out[3]};
    float* dst[4] = {lo.data(), lo.data() + 1, lo.data() + 2, lo.data() + 3};
    DownPlanes(src, dst, 4, lw, lh, f, 4);
  }
  std::array<TPointF, 256> tan;
  for (int d = 0; d < 256; ++d) tan[size_t(d)] = {DirTable.Cos[d], DirTable.Sin[d]};
  const TCellWalk walk{
      flatLo.data(), lo.data(), dl.data(), Dir->data(), tan.data(), W, H, lw, lh, f};
#if defined(__x86_64__) && defined(__GNUC__)
  if (plat::Avx2Enabled()) {
    ParFor(lh, [&](int i0, int i1) { WalkCells(walk, i0, i1, SumCellAvx2); });
  } else
#endif
  {
    ParFor(lh, [&](int i0, int i1) { WalkCells(walk, i0, i1, SumCell); });
  }
  TPlane().swap(lo);
  // The four planes take their changes back in one pass, which reads the weight and
  // works out the cell of a pixel once.
  const float* dk = dl.data();
  ParFor(H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      const float v = std::clamp((y + 0.5f) / f - 0.5f, 0.0f, std::max(0.0f, lh - 1.001f));
      const int r = int(v);
      const float fy = v - float(r);
      const int r1 = std::min(r + 1, lh - 1);
      const float fyy = lh < 2 ? 0 : fy;
      for (int x = 0; x < W; ++x) {
        const size_t j = size_t(y) * W + x;
        const float wgt = flat[j];
        if (!(wgt >= 0.02f)) continue;
        const int c0 = x0[size_t(x)], c1 = std::min(c0 + 1, lw - 1);
        const float fx = lw < 2 ? 0 : fx0[size_t(x)];
        const float* d00 = dk + 4 * (size_t(r) * lw + c0);
        const float* d01 = dk + 4 * (size_t(r) * lw + c1);
        const float* d10 = dk + 4 * (size_t(r1) * lw + c0);
        const float* d11 = dk + 4 * (size_t(r1) * lw + c1);
        for (int k = 0; k < 4; ++k) {
          const float a = d00[k] + (d01[k] - d00[k]) * fx;
          const float b = d10[k] + (d11[k] - d10[k]) * fx;
          out[k][j] += (a + (b - a) * fyy) * wgt;
        }
      }
    }
  });
}

void TPainter::PaintHighlights() {
  if (St.Highlights <= 0) return;
  const float R = std::max(1.5f, St.RMin * U);
  const size_t n = size_t(N);
  // The scene's lightness, blurred a little (lm), more (b1) and much more (b2); lm and
  // b2 are read only to pick the peaks, b1 also along the strokes. One plane at a time
  // is alive: b1 is blurred again from a fresh lm for the strokes.
  auto lightness = [&] {
    TPlane lm(n);
    ParFor(H, [&](int y0, int y1) {
      for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
        lm[i] =
            0.299f * SceneAt(0, int(i)) + 0.587f * SceneAt(1, int(i)) + 0.114f * SceneAt(2, int(i));
    });
    GaussBlur(lm, W, H, 1.5f * U, Team);
    return lm;
  };
  const int cell = std::max(4, plat::RoundI(20 * U));
  struct TCand {
    int X, Y;
    float Score;
  };
  struct TPeak {
    int X, Y;
    float T, B1;
  };
  std::vector<TPeak> peaks;
  TPlane b = lightness();
  for (int cy = 0; cy < H; cy += cell)
    for (int cx = 0; cx < W; cx += cell) {
      float t = 0;
      int bx = -1, by = -1;
      for (int y = cy; y < std::min(H, cy + cell); ++y)
        for (int x = cx; x < std::min(W, cx + cell); ++x)
          if (b[size_t(y) * W + x] > t) {
            t = b[size_t(y) * W + x];
            bx = x;
            by = y;
          }
      if (bx < 0 || !(t > 0.2f)) continue;
      bool peak = true;
      for (int y = std::max(0, by - cell); y <= std::min(H - 1, by + cell) && peak; ++y)
        for (int x = std::max(0, bx - cell); x <= std::min(W - 1, bx + cell); ++x)
          if (b[size_t(y) * W + x] > t) {
            peak = false;
            break;
          }
      if (peak) peaks.push_back({bx, by, t, 0});
    }
  GaussBlur(b, W, H, 8 * U, Team);
  for (TPeak& q : peaks) q.B1 = b[size_t(q.Y) * W + q.X];
  GaussBlur(b, W, H, 24 * U, Team);
  std::vector<TCand> cands;
  for (const TPeak& q : peaks) {
    const float t = q.T, b2 = b[size_t(q.Y) * W + q.X];
    if (!(t - q.B1 > 0.025f * t) || !(t - b2 > 0.1f * t)) continue;
    cands.push_back({q.X, q.Y, (t - q.B1 + (t - b2) * 0.4f) / t + 0.1f * t});
  }
  TPlane().swap(b);
  b = lightness();
  GaussBlur(b, W, H, 8 * U, Team);
  const TPlane& b1 = b;
  std::vector<int> order(cands.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return cands[size_t(a)].Score > cands[size_t(b)].Score; });
  const double area = double(W) / U * (double(H) / U) / 1707200.0;
  const int count = std::min(int(cands.size()), int(St.Highlights * 25 * area + Rnd.Next()));
  const TCPStyle saved = St;
  struct TRestore {
    TPainter& P;
    const TCPStyle& S;
    ~TRestore() { P.St = S; }
  } restore{*this, saved};
  St.Brush = 0;
  St.Brush2 = -1;
  St.TwoTone = 0;
  St.Opacity = 0.35f;
  St.ThinDarks = 0;
  St.DryLights = 1;
  St.ThickLight = 0;
  St.Dryness = 0.8f;
  St.Wet = 0.1f;
  St.EdgeSoft = 0.1f;
  St.Thickness = 0.3f * saved.Thickness;
  St.BristleShade = 0.06f;
  DryMul = 1;
  const float step = std::max(1.0f, 0.35f * R);
  std::vector<TPointF> walk[2], path;
  for (int k = 0; k < count; ++k) {
    if (k % 32 == 0) Tick(float(k) / float(count));
    const TCand& c = cands[size_t(order[size_t(k)])];
    const size_t j = size_t(c.Y) * W + c.X;
    const float base = b1[j];
    const float L = R * (24 * Rnd.Next() + 20);
    float bend = float((65 * Rnd.Next() + 40) * M_PI / 180);
    if (Rnd.Next() < 0.5f) bend = -bend;
    const int D = plat::RoundI(0.5f * L / step);
    for (int w = 0; w < 2; ++w) {
      walk[w].clear();
      float px = c.X + 0.5f, py = c.Y + 0.5f;
      TPointF prev = FlowAt(px, py);
      if (w == 1) prev = {-prev.X, -prev.Y};
      for (int s = 1; s <= D; ++s) {
        TPointF f = FlowAt(px, py);
        if (f.X * prev.X + f.Y * prev.Y < 0) f = {-f.X, -f.Y};
        prev = f;
        if (w == 0) {
          const float a = bend * float(s) / float(D), ca = std::cos(a), sa = std::sin(a);
          f = {f.X * ca - f.Y * sa, f.X * sa + f.Y * ca};
        }
        px += f.X * step;
        py += f.Y * step;
        if (px < 0 || py < 0 || px >= float(W) || py >= float(H)) break;
        if (b1[size_t(int(py)) * W + size_t(int(px))] < 0.7f * base) break;
        walk[w].push_back({px, py});
      }
    }
    path.clear();
    for (size_t i = walk[1].size(); i-- > 0;) path.push_back(walk[1][i]);
    path.push_back({c.X + 0.5f, c.Y + 0.5f});
    path.insert(path.end(), walk[0].begin(), walk[0].end());
    if (4 * R > float(path.size()) * step) continue;
    float cr = (*Cv[0])[j], cg = (*Cv[1])[j], cb = (*Cv[2])[j];
    KMMix(cr, cg, cb, 0.98f, 0.95f, 0.87f, 0.45f + 0.2f * Rnd.Next());
    HasTwo = false;
    const float u1 = Rnd.Next(), u2 = Rnd.Next();
    PaintStroke(path, R * (0.75f + 0.45f * u1), cr, cg, cb, false,
                std::min(999999, int(u2 * 1000000)));
  }
}

}  // namespace cpaint
