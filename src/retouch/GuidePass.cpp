/*
 * Blends the guide into parts of the hole where the picture has a long edge on flat ground that
 * the guide lacks. GuidePass crops the hole with a margin, splits both images into float channel
 * planes and compares their deviations and gradients through the helpers above it, which share one
 * grid. The candidates are narrowed stage by stage, and an early return leaves the pixels
 * untouched. Only the last loop writes, and only inside the hole.
 */
#include "retouch/GuidePass.h"

#include <algorithm>
#include <cmath>

namespace {

using TPlane = std::vector<float>;

// The grid shared by all planes; a plane carries no shape of its own, so each one passed with it
// must hold N() values.
struct TPlanes {
  int W = 0, H = 0;
  size_t I(int x, int y) const { return size_t(y) * size_t(W) + size_t(x); }
  size_t N() const { return size_t(W) * size_t(H); }
};

// Gaussian blur done as a row pass and a column pass, repeating the border pixels. sigma must be
// above 0; a sigma of 2 reaches 6 pixels each way.
TPlane BlurPlane(const TPlanes& g, const TPlane& p, float sigma) {
  const int r = int(std::ceil(3 * sigma));
  std::vector<float> k(size_t(r) + 1);
  float norm = 0;
  for (int i = 0; i <= r; ++i) {
    k[size_t(i)] = std::exp(-float(i * i) / (2 * sigma * sigma));
    // k holds half the kernel, so every weight but the centre counts twice; after division a flat
    // plane keeps its value.
    norm += i == 0 ? k[0] : 2 * k[size_t(i)];
  }
  for (float& v : k) v /= norm;
  TPlane tmp(p.size()), out(p.size());
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x) {
      float s = k[0] * p[g.I(x, y)];
      for (int i = 1; i <= r; ++i)
        s += k[size_t(i)] * (p[g.I(std::max(0, x - i), y)] + p[g.I(std::min(g.W - 1, x + i), y)]);
      tmp[g.I(x, y)] = s;
    }
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x) {
      float s = k[0] * tmp[g.I(x, y)];
      for (int i = 1; i <= r; ++i)
        s += k[size_t(i)] *
             (tmp[g.I(x, std::max(0, y - i))] + tmp[g.I(x, std::min(g.H - 1, y + i))]);
      out[g.I(x, y)] = s;
    }
  return out;
}

// Minimum over a square of side 2a + 1, cut off at the borders. The minimum of the row minima
// equals that of the square, so two passes suffice.
TPlane MinPlane(const TPlanes& g, const TPlane& p, int a) {
  TPlane tmp(p.size()), out(p.size());
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x) {
      float m = p[g.I(x, y)];
      for (int d = std::max(0, x - a); d <= std::min(g.W - 1, x + a); ++d)
        m = std::min(m, p[g.I(d, y)]);
      tmp[g.I(x, y)] = m;
    }
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x) {
      float m = tmp[g.I(x, y)];
      for (int d = std::max(0, y - a); d <= std::min(g.H - 1, y + a); ++d)
        m = std::min(m, tmp[g.I(x, d)]);
      out[g.I(x, y)] = m;
    }
  return out;
}

// Turns on each pixel with an on-pixel within a rows and a columns, again in two passes; the
// output is 0 or 1 whatever the non-zero input.
TEraserMask GrowMask(const TPlanes& g, const TEraserMask& m, int a) {
  TEraserMask tmp(m.size(), 0), out(m.size(), 0);
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x)
      for (int d = std::max(0, x - a); d <= std::min(g.W - 1, x + a); ++d)
        if (m[g.I(d, y)]) {
          tmp[g.I(x, y)] = 1;
          break;
        }
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x)
      for (int d = std::max(0, y - a); d <= std::min(g.H - 1, y + a); ++d)
        if (tmp[g.I(x, d)]) {
          out[g.I(x, y)] = 1;
          break;
        }
  return out;
}

// Distance to the nearest mask pixel and that pixel's index.
void DistToMask(const TPlanes& g, const TEraserMask& m, TPlane& dist, std::vector<int>& nearest) {
  // Two sweeps pass on distance and source pixel between neighbours, so distances follow grid
  // steps rather than true straight lines. An empty mask leaves 1e9 and -1 everywhere.
  const size_t n = g.N();
  dist.assign(n, 1e9f);
  nearest.assign(n, -1);
  for (size_t i = 0; i < n; ++i)
    if (m[i]) {
      dist[i] = 0;
      nearest[i] = int(i);
    }
  const int dx[4] = {-1, 0, 1, -1}, dy[4] = {0, -1, -1, -1};
  const float cost[4] = {1, 1, 1.4142f, 1.4142f};
  for (int pass = 0; pass < 2; ++pass) {
    const int sgn = pass == 0 ? 1 : -1;
    for (size_t k = 0; k < n; ++k) {
      // The second pass runs backwards with mirrored offsets, so the neighbours it reads are again
      // ones already visited.
      const size_t i = pass == 0 ? k : n - 1 - k;
      const int x = int(i % size_t(g.W)), y = int(i / size_t(g.W));
      for (int j = 0; j < 4; ++j) {
        const int qx = x + sgn * dx[j], qy = y + sgn * dy[j];
        if (qx < 0 || qy < 0 || qx >= g.W || qy >= g.H) continue;
        const size_t q = g.I(qx, qy);
        if (nearest[q] < 0) continue;
        const float d = dist[q] + cost[j];
        if (d < dist[i]) {
          dist[i] = d;
          nearest[i] = nearest[q];
        }
      }
    }
  }
}

