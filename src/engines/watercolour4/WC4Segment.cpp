#include "engines/watercolour4/WC4Segment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"
#include "core/toolkit/Random.h"
#include "core/toolkit/Resample.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MQ_WC4_AVX2 1
#endif

namespace U_Watercolor4 {

using namespace U_WC4Base;

namespace {

float Cl(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

TSingleArray MedianDisc(const TSingleArray& p, int w, int h, int r, float aLo, float aScale) {
  const size_t n = static_cast<size_t>(w) * h;
  TByteArray q = NewPlane<uint8_t>(n);
  Each(n, [&](size_t i) {
    q[i] = static_cast<uint8_t>(
        std::clamp(plat::Round((p[i] - aLo) * aScale), int64_t(0), int64_t(255)));
  });
  std::vector<int> hw(2 * r + 1);
  for (int dy = -r; dy <= r; ++dy)
    hw[dy + r] = static_cast<int>(std::sqrt(double(r * r - dy * dy)));
  TSingleArray out = NewPlane<float>(n);
  ParFor(h, [&](int y) {
    int hist[256] = {};
    int c = 0;
    for (int dy = -r; dy <= r; ++dy) {
      const int yy = y + dy;
      if (yy < 0 || yy >= h) continue;
      const uint8_t* row = q.data() + static_cast<size_t>(yy) * w;
      for (int x = 0; x <= std::min(w - 1, hw[dy + r]); ++x) ++hist[row[x]], ++c;
    }
    // The median is the first level whose running count reaches half the window's
    // (255 at most), followed from pixel to pixel: below counts the pixels under m.
    int m = 0, below = 0;
    auto update = [&](uint8_t v, int d) {
      hist[v] += d;
      c += d;
      if (v < m) below += d;
    };
    auto median = [&] {
      const int want = (c + 1) / 2;
      while (m > 0 && below >= want) below -= hist[--m];
      while (m < 255 && below + hist[m] < want) below += hist[m++];
      return m;
    };
    out[static_cast<size_t>(y) * w] = aLo + median() / aScale;
    for (int x = 1; x < w; ++x) {
      for (int dy = -r; dy <= r; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        const uint8_t* row = q.data() + static_cast<size_t>(yy) * w;
        const int o = x - hw[dy + r] - 1, a = x + hw[dy + r];
        if (o >= 0) update(row[o], -1);
        if (a < w) update(row[a], 1);
      }
      out[static_cast<size_t>(y) * w + x] = aLo + median() / aScale;
    }
  });
  return out;
}

TPlanes SquintInput(const TPlanes& aIn, int w, int h, int r) {
  TPlanes med(3);
  med[0] = GaussIsoS(MedianDisc(aIn[0], w, h, r, 0, 2.55f), w, h, 0.6);
  med[1] = GaussIsoS(MedianDisc(aIn[1], w, h, r, -128, 1), w, h, 0.6);
  med[2] = GaussIsoS(MedianDisc(aIn[2], w, h, r, -128, 1), w, h, 0.6);
  const size_t n = static_cast<size_t>(w) * h;
  TPlanes out(3, TSingleArray(n));
  Each(n, [&](size_t i) {
    double d2 = 0;
    for (int c = 0; c < 3; ++c) {
      const double d = double(aIn[c][i]) - med[c][i];
      d2 += d * d;
    }
    const float t = Cl(static_cast<float>((std::sqrt(d2) - 14) / 6));
    for (int c = 0; c < 3; ++c) out[c][i] = med[c][i] + t * (aIn[c][i] - med[c][i]);
  });
  return out;
}

TPlanes FlatSegInput(const TPlanes& aIn, int w, int h, double aScale, int aSeed,
                     TSingleArray& aFlat) {
  const size_t n = static_cast<size_t>(w) * h;
  TSingleArray wt = NewPlane<float>(n);
  ParFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      double g2 = 0;
      for (int c = 0; c < 3; ++c) {
        const TSingleArray& P = aIn[c];
        const auto at = [&](int xx, int yy) {
          return P[static_cast<size_t>(std::clamp(yy, 0, h - 1)) * w + std::clamp(xx, 0, w - 1)];
        };
        const double gx = (double(at(x + 1, y)) - at(x - 1, y)) / 2;
        const double gy = (double(at(x, y + 1)) - at(x, y - 1)) / 2;
        g2 += gx * gx + gy * gy;
      }
      wt[static_cast<size_t>(y) * w + x] = Cl(static_cast<float>((3 - std::sqrt(g2)) / 1.5));
    }
  });
  wt = MinFilterS(wt, w, h, 2 * plat::RoundI(4 * aScale) + 1);
  const TSingleArray den = GaussIsoS(wt, w, h, 12 * aScale);
  TPlanes gb(3);
  TSingleArray dv = NewPlane<float>(n, 0.0f);
  for (int c = 0; c < 3; ++c) {
    TSingleArray m = NewPlane<float>(n);
    Each(n, [&](size_t i) { m[i] = aIn[c][i] * wt[i]; });
    gb[c] = GaussIsoS(m, w, h, 12 * aScale);
    Each(n, [&](size_t i) {
      gb[c][i] /= std::max(den[i], 0.001f);
      const float d = aIn[c][i] - gb[c][i];
      dv[i] += d * d;
    });
  }
  TWC4Rng rng;
  rng.Seed("wc4-segnoise|" + std::to_string(h) + "|" + std::to_string(w) + "|" +
           std::to_string(aSeed));
  const TSingleArray nz =
      FractalNoise(rng, w, h, {8 * aScale, 24 * aScale}, {8 * aScale, 24 * aScale}, {0.5, 1});
  TPlanes out(3, TSingleArray(n));
  aFlat.assign(n, 0.0f);
  Each(n, [&](size_t i) {
    const float m = Cl(1.5f - std::sqrt(dv[i]));
    const float b = wt[i] * m;
    for (int c = 0; c < 3; ++c) out[c][i] = aIn[c][i] + b * (gb[c][i] - aIn[c][i]);
    out[0][i] += 1.5f * b * nz[i];
    aFlat[i] = b;
  });
  return out;
}

