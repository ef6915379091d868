// The three mark finders of the object-pack builder: swirls (ring templates
// correlated with the orientation field), bands (long traces of the stroke
// direction) and strokes (compact, evenly coloured segments).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "engines/oldpaintings/MCExtractPainting.h"

namespace U_MCExtract {

namespace {

// Smallest power of two not below v, as the FFT needs: 600 gives 1024, and 0 or 1 gives 1.
int PowerOfTwoAtLeast(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

}  // namespace

// Averages the orientation field to half size, correlates it with five rings through the FFT and
// keeps the best radius per cell. The strongest cells are then taken greedily as discs, which pass
// through Snap, Upright and Cut. The forward transform of the field is done once and reused for
// all radii.
void TPainting::Swirls(std::vector<TCand>& out) {
  static constexpr int kRadii[5] = {50, 80, 120, 170, 230};
  const int hw = W / 2, hh = H / 2;
  if (hw <= 0 || hh <= 0) return;
  const int nx = PowerOfTwoAtLeast(hw), ny = PowerOfTwoAtLeast(hh);
  const size_t cells = size_t(nx) * ny;
  std::vector<double> fr(cells, 0.0), fi(cells, 0.0);
  for (int r = 0; r < hh; ++r)
    for (int c = 0; c < hw; ++c) {
      double sr = 0, si = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const size_t i = size_t(2 * r + dy) * W + 2 * c + dx;
          sr += Zr[i];
          si += Zi[i];
        }
      fr[size_t(r) * nx + c] = sr / 4;
      fi[size_t(r) * nx + c] = si / 4;
    }
  FFT2(fr, fi, nx, ny, false);
  std::vector<float> best(size_t(hw) * hh, std::numeric_limits<float>::lowest());
  std::vector<uint8_t> bestK(best.size(), 0);
  std::vector<double> tr(cells), ti(cells);
  for (int k = 0; k < 5; ++k) {
    const double rr = kRadii[k] / 2.0;
    const int rc = int(std::ceil(rr));
    std::fill(tr.begin(), tr.end(), 0.0);
    std::fill(ti.begin(), ti.end(), 0.0);
    int n = 0;
    for (int l = -rc; l <= rc; ++l)
      for (int m = -rc; m <= rc; ++m) {
        const double d = std::sqrt(double(m * m + l * l));
        // The template is a ring, as directions near a swirl's centre say little: for radius 80,
        // halved to 40, it covers distances 14 to 40.
        if (d < 0.35 * rr || d > rr) continue;
        const double cx = m / std::max(d, 1.0), cy = l / std::max(d, 1.0);
        // Offsets are stored negated and wrapped, so that multiplying spectra gives a correlation
        // instead of a convolution. With ny = 512, l = 3 lands in row 509; the second modulo
        // handles negative remainders.
        const size_t at = size_t(((-l % ny) + ny) % ny) * nx + size_t(((-m % nx) + nx) % nx);
        // Zr and Zi hold a doubled angle. For an offset at angle p and a stroke at angle q the
        // real part of the product is proportional to -cos(2(q - p)), highest where the stroke
        // runs around the centre and lowest where it points at it.
        tr[at] = -(cx * cx - cy * cy);
        ti[at] = 2 * cx * cy;
        ++n;
      }
    FFT2(tr, ti, nx, ny, false);
    for (size_t i = 0; i < cells; ++i) {
      const double a = tr[i] * fr[i] - ti[i] * fi[i], b = tr[i] * fi[i] + ti[i] * fr[i];
      tr[i] = a;
      ti[i] = b;
    }
    FFT2(tr, ti, nx, ny, true);
    for (int r = 0; r < hh; ++r)
      for (int c = 0; c < hw; ++c) {
        // FFT2 does not scale, so the round trip is divided by the cell count; dividing by n makes
        // rings of different size comparable.
        const float resp = float(tr[size_t(r) * nx + c] / double(cells) / std::max(1, n));
        const size_t i = size_t(r) * hw + c;
        // The strict comparison leaves ties with the smaller radius.
        if (resp > best[i]) best[i] = resp, bestK[i] = uint8_t(k);
      }
  }
  std::vector<int> order;
  for (size_t i = 0; i < best.size(); ++i)
    if (best[i] >= 0.3f) order.push_back(int(i));
  // Equal responses fall back to the cell index, which fixes the order; the greedy choice below
  // depends on it.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return best[size_t(a)] > best[size_t(b)] || (best[size_t(a)] == best[size_t(b)] && a < b);
  });
  if (order.size() > 75000) order.resize(75000);
  struct TFound {
    int X, Y, R;
  };
  std::vector<TFound> found;
  for (const int cell : order) {
    const int x = 2 * (cell % hw) + 1, y = 2 * (cell / hw) + 1;
    const int R = kRadii[bestK[size_t(cell)]];
    // Drops centres nearer to the border than their radius. The correlation wraps around, so close
    // to the border it can read padding or the opposite side.
    if (y < R || y > H - R || x < R || x > W - R) continue;
    bool blocked = false;
    // Two discs may not come closer than 0.8 of their summed radii: 50 and 80 need a distance of
    // 104.
    for (const TFound& f : found)
      if ((R + f.R) * 0.8 > std::hypot(double(x - f.X), double(y - f.Y))) blocked = true;
    if (blocked) continue;
    // The disc is recorded before the checks below, so one that Upright or Cut refuses still
    // blocks its neighbours.
    found.push_back({x, y, R});
    TMask mask;
    mask.X0 = std::max(0, x - R);
    mask.Y0 = std::max(0, y - R);
    mask.W = std::min(W, x + R + 1) - mask.X0;
    mask.H = std::min(H, y + R + 1) - mask.Y0;
    mask.M.assign(size_t(mask.W) * mask.H, 0);
    for (int py = 0; py < mask.H; ++py)
      for (int px = 0; px < mask.W; ++px) {
        const int dx = mask.X0 + px - x, dy = mask.Y0 + py - y;
        mask.M[size_t(py) * mask.W + px] = dx * dx + dy * dy <= R * R;
      }
    const TMask snapped = Snap(mask);
    if (Upright(snapped) > 0.48f) continue;
    TCand c;
    if (Cut(snapped, 0, best[size_t(cell)], c)) out.push_back(std::move(c));
  }
}