// Eight-connected components numbered 1, 2, ... in index order of their first pixel.
int LabelParts(const TPlanes& g, const TEraserMask& m, std::vector<int>& labels) {
  labels.assign(g.N(), 0);
  int count = 0;
  std::vector<size_t> stack;
  for (size_t s = 0; s < g.N(); ++s) {
    if (!m[s] || labels[s]) continue;
    // Labelling a pixel as it is pushed, not when popped, keeps it from entering the stack twice.
    labels[s] = ++count;
    stack.push_back(s);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      const int x = int(i % size_t(g.W)), y = int(i / size_t(g.W));
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int qx = x + dx, qy = y + dy;
          if (qx < 0 || qy < 0 || qx >= g.W || qy >= g.H) continue;
          const size_t q = g.I(qx, qy);
          if (m[q] && !labels[q]) {
            labels[q] = count;
            stack.push_back(q);
          }
        }
    }
  }
  return count;
}

// Measures local detail as the largest channel difference from a blurred copy, then smooths the
// result; flat areas come out near 0.
TPlane LocalDeviation(const TPlanes& g, const TPlane c[3]) {
  TPlane dev(g.N(), 0.0f);
  for (int k = 0; k < 3; ++k) {
    const TPlane b = BlurPlane(g, c[k], 2);
    for (size_t i = 0; i < dev.size(); ++i) dev[i] = std::max(dev[i], std::fabs(c[k][i] - b[i]));
  }
  return BlurPlane(g, dev, 1.5f);
}

// Gradients of the smoothed luma. mag is divided by 4, but gxOut and gyOut are not, so a ramp of 1
// per pixel gives mag 2 and gx 8; the caller uses the pair for direction only.
void SobelLuma(const TPlanes& g, const TPlane c[3], TPlane& mag, TPlane* gxOut, TPlane* gyOut) {
  TPlane luma(g.N());
  // The planes are in blue, green, red order, so the red weight goes with c[2].
  for (size_t i = 0; i < luma.size(); ++i)
    luma[i] = 0.299f * c[2][i] + 0.587f * c[1][i] + 0.114f * c[0][i];
  luma = BlurPlane(g, luma, 1.2f);
  mag.assign(g.N(), 0.0f);
  if (gxOut) gxOut->assign(g.N(), 0.0f);
  if (gyOut) gyOut->assign(g.N(), 0.0f);
  auto at = [&](int x, int y) {
    return luma[g.I(std::clamp(x, 0, g.W - 1), std::clamp(y, 0, g.H - 1))];
  };
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x) {
      const float gx = (at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1)) -
                       (at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1));
      const float gy = (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1)) -
                       (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1));
      const size_t i = g.I(x, y);
      mag[i] = std::sqrt(gx * gx + gy * gy) / 4;
      if (gxOut) (*gxOut)[i] = gx;
      if (gyOut) (*gyOut)[i] = gy;
    }
}

}  // namespace