TIntArray RadixOrder(const TSingleArray& a) {
  const int n = static_cast<int>(a.size());
  std::vector<uint32_t> key(n);
  for (int i = 0; i < n; ++i) std::memcpy(&key[i], &a[i], 4);
  TIntArray idx = NewPlane<int32_t>(n), tmp = NewPlane<int32_t>(n);
  for (int i = 0; i < n; ++i) idx[i] = i;
  for (int pass = 0; pass < 2; ++pass) {
    const int sh = pass * 16;
    std::vector<int> cnt(65537, 0);
    for (int i = 0; i < n; ++i) ++cnt[((key[idx[i]] >> sh) & 0xFFFF) + 1];
    for (int b = 0; b < 65536; ++b) cnt[b + 1] += cnt[b];
    for (int i = 0; i < n; ++i) tmp[cnt[(key[idx[i]] >> sh) & 0xFFFF]++] = idx[i];
    idx.swap(tmp);
  }
  return idx;
}

namespace {

// Stable sort of records by their upper 32 bits, three 11-bit digits, each pass in
// fixed chunks: a chunk's records of one digit go after those of the chunks before it,
// so the order is that of a serial stable sort.
void SortByHigh(std::vector<uint64_t>& a) {
  const size_t n = a.size();
  constexpr int kChunks = 32, kBins = 2048;
  std::vector<uint64_t> tmp;
  AssignPlane(tmp, n);
  std::vector<size_t> cnt(static_cast<size_t>(kChunks) * kBins);
  const size_t cs = (n + kChunks - 1) / kChunks;
  for (int pass = 0; pass < 3; ++pass) {
    const int sh = 32 + 11 * pass;
    std::fill(cnt.begin(), cnt.end(), 0);
    ParFor(kChunks, [&](int c) {
      size_t* h = cnt.data() + static_cast<size_t>(c) * kBins;
      const size_t lo = std::min(n, c * cs), hi = std::min(n, lo + cs);
      for (size_t i = lo; i < hi; ++i) ++h[(a[i] >> sh) & (kBins - 1)];
    });
    size_t at = 0;
    for (int b = 0; b < kBins; ++b)
      for (int c = 0; c < kChunks; ++c) {
        size_t& v = cnt[static_cast<size_t>(c) * kBins + b];
        const size_t k = v;
        v = at;
        at += k;
      }
    ParFor(kChunks, [&](int c) {
      size_t* h = cnt.data() + static_cast<size_t>(c) * kBins;
      const size_t lo = std::min(n, c * cs), hi = std::min(n, lo + cs);
      for (size_t i = lo; i < hi; ++i) tmp[h[(a[i] >> sh) & (kBins - 1)]++] = a[i];
    });
    a.swap(tmp);
  }
}

// A root holds minus its size where the others hold their parent: a find reads one
// array of eight-byte nodes.
struct TSegNode {
  int Par;
  float In;
};

// The pixel at an edge's start; the end is that plus the direction's step.
int EdgeStart(uint64_t e, uint32_t n, uint32_t& d) {
  const uint32_t c = static_cast<uint32_t>(e);
  d = (c >= n) + (c >= 2 * n) + (c >= 3 * n);
  return static_cast<int>(c - d * n);
}

// The ends of edge e + aAhead are fetched and the parents of those of edge e + aParents,
// found by then. Inlined always: a function that only prefetches counts as pure to the
// compiler, which then drops its calls.
[[gnu::always_inline]] inline void FetchAhead(const std::vector<uint64_t>& aEdges,
                                              const std::vector<TSegNode>& aNode, const int* aStep,
                                              uint32_t n, size_t e, size_t aAhead,
                                              size_t aParents) {
  uint32_t d;
  if (e + aAhead < aEdges.size()) {
    const int i = EdgeStart(aEdges[e + aAhead], n, d);
    __builtin_prefetch(&aNode[i]);
    __builtin_prefetch(&aNode[i + aStep[d]]);
  }
  if (e + aParents < aEdges.size()) {
    const int i = EdgeStart(aEdges[e + aParents], n, d);
    __builtin_prefetch(&aNode[std::max(aNode[i].Par, 0)]);
    __builtin_prefetch(&aNode[std::max(aNode[i + aStep[d]].Par, 0)]);
  }
}

}  // namespace

