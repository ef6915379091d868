/*
 * Turns a picture into pixel planes and a labelled map of small regions. The constructor draws the
 * image over white into Px, repairs cracks if asked, derives grey, Lab, orientation and texture
 * from the result, then sorts the edges between neighbouring pixels and segments them. The order
 * matters: SortEdges reads Lab, Zr and Zi, and Segment reads the EdgeIds and EdgeCost that
 * SortEdges leaves behind. Planes and labels share one layout, with pixel (x, y) at index y * W +
 * x.
 */
#include "engines/oldpaintings/MCExtractPainting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace U_MCExtract {

namespace {

inline float ChannelB(uint32_t p) { return float(p & 0xFF); }
inline float ChannelG(uint32_t p) { return float((p >> 8) & 0xFF); }
inline float ChannelR(uint32_t p) { return float((p >> 16) & 0xFF); }

uint32_t PackBGR(float b, float g, float r) {
  const auto c = [](float v) { return uint32_t(std::clamp<int64_t>(plat::Round(v), 0, 255)); };
  return c(b) | (c(g) << 8) | (c(r) << 16) | 0xFF000000u;
}

// Neighbour of pixel p in direction n (0 down, 1 right, 2 down-right, 3 up-right).
inline int Neighbour(int p, int n, int w) {
  // The codes match the d loop in SortEdges. Nothing is checked against the borders here, so p and
  // n must come from an edge that SortEdges accepted.
  switch (n) {
    case 0:
      return p + w;
    case 1:
      return p + 1;
    case 2:
      return p + w + 1;
    default:
      return p - w + 1;
  }
}

// Parent, size and internal difference side by side: one cache line per lookup.
struct TUnionFind {
  struct TNode {
    int32_t Parent, Size;
    double Int;
  };
  std::vector<TNode> N;
  explicit TUnionFind(int n) : N(size_t(n)) {
    for (int i = 0; i < n; ++i) N[size_t(i)] = {i, 1, 0.0};
  }
  int Find(int p) {
    while (N[size_t(p)].Parent != p) {
      // Pointing each visited node at its grandparent shortens the path for later lookups without
      // a second walk.
      N[size_t(p)].Parent = N[size_t(N[size_t(p)].Parent)].Parent;
      p = N[size_t(p)].Parent;
    }
    return p;
  }
  // Both arguments must be distinct roots, or the size would be counted twice. The lower index
  // becomes the root, so a region's root is its first pixel in row order. Int is left for the
  // caller to set.
  void Merge(int a, int b) {
    const int root = std::min(a, b), other = std::max(a, b);
    N[size_t(other)].Parent = root;
    N[size_t(root)].Size = N[size_t(a)].Size + N[size_t(b)].Size;
  }
};

}  // namespace

TPainting::TPainting(const gfx::Image& image, bool cracks) {
  // The lower bound of 1 keeps the division below defined for an empty image. A 4000 x 1000
  // picture becomes 2000 x 500, and a smaller one is enlarged.
  const int iw = std::max(1, image.width()), ih = std::max(1, image.height());
  const float scale = float(2000.0 / std::max(iw, ih));
  W = std::max(1, plat::RoundI(double(iw) * double(scale)));
  H = std::max(1, plat::RoundI(double(ih) * double(scale)));
  const size_t n = size_t(W) * H;
  Px.assign(n, 0xFFFFFFFFu);
  {
    // The surface draws straight into Px's memory, so Px must not be resized while it exists.
    // Without a surface the white fill stays.
    auto s =
        gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(W, H), Px.data(), size_t(W) * 4);
    if (s) {
      s->canvas()->clear(0xFFFFFFFF);
      if (!image.isNull())
        s->canvas()->drawImageRect(image, gfx::Rect::MakeWH(float(W), float(H)),
                                   gfx::SamplingOptions::Trilinear());
    }
  }
  for (uint32_t& p : Px) p |= 0xFF000000u;
  Cracks = cracks;
  // Repair comes before the planes are computed, so that cracks leave no trace in colour,
  // orientation or texture.
  if (cracks) Uncrack();

  Gray.resize(n);
  for (TPlane& p : Lab) p.resize(n);
  ParFor(H, [&](int y) {
    for (int x = 0; x < W; ++x) {
      const size_t i = size_t(y) * W + x;
      const uint32_t p = Px[i];
      const double R = ((p >> 16) & 0xFF) / 255.0, G = ((p >> 8) & 0xFF) / 255.0,
                   B = (p & 0xFF) / 255.0;
      Gray[i] = float(0.2125 * R + 0.7154 * G + 0.0721 * B);
      const double r = SRGBToLinear(R), g = SRGBToLinear(G), b = SRGBToLinear(B);
      const double X = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
      const double Y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
      const double Z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.08883;
      const double fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
      Lab[0][i] = float(116 * fy - 16);
      Lab[1][i] = float(500 * (fx - fy));
      Lab[2][i] = float(200 * (fy - fz));
    }
  });

  TPlane jxx, jyy, jxy;
  StructureTensor(Gray, W, H, 1.5f, 8, jxx, jyy, jxy);
  Zr.resize(n);
  Zi.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // The small term avoids 0/0 in flat areas, where both components become 0. The pair is a
    // double-angle vector pointing along the stroke: jxx = 1 with the rest 0, a vertical edge,
    // gives Zr = -1, which is twice 90 degrees.
    const float t = jxx[i] + jyy[i] + 1e-9f;
    Zr[i] = -(jxx[i] - jyy[i]) / t;
    Zi[i] = -2 * jxy[i] / t;
  }
  TPlane gx, gy;
  Sobel(Gray, W, H, gx, gy);
  Tex.resize(n);
  for (size_t i = 0; i < n; ++i) Tex[i] = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i]);

  SortEdges();
  int count = 0;
  Fine = Segment(150, 80, count);
  FineSize.assign(size_t(count), 0);
  for (const int32_t l : Fine) ++FineSize[size_t(l)];
  FineCnt.assign(size_t(count), 0);
}