void GuidePass(TEraserPixels& pixels, const TEraserPixels& guide, const TEraserMask& hole, int w,
               int h, int width) {
  const gfx::IRect holeBox = MaskBounds(hole, w, h);
  if (holeBox.isEmpty() || guide.size() != pixels.size()) return;
  // The margin gives the blurs and the search outside the hole real surroundings to work on.
  gfx::IRect cr = holeBox.makeOutset(48, 48);
  cr.intersect(gfx::IRect::MakeWH(w, h));
  TPlanes g;
  g.W = cr.width();
  g.H = cr.height();
  const size_t n = g.N();
  TPlane pic[3], gd[3];
  for (int k = 0; k < 3; ++k) {
    pic[k].resize(n);
    gd[k].resize(n);
  }
  TEraserMask m(n, 0);
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x) {
      const size_t s = size_t(y + cr.top) * size_t(w) + size_t(x + cr.left);
      const size_t i = g.I(x, y);
      for (int k = 0; k < 3; ++k) {
        pic[k][i] = float((pixels[s] >> (8 * k)) & 0xFF);
        gd[k][i] = float((guide[s] >> (8 * k)) & 0xFF);
      }
      m[i] = hole[s] != 0;
    }
  const TPlane devP = LocalDeviation(g, pic);
  // The minimum within 6 pixels stays low beside a thin edge on plain ground but high inside
  // overall texture, so such an edge still counts as flat.
  const TPlane flatP = MinPlane(g, devP, 6);
  const TPlane flatG = MinPlane(g, LocalDeviation(g, gd), 6);
  TPlane sp, spx, spy, sg;
  SobelLuma(g, pic, sp, &spx, &spy);
  SobelLuma(g, gd, sg, nullptr, nullptr);
  TEraserMask flat(n, 0);
  for (size_t i = 0; i < n; ++i) flat[i] = flatP[i] < 1.6f && flatG[i] < 1.6f;

  // lost edges
  const TEraserMask near = GrowMask(g, m, 3);
  TEraserMask e(n, 0);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    // A lost edge is in or within 3 pixels of the hole, strong in the picture and nearly absent in
    // the guide: 20 against 2 passes, 20 against 4 does not.
    e[i] = near[i] && flat[i] && sp[i] > 14 && sp[i] * 0.45f > sg[i] && sg[i] < 3;
    any = any || e[i];
  }
  if (!any) return;
  std::vector<int> lab;
  // Growing by one pixel before labelling joins fragments up to two pixels apart; e itself still
  // marks the true edge pixels.
  const int parts = LabelParts(g, GrowMask(g, e, 1), lab);
  struct TBox {
    int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
  };
  std::vector<TBox> box(size_t(parts) + 1);
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x) {
      const int c = lab[g.I(x, y)];
      if (!c) continue;
      TBox& bx = box[size_t(c)];
      bx.l = std::min(bx.l, x);
      bx.r = std::max(bx.r, x);
      bx.t = std::min(bx.t, y);
      bx.b = std::max(bx.b, y);
    }
  std::vector<uint8_t> isLong(size_t(parts) + 1, 0);
  bool anyLong = false;
  const float longSide = std::max(40.0f, 0.5f * float(width));
  for (int c = 1; c <= parts; ++c) {
    const TBox& bx = box[size_t(c)];
    // The box sides are inclusive, hence the + 1. Width 100 asks for a span of 50, and small
    // widths for 40.
    isLong[size_t(c)] = longSide <= float(std::max(bx.r - bx.l, bx.b - bx.t) + 1);
    anyLong = anyLong || isLong[size_t(c)];
  }
  if (!anyLong) return;

  // pattern check
  TPlane distHole;
  std::vector<int> nearHole;
  DistToMask(g, m, distHole, nearHole);
  TEraserMask fmask(n, 0);
  // Uses a lower threshold and ignores the guide, so it catches fainter stretches that continue a
  // lost edge.
  for (size_t i = 0; i < n; ++i) fmask[i] = m[i] && flat[i] && sp[i] > 9.8f;
  std::vector<int> flab;
  const int fparts = LabelParts(g, fmask, flab);
  // For each long part, gathers its edge pixels and the fainter components touching them, then
  // looks outside the hole for similar edges that would show it belongs to the surroundings.
  for (int c = 1; c <= parts; ++c) {
    if (!isLong[size_t(c)]) continue;
    std::vector<uint8_t> joins(size_t(fparts) + 1, 0);
    for (size_t i = 0; i < n; ++i)
      if (e[i] && lab[i] == c && flab[i]) joins[size_t(flab[i])] = 1;
    TEraserMask k(n, 0);
    std::vector<float> vals;
    for (size_t i = 0; i < n; ++i) {
      k[i] = (e[i] && lab[i] == c) || (flab[i] && joins[size_t(flab[i])]);
      if (k[i]) vals.push_back(sp[i]);
    }
    if (vals.empty()) continue;
    std::sort(vals.begin(), vals.end());
    const float med = vals[vals.size() / 2];
    TPlane distK;
    std::vector<int> nearK;
    DistToMask(g, k, distK, nearK);
    int counted = 0;
    for (int y = 0; y < g.H && counted <= 9; ++y)
      for (int x = 0; x < g.W; ++x) {
        const size_t p = g.I(x, y);
        // Searches a ring 4 to 14 pixels outside the hole, and there only within 18 pixels of the
        // gathered edge.
        if (m[p] || distHole[p] < 4 || distHole[p] > 14 || distK[p] > 18) continue;
        if (sp[p] <= 0.5f * med) continue;
        // k is not empty here, so every pixel has a valid nearest index.
        const size_t q = size_t(nearK[p]);
        const float gp = std::hypot(spx[p], spy[p]), gq = std::hypot(spx[q], spy[q]);
        // The absolute value accepts parallel edges of either polarity; the small constant avoids
        // dividing by zero.
        if (std::fabs(spx[p] * spx[q] + spy[p] * spy[q]) / (gp * gq + 1e-6f) <= 0.85f) continue;
        bool ok = true;
        for (int sgn = -1; sgn <= 1 && ok; sgn += 2) {
          // Looks 9 pixels across the edge on both sides; each spot must be plain, so edges within
          // busy texture do not count.
          const int ox = std::clamp(
              int(std::nearbyint(float(x) + float(sgn) * 9 * spx[p] / (gp + 1e-6f))), 0, g.W - 1);
          const int oy = std::clamp(
              int(std::nearbyint(float(y) + float(sgn) * 9 * spy[p] / (gp + 1e-6f))), 0, g.H - 1);
          ok = devP[g.I(ox, oy)] < 2.5f;
        }
        if (ok) ++counted;
      }
    // Ten matching pixels mean the edge goes on outside the hole. This ends the whole pass, not
    // just the check of this part.
    if (counted > 9) return;
  }

  // Drops edge pixels of short parts; label 0 is never long.
  for (size_t i = 0; i < n; ++i) e[i] = e[i] && isLong[size_t(lab[i])];
  TPlane distE;
  std::vector<int> nearE;
  DistToMask(g, e, distE, nearE);
  const TEraserMask n2 = GrowMask(g, e, 2);
  TPlane diff(n, 0.0f);
  for (int k = 0; k < 3; ++k) {
    const TPlane bp = BlurPlane(g, pic[k], 3), bg = BlurPlane(g, gd[k], 3);
    for (size_t i = 0; i < n; ++i) diff[i] = std::max(diff[i], std::fabs(bp[i] - bg[i]));
  }
  TEraserMask q(n, 0);
  // Picks flat hole pixels within 0.6 x width of a lost edge that either differ from the guide
  // after blurring or lie within 2 pixels of the edge.
  for (size_t i = 0; i < n; ++i)
    q[i] = m[i] && flat[i] && distE[i] <= 0.6f * float(width) && (diff[i] > 7 || n2[i]);
  std::vector<int> qlab;
  const int qparts = LabelParts(g, q, qlab);
  std::vector<int> eCount(size_t(qparts) + 1, 0);
  std::vector<std::vector<float>> sgVals(size_t(qparts) + 1);
  for (size_t i = 0; i < n; ++i) {
    if (!qlab[i]) continue;
    eCount[size_t(qlab[i])] += e[i];
    sgVals[size_t(qlab[i])].push_back(sg[i]);
  }
  std::vector<uint8_t> replaced(size_t(qparts) + 1, 0);
  bool anyReplaced = false;
  for (int c = 1; c <= qparts; ++c) {
    std::vector<float>& v = sgVals[size_t(c)];
    // A region needs at least 12 lost-edge pixels to be replaced.
    if (eCount[size_t(c)] <= 11 || v.empty()) continue;
    std::sort(v.begin(), v.end());
    // Takes about the 90th percentile of the guide's gradient, index 45 of 50 values. Up to 8 the
    // guide is smooth enough there to replace the picture, and a few strong pixels do not veto it.
    const size_t idx = std::min(v.size() - 1, (v.size() * 9) / 10);
    if (v[idx] <= 8) {
      replaced[size_t(c)] = 1;
      anyReplaced = true;
    }
  }
  if (!anyReplaced) return;
  TPlane ind(n, 0.0f);
  for (size_t i = 0; i < n; ++i) ind[i] = qlab[i] && replaced[size_t(qlab[i])] ? 1.0f : 0.0f;
  const TPlane weight = BlurPlane(g, ind, 4);
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x) {
      const size_t i = g.I(x, y);
      if (!m[i]) continue;
      // Turns the blurred region into a soft ramp: weight 0.1875 or less changes nothing, 0.5
      // mixes equally, and 0.8125 or more takes the guide fully.
      const float a = std::clamp(1.6f * weight[i] - 0.3f, 0.0f, 1.0f);
      if (a <= 0) continue;
      const size_t s = size_t(y + cr.top) * size_t(w) + size_t(x + cr.left);
      uint32_t c = pixels[s] & 0xFF000000u;
      const int alpha = int(c >> 24);
      for (int k = 0; k < 3; ++k) {
        const int v = int(std::nearbyint(a * gd[k][i] + (1 - a) * pic[k][i]));
        // Alpha is kept from the picture, and no channel may exceed it, or the word would not be
        // valid premultiplied colour.
        c |= uint32_t(std::clamp(v, 0, alpha)) << (8 * k);
      }
      pixels[s] = c;
    }
}