TIntArray GraphSegment(const TPlanes& p, int w, int h, double k, double aMinSize, int& aCount) {
  // The edges to the right, down, down-right and down-left, each as weight bits over
  // direction * n + pixel: that code grows with the edge's place in the list, so sorting
  // by weight and then code is the stable sort of the list by weight.
  const int offs[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
  const int n = w * h;
  const int step[4] = {1, w, w + 1, w - 1};
  std::vector<size_t> rowStart(static_cast<size_t>(4) * h + 1, 0);
  {
    size_t at = 0;
    for (int d = 0; d < 4; ++d) {
      const int dy = offs[d][0], dx = offs[d][1];
      const int len = std::max(0, w - std::abs(dx));
      for (int y = 0; y < h; ++y) {
        rowStart[static_cast<size_t>(d) * h + y] = at;
        if (y >= std::max(0, -dy) && y < h - std::max(0, dy)) at += len;
      }
    }
    rowStart.back() = at;
  }
  std::vector<uint64_t> edges;
  AssignPlane(edges, rowStart.back());
  ParFor(4 * h, [&](int dyRow) {
    const int d = dyRow / h, y = dyRow % h;
    const int dy = offs[d][0], dx = offs[d][1];
    if (y < std::max(0, -dy) || y >= h - std::max(0, dy)) return;
    uint64_t* out = edges.data() + rowStart[dyRow];
    const float* c0 = p[0].data();
    const float* c1 = p[1].data();
    const float* c2 = p[2].data();
    const int x0 = std::max(0, -dx), x1 = w - std::max(0, dx);
    const uint64_t code = static_cast<uint64_t>(d) * n;
    for (int x = x0; x < x1; ++x) {
      const int i = y * w + x, j = i + step[d];
      float s = 0;
      const float d0 = c0[i] - c0[j], d1 = c1[i] - c1[j], d2 = c2[i] - c2[j];
      s += d0 * d0;
      s += d1 * d1;
      s += d2 * d2;
      const float wt = static_cast<float>(std::sqrt(double(s)));
      uint32_t bits;
      std::memcpy(&bits, &wt, 4);
      *out++ = (uint64_t(bits) << 32) | (code + i);
    }
  });
  SortByHigh(edges);
  // A root's size beside its parent and threshold: one miss finds all three.
  std::vector<TSegNode> node;
  AssignPlane(node, n);
  Each(n, [&](size_t i) { node[i] = {-1, 0.0f}; });
  auto root = [&](int x) {
    for (int p = node[x].Par; p >= 0; p = node[x].Par) {
      const int g = node[p].Par;
      if (g < 0) return p;
      node[x].Par = g;
      x = g;
    }
    return x;
  };
  auto size = [&](int r) { return -node[r].Par; };
  auto unite = [&](int a, int b) {
    if (size(a) < size(b)) std::swap(a, b);
    node[a].Par += node[b].Par;
    node[b].Par = a;
    return a;
  };
  const uint32_t un = static_cast<uint32_t>(n);
  auto ends = [&](uint64_t e, int& i, int& j) {
    uint32_t d;
    i = EdgeStart(e, un, d);
    j = i + step[d];
  };
  constexpr size_t kAhead = 16, kParents = 8;
  // An edge within one component stays so: the second pass reads only the edges the
  // first left between two, kept in order at the front of the list.
  size_t kept = 0;
  for (size_t e = 0; e < edges.size(); ++e) {
    FetchAhead(edges, node, step, un, e, kAhead, kParents);
    int i, j;
    ends(edges[e], i, j);
    const int a = root(i), b = root(j);
    if (a == b) continue;
    const uint32_t bits = static_cast<uint32_t>(edges[e] >> 32);
    float wt;
    std::memcpy(&wt, &bits, 4);
    if (node[a].In + k / size(a) >= wt && node[b].In + k / size(b) >= wt) {
      const int s = unite(a, b);
      node[s].In = wt;
    } else {
      edges[kept++] = edges[e];
    }
  }
  edges.resize(kept);
  for (size_t e = 0; e < edges.size(); ++e) {
    FetchAhead(edges, node, step, un, e, kAhead, kParents);
    int i, j;
    ends(edges[e], i, j);
    const int a = root(i), b = root(j);
    if (a != b && (aMinSize > size(a) || aMinSize > size(b))) unite(a, b);
  }
  Release(edges);
  // Every pixel's root, found on the team without shortening paths, then numbered in
  // pixel order.
  TIntArray lab = NewPlane<int32_t>(n);
  Each(n, [&](size_t i) {
    int x = static_cast<int>(i);
    while (node[x].Par >= 0) x = node[x].Par;
    lab[i] = x;
  });
  std::vector<int> num = NewPlane<int>(n, -1);
  aCount = 0;
  for (int i = 0; i < n; ++i) {
    int& m = num[lab[i]];
    if (m < 0) m = aCount++;
    lab[i] = m;
  }
  return lab;
}

// The heap order: D, then A, B, VA, VB.
namespace {

bool Less(const THeapItem& a, const THeapItem& b) {
  if (a.D != b.D) return a.D < b.D;
  if (a.A != b.A) return a.A < b.A;
  if (a.B != b.B) return a.B < b.B;
  if (a.VA != b.VA) return a.VA < b.VA;
  return a.VB < b.VB;
}

}  // namespace

// The sifts move the items over a hole rather than swapping them, with the comparisons
// of a swapping sift in the same order, so the heap holds the same items in the same
// places whatever the keys.
void THeap::Push(const THeapItem& it) {
  if (Items.empty()) Items.resize(64);
  if (Count == static_cast<int>(Items.size())) Items.resize(Items.size() * 2);
  int i = Count++;
  while (i > 0) {
    const int p = (i - 1) / 2;
    if (!Less(it, Items[p])) break;
    Items[i] = Items[p];
    i = p;
  }
  Items[i] = it;
}

THeapItem THeap::Pop() {
  const THeapItem top = Items[0];
  Items[0] = Items[--Count];
  SiftDown(0);
  return top;
}

void THeap::SiftDown(int i) {
  const THeapItem last = Items[i];
  for (;;) {
    const int l = 2 * i + 1, r = l + 1;
    int m = i;
    const THeapItem* best = &last;
    if (l < Count && Less(Items[l], *best)) m = l, best = &Items[l];
    if (r < Count && Less(Items[r], *best)) m = r;
    if (m == i) break;
    Items[i] = Items[m];
    i = m;
  }
  Items[i] = last;
}

bool Solve3(double m[3][3], double r[3], double x[3]) {
  for (int c = 0; c < 3; ++c) {
    int piv = c;
    for (int k = c + 1; k < 3; ++k)
      if (std::abs(m[k][c]) > std::abs(m[piv][c])) piv = k;
    if (piv != c) {
      for (int j = 0; j < 3; ++j) std::swap(m[c][j], m[piv][j]);
      std::swap(r[c], r[piv]);
    }
    if (m[c][c] == 0) return false;
    for (int k = c + 1; k < 3; ++k) {
      const double f = m[k][c] / m[c][c];
      for (int j = c; j < 3; ++j) m[k][j] -= f * m[c][j];
      r[k] -= f * r[c];
    }
  }
  for (int c = 2; c >= 0; --c) {
    double s = r[c];
    for (int j = c + 1; j < 3; ++j) s -= m[c][j] * x[j];
    x[c] = s / m[c][c];
  }
  return true;
}

TMergeCtx::TMergeCtx(int n)
    : N(n),
      Cnt(n, 0),
      Tt(n, 0),
      Ms(n, 0),
      FlatSum(n, 0),
      G(5 * size_t(n), 0),
      V(12 * size_t(n), 0),
      OwnVer(n, -1),
      OwnVal(n, 0),
      Ver(n, 0),
      Par(n),
      Nb(n),
      Sliver(n, false) {
  for (int i = 0; i < n; ++i) Par[i] = i;
}

// The three channels share the plane-fit matrix: one elimination, with the steps of
// Solve3 in its order, carries the three right-hand sides.
double TMergeCtx::SSE(const double* g, const double* v, double n) const {
  double m[3][3] = {
      {n, g[0], g[1]}, {g[0], g[2] + 0.001 * n, g[3]}, {g[1], g[3], g[4] + 0.001 * n}};
  double r[3][3];
  for (int ch = 0; ch < 3; ++ch)
    for (int k = 0; k < 3; ++k) r[ch][k] = v[4 * ch + k];
  for (int c = 0; c < 3; ++c) {
    int piv = c;
    for (int k = c + 1; k < 3; ++k)
      if (std::abs(m[k][c]) > std::abs(m[piv][c])) piv = k;
    if (piv != c) {
      for (int j = 0; j < 3; ++j) std::swap(m[c][j], m[piv][j]);
      for (int ch = 0; ch < 3; ++ch) std::swap(r[ch][c], r[ch][piv]);
    }
    if (m[c][c] == 0) return 0;
    for (int k = c + 1; k < 3; ++k) {
      const double f = m[k][c] / m[c][c];
      for (int j = c; j < 3; ++j) m[k][j] -= f * m[c][j];
      for (int ch = 0; ch < 3; ++ch) r[ch][k] -= f * r[ch][c];
    }
  }
  double total = 0;
  for (int ch = 0; ch < 3; ++ch) {
    double b[3] = {0, 0, 0};
    for (int c = 2; c >= 0; --c) {
      double s = r[ch][c];
      for (int j = c + 1; j < 3; ++j) s -= m[c][j] * b[j];
      b[c] = s / m[c][c];
    }
    const double* rr = v + 4 * ch;
    total += rr[3] - (b[0] * rr[0] + b[1] * rr[1] + b[2] * rr[2]);
  }
  return total > 0 ? total : 0;
}

double TMergeCtx::OwnSSE(int r) {
  if (OwnVer[r] != Ver[r]) {
    OwnVal[r] = SSE(&G[5 * size_t(r)], &V[12 * size_t(r)], Cnt[r]);
    OwnVer[r] = Ver[r];
  }
  return OwnVal[r];
}

double TMergeCtx::Dist(int a, int b) {
  double g[5], v[12];
  for (int k = 0; k < 5; ++k) g[k] = G[5 * size_t(a) + k] + G[5 * size_t(b) + k];
  for (int k = 0; k < 12; ++k) v[k] = V[12 * size_t(a) + k] + V[12 * size_t(b) + k];
  const double e = SSE(g, v, Cnt[a] + Cnt[b]) - OwnSSE(a) - OwnSSE(b);
  return std::sqrt(std::max(0.0, e) / std::min(Cnt[a], Cnt[b]));
}

#ifdef MQ_WC4_AVX2
namespace {

// Dist(a, b[l]) for four neighbours as lanes: every lane takes the scalar steps in their
// order, the pivot rows chosen and swapped by masks.
#define MQ_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

MQ_AVX2_INLINE __m256d Abs(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
MQ_AVX2_INLINE __m256d Sel(__m256d no, __m256d yes, __m256d mask) {
  return _mm256_blendv_pd(no, yes, mask);
}
// f[a] + f[b[l]] for field k of records of the given stride.
MQ_AVX2_INLINE __m256d PairSum(const std::vector<double>& f, size_t stride, int k, int a,
                               const int* b) {
  return _mm256_add_pd(_mm256_set1_pd(f[stride * size_t(a) + k]),
                       _mm256_set_pd(f[stride * size_t(b[3]) + k], f[stride * size_t(b[2]) + k],
                                     f[stride * size_t(b[1]) + k], f[stride * size_t(b[0]) + k]));
}

// Dist(a, b[l]) for four neighbours as lanes: every lane takes the scalar steps in their
// order, the pivot rows chosen and swapped by masks.
__attribute__((target("avx2"))) void Dist4(TMergeCtx& m, int a, const int* b, double* aOut) {
  const __m256d zero = _mm256_setzero_pd();
  __m256d g[5], v[12];
  for (int k = 0; k < 5; ++k) g[k] = PairSum(m.G, 5, k, a, b);
  for (int k = 0; k < 12; ++k) v[k] = PairSum(m.V, 12, k, a, b);
  const __m256d ca = _mm256_set1_pd(m.Cnt[a]);
  const __m256d cb = _mm256_set_pd(m.Cnt[b[3]], m.Cnt[b[2]], m.Cnt[b[1]], m.Cnt[b[0]]);
  const __m256d n = _mm256_add_pd(ca, cb), reg = _mm256_mul_pd(_mm256_set1_pd(0.001), n);
  __m256d M[3][3] = {{n, g[0], g[1]},
                     {g[0], _mm256_add_pd(g[2], reg), g[3]},
                     {g[1], g[3], _mm256_add_pd(g[4], reg)}};
  __m256d r[3][3];
  for (int ch = 0; ch < 3; ++ch)
    for (int k = 0; k < 3; ++k) r[ch][k] = v[4 * ch + k];
  __m256d singular = zero;
  for (int c = 0; c < 3; ++c) {
    // Rows below c win the pivot when strictly larger, the first such row kept.
    __m256d best = Abs(M[c][c]), at[3] = {zero, zero, zero};
    for (int k = c + 1; k < 3; ++k) {
      const __m256d gt = _mm256_cmp_pd(Abs(M[k][c]), best, _CMP_GT_OQ);
      best = Sel(best, Abs(M[k][c]), gt);
      for (int q = c + 1; q < k; ++q) at[q] = _mm256_andnot_pd(gt, at[q]);
      at[k] = gt;
    }
    for (int k = c + 1; k < 3; ++k) {
      for (int j = c; j < 3; ++j) {
        const __m256d top = M[c][j];
        M[c][j] = Sel(M[c][j], M[k][j], at[k]);
        M[k][j] = Sel(M[k][j], top, at[k]);
      }
      for (int ch = 0; ch < 3; ++ch) {
        const __m256d top = r[ch][c];
        r[ch][c] = Sel(r[ch][c], r[ch][k], at[k]);
        r[ch][k] = Sel(r[ch][k], top, at[k]);
      }
    }
    singular = _mm256_or_pd(singular, _mm256_cmp_pd(M[c][c], zero, _CMP_EQ_OQ));
    for (int k = c + 1; k < 3; ++k) {
      const __m256d f = _mm256_div_pd(M[k][c], M[c][c]);
      for (int j = c + 1; j < 3; ++j) M[k][j] = _mm256_sub_pd(M[k][j], _mm256_mul_pd(f, M[c][j]));
      for (int ch = 0; ch < 3; ++ch) r[ch][k] = _mm256_sub_pd(r[ch][k], _mm256_mul_pd(f, r[ch][c]));
    }
  }
  __m256d total = zero;
  for (int ch = 0; ch < 3; ++ch) {
    __m256d x[3];
    for (int c = 2; c >= 0; --c) {
      __m256d s = r[ch][c];
      for (int j = c + 1; j < 3; ++j) s = _mm256_sub_pd(s, _mm256_mul_pd(M[c][j], x[j]));
      x[c] = _mm256_div_pd(s, M[c][c]);
    }
    const __m256d* rr = v + 4 * ch;
    const __m256d fit =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x[0], rr[0]), _mm256_mul_pd(x[1], rr[1])),
                      _mm256_mul_pd(x[2], rr[2]));
    total = _mm256_add_pd(total, _mm256_sub_pd(rr[3], fit));
  }
  total = Sel(zero, total, _mm256_cmp_pd(total, zero, _CMP_GT_OQ));
  total = Sel(total, zero, singular);
  const double oa = m.OwnSSE(a);
  const __m256d ob = _mm256_set_pd(m.OwnSSE(b[3]), m.OwnSSE(b[2]), m.OwnSSE(b[1]), m.OwnSSE(b[0]));
  const __m256d e = _mm256_sub_pd(_mm256_sub_pd(total, _mm256_set1_pd(oa)), ob);
  const __m256d d = _mm256_div_pd(_mm256_max_pd(e, zero), _mm256_min_pd(cb, ca));
  _mm256_storeu_pd(aOut, _mm256_sqrt_pd(d));
}

}  // namespace
#endif

