/*
 * Redraws a label map at four times its size with straightened borders. TraceOutlines splits the
 * borders into chains, gets a tolerance for each from ChainTolerance, simplifies the chain and
 * draws the resulting polyline into a raster with DrawLine. The regions between the lines are then
 * found afresh and take the label that most of their source pixels had, so a piece can gain or
 * lose ground where its border was straightened. ChamferFill gets the line cells last, as they
 * have no label until then.
 */
#include "effects/painting/AngularOutline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/toolkit/Parallel.h"
#include "effects/painting/AngularChains.h"
#include "effects/painting/AngularChamfer.h"
#include "effects/painting/AngularSimplify.h"

namespace bl {

void OutlineDefaults(TOutlineParams& p) { p = TOutlineParams{}; }

// Mixes the four values in order, so swapping two of them changes the hash. The sums and products
// are done unsigned, where wrapping is defined. An input of -1 is hashed as -2, and a result of -1
// is replaced, so callers never see -1.
int64_t ChainHash(int64_t a, int64_t b, int64_t c, int64_t d) {
  uint64_t h = 0x27D4EB2F165667C5ull;
  for (int64_t v : {a, b, c, d}) {
    if (v == -1) v = -2;
    h += static_cast<uint64_t>(v) * 0xC2B2AE3D27D4EB4Full;
    h = (h << 31) | (h >> 33);
    h *= 0x9E3779B185EBCA87ull;
  }
  h += 0x27D4EB2F165667C5ull ^ 0x35D377ull;
  const int64_t r = static_cast<int64_t>(h);
  return r == -1 ? 0x5C2A4BD4 : r;
}

void DrawLine(uint8_t* grid, int stride, int x0, int y0, int x1, int y1) {
  // Going from left to right whichever end comes first makes a line mark the same cells when drawn
  // backwards.
  if (x1 < x0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int dx = x1 - x0, ady = std::abs(y1 - y0), sy = y1 >= y0 ? 1 : -1;
  const bool yMajor = ady > dx;
  const int major = yMajor ? ady : dx, minor = yMajor ? dx : ady;
  // The error term decides when to step along the shorter axis. From (0,0) to (4,1) it starts at 4
  // - 2 = 2, then goes 0, -2; the negative value moves y, which gives (0,0), (1,0), (2,0), (3,1),
  // (4,1).
  int err = major - 2 * minor;
  int x = x0, y = y0;
  for (int i = 0;; ++i) {
    grid[static_cast<size_t>(y) * stride + x] = 255;
    if (i == major) break;
    if (err < 0) {
      err += 2 * major - 2 * minor;
      if (yMajor)
        ++x;
      else
        y += sy;
    } else {
      err -= 2 * minor;
    }
    if (yMajor)
      y += sy;
    else
      ++x;
  }
}

namespace {

// Scales the base tolerance down for small neighbours, the picture border and weak contrast. The
// steps run in this order because the border case returns early, after the area limits but before
// contrast and sharpness, which need a label on both sides.
double ChainTolerance(const TOutlineParams& p, const TChain& c, const TPoint* pts,
                      const std::vector<double>& area, int k, const std::vector<float>& centres,
                      const std::vector<float>& sharp, int w, int h) {
  // A side without a label counts as huge, so the minimum is the area of the side that exists.
  const double a = c.Pos < 0 ? 1e30 : area[c.Pos], b = c.Neg < 0 ? 1e30 : area[c.Neg];
  const double g = std::min(a, b);
  const bool border = c.Pos < 0 || c.Neg < 0;
  double t = p.Tol;
  if (p.TolJitter > 0) {
    // The variation comes from the chain's first point and its two labels, not from a random
    // generator, so the same map gives the same outlines. The remainder can be negative and is
    // moved into 0..999, then mapped to -1..1: with Tol 6 and TolJitter 0.4 the tolerance lies
    // between 3.6 and 8.4.
    int64_t hh = ChainHash(pts[0].X, pts[0].Y, c.Pos, c.Neg) % 1000;
    if (hh < 0) hh += 1000;
    t *= p.TolJitter * (static_cast<double>(hh) / 999.0 * 2.0 - 1.0) + 1.0;
  }
  // With a factor of 0.2, a smaller side of 400 pixels caps the tolerance at 0.2 * 20 = 4, which
  // keeps a small piece from being simplified away.
  t = std::min(t, p.AreaTolFactor * std::sqrt(g));
  if (p.AreaHigh > 0) t *= std::clamp((g - p.AreaLow) / (p.AreaHigh - p.AreaLow), 0.0, 1.0);
  if (border) return std::min(t, 0.5);
  if (p.ContrastHigh > 0 && centres.size() >= 3 * static_cast<size_t>(k)) {
    const float dl = centres[3 * c.Pos] - centres[3 * c.Neg];
    const float da = centres[3 * c.Pos + 1] - centres[3 * c.Neg + 1];
    const float db = centres[3 * c.Pos + 2] - centres[3 * c.Neg + 2];
    const double con = std::sqrt(1.5 * double(dl) * dl + double(da) * da + double(db) * db);
    // With limits 4 and 10, a colour distance of 7 halves the tolerance; at 4 or less it becomes 0
    // and the chain keeps its points.
    t *= std::clamp((con - p.ContrastLow) / (p.ContrastHigh - p.ContrastLow), 0.0, 1.0);
  }
  if (sharp.size() == static_cast<size_t>(w) * h && c.Count > 0) {
    double s = 0;
    for (int i = 0; i < c.Count; ++i)
      s += sharp[static_cast<size_t>(std::clamp(pts[i].Y / 4, 0, h - 1)) * w +
                 std::clamp(pts[i].X / 4, 0, w - 1)];
    t *= s / c.Count;
  }
  return t;
}

}  // namespace

std::vector<int> TraceOutlines(const std::vector<int>& labels, int w, int h,
                               const TOutlineParams& p, const std::vector<float>& centres,
                               const std::vector<float>& sharp) {
  const size_t n = static_cast<size_t>(w) * h;
  if (w < 1 || h < 1 || labels.size() < n) throw std::invalid_argument("TraceOutlines: map size");
  int maxLabel = 0;
  for (size_t i = 0; i < n; ++i) {
    // Labels index area and votes directly, so a negative one has to be refused before the
    // counting below.
    if (labels[i] < 0) throw std::invalid_argument("TraceOutlines: negative label");
    maxLabel = std::max(maxLabel, labels[i]);
  }
  const int k = maxLabel + 1;
  std::vector<double> area(k, 0.0);
  for (size_t i = 0; i < n; ++i) area[labels[i]] += 1;

  std::vector<TPoint> points;
  std::vector<TChain> chains;
  ExtractChains(labels, w, h, points, chains);

  // One extra row and column: a point at X = w is drawn at column 4w, which must still lie inside
  // the raster.
  const int gw = 4 * w + 1, gh = 4 * h + 1;
  std::vector<uint8_t> raster(static_cast<size_t>(gw) * gh, 0);
  std::vector<bool> keep;
  std::vector<TDPt> poly;
  for (const TChain& c : chains) {
    const TPoint* pts = &points[c.Start];
    const double t = ChainTolerance(p, c, pts, area, k, centres, sharp, w, h);
    const bool border = c.Pos < 0 || c.Neg < 0;
    int cuts[4] = {0, c.Count - 1, 0, 0};
    int nCuts = 2;
    // A closed chain has no natural ends, so it is cut at the point u farthest from its start and
    // at v, the point farthest from the line through the start and u. For (0,0), (3,0), (3,3),
    // (0,3), (0,0) that gives u = 2, v = 1 and cuts 0, 1, 2, 4. More than four points guarantee at
    // least two candidates, so v is set.
    if (c.Closed && c.Count > 4) {
      int u = 1;
      int64_t best = -1;
      for (int i = 1; i <= c.Count - 2; ++i) {
        const int64_t dx = pts[i].X - pts[0].X, dy = pts[i].Y - pts[0].Y;
        if (dx * dx + dy * dy > best) {
          best = dx * dx + dy * dy;
          u = i;
        }
      }
      int v = -1;
      int64_t bestCross = -1;
      const int64_t ux = pts[u].X - pts[0].X, uy = pts[u].Y - pts[0].Y;
      for (int i = 1; i <= c.Count - 2; ++i) {
        if (i == u) continue;
        const int64_t cr = std::llabs((pts[i].X - pts[0].X) * uy - (pts[i].Y - pts[0].Y) * ux);
        if (cr > bestCross) {
          bestCross = cr;
          v = i;
        }
      }
      cuts[0] = 0;
      cuts[1] = std::min(u, v);
      cuts[2] = std::max(u, v);
      cuts[3] = c.Count - 1;
      nCuts = 4;
    }
    const TSimplifyMap map =
        p.CornerLen > 0 ? TSimplifyMap{labels.data(), w, h, c.Pos, c.Neg} : TSimplifyMap{};
    for (int s = 0; s + 1 < nCuts; ++s) {
      const int s0 = cuts[s], cnt = cuts[s + 1] - cuts[s] + 1;
      if (cnt < 2) continue;
      const TPoint* sp = pts + s0;
      poly.clear();
      // At a tolerance near zero the chain is drawn point by point.
      if (t > 0.05) {
        SimplifyChain(keep, sp, cnt, t, p.ElimFactor, p.DevSlope, std::max(1.0, p.DevFloor),
                      p.CornerLen, map);
        for (int i = 0; i < cnt; ++i)
          if (keep[i]) poly.push_back({double(sp[i].X), double(sp[i].Y)});
        if (p.SmoothRun > 0 && !border)
          poly = SmoothTurnRuns(poly, p.SmoothRun, 6.0, p.SmoothMaxAngle, 2);
      } else {
        for (int i = 0; i < cnt; ++i) poly.push_back({double(sp[i].X), double(sp[i].Y)});
      }
      int px = RoundHalfEven(4 * poly[0].X), py = RoundHalfEven(4 * poly[0].Y);
      // The loop below starts at the second point, so a single remaining point needs its own mark.
      if (poly.size() == 1) DrawLine(raster.data(), gw, px, py, px, py);
      for (size_t i = 1; i < poly.size(); ++i) {
        const int qx = RoundHalfEven(4 * poly[i].X), qy = RoundHalfEven(4 * poly[i].Y);
        DrawLine(raster.data(), gw, px, py, qx, qy);
        px = qx;
        py = qy;
      }
    }
  }

  // Regions between the lines take the majority label of their source pixels. A
  // region is a 4-connected set of non-line cells: found as runs of cells per row,
  // joined where runs of neighbouring rows share a column.
  struct TRun {
    int Y, X0, X1;  // cells [X0, X1] of row Y
  };
  std::vector<TRun> runs;
  std::vector<int> rowStart(gh + 1, 0);
  for (int y = 0; y < gh; ++y) {
    rowStart[y] = static_cast<int>(runs.size());
    const uint8_t* r = &raster[static_cast<size_t>(y) * gw];
    for (int x = 0; x < gw;) {
      if (r[x]) {
        ++x;
        continue;
      }
      const int x0 = x;
      while (x < gw && !r[x]) ++x;
      runs.push_back({y, x0, x - 1});
    }
  }
  // The closing entry lets row y be read as rowStart[y] up to rowStart[y + 1], also for the last
  // row.
  rowStart[gh] = static_cast<int>(runs.size());
  const int nRuns = static_cast<int>(runs.size());
  std::vector<int> parent(nRuns);
  for (int i = 0; i < nRuns; ++i) parent[i] = i;
  auto find = [&](int x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (int y = 1; y < gh; ++y) {
    int i = rowStart[y - 1], j = rowStart[y];
    while (i < rowStart[y] && j < rowStart[y + 1]) {
      if (runs[i].X1 >= runs[j].X0 && runs[j].X1 >= runs[i].X0) {
        const int ri = find(i), rj = find(j);
        // The smaller index becomes the root, so a region is named by its first run in row order.
        if (ri != rj) parent[std::max(ri, rj)] = std::min(ri, rj);
      }
      // The run that ends first can't touch anything further in the other row, so it is the one to
      // move past.
      if (runs[i].X1 < runs[j].X1)
        ++i;
      else
        ++j;
    }
  }
  // Runs grouped by region.
  std::vector<int> region(nRuns), first(nRuns + 1, 0), order(nRuns);
  // Counting sort by root. The counts become start positions: 2, 0, 1, 0 turn into 0, 2, 2, 3, and
  // region r then owns order[first[r]] up to order[first[r + 1]].
  for (int i = 0; i < nRuns; ++i) ++first[region[i] = find(i)];
  for (int i = 0, acc = 0; i <= nRuns; ++i) {
    const int c = first[i];
    first[i] = acc;
    acc += c;
  }
  {
    std::vector<int> next(first.begin(), first.end() - 1);
    for (int i = 0; i < nRuns; ++i) order[next[region[i]]++] = i;
  }
  constexpr int kLine = -1;
  std::vector<int> fill(raster.size(), kLine);
  std::vector<int> votes(k, 0), touched;
  for (int root = 0; root < nRuns; ++root) {
    const int b0 = first[root], b1 = first[root + 1];
    if (b0 == b1) continue;
    touched.clear();
    for (int o = b0; o < b1; ++o) {
      const TRun& r = runs[order[o]];
      const int* src = &labels[static_cast<size_t>(std::min(r.Y / 4, h - 1)) * w];
      // Steps over source pixels instead of cells. A run over cells 2..9 gives 2 votes to pixel 0,
      // 4 to pixel 1 and 2 to pixel 2. The extra last row and column count towards the last pixel.
      for (int c = std::min(r.X0 / 4, w - 1); c <= std::min(r.X1 / 4, w - 1); ++c) {
        const int lo = std::max(r.X0, 4 * c), hi = c == w - 1 ? r.X1 : std::min(r.X1, 4 * c + 3);
        const int l = src[c];
        if (votes[l] == 0) touched.push_back(l);
        votes[l] += hi - lo + 1;
      }
    }
    // A region has at least one run, so touched isn't empty. On equal votes the smaller label
    // wins, whatever the order of the runs.
    int best = touched[0];
    for (int l : touched)
      if (votes[l] > votes[best] || (votes[l] == votes[best] && l < best)) best = l;
    // Resets just the labels used here; votes must be zero again before the next region.
    for (int l : touched) votes[l] = 0;
    for (int o = b0; o < b1; ++o) {
      const TRun& r = runs[order[o]];
      std::fill_n(&fill[static_cast<size_t>(r.Y) * gw + r.X0], r.X1 - r.X0 + 1, best);
    }
  }
  U_WC4Base::Release(runs);
  std::vector<uint8_t>& mask = raster;  // line cells
  ChamferFill(gw, gh, mask.data(), fill);

  // The top-left 4w x 4h block, compacted in place.
  const int fw = 4 * w, fh = 4 * h;
  // Rows shrink from 4w + 1 to 4w cells, so source and target overlap and memmove is needed. Going
  // upwards is required too: a row's target ends before the next row's source begins.
  for (int y = 1; y < fh; ++y)
    std::memmove(&fill[static_cast<size_t>(y) * fw], &fill[static_cast<size_t>(y) * gw],
                 sizeof(int) * fw);
  fill.resize(static_cast<size_t>(fw) * fh);
  std::vector<int> fine = std::move(fill);
  if (p.DespikeRadius > 0) fine = DespikeLabels(fine, fw, fh, 4 * p.DespikeRadius);
  return fine;
}

}  // namespace bl
