/*
 * Sorts inked pixels into cells, one per line number and section along the line, then traces each
 * cell's outline from the fields resampled at half-pixel steps. The first pass is serial and fills
 * the cells and their index; the second runs in parallel, only reads both, and writes one region
 * per cell. Neighbouring sections of a line find each other through the index so that their
 * colours meet.
 */
#include "effects/stylize/LHRegions.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/EffectProgress.h"
#include "core/toolkit/Parallel.h"
#include "effects/stylize/IsoContour.h"
#include "platform/Parallel.h"

namespace {

constexpr float kInkGrey = 25;
constexpr gfx::Color kFlatInk = 0xFF191919;

// K is the line number and J the section along it. The box is inclusive, N counts inked pixels and
// the sums hold their ink colours.
struct TCell {
  int K, J;
  int X0, Y0, X1, Y1;
  int N;
  int64_t SR, SG, SB;
};

// The bias of 2^30 makes negative numbers positive, so the two halves cannot run into each other;
// k and j must stay within -2^30 .. 2^30 - 1.
int64_t CellKey(int k, int j) { return (int64_t(k + (1 << 30)) << 32) | uint32_t(j + (1 << 30)); }

struct TRegionsRun {
  const TLHPlane<float>& HW;
  const TLHPlane<float>& Q;
  const TLHPlane<float>& SP;
  int w, h;
  float L, tx, ty;
  int ox, oy;
  int Pad;
  bool UseColor;
  float ColorMix;
  std::vector<TCell> Cells;
  std::unordered_map<int64_t, int> Map;

  // Moves each channel from the ink grey towards the mean: 225 at a mix of 0.5 gives (225 - 25) *
  // 0.5 + 25 = 125.
  gfx::Color SideColor(double r, double g, double b) const {
    auto ch = [this](double m) {
      return unsigned(std::clamp<long>(std::lrint((m - kInkGrey) * ColorMix + kInkGrey), 0, 255));
    };
    return gfx::ColorSetARGB(255, ch(r), ch(g), ch(b));
  }

  void Body(const TCell& c, TVectorizeRegion& reg, bool watch, std::vector<float>& grid) const {
    // A cancelled task just leaves its region empty; the exception is raised by the caller after
    // the parallel loop.
    if (watch && IsEffectCancelled()) return;
    // The box may reach one pixel outside the picture, which leaves room for the outline to close
    // there.
    const int x0 = std::max(c.X0 - Pad, -1), y0 = std::max(c.Y0 - Pad, -1);
    const int x1 = std::min(c.X1 + Pad, w), y1 = std::min(c.Y1 + Pad, h);
    const int gw = 2 * (x1 - x0) + 1, gh = 2 * (y1 - y0) + 1;
    // The outermost ring is never overwritten and stays negative, so each outline closes inside
    // the grid.
    grid.assign(size_t(gw) * gh, -0.5f);
    // Grid points lie on whole and half pixels, so the bilinear weights are 0 or 1/2:
    // per grid row the three fields are first interpolated between the two pixel
    // rows, then along the row.
    const int cols = x1 - x0 + 2;
    thread_local std::vector<float> line;
    // Resize before taking the pointers: growing may move the buffer.
    line.resize(size_t(cols) * 3);
    float* lh = line.data();
    float* lq = lh + cols;
    float* ls = lq + cols;
    for (int gy = 1; gy < gh - 1; ++gy) {
      const float v = y0 + gy * 0.5f;
      if (v < -0.5f || v > h - 0.5f) continue;
      const float fv = std::floor(v), b = v - fv;
      const size_t ra = size_t(std::clamp(int(fv), 0, h - 1)) * w;
      const size_t rb = size_t(std::clamp(int(fv) + 1, 0, h - 1)) * w;
      for (int i = 0; i < cols; ++i) {
        const size_t x = size_t(std::clamp(x0 + i, 0, w - 1));
        lh[i] = HW[ra + x] * (1 - b) + HW[rb + x] * b;
        lq[i] = Q[ra + x] * (1 - b) + Q[rb + x] * b;
        ls[i] = SP[ra + x] * (1 - b) + SP[rb + x] * b;
      }
      float* row = grid.data() + size_t(gy) * gw;
      // The band along the line is linear in gx.
      const float along0 = ((x0 + ox) * tx + (v + oy) * ty) / L - (c.J + 0.5f);
      const float alongStep = 0.5f * tx / L;
      const int gxa = std::max(1, int(std::ceil(2 * (-0.5f - x0))));
      const int gxb = std::min(gw - 2, int(std::floor(2 * (w - 0.5f - x0))));
      for (int gx = gxa; gx <= gxb; ++gx) {
        // Positive up to half a pixel past either end of the section, so adjacent sections overlap
        // by about one pixel and show no seam. With L = 9 the value at the end itself is 0.5.
        const float band = (0.5f - std::fabs(along0 + gx * alongStep)) * L + 0.5f;
        // Beyond the section's ends no neighbour is inside: the value is never read
        // but for its sign.
        if (band < -1) {
          row[gx] = band;
          continue;
        }
        const int i = (gx - 1) >> 1;  // the column floor(u) - x0 (u >= x0 + 0.5)
        float hv, qv, sv;
        if (gx & 1) {  // a half pixel: floor(u) = x0 + i, a = 1/2
          hv = (lh[i] + lh[i + 1]) * 0.5f;
          qv = (lq[i] + lq[i + 1]) * 0.5f;
          sv = (ls[i] + ls[i + 1]) * 0.5f;
        } else {  // a whole pixel x0 + i + 1
          hv = lh[i + 1];
          qv = lq[i + 1];
          sv = ls[i + 1];
        }
        // The minimum intersects two shapes: the line's own thickness, in pixels from its centre,
        // and the section's band.
        row[gx] = std::min(hv - std::fabs(qv - c.K) * sv, band);
      }
    }
    reg.Loops = TraceIsoLoops(grid, gw, gh, float(x0), float(y0), 0.5f);
    reg.Area = c.N;
    if (!UseColor) {
      reg.Color = kFlatInk;
      return;
    }
    const double n = c.N;
    const double mr = c.SR / n, mg = c.SG / n, mb = c.SB / n;
    gfx::Color side[2];
    for (int s = 0; s < 2; ++s) {
      // Each end takes the average with the neighbour on that side, and the neighbour computes the
      // same average for its end. Means of 100 and 200 meet at 150; without a neighbour the
      // section's own mean is used.
      auto it = Map.find(CellKey(c.K, c.J + (s == 0 ? -1 : 1)));
      if (it == Map.end()) {
        side[s] = SideColor(mr, mg, mb);
        continue;
      }
      const TCell& o = Cells[it->second];
      const double on = o.N;
      side[s] = SideColor((mr + o.SR / on) / 2, (mg + o.SG / on) / 2, (mb + o.SB / on) / 2);
    }
    reg.Color = side[0];
    reg.Color2 = side[1];
    // The offsets are subtracted because sections are counted in shifted coordinates while regions
    // use those of this picture.
    reg.GradFrom = {c.J * L * tx - ox, c.J * L * ty - oy};
    reg.GradTo = {(c.J + 1) * L * tx - ox, (c.J + 1) * L * ty - oy};
  }
};

}  // namespace