void TMergeCtx::DistMany(int a, const int* b, int aCount, double* aOut) {
  int k = 0;
#ifdef MQ_WC4_AVX2
  if (plat::Avx2Enabled())
    for (; k + 4 <= aCount; k += 4) Dist4(*this, a, b + k, aOut + k);
#endif
  for (; k < aCount; ++k) aOut[k] = Dist(a, b[k]);
}

void TMergeCtx::Join(int a, int b) {
  Par[b] = a;
  Sliver[a] = Sliver[a] && Sliver[b];
  Cnt[a] += Cnt[b];
  Tt[a] += Tt[b];
  Ms[a] += Ms[b];
  FlatSum[a] += FlatSum[b];
  for (int k = 0; k < 5; ++k) G[5 * size_t(a) + k] += G[5 * size_t(b) + k];
  for (int k = 0; k < 12; ++k) V[12 * size_t(a) + k] += V[12 * size_t(b) + k];
  auto has = [](const std::vector<int>& l, int x) {
    return std::find(l.begin(), l.end(), x) != l.end();
  };
  auto drop = [](std::vector<int>& l, int x) {
    l.erase(std::remove(l.begin(), l.end(), x), l.end());
  };
  for (int c : Nb[b])
    if (c != a && !has(Nb[a], c)) Nb[a].push_back(c);
  drop(Nb[a], b);
  drop(Nb[a], a);
  for (int c : Nb[b]) {
    if (c == a) continue;
    drop(Nb[c], b);
    if (!has(Nb[c], a)) Nb[c].push_back(a);
  }
  Nb[b].clear();
  ++Ver[a];
  ++Ver[b];
}

