/*
 * Removes thin spikes from the regions of a label map and hands their pixels to nearby regions.
 * DespikeLabels opens each label's shape with a disk: it erodes the shape, grows the remainder
 * back and marks what was not recovered. The tests read the untouched input and the marks are
 * gathered in one mask, so the order of labels does not matter. ChamferFill then relabels all
 * marked pixels together in two sweeps.
 */
#include "effects/painting/AngularChamfer.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace bl {

int RoundHalfEven(double x) {
  const double r = std::floor(x);
  const double f = x - r;
  const int ri = static_cast<int>(r);
  if (f > 0.5 || (f == 0.5 && (ri & 1))) return ri + 1;
  return ri;
}

// Unmasked cells sit at distance 0 with their own label and cells outside the map
// never win, so only the masked cells need a distance; their propagated labels go
// straight into labels. Each pass reads only cells it has already visited.
void ChamferFill(int w, int h, const uint8_t* mask, std::vector<int>& labels) {
  // Costs are relative to a straight step of 65536; a diagonal is about 1.4 times that. kFar takes
  // half the range, so kFar plus a step still fits in uint32_t.
  constexpr uint32_t kFar = 0x7FFFFFFF, kOrtho = 65536, kDiag = 91750, kKnight = 143976;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<int> cells;
  for (size_t i = 0; i < n; ++i)
    if (mask[i]) cells.push_back(static_cast<int>(i));
  if (cells.empty()) return;
  // Left uninitialised: the forward pass writes each masked cell before a later one reads it.
  std::unique_ptr<uint32_t[]> dist(new uint32_t[n]);
  struct TStep {
    int Dx, Dy;
    uint32_t Cost;
  };
  constexpr TStep kForward[8] = {{-1, -2, kKnight}, {1, -2, kKnight}, {-2, -1, kKnight},
                                 {-1, -1, kDiag},   {0, -1, kOrtho},  {1, -1, kDiag},
                                 {2, -1, kKnight},  {-1, 0, kOrtho}};
  constexpr TStep kBackward[8] = {{1, 2, kKnight},  {-1, 2, kKnight}, {2, 1, kKnight},
                                  {1, 1, kDiag},    {0, 1, kOrtho},   {-1, 1, kDiag},
                                  {-2, 1, kKnight}, {1, 0, kOrtho}};
  auto relax = [&](int c, const TStep* steps, uint32_t best, int bestLab) {
    const int x = c % w, y = c / w;
    for (int s = 0; s < 8; ++s) {
      const int nx = x + steps[s].Dx, ny = y + steps[s].Dy;
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const size_t q = static_cast<size_t>(ny) * w + nx;
      const uint32_t d = (mask[q] ? dist[q] : 0u) + steps[s].Cost;
      // The strict test lets the earlier step in the table win a tie. If the whole map is masked,
      // no distance gets below kFar and every cell ends with label 0.
      if (d < best) {
        best = d;
        bestLab = labels[q];
      }
    }
    dist[c] = best;
    labels[c] = bestLab;
  };
  for (int c : cells) relax(c, kForward, kFar, 0);
  // No step costs less than kOrtho, so cells already at that distance cannot improve.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it)
    if (dist[*it] > kOrtho) relax(*it, kBackward, dist[*it], labels[*it]);
}