float TPainting::Coherence(size_t i) const { return std::hypot(Zr[i], Zi[i]); }

void TPainting::Uncrack() { UncrackPixels(Px, W, H); }

void UncrackPixels(TPixels& px, int w, int h) {
  const size_t n = size_t(w) * h;
  TPlane ch[3], y(n);
  for (TPlane& c : ch) c.resize(n);
  for (size_t i = 0; i < n; ++i) {
    ch[0][i] = ChannelB(px[i]);
    ch[1][i] = ChannelG(px[i]);
    ch[2][i] = ChannelR(px[i]);
    y[i] = 0.0721f * ch[0][i] + 0.7154f * ch[1][i] + 0.2125f * ch[2][i];
  }
  const TPlane closing = MinMax5(MinMax5(y, w, h, true), w, h, false);
  const TPlane opening = MinMax5(MinMax5(y, w, h, false), w, h, true);
  std::vector<uint8_t> mark(n, 0);
  std::vector<int> stack;
  for (size_t i = 0; i < n; ++i) {
    // Contrast is the distance from the closing (dark lines) or the opening (light lines),
    // whichever is larger. Above 30 a pixel is a crack; above 22 it counts only if linked to one.
    // A pixel at 25 beside one at 31 is taken, while an isolated 25 is not.
    const float c = std::max(closing[i] - y[i], y[i] - opening[i]);
    mark[i] = c > 30 ? 2 : (c > 22 ? 1 : 0);
    if (mark[i] == 2) stack.push_back(int(i));
  }
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const int x = i % w, yy = i / w;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = yy + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const size_t j = size_t(ny) * w + nx;
        // Marking before pushing puts a pixel on the stack only once.
        if (mark[j] == 1) mark[j] = 2, stack.push_back(int(j));
      }
  }
  TMaskBytes k(n, 0);
  bool any = false;
  for (size_t i = 0; i < n; ++i) any |= (k[i] = mark[i] == 2) != 0;
  if (!any) return;
  const TIntPlane inside = InsideDistance(k, w, h);
  TMaskBytes thick(n);
  // Marked areas more than 2 deep are too thick for cracks. Their cores are collected here, and
  // marks within 3 of a core are dropped below, so that broad dark or light details of the
  // painting survive.
  for (size_t i = 0; i < n; ++i) thick[i] = inside[i] > 2;
  const TIntPlane away = OutsideDistance(thick, w, h);
  for (size_t i = 0; i < n; ++i)
    if (away[i] <= 3) k[i] = 0;
  TMaskBytes repair(n, 0);
  for (int yy = 0; yy < h; ++yy)
    for (int x = 0; x < w; ++x) {
      if (!k[size_t(yy) * w + x]) continue;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = yy + dy;
          // Growing the mask by one pixel takes in the blended rim of a crack, which would
          // otherwise tint the fill.
          if (nx >= 0 && ny >= 0 && nx < w && ny < h) repair[size_t(ny) * w + nx] = 1;
        }
    }
  TPlane wt(n);
  // Weight 0 marks the pixels to be filled, weight 1 those that supply colour.
  for (size_t i = 0; i < n; ++i) wt[i] = repair[i] ? 0.f : 1.f;
  for (int round = 0; round < 2; ++round) FillFromNeighbours(ch, wt, w, h, nullptr);
  for (size_t i = 0; i < n; ++i)
    if (repair[i]) px[i] = PackBGR(ch[0][i], ch[1][i], ch[2][i]);
}