std::vector<int> LabelRoots(const std::vector<int>& aPar) {
  std::vector<int> r(aPar.size());
  for (size_t i = 0; i < aPar.size(); ++i) {
    int x = static_cast<int>(i);
    while (aPar[x] != x) x = aPar[x];
    r[i] = x;
  }
  return r;
}

TIntArray MergeRegions(const TIntArray& aLabels, int n, const TPlanes& aFeat, int w, int h,
                       const TSingleArray& aTol, const TSingleArray& aMin, double aSliverW,
                       double aGate, double aGateArea, const TSingleArray& aFlat) {
  TMergeCtx m(n);
  const bool flat = !aFlat.empty();
  for (int y = 0; y < h; ++y) {
    const double yp = (y - h / 2.0) / 100;
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const int r = aLabels[i];
      const double xp = (x - w / 2.0) / 100;
      m.Cnt[r] += 1;
      double* g = &m.G[5 * size_t(r)];
      g[0] += xp, g[1] += yp, g[2] += xp * xp, g[3] += xp * yp, g[4] += yp * yp;
      double* v = &m.V[12 * size_t(r)];
      for (int c = 0; c < 3; ++c) {
        const float val = aFeat[c][i];
        v[4 * c] += val, v[4 * c + 1] += xp * val, v[4 * c + 2] += yp * val;
        v[4 * c + 3] += val * val;
      }
      m.Tt[r] += aTol[i];
      m.Ms[r] += aMin[i];
      if (flat) m.FlatSum[r] += aFlat[i];
    }
  }
  {
    // The set of boundary pairs: each band of rows sorts its own on the team, and the
    // sorted lists are merged two by two, also on the team.
    const int bands = std::max(1, std::min(h, 64)), per = (h + bands - 1) / bands;
    std::vector<std::vector<int64_t>> part(bands);
    ParFor(bands, [&](int q) {
      std::vector<int64_t>& keys = part[q];
      for (int y = q * per; y < std::min(h, (q + 1) * per); ++y)
        for (int x = 0; x < w; ++x) {
          const size_t i = static_cast<size_t>(y) * w + x;
          const int a = aLabels[i];
          // A boundary repeats its pair along its run: the repeats go before the sort.
          auto add = [&](int b) {
            if (a == b) return;
            const int64_t key = int64_t(std::min(a, b)) * n + std::max(a, b);
            if (keys.empty() || keys.back() != key) keys.push_back(key);
          };
          if (x < w - 1) add(aLabels[i + 1]);
          if (y < h - 1) add(aLabels[i + w]);
        }
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    });
    while (part.size() > 1) {
      std::vector<std::vector<int64_t>> next((part.size() + 1) / 2);
      ParFor(static_cast<int>(next.size()), [&](int q) {
        if (2 * size_t(q) + 1 == part.size()) {
          next[q] = std::move(part[2 * q]);
          return;
        }
        const std::vector<int64_t>&a = part[2 * q], &b = part[2 * q + 1];
        std::vector<int64_t>& r = next[q];
        r.resize(a.size() + b.size());
        r.erase(std::set_union(a.begin(), a.end(), b.begin(), b.end(), r.begin()), r.end());
      });
      part.swap(next);
    }
    const std::vector<int64_t>& keys = part[0];
    // Both lists of a pair grow in the keys' order, so every list comes out sorted.
    for (int64_t k : keys) {
      const int a = static_cast<int>(k / n), b = static_cast<int>(k % n);
      m.Nb[a].push_back(b);
      m.Nb[b].push_back(a);
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && aSliverW > 0) {
      const std::vector<int> roots = LabelRoots(m.Par);
      TByteArray nb = NewPlane<uint8_t>(static_cast<size_t>(w) * h);
      ParFor(h, [&](int y) {
        for (int x = 0; x < w; ++x) {
          const size_t i = static_cast<size_t>(y) * w + x;
          const int r = roots[aLabels[i]];
          nb[i] = (x > 0 && roots[aLabels[i - 1]] != r) || (y > 0 && roots[aLabels[i - w]] != r)
                      ? 0
                      : 1;
        }
      });
      const TDoubleArray d = EDT(nb, w, h);
      // Each band's maxima on the team, then the bands' maxima: distances are never NaN,
      // so the order of the maxima does not matter.
      const int bands = std::max(1, std::min(h, 8)), per = (h + bands - 1) / bands;
      std::vector<std::vector<double>> bandMax(bands);
      ParFor(bands, [&](int q) {
        std::vector<double>& mq = bandMax[q];
        mq.assign(n, 0);
        const size_t i0 = static_cast<size_t>(q) * per * w;
        const size_t i1 = std::min(d.size(), static_cast<size_t>(q + 1) * per * w);
        for (size_t i = i0; i < i1; ++i) {
          const int r = roots[aLabels[i]];
          mq[r] = std::max(mq[r], d[i]);
        }
      });
      std::vector<double> mx = std::move(bandMax[0]);
      for (int q = 1; q < bands; ++q)
        for (int r = 0; r < n; ++r) mx[r] = std::max(mx[r], bandMax[q][r]);
      for (int r = 0; r < n; ++r)
        if (m.Par[r] == r) m.Sliver[r] = aSliverW > mx[r];
    }
    // In the second pass whether a pair joins depends on the two regions alone, which
    // only change when one of them joins and its items go stale: a pair that would be
    // passed over when popped is never pushed.
    auto joins = [&](int A, int B) {
      if (pass == 0) return true;
      const double eA = m.Cnt[A] - m.Ms[A] / m.Cnt[A], eB = m.Cnt[B] - m.Ms[B] / m.Cnt[B];
      if (std::min(eA, eB) >= 0 && !m.Sliver[A] && !m.Sliver[B]) return false;
      const int s = m.Cnt[B] < m.Cnt[A] ? B : A;
      if (aGate > 0 && std::min(m.Cnt[A], m.Cnt[B]) >= aGateArea && m.FlatSum[s] < 0.5 * m.Cnt[s]) {
        double d2 = 0;
        for (int c = 0; c < 3; ++c) {
          const double d =
              m.V[12 * size_t(A) + 4 * c] / m.Cnt[A] - m.V[12 * size_t(B) + 4 * c] / m.Cnt[B];
          d2 += d * d;
        }
        if (!(d2 < aGate * aGate)) return false;
      }
      return true;
    };
    // The first items' distances on the team, from the regions' own costs found
    // before; they are pushed in the order of the pairs.
    std::vector<size_t> at(static_cast<size_t>(n) + 1, 0);
    for (int a = 0; a < n; ++a) {
      size_t k = 0;
      if (m.Par[a] == a)
        for (int b : m.Nb[a]) k += a < b;
      at[a + 1] = at[a] + k;
    }
    const int chunk = 1024, chunks = (n + chunk - 1) / chunk;
    ParFor(chunks, [&](int c) {
      for (int r = c * chunk; r < std::min(n, (c + 1) * chunk); ++r) m.OwnSSE(r);
    });
    std::vector<double> first(at[n]);
    std::vector<uint8_t> firstJoins(at[n]);
    ParFor(chunks, [&](int c) {
      for (int a = c * chunk; a < std::min(n, (c + 1) * chunk); ++a) {
        if (m.Par[a] != a) continue;
        size_t o = at[a];
        for (int b : m.Nb[a]) {
          if (!(a < b)) continue;
          firstJoins[o] = joins(a, b);
          if (firstJoins[o]) first[o] = m.Dist(a, b);
          ++o;
        }
      }
    });
    THeap heap;
    for (int a = 0; a < n; ++a) {
      if (m.Par[a] != a) continue;
      size_t o = at[a];
      for (int b : m.Nb[a]) {
        if (!(a < b)) continue;
        if (firstJoins[o]) heap.Push({first[o], a, b, m.Ver[a], m.Ver[b]});
        ++o;
      }
    }
    Release(first, firstJoins);
    // An item goes stale for good when one of its regions joins; the heap drops its
    // stale items whenever it has doubled since the last time.
    auto stale = [&](const THeapItem& it) {
      return m.Par[it.A] != it.A || m.Par[it.B] != it.B || m.Ver[it.A] != it.VA ||
             m.Ver[it.B] != it.VB;
    };
    int purgeAt = std::max(2 * heap.Count, 1 << 16);
    std::vector<double> dist;
    std::vector<int> pick;
    while (heap.Count > 0) {
      if (heap.Count > purgeAt) {
        heap.Purge(stale);
        purgeAt = std::max(2 * heap.Count, 1 << 16);
        if (heap.Count == 0) break;
      }
      const THeapItem it = heap.Pop();
      if (stale(it)) continue;
      const int A = it.A, B = it.B;
      if (pass == 0) {
        const double t = std::min(m.Tt[A] / m.Cnt[A], m.Tt[B] / m.Cnt[B]);
        if (it.D > t) break;
      }
      const int sv = m.Cnt[B] > m.Cnt[A] ? B : A, other = sv == A ? B : A;
      m.Join(sv, other);
      const std::vector<int> snap = m.Nb[sv];
      // The new pairs' distances four at a time, pushed in the list's order.
      pick.clear();
      for (int nb : snap)
        if (joins(std::min(sv, nb), std::max(sv, nb))) pick.push_back(nb);
      dist.resize(pick.size());
      m.DistMany(sv, pick.data(), static_cast<int>(pick.size()), dist.data());
      for (size_t k = 0; k < pick.size(); ++k) {
        const int a = std::min(sv, pick[k]), b = std::max(sv, pick[k]);
        heap.Push({dist[k], a, b, m.Ver[a], m.Ver[b]});
      }
    }
  }
  const std::vector<int> roots = LabelRoots(m.Par);
  std::vector<int> num = NewPlane<int>(n, -1);
  int next = 0;
  for (int r = 0; r < n; ++r)
    if (roots[r] == r) num[r] = next++;
  TIntArray out = NewPlane<int32_t>(aLabels.size());
  Each(out.size(), [&](size_t i) { out[i] = num[roots[aLabels[i]]]; });
  return out;
}

}  // namespace U_Watercolor4
