/*
 * Adds dark drawing to a finished painting in two independent passes that multiply its three
 * planes in place. The contour pass scores source edges the painting shows weakly, thins and links
 * them into pixel chains, draws the chains as tapering strokes into one ink plane, and only then
 * darkens the paint with it. A second, finer set of strokes joins at higher amounts and depends on
 * the mask left by the first. The accent pass darkens small dark details of the source that the
 * painting left too light. Both work in bands of rows with margins to save memory, and seeded
 * noise and hashes make a run repeatable.
 */
#include "engines/watercolour4/WC4Lines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"
#include "core/toolkit/Random.h"
#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"
#include "platform/Rounding.h"

namespace U_WC4Lines {

using namespace U_WC4Base;

namespace {

double Cl(double v, double a = 0, double b = 1) { return std::min(std::max(v, a), b); }

// The four straight neighbours come before the diagonals, and TracePath takes the first match.
// With both the right and the lower right pixel set it therefore steps right first and does not
// skip the corner pixel of a staircase.
constexpr int kNb[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};

// State shared by the coarse and the fine pass. Each pass calls Hysteresis, which refills E, then
// TraceStrokes, which clears Visited and draws. A gathers the ink of both passes, and Dn must be
// filled before a fine trace.
struct TLines {
  int W, H;
  double U, Strength, Wd, Floor, MinLen, Lo0, Hi, DensLimit;
  int Seed;
  TByteArray E, Visited;
  TSingleArray A, Dn;
  // Runs on from the coarse to the fine pass, so no two strokes share a number and with it their
  // hashed phases.
  int K = 0;

  // Flood fill from pixels scoring at least high through neighbours scoring at least low, both
  // confined to mask M. Where X is given, pixels with X above 0 can neither start nor carry a
  // line.
  void Hysteresis(const TSingleArray& P, const TByteArray& M, double high, double low,
                  const TSingleArray* X) {
    AssignPlane(E, static_cast<size_t>(W) * H, uint8_t(0));
    std::vector<int> stack;
    // The test of E lets a pixel onto the stack once at most, which bounds the fill; that is why E
    // is set at the push and not at the pop.
    auto ok = [&](size_t i, double th) {
      return M[i] && !E[i] && P[i] >= th && (!X || (*X)[i] <= 0);
    };
    for (size_t s = 0; s < E.size(); ++s) {
      if (!ok(s, high)) continue;
      E[s] = 1;
      stack.push_back(static_cast<int>(s));
      while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        const int x = p % W, y = p / W;
        for (const auto& d : kNb) {
          const int xx = x + d[0], yy = y + d[1];
          if (xx < 0 || yy < 0 || xx >= W || yy >= H) continue;
          const size_t q = static_cast<size_t>(yy) * W + xx;
          if (ok(q, low)) {
            E[q] = 1;
            stack.push_back(static_cast<int>(q));
          }
        }
      }
    }
  }

  // Greedy walk that appends unvisited pixels until it meets a dead end. The start j is not
  // appended, and the caller must have marked it visited or the walk could return to it.
  void TracePath(int j, std::vector<int>& path) {
    int p = j;
    for (;;) {
      const int x = p % W, y = p / W;
      int next = -1;
      for (const auto& d : kNb) {
        const int xx = x + d[0], yy = y + d[1];
        if (xx < 0 || yy < 0 || xx >= W || yy >= H) continue;
        const int q = yy * W + xx;
        if (E[q] && !Visited[q]) {
          next = q;
          break;
        }
      }
      if (next < 0) return;
      Visited[next] = 1;
      path.push_back(next);
      p = next;
    }
  }