// Labels must not be negative, as they index the tables below. The radius is cut to a whole
// number, and below 1 the labels come back unchanged.
std::vector<int> DespikeLabels(const std::vector<int>& labels, int w, int h, double radius) {
  std::vector<int> result = labels;
  const int r = static_cast<int>(radius);
  if (r < 1 || w < 1 || h < 1) return result;

  struct TLevel {
    int HW, D;
  };
  std::vector<int> half(r + 1);
  for (int i = 0; i <= r; ++i)
    half[i] = std::min(
        r, RoundHalfEven(r * std::sqrt(double(r) * r - double(i) * i) / std::sqrt(double(r) * r)));
  // The disk becomes a union of centred rectangles of half-width HW and half-height D. For r = 3
  // the half-widths are 3, 3, 2, 0, which gives {3, 1}, {2, 2} and {0, 3}.
  std::vector<TLevel> levels;
  for (int i = 0; i <= r; ++i)
    if (i == r || half[i + 1] < half[i]) levels.push_back({half[i], i});

  int maxLabel = -1;
  for (int v : labels) maxLabel = std::max(maxLabel, v);
  const int k = maxLabel + 1;
  std::vector<int> left(k, w), right(k, -1), top(k, h), bottom(k, -1), area(k, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int l = labels[static_cast<size_t>(y) * w + x];
      left[l] = std::min(left[l], x);
      right[l] = std::max(right[l], x);
      top[l] = std::min(top[l], y);
      bottom[l] = std::max(bottom[l], y);
      ++area[l];
    }

  std::vector<uint8_t> spikes(static_cast<size_t>(w) * h, 0);
  bool anySpike = false;
  std::vector<uint8_t> mem, ero, open;
  std::vector<int> halfRun, runL, count, g, last;
  for (int lab = 0; lab < k; ++lab) {
    if (area[lab] <= 0) continue;
    const int bw = right[lab] - left[lab] + 1, bh = bottom[lab] - top[lab] + 1;
    const int pw = bw + 2 * r + 2, ph = bh + 2 * r + 2;
    const int ox = left[lab] - r - 1, oy = top[lab] - r - 1;
    mem.assign(static_cast<size_t>(pw) * ph, 0);
    for (int py = 0; py < ph; ++py)
      for (int px = 0; px < pw; ++px) {
        const int x = ox + px, y = oy + py;
        // Cells outside the map count as members, so a region is not eroded along the picture's
        // edge.
        mem[static_cast<size_t>(py) * pw + px] =
            x < 0 || y < 0 || x >= w || y >= h || labels[static_cast<size_t>(y) * w + x] == lab;
      }
    // How far a run of members reaches to both sides: 0 1 1 1 0 gives -1 0 1 0 -1.
    halfRun.assign(mem.size(), -1);
    runL.assign(pw, 0);
    for (int py = 0; py < ph; ++py) {
      const uint8_t* m = &mem[static_cast<size_t>(py) * pw];
      int* hr = &halfRun[static_cast<size_t>(py) * pw];
      int run = 0;
      for (int px = 0; px < pw; ++px) runL[px] = run = m[px] ? run + 1 : 0;
      run = 0;
      for (int px = pw - 1; px >= 0; --px) {
        run = m[px] ? run + 1 : 0;
        hr[px] = m[px] ? std::min(runL[px], run) - 1 : -1;
      }
    }
    ero.assign(static_cast<size_t>(bw) * bh, 0);
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx)
        ero[static_cast<size_t>(by) * bw + bx] =
            mem[static_cast<size_t>(by + r + 1) * pw + bx + r + 1];
    for (const TLevel& lv : levels) {
      count.assign(bw, 0);
      for (int m = 0; m < ph; ++m) {
        const int* hr = &halfRun[static_cast<size_t>(m) * pw + r + 1];
        for (int bx = 0; bx < bw; ++bx) count[bx] = hr[bx] >= lv.HW ? count[bx] + 1 : 0;
        // The rectangle's last row is m, so its centre is D rows higher; the rest removes the
        // padding.
        const int row = m - lv.D - r - 1;
        if (row < 0 || row >= bh) continue;
        for (int bx = 0; bx < bw; ++bx)
          if (count[bx] < 2 * lv.D + 1) ero[static_cast<size_t>(row) * bw + bx] = 0;
      }
    }
    // A label too thin for the disk anywhere is left as it is.
    if (std::find(ero.begin(), ero.end(), 1) == ero.end()) continue;

    constexpr int kCap = 0x3FFFFFFF;
    // Horizontal distance to the nearest eroded pixel in the row, from two sweeps.
    g.assign(ero.size(), kCap);
    for (int by = 0; by < bh; ++by) {
      const uint8_t* e = &ero[static_cast<size_t>(by) * bw];
      int* gr = &g[static_cast<size_t>(by) * bw];
      int d = kCap;
      for (int bx = 0; bx < bw; ++bx) {
        d = e[bx] ? 0 : std::min(kCap, d + 1);
        gr[bx] = d;
      }
      d = kCap;
      for (int bx = bw - 1; bx >= 0; --bx) {
        d = e[bx] ? 0 : std::min(kCap, d + 1);
        gr[bx] = std::min(gr[bx], d);
      }
    }
    open.assign(ero.size(), 0);
    for (const TLevel& lv : levels) {
      last.assign(bw, -kCap);
      for (int wr = 0; wr < bh + lv.D; ++wr) {
        if (wr < bh)
          for (int bx = 0; bx < bw; ++bx)
            if (g[static_cast<size_t>(wr) * bw + bx] <= lv.HW) last[bx] = wr;
        // Row t is settled once row t + D is read. With D = 2, row 3 is settled at wr = 5 and
        // needs a hit in rows 1 to 5.
        const int t = wr - lv.D;
        if (t < 0) continue;
        for (int bx = 0; bx < bw; ++bx)
          if (last[bx] >= t - lv.D) open[static_cast<size_t>(t) * bw + bx] = 1;
      }
    }
    int kept = 0;
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx)
        if (open[static_cast<size_t>(by) * bw + bx] &&
            labels[static_cast<size_t>(by + top[lab]) * w + bx + left[lab]] == lab)
          ++kept;
    // Labels that would lose over 40 percent stay whole: of 50 pixels, 29 kept changes nothing,
    // while 31 kept marks the other 19.
    if (kept < 0.6 * area[lab]) continue;
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        const size_t p = static_cast<size_t>(by + top[lab]) * w + bx + left[lab];
        if (labels[p] == lab && !open[static_cast<size_t>(by) * bw + bx]) {
          spikes[p] = 1;
          anySpike = true;
        }
      }
  }
  // A marked pixel can get its own label back if that region's body is nearest.
  if (anySpike) ChamferFill(w, h, spikes.data(), result);
  return result;
}

}  // namespace bl
