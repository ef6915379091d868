/*
 * Rates known pixels against a ring of surroundings a short way outside the hole, which RingOf
 * cuts out for both RareMap and Regions. RareMap gathers the common ring colours block by block,
 * scores pixels by how far colour and local contrast stray from them, then takes off the usual
 * score nearby. Regions clusters smoothed ring colours round two centres, gives up when the split
 * is weak, and otherwise spreads it into the hole as p0. ClassifyLevel reuses the two centres, so
 * it belongs after a Regions call that returned true. No state outlives a call.
 */
#include "retouch/SourcePreferences.h"

#include <algorithm>
#include <cmath>

#include "retouch/PatchVotes.h"

namespace {

// Packs the top four bits of red, green and blue into 0 to 4095, which is why the histograms below
// have 4096 entries. Colour 0xFF804020 has nibbles 8, 4 and 2 and so falls in bin 0x842 = 2114.
// Alpha is ignored.
int ColourBin(uint32_t c) {
  return int((c >> 20) & 15) * 256 + int((c >> 12) & 15) * 16 + int((c >> 4) & 15);
}

// The largest nibble difference of the three channels, not their sum: bins 0x842 and 0x851 are 1
// apart although green and blue both differ.
int BinDistance(int a, int b) {
  return std::max({std::abs((a >> 8) - (b >> 8)), std::abs(((a >> 4) & 15) - ((b >> 4) & 15)),
                   std::abs((a & 15) - (b & 15))});
}

// The bin and its six neighbours (one nibble one step away, within 0 to 15).
template <typename F>
void ForBinAndNeighbours(int b, F&& f) {
  f(b);
  const int n[3] = {b >> 8, (b >> 4) & 15, b & 15};
  for (int k = 0; k < 3; ++k)
    for (int d = -1; d <= 1; d += 2) {
      int m[3] = {n[0], n[1], n[2]};
      m[k] += d;
      // Checking the nibble before packing stops a step from carrying into the next channel, as
      // blue 15 + 1 would into green.
      if (m[k] >= 0 && m[k] <= 15) f(m[0] * 256 + m[1] * 16 + m[2]);
    }
}

// Marks known pixels whose distance from the hole is above 5 and at most outer, so the band
// closest to the hole does not shape the statistics. A width of 40 gives outer = 60; narrow
// strokes still get 36.
std::vector<uint8_t> RingOf(const TEraserMask& hole, int w, int h, int width,
                            std::vector<int>* distOut = nullptr) {
  const std::vector<int> d = ChamferDist(hole, w, h, false);
  const int outer = 3 * std::max(12, width / 2);
  std::vector<uint8_t> ring(d.size(), 0);
  for (size_t i = 0; i < d.size(); ++i) ring[i] = !hole[i] && d[i] > 5 && d[i] <= outer;
  if (distOut) *distOut = d;
  return ring;
}

float Dist2(const TClassCentre& a, const TClassCentre& b) {
  float s = 0;
  for (int k = 0; k < 3; ++k) s += (a[size_t(k)] - b[size_t(k)]) * (a[size_t(k)] - b[size_t(k)]);
  return s;
}

// Rounded means of the known pixels of every (2r + 1)^2 square (0 where none is known).
TEraserPixels KnownSmoothed(const TEraserPixels& px, const TEraserMask& hole, int w, int h, int r) {
  const size_t n = px.size();
  // Works in two passes: sums along rows here, then sums of those along columns. The fourth plane
  // counts the known pixels, so hole pixels neither enter the mean nor dilute it.
  std::vector<int> rs[4];
  for (auto& v : rs) v.assign(n, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int s[4] = {0, 0, 0, 0};
      for (int dx = std::max(0, x - r); dx <= std::min(w - 1, x + r); ++dx) {
        const size_t i = size_t(y) * size_t(w) + size_t(dx);
        if (hole[i]) continue;
        for (int k = 0; k < 3; ++k) s[k] += int((px[i] >> (8 * k)) & 0xFF);
        ++s[3];
      }
      for (int k = 0; k < 4; ++k) rs[k][size_t(y) * size_t(w) + size_t(x)] = s[k];
    }
  TEraserPixels out(n, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      if (hole[i]) continue;
      int s[4] = {0, 0, 0, 0};
      for (int dy = std::max(0, y - r); dy <= std::min(h - 1, y + r); ++dy)
        for (int k = 0; k < 4; ++k) s[k] += rs[k][size_t(dy) * size_t(w) + size_t(x)];
      if (s[3] == 0) continue;
      uint32_t c = 0xFF000000u;
      for (int k = 0; k < 3; ++k) c |= uint32_t(std::nearbyint(double(s[k]) / s[3])) << (8 * k);
      out[i] = c;
    }
  return out;
}

}  // namespace