  // The strokes are traced in order and drawn side by side: a pixel keeps the largest
  // of its strokes' inks, whatever the order.
  void TraceStrokes(const TSingleArray& P, bool fine) {
    Visited.assign(E.size(), 0);
    std::vector<std::vector<int>> lines;
    const int k0 = K;
    // The first sweep starts only at pixels with at most one neighbour, so open lines are followed
    // from an end. The second picks up what is left, such as closed loops, from wherever the scan
    // meets them.
    for (int sweep = 0; sweep < 2; ++sweep)
      for (int j = 0; j < W * H; ++j) {
        if (!E[j] || Visited[j]) continue;
        if (sweep == 0) {
          int nb = 0;
          const int x = j % W, y = j / W;
          for (const auto& d : kNb) {
            const int xx = x + d[0], yy = y + d[1];
            if (xx >= 0 && yy >= 0 && xx < W && yy < H && E[yy * W + xx]) ++nb;
          }
          if (nb > 1) continue;
        }
        Visited[j] = 1;
        std::vector<int> fwd, bwd;
        // The second walk finds only what the first left over: the other side when j lies inside a
        // line, nothing when j is an end.
        TracePath(j, fwd);
        TracePath(j, bwd);
        // The backward walk leads away from j, so it is reversed; far end, j and forward walk then
        // form one chain of adjacent pixels.
        std::vector<int> line(bwd.rbegin(), bwd.rend());
        line.push_back(j);
        line.insert(line.end(), fwd.begin(), fwd.end());
        // Chains of one or two pixels are dropped but stay visited. DrawStroke relies on having at
        // least three points.
        if (line.size() > 2) {
          lines.push_back(std::move(line));
          ++K;
        }
      }
    // The number k0 + j follows the tracing order and not the thread, so a stroke's phases are the
    // same in every run.
    ParFor(static_cast<int>(lines.size()), [&](int j) { DrawStroke(lines[j], k0 + j, P, fine); });
  }