std::vector<TVectorizeRegion> LHRegions(const TLHPlane<float>& hw, const TLHPlane<float>& q,
                                        const TLHPlane<float>& sp, int w, int h, float spacing,
                                        float tx, float ty, int ox, int oy,
                                        const TLHPlane<uint8_t>& inkR,
                                        const TLHPlane<uint8_t>& inkG,
                                        const TLHPlane<uint8_t>& inkB, float colorMix, bool watch) {
  const size_t n = size_t(w) * size_t(h);
  if (w <= 0 || h <= 0 || hw.size() < n || q.size() < n || sp.size() < n) return {};
  const bool useColor = !inkR.empty() && inkR.size() >= n && inkG.size() >= n && inkB.size() >= n;
  TRegionsRun run{hw,
                  q,
                  sp,
                  w,
                  h,
                  (useColor ? 1.5f : 4.0f) * spacing,
                  tx,
                  ty,
                  ox,
                  oy,
                  int(std::ceil(0.8 * spacing)) + 2,
                  useColor,
                  colorMix,
                  {},
                  {}};
  run.Cells.reserve(256);
  int64_t lastKey = 0;
  int last = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t pos = size_t(y) * w + x;
      const float qv = q[pos];
      const int k = int(std::nearbyint(qv));
      if (hw[pos] - std::fabs(qv - k) * sp[pos] <= 0) continue;
      const int j = int(std::floor(((x + ox) * tx + (y + oy) * ty) / run.L));
      const int64_t key = CellKey(k, j);
      // Runs of pixels in one cell skip the lookup. The cell is remembered by index, since growing
      // the vector moves the cells.
      if (last < 0 || key != lastKey) {
        auto it = run.Map.find(key);
        if (it == run.Map.end()) {
          if (run.Cells.size() == run.Cells.capacity())
            run.Cells.reserve(std::max<size_t>(2 * run.Cells.size(), 256));
          it = run.Map.emplace(key, int(run.Cells.size())).first;
          // Rows are scanned downwards, so Y0 is final here and only the other three bounds can
          // still grow.
          run.Cells.push_back({k, j, x, y, x, y, 0, 0, 0, 0});
        }
        last = it->second;
        lastKey = key;
      }
      TCell& c = run.Cells[last];
      c.X0 = std::min(c.X0, x);
      c.X1 = std::max(c.X1, x);
      c.Y1 = std::max(c.Y1, y);
      if (useColor) {
        c.SR += inkR[pos];
        c.SG += inkG[pos];
        c.SB += inkB[pos];
      }
      c.N += 1;
    }
  if (watch) CheckCancellation();
  std::vector<TVectorizeRegion> regs(run.Cells.size());
  // Cells and index must not change from here on: tasks read their neighbours without a lock.
  plat::ParallelFor(0, int(run.Cells.size()), [&](int i) {
    thread_local std::vector<float> grid;
    run.Body(run.Cells[i], regs[i], watch, grid);
  });
  U_WC4Base::Release(run.Map);
  if (watch) CheckCancellation();
  std::vector<TVectorizeRegion> out;
  out.reserve(regs.size());
  // Cells whose outlines were all too small to keep are left out; the others stay in the order
  // their first pixel was met.
  for (TVectorizeRegion& r : regs)
    if (!r.Loops.empty()) out.push_back(std::move(r));
  return out;
}