// The two differences cancel for greys, leaving only the damped brightness, so shading separates
// colours less than hue does. Red 200, green 100, blue 50 gives {100, -50, 46.7}.
TClassCentre ColourFeatures(uint32_t c) {
  const float b = float(c & 0xFF), g = float((c >> 8) & 0xFF), r = float((c >> 16) & 0xFF);
  return {r - g, b - g, 0.4f * (b + g + r) / 3.0f};
}

// Colour rarity comes first, texture can only raise it, and the normalisation runs last because it
// needs the combined score. Hole pixels stay 0; known pixels with no usable ring block in reach
// stay at 1.
std::vector<float> RareMap(const TEraserPixels& pixels, const TEraserMask& hole, int w, int h,
                           int width) {
  const size_t n = size_t(w) * size_t(h);
  std::vector<float> rare(n, 0.0f);
  const std::vector<uint8_t> ring = RingOf(hole, w, h, width);
  int size = std::max(8, width / 3);
  int gw = 0, gh = 0;
  std::vector<int> ringCount;
  // Doubles the block size until at most 32768 blocks hold ring pixels, which bounds the work on
  // large rectangles. gw, gh and ringCount belong to the final size, so size must not change after
  // this loop.
  for (;;) {
    gw = (w + size - 1) / size;
    gh = (h + size - 1) / size;
    ringCount.assign(size_t(gw) * size_t(gh), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (ring[size_t(y) * size_t(w) + size_t(x)])
          ++ringCount[size_t(y / size) * size_t(gw) + size_t(x / size)];
    int blocks = 0;
    for (int c : ringCount) blocks += c > 0;
    if (blocks <= 32768) break;
    size *= 2;
  }
  const size_t nb = ringCount.size();
  // common bins of every block with more than 7 ring pixels
  std::vector<std::vector<int>> common(nb);
  {
    std::vector<uint16_t> hist(4096, 0);
    std::vector<int> touched;
    for (int by = 0; by < gh; ++by)
      for (int bx = 0; bx < gw; ++bx) {
        const size_t bi = size_t(by) * size_t(gw) + size_t(bx);
        if (ringCount[bi] <= 7) continue;
        touched.clear();
        for (int y = by * size; y < std::min(h, (by + 1) * size); ++y)
          for (int x = bx * size; x < std::min(w, (bx + 1) * size); ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (!ring[i]) continue;
            // A pixel also votes for the adjoining bins, so a colour lying on a bin border is not
            // split into two weak counts.
            ForBinAndNeighbours(ColourBin(pixels[i]), [&](int b) {
              if (hist[size_t(b)] == 0) touched.push_back(b);
              // The count saturates because a wrap to 0 would enter the bin in touched a second
              // time.
              if (hist[size_t(b)] < 65535) ++hist[size_t(b)];
            });
          }
        std::sort(touched.begin(), touched.end());
        // About 2% of the ring pixels make a bin common, but at least 2 votes: 500 ring pixels
        // need 10.
        const int need = std::max(2, ringCount[bi] / 50);
        for (int b : touched) {
          if (hist[size_t(b)] >= need) common[bi].push_back(b);
          // Clearing just the touched bins leaves the histogram zero for the next block without a
          // sweep over 4096 entries.
          hist[size_t(b)] = 0;
        }
      }
  }
  // The reach in pixels, then in blocks: width 60 with size 20 gives 130 pixels, so er = 6.5 and
  // rb = 7. The circle test below drops the corners of that square.
  const double e = 1.5 * width + 2.0 * size;
  const double er = e / size;
  const int rb = int(std::ceil(er));
  auto neighbours = [&](int bx, int by, auto&& f) {
    for (int dy = -rb; dy <= rb; ++dy)
      for (int dx = -rb; dx <= rb; ++dx) {
        const int x = bx + dx, y = by + dy;
        if (x < 0 || y < 0 || x >= gw || y >= gh) continue;
        if (double(dx * dx + dy * dy) > er * er) continue;
        const size_t bi = size_t(y) * size_t(gw) + size_t(x);
        if (ringCount[bi] > 7) f(bi);
      }
  };
  {
    std::vector<int> share(4096, 0);
    std::vector<int> touched, kept;
    std::vector<float> keptO;
    std::vector<float> binRare(4096, -1.0f);
    std::vector<int> binsSeen;
    for (int by = 0; by < gh; ++by)
      for (int bx = 0; bx < gw; ++bx) {
        int b = 0;
        touched.clear();
        // Counts the blocks in reach (b) and, per bin, how many of them have it as a common
        // colour. With b = 0 nothing is touched, so the division by b is not reached.
        neighbours(bx, by, [&](size_t bi) {
          ++b;
          for (int bin : common[bi]) {
            if (share[size_t(bin)] == 0) touched.push_back(bin);
            ++share[size_t(bin)];
          }
        });
        std::sort(touched.begin(), touched.end());
        kept.clear();
        keptO.clear();
        for (int bin : touched) {
          if (double(share[size_t(bin)]) >= 0.2 * b) {
            const double s = double(share[size_t(bin)]) / b;
            kept.push_back(bin);
            // The starting rarity of a kept bin falls from 1 at a share of 20% to 0 at 50%; a
            // share of 35% gives 0.5.
            keptO.push_back(float(1.0 - std::clamp((s - 0.2) / 0.3, 0.0, 1.0)));
          }
          share[size_t(bin)] = 0;
        }
        binsSeen.clear();
        for (int y = by * size; y < std::min(h, (by + 1) * size); ++y)
          for (int x = bx * size; x < std::min(w, (bx + 1) * size); ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (hole[i]) continue;
            const int bin = ColourBin(pixels[i]);
            // Caches the rarity per bin within this block; -1 means not worked out yet. The
            // entries must be reset after the block, since the kept bins change with its
            // neighbourhood.
            float& r = binRare[size_t(bin)];
            if (r < 0) {
              binsSeen.push_back(bin);
              r = 1.0f;
              // Takes the cheapest match among the kept bins. One bin of distance is free and each
              // further one adds 0.5, so a colour 3 bins from a fully common one reaches 1.
              for (size_t k = 0; k < kept.size(); ++k)
                r = std::min(r, keptO[k] + float(std::max(0, BinDistance(bin, kept[k]) - 1)) / 2);
            }
            rare[i] = r;
          }
        for (int bin : binsSeen) binRare[size_t(bin)] = -1.0f;
      }
  }
  // texture
  std::vector<int> g(n, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      const int l = EraserLuma(pixels[i]);
      int v = 0;
      if (x > 0) v += std::abs(l - EraserLuma(pixels[i - 1]));
      if (y > 0) v += std::abs(l - EraserLuma(pixels[i - size_t(w)]));
      g[i] = v;
    }
  std::vector<int> gr(n, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int s = 0;
      for (int dx = std::max(0, x - 2); dx <= std::min(w - 1, x + 2); ++dx)
        s += g[size_t(y) * size_t(w) + size_t(dx)];
      gr[size_t(y) * size_t(w) + size_t(x)] = s;
    }
  std::vector<float> gm(n, 0);
  std::vector<float> ringG;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int s = 0;
      for (int dy = std::max(0, y - 2); dy <= std::min(h - 1, y + 2); ++dy)
        s += gr[size_t(dy) * size_t(w) + size_t(x)];
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      // Divides by 25 even where the 5 x 5 square is cut off by the border, so border pixels score
      // lower.
      gm[i] = float(s) / 25.0f;
      if (ring[i]) ringG.push_back(gm[i]);
    }
  if (!ringG.empty()) {
    std::sort(ringG.begin(), ringG.end());
    // The 70th percentile of the ring's contrast serves as the yardstick, so a few strong edges do
    // not set it. The index stays below the size for a ring that is not empty.
    const float v = ringG[(ringG.size() * 7) / 10];
    // With v = 6, a contrast of 20 gives 0, 27.5 gives 0.5 and 35 gives 1. The added 4 keeps the
    // divisor above zero and stops faint noise in a flat ring from counting as texture.
    for (size_t i = 0; i < n; ++i)
      if (!hole[i])
        rare[i] = std::max(rare[i], std::clamp((gm[i] / (v + 4) - 2) / 1.5f, 0.0f, 1.0f));
  }
  // normalisation against the neighbouring ring
  std::vector<float> blockMean(nb, 0.0f);
  {
    // The block means are complete before the next loop rewrites rare, so the result does not
    // depend on the order of the blocks.
    std::vector<double> sum(nb, 0.0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        if (ring[i]) sum[size_t(y / size) * size_t(gw) + size_t(x / size)] += rare[i];
      }
    for (size_t bi = 0; bi < nb; ++bi)
      if (ringCount[bi] > 0) blockMean[bi] = float(sum[bi] / ringCount[bi]);
  }
  for (int by = 0; by < gh; ++by)
    for (int bx = 0; bx < gw; ++bx) {
      int b = 0;
      double s = 0;
      neighbours(bx, by, [&](size_t bi) {
        ++b;
        s += blockMean[bi];
      });
      if (b == 0) continue;
      // Takes 1.5 times the mean rarity nearby as the new zero: a mean of 0.2 gives o = 0.3, and a
      // rarity of 0.65 becomes 0.5. The cap at 0.9 keeps the divisor 1 - o from vanishing.
      const float o = float(std::min(0.9, 1.5 * s / b));
      for (int y = by * size; y < std::min(h, (by + 1) * size); ++y)
        for (int x = bx * size; x < std::min(w, (bx + 1) * size); ++x) {
          const size_t i = size_t(y) * size_t(w) + size_t(x);
          if (!hole[i]) rare[i] = std::max(0.0f, (rare[i] - o) / (1 - o));
        }
    }
  return rare;
}