  void DrawStroke(const std::vector<int>& path, int k, const TSingleArray& P, bool fine) {
    const int n = static_cast<int>(path.size());
    double sum = 0;
    int cnt = 0;
    // The coarse fill may pass through pixels below Lo0 to bridge gaps; leaving them out keeps a
    // bridged line from turning paler.
    for (int p : path)
      if (fine || P[p] >= Lo0) sum += P[p], ++cnt;
    const double mean = cnt ? sum / cnt : Lo0;
    const double O = Strength * Cl(mean / Hi, fine ? 0.85 : 0.55, 1.25);
    std::vector<double> px = NewPlane<double>(n), py = NewPlane<double>(n);
    for (int i = 0; i < n; ++i) px[i] = path[i] % W, py[i] = path[i] / W;
    // Three passes of a seven-point mean remove the pixel staircase. The three points at either
    // end never move, so the stroke keeps its ends, and a path under seven points is left as it
    // is.
    for (int pass = 0; pass < 3; ++pass) {
      std::vector<double> qx = px, qy = py;
      for (int i = 3; i <= n - 4; ++i) {
        double sx = 0, sy = 0;
        for (int j = i - 3; j <= i + 3; ++j) sx += px[j], sy += py[j];
        qx[i] = sx / 7, qy[i] = sy / 7;
      }
      px.swap(qx), py.swap(qy);
    }
    // Arc length along the smoothed points; it never decreases, which the searches below depend
    // on.
    std::vector<double> s = NewPlane<double>(n, 0);
    for (int i = 1; i < n; ++i) s[i] = s[i - 1] + std::hypot(px[i] - px[i - 1], py[i] - py[i - 1]);
    const double L = s[n - 1];
    const double m = fine ? 1.5 * U : MinLen;
    const double chord = std::hypot(px[n - 1] - px[0], py[n - 1] - py[0]);
    // Drops short strokes, and moderately short ones that curl up. With m = 8, a length of 15 and
    // a chord of 8 is dropped (15 < 20 and 8 < 9), while a length of 25 stays whatever its shape.
    if (L < m || (L < 2.5 * m && chord < 0.6 * L)) return;
    // Fine strokes must also be fairly straight: chord over arc, averaged over windows of arc
    // length c, has to reach 0.85. j only moves forward because s does not decrease, and the loop
    // ends once the rest is shorter than a window.
    if (fine) {
      const double c = std::min(2 * U, L);
      double rs = 0;
      int rn = 0, j = 0;
      for (int i = 0; i < n; ++i) {
        while (j < n - 1 && s[j] < s[i] + c) ++j;
        if (s[j] - s[i] < c) break;
        rs += std::hypot(px[j] - px[i], py[j] - py[i]) / (s[j] - s[i]);
        ++rn;
      }
      if (rn > 0 && rs / rn < 0.85) return;
      // Drops fine strokes that run through dense texture, judged by the mean candidate density
      // along the path.
      double dn = 0;
      for (int p : path) dn += Dn[p];
      if (dn / n > DensLimit) return;
    }
    const double f1 = HashAngle(k, 1, Seed), f2 = HashAngle(k, 2, Seed), f3 = HashAngle(k, 3, Seed),
                 f4 = HashAngle(k, 4, Seed);
    // Lengths of the taper at the start and the end. For L = 100 and Wd = 2 they are min(20, 12) =
    // 12 and min(30, 20) = 20; the floor of 1.5 keeps the divisions below sound.
    const double T1 = std::max(1.5, std::min(0.2 * L, 6 * Wd)),
                 T2 = std::max(1.5, std::min(0.3 * L, 10 * Wd));
    const double tp = 2 * M_PI;
    int i = 0;
    // Stamps a round dab every 0.4 pixel. Stopping i at n - 2 keeps i + 1 a valid point, and the
    // tests on dl guard against smoothed points that coincide.
    for (double sp = 0; sp <= L; sp += 0.4) {
      while (i < n - 2 && sp > s[i + 1]) ++i;
      const double dl = s[i + 1] - s[i];
      const double t = dl <= 1e-9 ? 0 : (sp - s[i]) / dl;
      double X = px[i] + t * (px[i + 1] - px[i]), Y = py[i] + t * (py[i + 1] - py[i]);
      double tx = 1, ty = 0;
      if (dl > 1e-9) tx = (px[i + 1] - px[i]) / dl, ty = (py[i + 1] - py[i]) / dl;
      const double nx = -ty, ny = tx;
      // Pressure from 0 to 1. At 0 the width still keeps 0.35 and the ink 0.4 of its factor, so
      // ends thin out without vanishing.
      const double M =
          std::sqrt(std::min(1.0, sp / T1)) * std::pow(std::min(1.0, (L - sp) / T2), 0.8);
      const double u = Wd *
                       (0.78 + 0.22 * std::sin(tp * sp / (9 * U) + f1) +
                        0.1 * std::sin(tp * sp / (2.3 * U) + f2)) *
                       (0.35 + 0.65 * M);
      // The last factor is 1 over most of its wave and dips only where the sine falls below about
      // -0.46, giving short breaks no weaker than Floor.
      const double o = O * (0.4 + 0.6 * M) * (0.85 + 0.15 * std::sin(tp * sp / (4 * U) + f4)) *
                       Cl(2.2 + 2.6 * std::sin(tp * sp / (13 * U) + f2 + f4), Floor, 1);
      const double off = 0.25 * Wd * std::sin(tp * sp / (5 * U) + f3);
      X += off * nx, Y += off * ny;
      const double r = u / 2;
      for (int yy = static_cast<int>(std::floor(Y - r - 1));
           yy <= static_cast<int>(std::ceil(Y + r + 1)); ++yy)
        for (int xx = static_cast<int>(std::floor(X - r - 1));
             xx <= static_cast<int>(std::ceil(X + r + 1)); ++xx) {
          if (xx < 0 || yy < 0 || xx >= W || yy >= H) continue;
          // Full cover inside the dab with an edge one pixel wide: for r = 1 a distance of 0.5
          // gives 1, 1.2 gives 0.3 and 1.5 gives 0.
          const double cov = Cl(r + 0.5 - std::hypot(xx - X, yy - Y));
          if (cov > 0) {
            std::atomic_ref<float> a(A[static_cast<size_t>(yy) * W + xx]);
            const float v = static_cast<float>(cov * o);
            float was = a.load(std::memory_order_relaxed);
            // A lock-free maximum: a failed exchange reloads was, and the loop ends once the
            // stored ink is at least v. Overlapping dabs thus do not add up, and relaxed order is
            // enough since no other data hangs on the value.
            while (was < v && !a.compare_exchange_weak(was, v, std::memory_order_relaxed)) {
            }
          }
        }
    }
  }
};

// Luma of n pixels from pixel o on.
TSingleArray Luma(const TPlanes& p, size_t o, size_t n, float scale) {
  TSingleArray l = NewPlane<float>(n);
  Each(n, [&](size_t j) {
    const size_t i = o + j;
    l[j] = scale * (0.299f * p[0][i] + 0.587f * p[1][i] + 0.114f * p[2][i]);
  });
  return l;
}

// Kernel blurs reach a fixed number of rows; the box blurs used from sigma 3 on run
// sums down whole columns, so a band of rows would not give the picture's values.
bool BlurBands(double sigma) { return sigma < 3; }
int BlurReach(double sigma) { return static_cast<int>(GaussKernel(sigma).size() / 2); }

// Calls f(y0, y1, c0, c1) for bands of rows [y0, y1] of about aBand rows, with
// [c0, c1] the band widened by aMargin rows either side and clipped to the picture.
// A local filter of reach at most aMargin run on rows [c0, c1] alone gives the
// whole picture's values on [y0, y1].
template <class F>
void InBands(int h, int aBand, int aMargin, F&& f) {
  // With h = 600, aBand = 256 and aMargin = 10 the calls are (0, 255, 0, 265), (256, 511, 246,
  // 521) and (512, 599, 502, 599). They run one after the other, so bands may write overlapping
  // rows.
  for (int y0 = 0; y0 < h; y0 += aBand) {
    const int y1 = std::min(h, y0 + aBand) - 1;
    f(y0, y1, std::max(0, y0 - aMargin), std::min(h - 1, y1 + aMargin));
  }
}

// aRows > 0 asks for bands of that many rows.
int BandRows(int aMargin, int aRows) { return aRows > 0 ? aRows : std::max(256, 4 * aMargin); }

template <class T>
TSingleArray RowsOf(const std::vector<T>& a, int w, int c0, int c1) {
  const size_t o = static_cast<size_t>(c0) * w, n = static_cast<size_t>(c1 - c0 + 1) * w;
  TSingleArray r = NewPlane<float>(n);
  Each(n, [&](size_t j) { r[j] = a[o + j]; });
  return r;
}

// Copies rows [y0, y1] of a band computed on rows from c0 on into the whole plane.
void PutRows(const TSingleArray& aBand, TSingleArray& aAll, int w, int y0, int y1, int c0) {
  std::copy(aBand.begin() + static_cast<ptrdiff_t>(y0 - c0) * w,
            aBand.begin() + static_cast<ptrdiff_t>(y1 - c0 + 1) * w,
            aAll.begin() + static_cast<ptrdiff_t>(y0) * w);
}

// A window of k rows reaches k / 2 rows either side, hence the margin.
template <class T>
TSingleArray MaxFilterBanded(const std::vector<T>& a, int w, int h, int k, int aRows) {
  TSingleArray r(a.size());
  InBands(h, BandRows(k / 2, aRows), k / 2, [&](int y0, int y1, int c0, int c1) {
    PutRows(MaxFilterS(RowsOf(a, w, c0, c1), w, c1 - c0 + 1, k), r, w, y0, y1, c0);
  });
  return r;
}

}  // namespace