// Follows the stroke direction both ways from the start in steps of 3, up to 200 each, and returns
// one polyline with the start between the two halves. A side stops at the painting's edge, at
// coherence below 0.35, or at a turn above 0.35 radians, about 20 degrees. The start is returned
// even if neither side moves.
std::vector<TPoint> TPainting::Trace(int x0, int y0) const {
  std::vector<TPoint> back, fwd;
  for (const int s : {1, -1}) {
    double x = x0, y = y0;
    bool hasPrev = false;
    double px = 0, py = 0;
    for (int step = 0; step < 200; ++step) {
      const int ix = int(x), iy = int(y);
      if (ix < 0 || iy < 0 || ix >= W || iy >= H) break;
      const size_t i = size_t(iy) * W + ix;
      if (Coherence(i) < 0.35f) break;
      const double theta = std::atan2(double(Zi[i]), double(Zr[i])) / 2;
      double dx = s * std::cos(theta), dy = s * std::sin(theta);
      if (hasPrev) {
        double dot = dx * px + dy * py;
        // An orientation has no sign, and the halved angle can jump by 180 degrees between
        // neighbours. Flipping to agree with the last step keeps the trace from turning back.
        if (dot < 0) dx = -dx, dy = -dy, dot = -dot;
        // Rounding can push the dot product just past 1, for which acos gives NaN.
        if (std::acos(std::clamp(dot, -1.0, 1.0)) > 0.35) break;
      }
      px = dx, py = dy, hasPrev = true;
      // The new point is stored before the bounds check of the next step, so the last one may lie
      // outside the painting; Bands clamps it.
      x += 3 * dx;
      y += 3 * dy;
      (s > 0 ? fwd : back).push_back({float(x), float(y)});
    }
  }
  std::vector<TPoint> out(back.rbegin(), back.rend());
  out.push_back({float(x0), float(y0)});
  out.insert(out.end(), fwd.begin(), fwd.end());
  return out;
}