void TPainting::SortEdges() {
  const size_t n = size_t(W) * H;
  TPlane f[5] = {Lab[0], Lab[1], Lab[2], Zr, Zi};
  // Orientation components lie within -1 to 1, so the factor 12 makes them weigh against Lab
  // units. After the division by 40, a Lab difference of 40 costs about 1 before blurring.
  for (size_t i = 0; i < n; ++i) f[3][i] *= 12, f[4][i] *= 12;
  for (TPlane& p : f) {
    double sum = 0;
    for (const float v : p) sum += v;
    const float mean = float(sum / double(std::max<size_t>(1, n)));
    for (float& v : p) v = (v - mean) / 40;
    p = Gauss(p, W, H, 1);
  }
  std::vector<uint32_t> ids;
  std::vector<float> costs;
  ids.reserve(n * 4);
  costs.reserve(n * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int p = y * W + x;
      for (int d = 0; d < 4; ++d) {
        const int qx = x + (d == 0 ? 0 : 1), qy = y + (d == 1 ? 0 : (d == 3 ? -1 : 1));
        // Looking only down, right and along the two right-hand diagonals lists each pair of
        // touching pixels once.
        if (qx >= W || qy < 0 || qy >= H) continue;
        const int q = qy * W + qx;
        float s = 0;
        for (const TPlane& pl : f) {
          const float dd = pl[size_t(p)] - pl[size_t(q)];
          s += dd * dd;
        }
        // Pixel and direction share one number: pixel 10 with direction 3 is 43, and Segment gets
        // them back as 43 >> 2 and 43 & 3.
        ids.push_back(uint32_t(p) * 4 + uint32_t(d));
        costs.push_back(std::sqrt(s));
      }
    }
  // Stable LSD radix sort on the cost bits (non-negative floats order like them).
  const size_t m = ids.size();
  std::vector<uint32_t> keys(m), keys2(m), ids2(m);
  for (size_t i = 0; i < m; ++i) std::memcpy(&keys[i], &costs[i], 4);
  for (int pass = 0; pass < 4; ++pass) {
    const int shift = 8 * pass;
    size_t count[257] = {};
    // Counting one slot higher makes count[b], after the running sum, the first output position of
    // byte value b. Stability keeps the order of the lower bytes from earlier passes.
    for (size_t i = 0; i < m; ++i) ++count[((keys[i] >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (size_t i = 0; i < m; ++i) {
      const size_t at = count[(keys[i] >> shift) & 0xFF]++;
      keys2[at] = keys[i];
      ids2[at] = ids[i];
    }
    keys.swap(keys2);
    ids.swap(ids2);
  }
  EdgeIds = std::move(ids);
  EdgeCost.resize(m);
  for (size_t i = 0; i < m; ++i) std::memcpy(&EdgeCost[i], &keys[i], 4);
}

std::vector<int32_t> TPainting::Segment(int scale, int minSize, int& count) const {
  const int n = W * H;
  TUnionFind uf(n);
  const double k = scale / 255.0;
  for (size_t e = 0; e < EdgeIds.size(); ++e) {
    const int p = int(EdgeIds[e] >> 2), q = Neighbour(p, int(EdgeIds[e] & 3), W);
    const int a = uf.Find(p), b = uf.Find(q);
    if (a == b) continue;
    const TUnionFind::TNode &na = uf.N[size_t(a)], &nb = uf.N[size_t(b)];
    // Edges come cheapest first, so Int is the dearest edge that joined a region so far. The
    // allowance k / Size shrinks with growth: at scale 150, k is 0.588, so two single pixels join
    // below that cost, but a region of 100 pixels tolerates only 0.00588 above its Int.
    if (std::min(na.Int + k / na.Size, nb.Int + k / nb.Size) > double(EdgeCost[e])) {
      uf.Merge(a, b);
      uf.N[size_t(std::min(a, b))].Int = EdgeCost[e];
    }
  }
  for (size_t e = 0; e < EdgeIds.size(); ++e) {
    const int p = int(EdgeIds[e] >> 2), q = Neighbour(p, int(EdgeIds[e] & 3), W);
    const int a = uf.Find(p), b = uf.Find(q);
    // The second pass joins undersized regions over their cheapest remaining edge. Afterwards no
    // region is below minSize unless it covers the whole picture.
    if (a != b && (uf.N[size_t(a)].Size < minSize || uf.N[size_t(b)].Size < minSize))
      uf.Merge(a, b);
  }
  std::vector<int32_t> label(size_t(n), -1), out(static_cast<size_t>(n));
  count = 0;
  for (int p = 0; p < n; ++p)
    if (uf.N[size_t(p)].Parent == p) label[size_t(p)] = count++;
  for (int p = 0; p < n; ++p) out[size_t(p)] = label[size_t(uf.Find(p))];
  return out;
}

}  // namespace U_MCExtract