// Pseudo-random angle in [0, 2 pi) from the fractional part of a large sine; equal arguments give
// equal angles.
double HashAngle(int a, int b, int c) {
  const double v = std::sin(12.9898 * a + 78.233 * b + 0.1731 * c) * 43758.5453;
  return 2 * M_PI * (v - std::floor(v));
}

void WC4Contours(const TPlanes& aSrc, TPlanes& aPaint, int w, int h, double aU, double aAmount,
                 int aSeed, int aBandRows) {
  // Written as a negation so that a NaN amount leaves the painting alone too.
  if (!(aAmount > 0)) return;
  const size_t N = static_cast<size_t>(w) * h;
  // c grows up to an amount of 0.5, and g, which brings in the fine lines, from 0.5 to 0.8. For t
  // = 0.65 both are 0.5, so hi = 19, lo0 = 8.55, hi2 = 11.25 and lo2 = 5.15.
  const double t = Cl(aAmount), c = std::min(t, 0.5),
               g = std::min(1.0, std::max(0.0, t - 0.5) / 0.3);
  const double U = aU;
  const double sig = std::max(0.7, 0.12 * U);
  const double hi = 30 - 22 * c, lo0 = 0.45 * hi, loj = lo0 * (1 - 0.55 * g);
  const double hi2 = hi - (hi - 3.5) * g, lo2 = lo0 - (lo0 - 1.75) * g, fr = 0.5 * g;
  TLines ln;
  ln.W = w, ln.H = h, ln.U = U, ln.Seed = aSeed, ln.Hi = hi, ln.Lo0 = lo0;
  ln.MinLen = std::max(8.0, (4.5 - 3 * c) * U);
  // The second factor acts only above 0.8: the strength is 0.65 at 0.8 and 0.65 * 2.6 = 1.69 at 1.
  ln.Strength = (0.3 + 0.7 * c) * (1 + 8 * std::max(0.0, t - 0.8));
  ln.Wd = std::max(1.0, (0.25 + 0.2 * c) * U);
  ln.Floor = 0.15 + 0.55 * g;
  // A lone straight line blurred with sigma U peaks at about 1 / (sqrt(2 pi) U), so the limit
  // stands for roughly five such lines lying together.
  ln.DensLimit = 5 / (std::sqrt(2 * M_PI) * U);
  const bool fineLines = g > 0;
  const int mr = std::max(1, plat::RoundI(0.3 * U));
  TSingleArray Sc = NewPlane<float>(N), Sc2 = NewPlane<float>(fineLines ? N : 0);
  TByteArray nms = NewPlane<uint8_t>(N), nms2 = NewPlane<uint8_t>(fineLines ? N : 0);
  {
    // A row's score reads the spread gradients (one row) of blurs, its suppression
    // the scores one row either side.
    const int reach = BlurReach(sig) + mr + 2;
    const bool banded = BlurBands(sig);
    // When the blur cannot be banded, a band of h rows makes this a single call over the whole
    // picture.
    InBands(h, banded ? BandRows(reach, aBandRows) : h, banded ? reach : h,
            [&](int y0, int y1, int c0, int c1) {
              const int hc = c1 - c0 + 1;
              const size_t o = static_cast<size_t>(c0) * w, n = static_cast<size_t>(hc) * w;
              TPlanes gx(3), gy(3);
              for (int k = 0; k < 3; ++k) {
                TSingleArray ch = NewPlane<float>(n);
                Each(n, [&](size_t j) {
                  const size_t i = o + j;
                  const float R = aSrc[0][i], G = aSrc[1][i], B = aSrc[2][i];
                  ch[j] = k == 0   ? 100 * (0.299f * R + 0.587f * G + 0.114f * B)
                          : k == 1 ? 30 * (R - G)
                                   : 30 * ((R + G) / 2 - B);
                });
                ch = GaussIsoS(ch, w, hc, sig);
                GradientS(ch, w, hc, gy[k], gx[k]);
              }
              TSingleArray qy, qx;
              GradientS(GaussIsoS(Luma(aPaint, o, n, 100), w, hc, sig), w, hc, qy, qx);
              Each(n, [&](size_t i) { qx[i] = std::sqrt(qx[i] * qx[i] + qy[i] * qy[i]); });
              Release(qy);
              // Spreading the painting's own edge strength by mr pixels lets an edge that is
              // slightly displaced still count as present.
              qx = MaxFilterS(qx, w, hc, 2 * mr + 1);
              // The suppression compares with the rows above and below, so their scores are needed
              // as well; a neighbouring band computes the same values for them again.
              const int s0 = std::max(c0, y0 - 1), s1 = std::min(c1, y1 + 1);
              std::vector<int8_t> th(static_cast<size_t>(s1 - s0 + 1) * w);
              ParFor(s1 - s0 + 1, [&](int r) {
                const int y = s0 + r;
                for (int x = 0; x < w; ++x) {
                  const size_t i = static_cast<size_t>(y) * w + x, j = i - o;
                  double sxx = 0, sxy = 0, syy = 0;
                  for (int k = 0; k < 3; ++k) {
                    sxx += double(gx[k][j]) * gx[k][j];
                    sxy += double(gx[k][j]) * gy[k][j];
                    syy += double(gy[k][j]) * gy[k][j];
                  }
                  // Square root of the larger eigenvalue of the summed gradient tensor, the
                  // steepest change over the three channels. A step blurred by sig has a peak
                  // slope of its height / (2.507 sig), so 2.5 sig turns the slope back into about
                  // the step's height.
                  const double e =
                      std::sqrt((sxx + syy + std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy)) /
                                2) *
                      2.5 * sig;
                  const double p = qx[j] * 2.5 * sig;
                  // An edge the painting already shows as strongly as the source keeps 0.3 of its
                  // score, one at half strength 0.65, a missing one all of it. The tiny addend
                  // avoids 0 / 0 on flat areas.
                  Sc[i] = static_cast<float>(e * Cl(1 - 0.7 * p / (e + 0.000001), 0.3, 1));
                  if (fineLines)
                    Sc2[i] =
                        static_cast<float>(e * Cl(1 - (1 - fr) * 0.7 * p / (e + 0.000001), 0.3, 1));
                  // (dxx, dxy) points at twice the gradient's angle, so f / 2 splits directions 30
                  // degrees off an axis. A gradient (3, 1) gives (8, 6), f = 10 and a horizontal
                  // step; (2, 2) gives (0, 8) and the diagonal, stored as 1 + 2 * 2 = 5.
                  const double dxx = sxx - syy, dxy = 2 * sxy, f = std::sqrt(dxx * dxx + dxy * dxy);
                  int dx = 1, dy = 0;
                  if (f > 0) {
                    if (dxx > f / 2)
                      dx = 1, dy = 0;
                    else if (dxx < -f / 2)
                      dx = 0, dy = dxy >= 0 ? 1 : -1;
                    else
                      dx = 1, dy = dxy >= 0 ? 1 : -1;
                  }
                  th[static_cast<size_t>(r) * w + x] = static_cast<int8_t>(dx + 2 * (dy + 1));
                }
              });
              // Border rows and columns are left out because the comparison reads a pixel on both
              // sides; the maximum with 0 covers pictures under three rows.
              const int r0 = std::max(1, y0), r1 = std::min(h - 2, y1);
              ParFor(std::max(0, r1 - r0 + 1), [&](int r) {
                const int y = r0 + r;
                for (int x = 1; x < w - 1; ++x) {
                  const size_t i = static_cast<size_t>(y) * w + x;
                  // The code is dx + 2 (dy + 1) with dx 0 or 1.
                  const int code = th[static_cast<size_t>(y - s0) * w + x];
                  const int ddx = code & 1, ddy = (code - ddx) / 2 - 1;
                  const size_t q = static_cast<size_t>(y + ddy) * w + x + ddx,
                               q2 = static_cast<size_t>(y - ddy) * w + x - ddx;
                  // Strict on one side only, so that of two equal neighbouring peaks exactly one
                  // survives: 5, 9, 9, 5 along the step keeps the second 9.
                  if (Sc[i] >= loj && Sc[i] > Sc[q] && Sc[i] >= Sc[q2]) nms[i] = 1;
                  // 1.75 is the lowest value lo2 can take, reached at g = 1, so no pixel the later
                  // fill could accept is lost here.
                  if (fineLines && Sc2[i] >= 1.75f && Sc2[i] > Sc2[q] && Sc2[i] >= Sc2[q2])
                    nms2[i] = 1;
                }
              });
            });
  }
  AssignPlane(ln.A, N);
  ln.Hysteresis(Sc, nms, hi, loj, nullptr);
  Release(nms);
  ln.TraceStrokes(Sc, false);
  Release(Sc);
  if (fineLines) {
    {
      // Must come before the next Hysteresis, which clears E: the widened coarse mask keeps fine
      // lines at least mr pixels clear of it.
      TSingleArray ex = MaxFilterBanded(ln.E, w, h, 2 * mr + 1, aBandRows);
      ln.Hysteresis(Sc2, nms2, hi2, lo2, &ex);
    }
    {
      TSingleArray nm = NewPlane<float>(N);
      Each(N, [&](size_t i) { nm[i] = nms2[i]; });
      Release(nms2);
      ln.Dn = GaussIsoS(nm, w, h, U);
    }
    ln.TraceStrokes(Sc2, true);
    Release(Sc2);
    Release(ln.Dn);
  }
  Release(ln.E);
  Release(ln.Visited);
  TWC4Rng rng;
  rng.Seed("contours|" + std::to_string(aSeed));
  const double s1 = std::max(0.6, 0.15 * U), s2 = std::max(1.5, 0.5 * U);
  const TSingleArray noise = FractalNoiseFast(rng, w, h, {s1, s2}, {s1, s2}, {1, 0.6});
  const double sr = std::max(0.8, 0.5 * ln.Wd);
  const bool banded = BlurBands(sr);
  // The wide blur runs whole when it cannot run in bands.
  const TSingleArray arAll = banded ? TSingleArray() : GaussIsoS(ln.A, w, h, sr);
  // The margin serves whichever blurs run inside the band; the narrow one always does.
  const int reach = std::max(BlurReach(0.6), banded ? BlurReach(sr) : 0);
  InBands(h, BandRows(reach, aBandRows), reach, [&](int y0, int y1, int c0, int c1) {
    const int hc = c1 - c0 + 1;
    const TSingleArray a = RowsOf(ln.A, w, c0, c1);
    const TSingleArray ab = GaussIsoS(a, w, hc, 0.6);
    const TSingleArray arBand = banded ? GaussIsoS(a, w, hc, sr) : TSingleArray();
    // Either way ar[j] is the blur at the pixel with band index j.
    const float* ar = banded ? arBand.data() : arAll.data() + static_cast<size_t>(c0) * w;
    ParFor(y1 - y0 + 1, [&](int r) {
      const int y = y0 + r;
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x, j = i - static_cast<size_t>(c0) * w;
        // The last term strengthens ink that stands out from its surroundings. With 1 here, 0.5 in
        // the narrow and 0.4 in the wide blur the ink is 0.7 + 0.15 + 0.24 = 1.09, which
        // multiplies the paint by about 0.73 before noise.
        double ink = 0.7 * ln.A[i] + 0.3 * ab[j] + 0.4 * std::max(0.0f, ln.A[i] - ar[j]);
        if (!(ink > 0)) continue;
        ink *= Cl(1 + 0.3 * noise[i], 0.4, 1.4);
        const float f = static_cast<float>(std::pow(0.75, ink));
        for (int k = 0; k < 3; ++k) aPaint[k][i] *= f;
      }
    });
  });
}