// Runs a two-centre clustering on the ring, tests it, labels the known pixels and then
// interpolates into the hole. In p0, 255 means class 0 (c1) and 0 means class 1 (c2). A false
// return can leave c1, c2 and lab already overwritten, so callers must ignore them then.
bool Regions(const TEraserPixels& pixels, const TEraserMask& hole, int w, int h, int width,
             const TEraserPixels& guide, std::vector<uint8_t>& p0, std::vector<uint8_t>& lab,
             TClassCentre& c1, TClassCentre& c2) {
  const size_t n = size_t(w) * size_t(h);
  std::vector<int> dist;
  const std::vector<uint8_t> ring = RingOf(hole, w, h, width, &dist);
  const TEraserPixels smooth = KnownSmoothed(pixels, hole, w, h, 2);
  std::vector<size_t> ringIdx;
  for (size_t i = 0; i < n; ++i)
    if (ring[i]) ringIdx.push_back(i);
  if (ringIdx.size() <= 63) return false;
  std::vector<TClassCentre> f(ringIdx.size());
  TClassCentre mean{0, 0, 0};
  for (size_t k = 0; k < ringIdx.size(); ++k) {
    f[k] = ColourFeatures(smooth[ringIdx[k]]);
    for (int j = 0; j < 3; ++j) mean[size_t(j)] += f[k][size_t(j)];
  }
  const float count = float(ringIdx.size());
  for (float& m : mean) m /= count;
  double s[3][3] = {};
  for (const TClassCentre& v : f)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        s[a][b] += double(v[size_t(a)] - mean[size_t(a)]) * double(v[size_t(b)] - mean[size_t(b)]);
  // Power iteration towards the direction in which the ring colours vary most. norm ends up as the
  // scatter along it, and 0 stops here, as with a ring of one colour.
  double vec[3] = {1, 1, 1}, norm = 0;
  for (int it = 0; it < 12; ++it) {
    double nv[3];
    for (int a = 0; a < 3; ++a) nv[a] = s[a][0] * vec[0] + s[a][1] * vec[1] + s[a][2] * vec[2];
    norm = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
    if (norm == 0) return false;
    for (int a = 0; a < 3; ++a) vec[a] = nv[a] / norm;
  }
  const double sigma = std::sqrt(norm / count);
  for (int a = 0; a < 3; ++a) {
    // Starting one standard deviation either side of the mean makes the clustering deterministic.
    c1[size_t(a)] = float(mean[size_t(a)] - sigma * vec[a]);
    c2[size_t(a)] = float(mean[size_t(a)] + sigma * vec[a]);
  }
  std::vector<uint8_t> cls(f.size(), 0);
  for (int round = 0; round < 8; ++round) {
    double m1[3] = {0, 0, 0}, m2[3] = {0, 0, 0};
    int n1 = 0, n2 = 0;
    for (size_t k = 0; k < f.size(); ++k) {
      // A tie goes to the first class; the recount of n1 further down uses the same rule.
      const bool first = Dist2(f[k], c2) >= Dist2(f[k], c1);
      cls[k] = first ? 0 : 1;
      double* m = first ? m1 : m2;
      for (int a = 0; a < 3; ++a) m[a] += f[k][size_t(a)];
      ++(first ? n1 : n2);
    }
    if (n1 == 0 || n2 == 0) return false;
    for (int a = 0; a < 3; ++a) {
      c1[size_t(a)] = float(m1[a] / n1);
      c2[size_t(a)] = float(m2[a] / n2);
    }
  }
  const float d = std::sqrt(Dist2(c1, c2));
  double ms = 0;
  int n1 = 0;
  for (const TClassCentre& v : f) {
    const float a = Dist2(v, c1), b = Dist2(v, c2);
    ms += std::min(a, b);
    n1 += b >= a;
  }
  const double rms = std::sqrt(ms / count);
  const int smaller = std::min(n1, int(f.size()) - n1);
  // Rejects centres that are close compared with the spread, nearer than 24, or with under an
  // eighth of the ring in one class. At d = 30, an rms of 16 already fails.
  if (2 * rms > d || d < 24 || smaller < int(f.size()) / 8) return false;

  lab.assign(n, 255);
  for (size_t i = 0; i < n; ++i) {
    if (hole[i]) continue;
    const TClassCentre v = ColourFeatures(smooth[i]);
    const float a = Dist2(v, c1), b = Dist2(v, c2);
    // Compares squared distances, so a label needs the other centre to be more than about 1.41
    // times as far away; the rest stays undecided.
    lab[i] = b > 2 * a ? 0 : (a > 2 * b ? 1 : 255);
  }
  // ring majority round the hole, ordered by angle
  double cx = 0, cy = 0;
  int holeCount = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (hole[size_t(y) * size_t(w) + size_t(x)]) {
        cx += x;
        cy += y;
        ++holeCount;
      }
  if (holeCount == 0) return false;
  cx /= holeCount;
  cy /= holeCount;
  struct TRingPx {
    double angle;
    uint8_t label;
  };
  std::vector<TRingPx> near;
  for (size_t i : ringIdx) {
    if (dist[i] >= 10) continue;
    const int x = int(i % size_t(w)), y = int(i / size_t(w));
    int c0 = 0, c1n = 0;
    for (int dy = std::max(0, y - 2); dy <= std::min(h - 1, y + 2); ++dy)
      for (int dx = std::max(0, x - 2); dx <= std::min(w - 1, x + 2); ++dx) {
        const uint8_t l = lab[size_t(dy) * size_t(w) + size_t(dx)];
        c0 += l == 0;
        c1n += l == 1;
      }
    // An even vote has no majority and would add a random label to the angular order.
    if (c0 == c1n) continue;
    near.push_back({std::atan2(y - cy, x - cx), uint8_t(c0 > c1n ? 0 : 1)});
  }
  if (near.size() <= 15) return false;
  std::stable_sort(near.begin(), near.end(),
                   [](const TRingPx& a, const TRingPx& b) { return a.angle < b.angle; });
  int longRuns = 0;
  for (size_t k = 0; k < near.size();) {
    size_t e = k;
    while (e < near.size() && near[e].label == near[k].label) ++e;
    // Runs of 5 or fewer do not count, though they still break up their neighbours. A class that
    // spans the jump of atan2 at the left is cut in two, so a plain left and right split gives 3
    // runs, within the limit of 4.
    if (e - k > 5) ++longRuns;
    k = e;
  }
  if (longRuns > 4) return false;

  std::vector<float> plane(n, 0.0f), zero(n, 0.0f);
  for (size_t i = 0; i < n; ++i)
    if (!hole[i]) plane[i] = lab[i] == 0 ? 1.0f : (lab[i] == 1 ? 0.0f : 0.5f);
  SolvePoissonPlane(hole.data(), w, h, zero.data(), zero.data(), plane.data(), width);
  p0.assign(n, 0);
  // Steepens the transition round the middle: 0.7 becomes 0.8 and is stored as 204, and values
  // beyond a third from the middle saturate.
  for (size_t i = 0; i < n; ++i)
    p0[i] = uint8_t(std::nearbyint(std::clamp((plane[i] - 0.5f) * 1.5f + 0.5f, 0.0f, 1.0f) * 255));
  if (!guide.empty()) {
    std::vector<float> val(n, 0.0f);
    for (size_t i = 0; i < n; ++i) val[i] = p0[i];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        if (!hole[i]) continue;
        int sum[3] = {0, 0, 0}, cnt = 0;
        for (int dy = std::max(0, y - 1); dy <= std::min(h - 1, y + 1); ++dy)
          for (int dx = std::max(0, x - 1); dx <= std::min(w - 1, x + 1); ++dx) {
            const uint32_t c = guide[size_t(dy) * size_t(w) + size_t(dx)];
            for (int k = 0; k < 3; ++k) sum[k] += int((c >> (8 * k)) & 0xFF);
            ++cnt;
          }
        uint32_t m = 0xFF000000u;
        for (int k = 0; k < 3; ++k) m |= uint32_t(std::nearbyint(double(sum[k]) / cnt)) << (8 * k);
        const TClassCentre fm = ColourFeatures(m);
        const float d1 = std::sqrt(Dist2(fm, c1)), d2 = std::sqrt(Dist2(fm, c2));
        // A guide colour far from both centres belongs to neither class, so the pixel turns
        // neutral instead of following the interpolated p0.
        if (std::min(d1, d2) > 0.75f * d) {
          val[i] = 127.5f;
        } else {
          // The pull towards the nearer class starts at a relative difference of 0.15 and is full
          // at 0.5. With d1 = 10, d2 = 20 and p0 = 100, sv is about 0.52 and the value becomes
          // about 181.
          const float sv =
              std::clamp((std::fabs(d1 - d2) / (d1 + d2 + 0.001f) - 0.15f) / 0.35f, 0.0f, 1.0f);
          val[i] = d2 > d1 ? p0[i] + sv * (255 - p0[i]) : p0[i] - sv * p0[i];
        }
      }
    // Averages from val into p0, so results written earlier do not feed later ones. Known
    // neighbours are skipped, and cnt is at least 1 because the pixel itself lies in the hole.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        if (!hole[i]) continue;
        double s = 0;
        int cnt = 0;
        for (int dy = std::max(0, y - 1); dy <= std::min(h - 1, y + 1); ++dy)
          for (int dx = std::max(0, x - 1); dx <= std::min(w - 1, x + 1); ++dx) {
            const size_t q = size_t(dy) * size_t(w) + size_t(dx);
            if (!hole[q]) continue;
            s += val[q];
            ++cnt;
          }
        p0[i] = uint8_t(std::nearbyint(s / cnt));
      }
  }
  return true;
}

// Uses the same two-to-one rule on squared distances as Regions, but on the colours as given,
// without smoothing. n is the pixel count of the level.
std::vector<uint8_t> ClassifyLevel(const uint32_t* colours, const uint8_t* hole, int n,
                                   const TClassCentre& c1, const TClassCentre& c2) {
  std::vector<uint8_t> lab(size_t(n), 255);
  for (int i = 0; i < n; ++i) {
    if (hole[i]) continue;
    const TClassCentre f = ColourFeatures(colours[i]);
    const float a = Dist2(f, c1), b = Dist2(f, c2);
    lab[size_t(i)] = 2 * a < b ? 0 : (a > 2 * b ? 1 : 255);
  }
  return lab;
}
