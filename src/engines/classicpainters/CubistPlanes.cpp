// Flat colour planes of the scene and their cubist facets, with the flat-shape list of
// the abstract look.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "engines/classicpainters/PainterMath.h"
#include "engines/classicpainters/PlaneMap.h"
#include "engines/classicpainters/RegionGeometry.h"

namespace cpaint {

namespace {

// A value in [0, 1) that depends only on the three integers, so a cell and a seed give the same
// result in any order of calls. The sums wrap in unsigned arithmetic, so negative cells work too,
// and the 24 bits kept fit a float exactly.
float CellHash(int32_t ix, int32_t iy, int32_t s) {
  uint32_t h = uint32_t(ix) * 374761393u + uint32_t(iy) * 668265263u + uint32_t(s) * 2246822519u;
  h ^= h >> 13;
  h *= 1274126177u;
  h ^= h >> 16;
  return float(h & 0xFFFFFFu) / 16777216.0f;
}

// Drops the plane label from bit 47 up and folds the side bits below it into 30 bits. Facets of
// different planes on the same sides of their cuts hash alike.
int64_t FacetHash(int64_t key) {
  const int64_t k = key & ((int64_t(1) << 47) - 1);
  return (k & 0x3FFFFFFF) ^ (k >> 30);
}

// A line through (X, Y) along (Cos, Sin), in pixels of the buffer. A point's side is the sign of
// (x - X) * Sin - (y - Y) * Cos.
struct TCut {
  float X, Y, Sin, Cos;
};

struct TPoly {
  TPolygon Pts;
  float Area;
  // A plane label from 0 up, or -1 - k for an accent in palette colour k: colour 3 is kept as -4.
  int32_t Lab;
};

}  // namespace

void TPainter::BuildPlanes() {
  const float* src[3] = {Src[0].data(), Src[1].data(), Src[2].data()};
  // The centre of the whole picture in the buffer's own coordinates.
  const float cx = FullW / 2 - OffX, cy = FullH / 2 - OffY;
  const float half = std::sqrt(FullW * FullW + FullH * FullH) / 2;
  const float minA = St.PlaneMin * U;
  TPlaneMap m = BuildPlaneMap(src, W, H, St.PlaneCell * U, St.Planes, minA * minA, 6 * U,
                              St.PlaneSoft * U, Team, cx, cy, half, St.PlaneGrow);
  for (auto& p : Scene) p.assign(size_t(N), 0.0f);
  // Row ranges from ParFor include y1, hence the y1 + 1 in the loop bound.
  ParFor(H, [&](int y0, int y1) {
    for (size_t j = size_t(y0) * W; j < size_t(y1 + 1) * W; ++j)
      for (int c = 0; c < 3; ++c) Scene[size_t(c)][j] = m.Means[size_t(3 * m.Labels[j] + c)];
  });
  if (St.Cubist > 0) {
    std::vector<int32_t> fine;
    // An empty fine map tells BuildCubist to add no accents. A quarter of the length gives a
    // sixteenth of the area.
    if (St.Features > 0) {
      const float fa = St.PlaneMin * 0.25f * U;
      fine = BuildPlaneMap(src, W, H, St.PlaneCell * 0.6f * U, St.Planes * 0.6f, fa * fa, 4 * U,
                           St.PlaneSoft * 0.5f * U, Team, cx, cy, half, St.PlaneGrow)
                 .Labels;
    }
    BuildCubist(m.Labels, m.Count, fine);
  }
}

void TPainter::BuildCubist(const std::vector<int32_t>& lb, int count,
                           const std::vector<int32_t>& lbF) {
  const size_t n = size_t(N);
  // 1. Lab of the source.
  TPlane PL(n), PA(n), PB(n);
  ParFor(H, [&](int y0, int y1) {
    for (size_t j = size_t(y0) * W; j < size_t(y1 + 1) * W; ++j)
      CPRgbToLab(float(DecodeSrgb(Clamp01(Src[0][j]))), float(DecodeSrgb(Clamp01(Src[1][j]))),
                 float(DecodeSrgb(Clamp01(Src[2][j]))), PL[j], PA[j], PB[j]);
  });
  // palL, palA, palB and used below hold 16 entries.
  const int npal = std::clamp(St.PaletteCount, 0, 16);
  auto paintColour = [&](size_t j, int k) {
    const uint32_t c = St.Palette[std::max(0, k)];
    Scene[0][j] = float((c >> 16) & 255) / 255.0f;
    Scene[1][j] = float((c >> 8) & 255) / 255.0f;
    Scene[2][j] = float(c & 255) / 255.0f;
  };
  std::vector<TPoly> polys;
  // The area is taken after the corners are cut, since the fill order goes by the shape as it is
  // painted.
  auto addPoly = [&](TPolygon p, int32_t lab) {
    if (p.empty()) return;
    for (int i = 0; i < St.CubistRound; ++i) p = CornerCut(p);
    const float a = PolyArea(p);
    polys.push_back({std::move(p), a, lab});
  };
  // 2. Plane outlines.
  TRegions regions = LabelRegions(lb, W, H);
  // Smaller regions get no outline and show only through the facet colours laid down in step 12.
  const float minSize = (6 * U) * (6 * U);
  for (int r = 0; r < regions.Count; ++r)
    if (float(regions.Size[size_t(r)]) >= minSize)
      addPoly(TraceOutline(regions, r, St.CubistTol * U), regions.Label[size_t(r)]);
  // Outlines below this index are planes and those from it on are accents; the fill order relies
  // on it.
  const size_t nCoarse = polys.size();
  // 3. Global cuts, placed on the whole picture.
  TCPRandom rnd;
  // A generator of its own, so the cuts do not shift with the number of draws made elsewhere.
  rnd.Init(St.Seed + 77);
  // At most 40 global and 2 local cuts take 42 bits, which leaves the label from bit 47 up
  // untouched.
  const int nG = std::clamp(St.Facets, 0, 40);
  std::vector<TCut> gc;
  std::vector<float> theta;
  for (int i = 0; i < nG; ++i) {
    float x, y, th;
    // The first cut runs near the middle and close to upright, between 78 and 102 degrees.
    if (i == 0) {
      x = FullW * (0.46f + 0.08f * rnd.Next()) - OffX;
      y = FullH * 0.45f - OffY;
      th = float((90 + 24 * double(rnd.Next()) - 12) * M_PI / 180);
    } else {
      // Cuts 1 and 2 pass through the middle half of the picture, the later ones through anywhere
      // from 5 to 95 percent of it.
      const float d = i <= 2 ? 0.25f : 0.05f, e = i <= 2 ? 0.5f : 0.9f;
      x = FullW * (d + e * rnd.Next()) - OffX;
      y = FullH * (d + e * rnd.Next()) - OffY;
      th = 0;
      const float spread = float(St.FacetSpread * M_PI / 180);
      // Draws an angle until it is far enough from the earlier ones. After 51 tries the last draw
      // stands, so a wide spread with many cuts still ends.
      for (int t = 0; t < 51; ++t) {
        th = float(M_PI) * rnd.Next();
        float sep = float(M_PI);
        // A line has no direction, so angles are compared modulo 180 degrees: 10 and 175 are 15
        // apart, not 165.
        for (float o : theta)
          sep = std::min(sep, std::min(std::fabs(th - o), float(M_PI) - std::fabs(th - o)));
        if (sep >= spread) break;
      }
    }
    theta.push_back(th);
    gc.push_back({x, y, std::sin(th), std::cos(th)});
  }
  // 4. Whole planes.
  std::vector<uint8_t> whole(size_t(std::max(count, 1)), 0);
  // A plane that touches two or more borders and holds over 6 percent of the pixels, or that holds
  // over 30 percent, stays in one piece.
  if (St.BgWhole > 0) {
    std::vector<int64_t> cnt(size_t(count), 0);
    std::vector<int> border(size_t(count), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int l = lb[size_t(y) * W + x];
        ++cnt[size_t(l)];
        border[size_t(l)] |=
            (y == 0 ? 1 : 0) | (y == H - 1 ? 2 : 0) | (x == 0 ? 4 : 0) | (x == W - 1 ? 8 : 0);
      }
    for (int l = 0; l < count; ++l) {
      const int bits = __builtin_popcount(unsigned(border[size_t(l)]));
      whole[size_t(l)] =
          (bits >= 2 && double(cnt[size_t(l)]) > 0.06 * N) || double(cnt[size_t(l)]) > 0.3 * N;
    }
  }
  // 5. Local cuts.
  const int M = std::clamp(St.LocalCuts, 0, 2);
  std::vector<TCut> lc(size_t(std::max(1, count * M)), TCut{0, 0, 0, 0});
  std::vector<uint8_t> hasLocal(size_t(std::max(count, 1)), 0);
  if (M > 0) {
    std::vector<double> cnt(size_t(count), 0), sx(size_t(count), 0), sy(size_t(count), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int l = lb[size_t(y) * W + x];
        cnt[size_t(l)] += 1;
        sx[size_t(l)] += x + 0.5;
        sy[size_t(l)] += y + 0.5;
      }
    // Only planes of more than this many pixels get cuts of their own.
    const float big = (2 * St.PlaneMin * U) * (2 * St.PlaneMin * U);
    for (int l = 0; l < count; ++l) {
      if (!(cnt[size_t(l)] > big)) continue;
      hasLocal[size_t(l)] = 1;
      // The radius of a disc of the plane's area. A cut passes within a quarter of it from the
      // centroid: 400 pixels give 11.3, so at most 2.8 pixels off.
      const float rho = float(std::sqrt(cnt[size_t(l)] / M_PI));
      const float cxl = float(sx[size_t(l)] / cnt[size_t(l)]),
                  cyl = float(sy[size_t(l)] / cnt[size_t(l)]);
      // The hash takes the centroid's cell in the whole picture, not the label, so renumbering the
      // planes does not change their cuts.
      const int ix = int((cxl + OffX) / (40 * U)), iy = int((cyl + OffY) / (40 * U));
      for (int k = 0; k < M; ++k) {
        const float th = float(M_PI) * CellHash(ix, iy, St.Seed + k + 501);
        const float o = rho * 0.5f * (CellHash(ix, iy, St.Seed + k + 601) - 0.5f);
        const float s = std::sin(th), c = std::cos(th);
        lc[size_t(l * M + k)] = {cxl + o * s, cyl - o * c, s, c};
      }
    }
  }
  // Packs the plane and the side of each cut into one number: global cuts from bit 0, local ones
  // from bit nG. Plane 3 on the positive side of cuts 0 and 2 alone gives (3 << 47) | 5. A whole
  // plane has its label only. Pixels with equal keys are one facet, even when they do not touch.
  auto facetKey = [&](int l, float x, float y) {
    int64_t key = int64_t(l) << 47;
    if (!whole[size_t(l)]) {
      for (int i = 0; i < nG; ++i)
        if ((x - gc[size_t(i)].X) * gc[size_t(i)].Sin - (y - gc[size_t(i)].Y) * gc[size_t(i)].Cos >
            0)
          key |= int64_t(1) << i;
      if (M > 0 && hasLocal[size_t(l)])
        for (int k = 0; k < M; ++k) {
          const TCut& c = lc[size_t(l * M + k)];
          if ((x - c.X) * c.Sin - (y - c.Y) * c.Cos > 0) key |= int64_t(1) << (nG + k);
        }
    }
    return key;
  };
  // 6. Facets.
  std::vector<int64_t> pkey(n);
  ParFor(H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < W; ++x) {
        const size_t j = size_t(y) * W + x;
        pkey[j] = facetKey(lb[j], x + 0.5f, y + 0.5f);
      }
  });
  // The place of a key in the sorted list is its facet number. Every pixel's key is in the list,
  // so the search for fid always hits.
  std::vector<int64_t> keys = pkey;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const int F = int(keys.size());
  std::vector<int32_t> fid(n);
  for (size_t j = 0; j < n; ++j)
    fid[j] = int32_t(std::lower_bound(keys.begin(), keys.end(), pkey[j]) - keys.begin());
  // Returns -1 for a key that no pixel has. That happens where a simplified outline reaches past
  // its plane's pixels, so callers need another colour ready.
  auto findFacet = [&](int l, float x, float y) {
    const int64_t k = facetKey(l, x, y);
    const auto it = std::lower_bound(keys.begin(), keys.end(), k);
    return it != keys.end() && *it == k ? int(it - keys.begin()) : -1;
  };
  // 7. Facet sums.
  std::vector<double> ps(size_t(6 * F), 0.0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t j = size_t(y) * W + x;
      double* s = ps.data() + size_t(6 * fid[j]);
      s[0] += 1;
      s[1] += PL[j];
      s[2] += PA[j];
      s[3] += PB[j];
      s[4] += x;
      s[5] += y;
    }
  // 8. Neighbours.
  std::vector<int64_t> pairs;
  pairs.reserve(1024);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t j = size_t(y) * W + x;
      const int p = fid[j];
      // Packs a pair as smaller * F + larger, so both orders of it merge: with F = 100, facets 7
      // and 3 give 307. Looking right and down is enough to meet each touching pair.
      auto add = [&](int q) {
        if (q != p) pairs.push_back(int64_t(std::min(p, q)) * F + std::max(p, q));
      };
      if (x + 1 < W) add(fid[j + 1]);
      if (y + 1 < H) add(fid[j + size_t(W)]);
    }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<std::vector<int32_t>> nb(static_cast<size_t>(F));
  for (int64_t pr : pairs) {
    const int p = int(pr / F), q = int(pr % F);
    nb[size_t(p)].push_back(q);
    nb[size_t(q)].push_back(p);
  }
  // 9. Palette in Lab.
  float palL[16], palA[16], palB[16];
  for (int k = 0; k < npal; ++k) {
    const uint32_t c = St.Palette[k];
    CPRgbToLab(float(DecodeSrgb(((c >> 16) & 255) / 255.0)),
               float(DecodeSrgb(((c >> 8) & 255) / 255.0)), float(DecodeSrgb((c & 255) / 255.0)),
               palL[k], palA[k], palB[k]);
  }
  // 10. Facet colours, largest first.
  std::vector<int32_t> order(static_cast<size_t>(F));
  std::iota(order.begin(), order.end(), 0);
  // Equal sizes keep their key order, which makes the colouring repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return ps[size_t(6 * a)] > ps[size_t(6 * b)]; });
  std::vector<int32_t> colour(size_t(F), -1);
  const float cell = 140 * U;
  // Each facet takes its cheapest colour given the neighbours already coloured, so large facets
  // choose freely and small ones adapt.
  for (int f : order) {
    const double* s = ps.data() + size_t(6 * f);
    const float Lm = float(s[1] / s[0]), am = float(s[2] / s[0]), bm = float(s[3] / s[0]);
    const float xm = float(s[4] / s[0]) + OffX, ym = float(s[5] / s[0]) + OffY;
    float T = Lm;
    // Lifts and narrows the lightness aimed at: with CubistMid 40, an Lm of 0 aims at 40, 50 at 67
    // and 100 at 94.
    if (St.CubistMid > 0) T = St.CubistMid + (1 - St.CubistMid / 100) * 0.9f * Lm;
    bool used[16] = {};
    for (int q : nb[size_t(f)])
      if (colour[size_t(q)] >= 0) used[colour[size_t(q)]] = true;
    float best = FLT_MAX;
    int bk = 0;
    for (int k = 0; k < npal; ++k) {
      // The product is formed in 64 bits and then cut to 32. The random term changes with the
      // facet's sides and with its 140 U cell in the whole picture.
      const int32_t z = int32_t(int64_t(xm / cell) + FacetHash(keys[size_t(f)]) * 1000);
      const float r = CellHash(z, int(ym / cell), St.Seed + 31 * k);
      const float da = palA[k] - am, db = palB[k] - bm;
      // At Cubist 1 the random term reaches 2500, as much as a lightness error of 50, so higher
      // values drift further from the scene.
      float cost =
          (palL[k] - T) * (palL[k] - T) + 0.3f * (da * da + db * db) + St.Cubist * 2500 * r;
      // A penalty and not a ban: with few colours, neighbours may still share one.
      if (used[k]) cost += 4000;
      if (St.CubistMid > 0) {
        // Halves the weight of the colour error and favours strong palette colours.
        cost -= 0.15f * (da * da + db * db) +
                St.CubistSat * std::sqrt(palA[k] * palA[k] + palB[k] * palB[k]);
        // Near-black colours are costly for light facets and favoured for very dark ones.
        if (palL[k] < 15)
          cost += 5000 * SmoothStep(20, 30, Lm) - 3000 * (1 - SmoothStep(12, 22, Lm));
      }
      if (cost < best) {
        best = cost;
        bk = k;
      }
    }
    colour[size_t(f)] = bk;
  }
  // 11. Accents of the finer map.
  auto nearest = [&](float L, float a, float b, int skip) {
    float best = FLT_MAX;
    int bk = 0;
    for (int k = 0; k < npal; ++k) {
      if (k == skip) continue;
      const float d = (palL[k] - L) * (palL[k] - L) +
                      0.5f * ((palA[k] - a) * (palA[k] - a) + (palB[k] - b) * (palB[k] - b));
      if (d < best) {
        best = d;
        bk = k;
      }
    }
    return bk;
  };
  if (!lbF.empty()) {
    regions = LabelRegions(lbF, W, H);
    std::vector<double> rs(size_t(4 * regions.Count), 0.0);
    for (size_t j = 0; j < n; ++j) {
      double* s = rs.data() + size_t(4 * regions.Id[j]);
      s[0] += 1;
      s[1] += PL[j];
      s[2] += PA[j];
      s[3] += PB[j];
    }
    const float halfDiag = std::sqrt(FullW * FullW + FullH * FullH) / 2;
    for (int r = 0; r < regions.Count; ++r) {
      const float sz = float(regions.Size[size_t(r)]);
      // Accents are neither specks nor broad areas, and the test after this keeps them away from
      // the corners of the whole picture.
      if (sz < (3 * U) * (3 * U) || sz > 0.03f * N) continue;
      const int first = regions.First[size_t(r)];
      const float sx = float(first % W), sy = float(first / W);
      if (std::hypot(sx + OffX - FullW / 2, sy + OffY - FullH / 2) > 0.6f * halfDiag) continue;
      // The facet under the region's first pixel stands for its surroundings.
      const int f = fid[size_t(first)];
      const double* s = rs.data() + size_t(4 * r);
      const float Lr = float(s[1] / s[0]), ar = float(s[2] / s[0]), br = float(s[3] / s[0]);
      const double* fs = ps.data() + size_t(6 * f);
      const float dL = Lr - float(fs[1] / fs[0]);
      const float dC = std::hypot(ar - float(fs[2] / fs[0]), br - float(fs[3] / fs[0]));
      if (std::fabs(dL) < 14 && dC < 22) continue;
      int k;
      // A dark region with clear colour takes a strengthened version of it, a greyish one the
      // colour nearest to black, even if the facet has that already.
      if (dL < -14)
        k = std::hypot(ar, br) > 25 ? nearest(Lr, 1.5f * ar, 1.5f * br, colour[size_t(f)])
                                    : nearest(4, 0, 0, -1);
      else if (dL > 14)
        k = nearest(std::min(100.0f, Lr + 10), 0.5f * ar, 0.5f * br, colour[size_t(f)]);
      else
        k = nearest(Lr, 1.5f * ar, 1.5f * br, colour[size_t(f)]);
      addPoly(TraceOutline(regions, r, 0.5f * St.CubistTol * U), -1 - k);
    }
  }
  // 12. The scene in facet colours.
  for (size_t j = 0; j < n; ++j) paintColour(j, colour[size_t(fid[j])]);
  // 13. Fill order: plane outlines, then accents, larger first.
  std::vector<int32_t> po(polys.size());
  std::iota(po.begin(), po.end(), 0);
  // Later fills cover earlier ones, so smaller shapes stay visible and accents lie over all
  // planes.
  std::stable_sort(po.begin(), po.end(), [&](int a, int b) {
    const bool ca = size_t(a) < nCoarse, cb = size_t(b) < nCoarse;
    if (ca != cb) return ca;
    return polys[size_t(a)].Area > polys[size_t(b)].Area;
  });
  // 14. Fill.
  for (int i : po) {
    const TPoly& p = polys[size_t(i)];
    ScanPolygon(p.Pts, W, H, [&](int y, int x0, int x1) {
      for (int x = x0; x <= x1; ++x) {
        const size_t j = size_t(y) * W + x;
        int k;
        if (p.Lab < 0) {
          k = -1 - p.Lab;
        } else {
          // The key uses the outline's label, not the pixel's own, so the plane's edge follows the
          // smoothed outline. Where that plane has no such facet, the pixel's own facet gives the
          // colour.
          const int f = findFacet(p.Lab, x + 0.5f, y + 0.5f);
          k = f >= 0 ? colour[size_t(f)] : -1;
          if (k < 0) k = colour[size_t(fid[j])];
          if (k < 0) k = 0;
        }
        paintColour(j, k);
      }
    });
  }
  // 15. Flat shapes.
  if (!WantShapes) return;
  auto addShape = [&](TPolygon pts, int k) {
    TCPShape s;
    s.Color = St.Palette[std::clamp(k, 0, std::max(0, St.PaletteCount - 1))];
    s.Pts = std::move(pts);
    Shapes.push_back(std::move(s));
  };
  // The shapes repeat the order of painting: facet pieces first, then the outlines in the order
  // po.
  Shapes.clear();
  // A facet may lie in several separate pieces, each with its own outline; Label leads back to the
  // facet.
  const TRegions pieces = LabelRegions(fid, W, H);
  std::vector<TPolygon> outl(static_cast<size_t>(pieces.Count));
  std::vector<float> area(static_cast<size_t>(pieces.Count));
  for (int r = 0; r < pieces.Count; ++r) {
    outl[size_t(r)] = TraceOutline(pieces, r, 0.5f);
    area[size_t(r)] = PolyArea(outl[size_t(r)]);
  }
  std::vector<int32_t> ro(static_cast<size_t>(pieces.Count));
  std::iota(ro.begin(), ro.end(), 0);
  std::stable_sort(ro.begin(), ro.end(),
                   [&](int a, int b) { return area[size_t(a)] > area[size_t(b)]; });
  for (int r : ro)
    if (!outl[size_t(r)].empty())
      addShape(outl[size_t(r)], colour[size_t(pieces.Label[size_t(r)])]);
  for (int i : po) {
    const TPoly& p = polys[size_t(i)];
    if (p.Lab < 0) {
      addShape(p.Pts, -1 - p.Lab);
      continue;
    }
    std::vector<TPolygon> frags = {p.Pts};
    // Replaces every fragment by its parts on both sides of the cut, dropping those under three
    // points or of 0.05 pixels or less.
    auto split = [&](const TCut& c) {
      std::vector<TPolygon> next;
      for (const TPolygon& f : frags)
        for (bool pos : {true, false}) {
          TPolygon h = ClipHalfPlane(f, c.X, c.Y, c.Sin, c.Cos, pos);
          if (h.size() > 2 && PolyArea(h) > 0.05f) next.push_back(std::move(h));
        }
      frags.swap(next);
    };
    // Whole planes are split here too, but their fragments all find the same facet and so the same
    // colour.
    for (const TCut& c : gc) split(c);
    if (M > 0 && hasLocal[size_t(p.Lab)])
      for (int k = 0; k < M; ++k) split(lc[size_t(p.Lab * M + k)]);
    for (TPolygon& f : frags) {
      // The mean of the corners picks the fragment's facet. If there is none, the pixel at that
      // point, clamped into the buffer, gives the colour.
      float mx = 0, my = 0;
      for (const TPointF& q : f) {
        mx += q.X;
        my += q.Y;
      }
      mx /= float(f.size());
      my /= float(f.size());
      const int ff = findFacet(p.Lab, mx, my);
      int k = ff >= 0 ? colour[size_t(ff)] : -1;
      if (k < 0) {
        const int px = std::clamp(int(mx), 0, W - 1), py = std::clamp(int(my), 0, H - 1);
        k = colour[size_t(fid[size_t(py) * W + px])];
      }
      addShape(std::move(f), k);
    }
  }
}

}  // namespace cpaint
