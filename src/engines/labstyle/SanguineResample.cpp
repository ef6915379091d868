#include "engines/labstyle/SanguineResample.h"

#include <algorithm>
#include <cmath>

#include "core/toolkit/LabAndNpy.h"
#include "core/toolkit/Stats.h"
#include "platform/Rounding.h"

namespace U_Sanguine {

using U_WC4Base::ParFor;

namespace {

struct TAxisTap {
  int I0, I1;
  float F;
};

std::vector<TAxisTap> LinTaps(int n, int n2) {
  std::vector<TAxisTap> taps(static_cast<size_t>(n2));
  for (int i = 0; i < n2; ++i) {
    const double s = std::clamp((i + 0.5) * n / n2 - 0.5, 0.0, double(n - 1));
    const float sf = float(s);
    const int i0 = int(sf);
    taps[size_t(i)] = {i0, std::min(i0 + 1, n - 1), sf - float(i0)};
  }
  return taps;
}

}  // namespace

TSingleArray ResizeLin(const TSingleArray& a, int w, int h, int w2, int h2) {
  if (w2 == w && h2 == h) return a;
  TSingleArray res(size_t(w2) * size_t(h2));
  const std::vector<TAxisTap> tx = LinTaps(w, w2), ty = LinTaps(h, h2);
  ParFor(h2, [&](int y) {
    const TAxisTap t = ty[size_t(y)];
    const float* r0 = a.data() + size_t(t.I0) * size_t(w);
    const float* r1 = a.data() + size_t(t.I1) * size_t(w);
    const double fy = t.F;
    float* out = res.data() + size_t(y) * size_t(w2);
    for (int x = 0; x < w2; ++x) {
      const TAxisTap s = tx[size_t(x)];
      const double fx = s.F;
      const double top = r0[s.I0] * (1 - fx) + r0[s.I1] * fx;
      const double bot = r1[s.I0] * (1 - fx) + r1[s.I1] * fx;
      out[x] = float(top * (1 - fy) + bot * fy);
    }
  });
  return res;
}

TSingleArray ReduceArea(const TSingleArray& a, int w, int h, int w2, int h2) {
  if (!(w2 < w && h2 < h)) return ResizeLin(a, w, h, w2, h2);
  TSingleArray res(size_t(w2) * size_t(h2));
  ParFor(h2, [&](int y) {
    const int y0 = int(int64_t(y) * h / h2);
    const int y1 = std::max(int(int64_t(y + 1) * h / h2), y0 + 1);
    float* out = res.data() + size_t(y) * size_t(w2);
    for (int x = 0; x < w2; ++x) {
      const int x0 = int(int64_t(x) * w / w2);
      const int x1 = std::max(int(int64_t(x + 1) * w / w2), x0 + 1);
      double sum = 0;
      for (int yy = y0; yy < y1; ++yy) {
        const float* row = a.data() + size_t(yy) * size_t(w);
        for (int xx = x0; xx < x1; ++xx) sum += row[xx];
      }
      out[x] = float(sum / double((y1 - y0) * (x1 - x0)));
    }
  });
  return res;
}

std::pair<double, double> SanguineLevels(const TSingleArray& r, const TSingleArray& g,
                                         const TSingleArray& b, int w, int h) {
  const double s = std::min(1.0, 256.0 / std::max(w, h));
  const int rw = std::max(1, plat::RoundI(w * s)), rh = std::max(1, plat::RoundI(h * s));
  const TSingleArray R = ReduceArea(r, w, h, rw, rh);
  const TSingleArray G = ReduceArea(g, w, h, rw, rh);
  const TSingleArray B = ReduceArea(b, w, h, rw, rh);
  TSingleArray l(R.size());
  for (size_t i = 0; i < l.size(); ++i) {
    double L, A, BB;
    U_WC4Base::RgbToLab(std::clamp(double(R[i]), 0.0, 1.0), std::clamp(double(G[i]), 0.0, 1.0),
                        std::clamp(double(B[i]), 0.0, 1.0), L, A, BB);
    l[i] = float(L);
  }
  return {U_WC4Base::QuantileS(l, 0.02), U_WC4Base::QuantileS(l, 0.98)};
}

namespace {

// Per-pixel state of one filter pass; parent < 0 marks a pixel not done yet. The
// value sits beside the links so that a root's test reads one place. The area is
// kept saturated at lambda: only "area < lambda" is ever asked, so the result is
// the same, and a 16-bit area suffices for the usual lambdas.
template <typename Area>
struct TNode {
  int32_t Parent;
  Area A;
  uint16_t V;
};

struct TAreaScratch {
  std::vector<int32_t> Start, Order;
  std::vector<TNode<uint16_t>> Narrow;
  std::vector<TNode<int32_t>> Wide;
};

// Follows parents to the root and points the whole path at it.
template <typename Node>
inline int FindRoot(Node* nodes, int p) {
  int r = p;
  while (nodes[r].Parent != r) r = nodes[r].Parent;
  while (nodes[p].Parent != r) {
    const int next = nodes[p].Parent;
    nodes[p].Parent = r;
    p = next;
  }
  return r;
}

// p % w without a division: the quotient from the reciprocal, corrected by one.
inline int ColumnOf(int p, int w, double invW) {
  const int y = int(double(p) * invW);
  int x = p - y * w;
  if (x < 0)
    x += w;
  else if (x >= w)
    x -= w;
  return x;
}

template <typename Area>
void AreaPassWith(std::vector<uint16_t>& plane, int w, int h, int lambda, bool closing,
                  TAreaScratch& s, std::vector<TNode<Area>>& store) {
  const int n = w * h;
  const uint16_t flip = closing ? 65535 : 0;

  // Decreasing value, equal values by increasing index.
  s.Start.assign(65537, 0);
  for (const uint16_t x : plane) ++s.Start[size_t(65535 - (x ^ flip)) + 1];
  for (size_t k = 1; k < s.Start.size(); ++k) s.Start[k] += s.Start[k - 1];
  s.Order.resize(size_t(n));
  int32_t* order = s.Order.data();
  for (int p = 0; p < n; ++p) order[s.Start[size_t(65535 - (plane[size_t(p)] ^ flip))]++] = p;

  store.resize(size_t(n));
  TNode<Area>* nodes = store.data();
  for (int p = 0; p < n; ++p) nodes[p] = {-1, 0, uint16_t(plane[size_t(p)] ^ flip)};
  const Area cap = Area(lambda);
  constexpr int kAhead = 16;
  const double invW = 1.0 / w;
  for (int k = 0; k < n; ++k) {
    if (k + kAhead < n) {
      // The visiting order is by value, so the pixels come in random places.
      const int f = order[k + kAhead];
      __builtin_prefetch(&nodes[f], 1);
      if (f >= w) __builtin_prefetch(&nodes[f - w]);
      if (f < n - w) __builtin_prefetch(&nodes[f + w]);
    }
    const int p = order[k];
    TNode<Area>& np = nodes[p];
    np.Parent = p;
    np.A = 1;
    const int x = ColumnOf(p, w, invW);
    const int nb[4] = {p >= w ? p - w : -1, p < n - w ? p + w : -1, x > 0 ? p - 1 : -1,
                       x < w - 1 ? p + 1 : -1};
    for (const int q : nb) {
      if (q < 0 || nodes[q].Parent < 0) continue;
      const int r = FindRoot(nodes, q);
      if (r == p) continue;
      TNode<Area>& nr = nodes[r];
      if (nr.V == np.V || nr.A < cap) {
        np.A = Area(std::min(int64_t(np.A) + int64_t(nr.A), int64_t(cap)));
        nr.Parent = p;
      } else {
        np.A = cap;
      }
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    if (k >= kAhead) __builtin_prefetch(&nodes[order[k - kAhead]]);
    const int p = order[k];
    const int q = nodes[p].Parent;
    if (q != p) nodes[p].V = nodes[q].V;
  }
  for (int p = 0; p < n; ++p) plane[size_t(p)] = uint16_t(nodes[p].V ^ flip);
}

void AreaPass(std::vector<uint16_t>& plane, int w, int h, int lambda, bool closing,
              TAreaScratch& s) {
  if (w * h <= 0) return;
  if (lambda <= 65535)
    AreaPassWith(plane, w, h, std::max(lambda, 0), closing, s, s.Narrow);
  else
    AreaPassWith(plane, w, h, lambda, closing, s, s.Wide);
}

// Tiles of the filter's team: at least four margins wide, so that the margins at most
// about double the work, and about three per team member. Fewer than four tiles gain
// too little for their scratch, and the plane is filtered whole.
void TileGrid(int w, int h, int margin, int& nx, int& ny) {
  const int side = std::max(64, 4 * margin);
  nx = std::clamp(w / side, 1, 32);
  ny = std::clamp(h / side, 1, 32);
  const int most = 3 * std::max(1, U_WC4Base::WC4TeamSize());
  while (nx * ny > most) (nx >= ny ? nx : ny) -= 1;
}

}  // namespace

void AreaOpenTiled(std::vector<uint16_t>& plane, int w, int h, int lambda, bool closing, int nx,
                   int ny) {
  nx = std::clamp(nx, 1, std::max(w, 1));
  ny = std::clamp(ny, 1, std::max(h, 1));
  if (nx * ny < 2 || w * h <= 0) {
    AreaOpen(plane, w, h, lambda, closing);
    return;
  }
  // A pixel's result depends on the plane within lambda - 1 steps of it only: its
  // component of an upper level set reaches lambda pixels within that distance or
  // not at all. Each tile is filtered with such a margin and keeps its inner part.
  const int m = std::max(lambda, 1);
  std::vector<uint16_t> out(plane.size());
  ParFor(nx * ny, [&](int t) {
    const int ix = t % nx, iy = t / nx;
    const int x0 = int(int64_t(w) * ix / nx), x1 = int(int64_t(w) * (ix + 1) / nx);
    const int y0 = int(int64_t(h) * iy / ny), y1 = int(int64_t(h) * (iy + 1) / ny);
    const int cx0 = std::max(0, x0 - m), cx1 = std::min(w, x1 + m);
    const int cy0 = std::max(0, y0 - m), cy1 = std::min(h, y1 + m);
    const int cw = cx1 - cx0, ch = cy1 - cy0;
    std::vector<uint16_t> tile(size_t(cw) * size_t(ch));
    for (int y = cy0; y < cy1; ++y)
      std::copy_n(plane.data() + size_t(y) * size_t(w) + size_t(cx0), cw,
                  tile.data() + size_t(y - cy0) * size_t(cw));
    TAreaScratch s;
    AreaPass(tile, cw, ch, lambda, closing, s);
    for (int y = y0; y < y1; ++y)
      std::copy_n(tile.data() + size_t(y - cy0) * size_t(cw) + size_t(x0 - cx0), x1 - x0,
                  out.data() + size_t(y) * size_t(w) + size_t(x0));
  });
  plane.swap(out);
}

void AreaOpen(std::vector<uint16_t>& plane, int w, int h, int lambda, bool closing) {
  TAreaScratch s;
  AreaPass(plane, w, h, lambda, closing, s);
}

void AreaOpenClose(std::vector<uint16_t>& plane, int w, int h, int lambdaMax) {
  TAreaScratch s;
  for (int64_t lambda = 2;; lambda *= 3) {
    const int l = int(std::min<int64_t>(lambda, lambdaMax));
    int nx = 1, ny = 1;
    TileGrid(w, h, l, nx, ny);
    for (const bool closing : {false, true}) {
      if (nx * ny >= 4)
        AreaOpenTiled(plane, w, h, l, closing, nx, ny);
      else
        AreaPass(plane, w, h, l, closing, s);
    }
    if (l == lambdaMax || lambda >= lambdaMax) break;
  }
}

}  // namespace U_Sanguine