// Traces from a grid of seeds, most coherent first, and widens each long trace into a band.
// Visited pixels keep later bands off earlier ones, so the seed order decides which band wins.
void TPainting::Bands(std::vector<TCand>& out, TRng& r) {
  std::vector<uint8_t> visited(size_t(W) * H, 0);
  std::vector<int> seeds;
  for (int y = 25; y < H; y += 50)
    for (int x = 25; x < W; x += 50) seeds.push_back(y * W + x);
  std::stable_sort(seeds.begin(), seeds.end(), [&](int a, int b) {
    const float ca = Coherence(size_t(a)), cb = Coherence(size_t(b));
    return ca > cb || (ca == cb && a < b);
  });
  for (const int seed : seeds) {
    if (Coherence(size_t(seed)) < 0.35f || visited[size_t(seed)]) continue;
    const std::vector<TPoint> pts = Trace(seed % W, seed / W);
    if (pts.size() < 2) continue;
    double length = 0;
    for (size_t i = 1; i < pts.size(); ++i)
      length += std::hypot(double(pts[i].X - pts[i - 1].X), double(pts[i].Y - pts[i - 1].Y));
    // Steps are 3 long, so 73 of them (219) are too short and 74 (222) pass.
    if (length < 220) continue;
    std::vector<std::pair<int, int>> pix;
    int minX = W, minY = H, maxX = 0, maxY = 0;
    for (const TPoint& p : pts) {
      const int x = std::clamp(int(p.X), 0, W - 1), y = std::clamp(int(p.Y), 0, H - 1);
      pix.push_back({x, y});
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    // Width from 50 up to but not including 110. The draw comes after the length test, so changing
    // an earlier filter shifts the random widths of the bands that follow.
    const double v = 50 + 60 * NextDouble(r);
    const double half = v / 2;
    const int t = int(v);
    TMask mask;
    mask.X0 = std::max(0, minX - t);
    mask.Y0 = std::max(0, minY - t);
    mask.W = std::min(W, maxX + t) - mask.X0;
    mask.H = std::min(H, maxY + t) - mask.Y0;
    if (mask.W <= 0 || mask.H <= 0) continue;
    mask.M.assign(size_t(mask.W) * mask.H, 0);
    const int th = int(half);
    for (const auto& [px, py] : pix)
      for (int l = -th; l <= th; ++l) {
        const int row = py + l - mask.Y0;
        if (row < 0 || row >= mask.H) continue;
        // Half-width of the disc in this row: with half = 30 and l = 18 it is 24. Discs at
        // successive points overlap into a smooth band.
        const int e = int(std::sqrt(std::max(0.0, half * half - double(l) * l)));
        const int a = std::max(0, px - e - mask.X0), b = std::min(mask.W - 1, px + e - mask.X0);
        for (int x = a; x <= b; ++x) mask.M[size_t(row) * mask.W + x] = 1;
      }
    size_t n = 0, k = 0;
    for (int y = 0; y < mask.H; ++y)
      for (int x = 0; x < mask.W; ++x)
        if (mask.M[size_t(y) * mask.W + x])
          ++n, k += visited[size_t(mask.Y0 + y) * W + mask.X0 + x] != 0;
    // A band with more than 30 % of its pixels already taken is dropped and leaves visited
    // unchanged.
    if (double(k) > 0.3 * double(n)) continue;
    // Marks the band before snapping, so its area stays taken even when the checks below refuse
    // it.
    for (int y = 0; y < mask.H; ++y)
      for (int x = 0; x < mask.W; ++x)
        if (mask.M[size_t(y) * mask.W + x]) visited[size_t(mask.Y0 + y) * W + mask.X0 + x] = 1;
    const TMask snapped = Snap(mask);
    if (Loose && Upright(snapped) > 0.48f) continue;
    TCand c;
    // Std is filled by a successful Cut, so it must be tested after it.
    if (Cut(snapped, 1, float(length), c) && (!Loose || c.Std <= 10)) out.push_back(std::move(c));
  }
}

// Segments the painting at three scales and tests every segment by size, shape and colour spread
// before cutting it. Scales are not compared with each other, so the same patch may come out more
// than once.
void TPainting::Strokes(std::vector<TCand>& out) {
  const int n = W * H;
  static constexpr int kScales[3] = {150, 400, 1000};
  // The three segmentations only read the painting: they run side by side.
  std::vector<int32_t> segmentations[3];
  int counts[3] = {};
  // Each body writes its own slot of segmentations and counts, so the three need no lock.
  ParFor(3, [&](int s) {
    segmentations[s] = Segment(kScales[s], std::min(kScales[s], 600), counts[s]);
  });
  for (int s = 0; s < 3; ++s) {
    const int count = counts[s];
    const std::vector<int32_t> labels = std::move(segmentations[s]);
    std::vector<int> size(size_t(count), 0), x0(size_t(count), W), y0(size_t(count), H),
        x1(size_t(count), -1), y1(size_t(count), -1);
    for (int p = 0; p < n; ++p) {
      const int l = labels[size_t(p)], x = p % W, y = p / W;
      ++size[size_t(l)];
      x0[size_t(l)] = std::min(x0[size_t(l)], x), x1[size_t(l)] = std::max(x1[size_t(l)], x);
      y0[size_t(l)] = std::min(y0[size_t(l)], y), y1[size_t(l)] = std::max(y1[size_t(l)], y);
    }
    // Pixels grouped by label, in raster order within a label.
    std::vector<int> start(size_t(count) + 1, 0), pixels(static_cast<size_t>(n));
    // Running sums give each label its slice of pixels: sizes 3, 0, 2 give starts 0, 3, 3, 5. The
    // copy in at advances while filling, and start stays intact for the loop below.
    for (int l = 0; l < count; ++l) start[size_t(l) + 1] = start[size_t(l)] + size[size_t(l)];
    {
      std::vector<int> at(start.begin(), start.end() - 1);
      for (int p = 0; p < n; ++p) pixels[size_t(at[size_t(labels[size_t(p)])]++)] = p;
    }
    for (int l = 0; l < count; ++l) {
      const int N = size[size_t(l)];
      const int bw = x1[size_t(l)] - x0[size_t(l)] + 1, bh = y1[size_t(l)] - y0[size_t(l)] + 1;
      if (N < 500 || N > 25000 || std::max(bw, bh) > 380) continue;
      TMask mask;
      mask.X0 = x0[size_t(l)];
      mask.Y0 = y0[size_t(l)];
      mask.W = bw;
      mask.H = bh;
      mask.M.assign(size_t(bw) * bh, 0);
      double sums[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
      for (int k = start[size_t(l)]; k < start[size_t(l) + 1]; ++k) {
        const int p = pixels[size_t(k)];
        mask.M[size_t(p / W - mask.Y0) * bw + (p % W - mask.X0)] = 1;
        for (int c = 0; c < 3; ++c)
          sums[c] += Lab[c][size_t(p)], squares[c] += double(Lab[c][size_t(p)]) * Lab[c][size_t(p)];
      }
      // The blur removes thin spurs and the distance test then peels 3 pixels off the outline. The
      // mask can only shrink, possibly to nothing or into several parts, hence the tests that
      // follow. The colour sums still cover the whole segment, which is why they are divided by N.
      if (Loose) {
        TPlane soft(mask.M.size());
        for (size_t i = 0; i < soft.size(); ++i) soft[i] = mask.M[i] ? 1.f : 0.f;
        soft = Gauss(soft, bw, bh, 2);
        for (size_t i = 0; i < soft.size(); ++i) mask.M[i] = mask.M[i] && soft[i] > 0.5f;
        const TIntPlane d = InsideDistance(mask.M, bw, bh);
        for (size_t i = 0; i < d.size(); ++i) mask.M[i] = d[i] > 3;
      }
      int area = 0;
      float solid = 0, elong = 0;
      ShapeOf(mask.M, bw, bh, area, solid, elong);
      if (area == 0) continue;
      if (Loose && CountParts(mask.M, bw, bh) > 1) continue;
      if (solid < (Loose ? 0.65f : 0.7f)) continue;
      double spread = 0;
      for (int c = 0; c < 3; ++c)
        spread += std::sqrt(std::max(0.0, squares[c] / N - (sums[c] / N) * (sums[c] / N)));
      if (spread / 3 > (Loose ? 20 : 9)) continue;
      TCand c;
      // The score of 0 stands unless Loose is set, in which case Cut replaces it.
      if (Cut(mask, 2, 0, c)) out.push_back(std::move(c));
    }
  }
}

}  // namespace U_MCExtract