void WC4Accents(const TPlanes& aSrc, TPlanes& aPaint, int w, int h, double aU, double aAmount,
                int aSeed, int aBandRows) {
  if (!(aAmount > 0)) return;
  // An amount of 0.25 gives 0.4, and from 0.5 on it stays at 0.8.
  const double amt = std::min(1.0, 1.6 * std::min(aAmount, 0.5));
  const int k = 2 * std::max(1, plat::RoundI(aU)) + 1;
  const int m = 2 * std::max(1, plat::RoundI(0.3 * aU)) + 1;
  const double sc = std::max(0.5, 0.3 * m), sa = std::max(0.8, 0.15 * m);
  TWC4Rng rng;
  rng.Seed("accents|" + std::to_string(aSeed));
  const double sg = std::max(0.6, 0.15 * aU);
  const TSingleArray noise = FractalNoiseFast(rng, w, h, {sg}, {sg}, {1});
  // Read whole before the first band darkens the painting.
  const TSingleArray lpaintAll = Luma(aPaint, 0, static_cast<size_t>(w) * h, 1);
  // A row's darkening reads the accent blur, which reads the closing, the opening and
  // the blur below it.
  const bool banded = BlurBands(sc) && BlurBands(sa);
  // A closing and an opening each run two filters, so each reaches twice its half window: k = 9
  // and m = 3 add 8 + 2 rows to the two blurs.
  const int reach = BlurReach(sa) + BlurReach(sc) + 2 * (m / 2) + 2 * (k / 2);
  InBands(h, banded ? BandRows(reach, aBandRows) : h, banded ? reach : h,
          [&](int y0, int y1, int c0, int c1) {
            const int hc = c1 - c0 + 1;
            const size_t o = static_cast<size_t>(c0) * w, n = static_cast<size_t>(hc) * w;
            const TSingleArray lp = Luma(aSrc, o, n, 1);
            // The closing fills dark details narrower than k; subtracting the luma leaves their
            // depth, and about 0 elsewhere.
            TSingleArray cl = MinFilterS(MaxFilterS(lp, w, hc, k), w, hc, k);
            Each(n, [&](size_t i) { cl[i] -= lp[i]; });
            // The opening then removes specks narrower than m, such as grain.
            cl = MaxFilterS(MinFilterS(cl, w, hc, m), w, hc, m);
            cl = GaussIsoS(cl, w, hc, sc);
            const float* lpaint = lpaintAll.data() + o;
            TSingleArray A = NewPlane<float>(n);
            Each(n, [&](size_t i) {
              const double c = cl[i] * 1.2;
              // Needs both a deep detail and a painting lighter than the source. A depth of 0.25
              // gives c = 0.3 and 0.67, a luma gap of 0.1 gives 0.4, so with amt = 0.8 the accent
              // is about 0.21.
              A[i] =
                  static_cast<float>(amt * Cl((c - 0.2) / 0.15) * Cl((lpaint[i] - lp[i]) / 0.25));
            });
            Release(cl);
            const TSingleArray ab = GaussIsoS(A, w, hc, sa);
            ParFor(y1 - y0 + 1, [&](int r) {
              const int y = y0 + r;
              for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x, j = i - o;
                const double b = 0.7 * A[j] + 0.3 * ab[j];
                if (!(b > 0)) continue;
                const double c = Cl(b * Cl(1 + 0.15 * noise[i], 0.7, 1.3));
                // Ratio that would bring the painting down to the source's luma, never brightening
                // and never below 0.3. Lumas of 0.18 and 0.48 give 0.2 / 0.5 = 0.4, and c = 0.5
                // then multiplies the paint by 0.7.
                const double d = Cl((lp[j] + 0.02) / (lpaint[j] + 0.02), 0.3, 1);
                const float f = static_cast<float>(1 - c + c * d);
                for (int q = 0; q < 3; ++q) aPaint[q][i] *= f;
              }
            });
          });
}

}  // namespace U_WC4Lines
