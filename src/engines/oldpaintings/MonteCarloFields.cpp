// The guide fields of a Monte Carlo run: flow, masks, blurred targets, colour-match
// maps, and the vortex and sweep fields that placed swirls and bands leave.
#include <algorithm>
#include <cmath>

#include "engines/oldpaintings/MonteCarloRun.h"
#include "platform/Rounding.h"

namespace {

// Pixels are packed with blue in the low byte, then green, then red; BuildBlurs packs its means
// back in the same order.
inline int ChB(uint32_t c) { return int(c & 0xFF); }
inline int ChG(uint32_t c) { return int((c >> 8) & 0xFF); }
inline int ChR(uint32_t c) { return int((c >> 16) & 0xFF); }

}  // namespace

// Replaces each value in place by the sum, not the mean, over the square reaching r cells each
// way, clipped at the borders. A running sum per row and then per column makes the cost
// independent of r. With r = 1 the row 1 2 3 4 becomes 3 6 9 7. Sums of whole numbers stay exact
// in a float up to 2^24, which the mask counts in BuildFlow depend on.
void BoxSum(std::vector<float>& plane, int w, int h, int r) {
  if (w <= 0 || h <= 0) return;
  std::vector<float> rows(plane.size());
  for (int y = 0; y < h; ++y) {
    const float* in = plane.data() + size_t(y) * w;
    float* out = rows.data() + size_t(y) * w;
    float sum = 0;
    // Primed with the cells before r, so that the first step of the loop below adds cell r and
    // completes the window of x = 0.
    for (int x = 0; x < std::min(r, w); ++x) sum += in[x];
    for (int x = 0; x < w; ++x) {
      if (x + r < w) sum += in[x + r];
      if (x - r - 1 >= 0) sum -= in[x - r - 1];
      out[x] = sum;
    }
  }
  for (int x = 0; x < w; ++x) {
    float sum = 0;
    for (int y = 0; y < std::min(r, h); ++y) sum += rows[size_t(y) * w + x];
    for (int y = 0; y < h; ++y) {
      if (y + r < h) sum += rows[size_t(y + r) * w + x];
      if (y - r - 1 >= 0) sum -= rows[size_t(y - r - 1) * w + x];
      plane[size_t(y) * w + x] = sum;
    }
  }
}

// Finds the local stroke direction from sums of squared brightness differences, then derives the
// smooth, calm and line masks from edge strength. Directions are handled as doubled angles (a, b),
// because a line at t and one at t + pi are the same and must average without cancelling.
void TMCRun::BuildFlow() {
  const size_t n = size_t(ww) * wh;
  std::vector<float> lum(n), m(n, 0.f), jxx(n, 0.f), jyy(n, 0.f), jxy(n, 0.f);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = Target[i];
    lum[i] = 0.114f * float(ChB(c)) + 0.587f * float(ChG(c)) + 0.299f * float(ChR(c));
  }
  // The outermost pixels have no neighbour on one side and keep a gradient of zero.
  for (int y = 1; y <= wh - 2; ++y)
    for (int x = 1; x <= ww - 2; ++x) {
      const size_t i = size_t(y) * ww + x;
      const float gx = lum[i + 1] - lum[i - 1], gy = lum[i + ww] - lum[i - ww];
      jxx[i] = gx * gx;
      jyy[i] = gy * gy;
      jxy[i] = gx * gy;
      m[i] = std::sqrt(gx * gx + gy * gy);
    }
  BoxSum(m, ww, wh, 10);
  BoxSum(jxx, ww, wh, 10);
  BoxSum(jyy, ww, wh, 10);
  BoxSum(jxy, ww, wh, 10);
  // The wide sums start from planes already summed over radius 10, so they give the prevailing
  // direction of a much larger neighbourhood.
  std::vector<float> cx = jxx, cy = jyy, cz = jxy;
  BoxSum(cx, ww, wh, 50);
  BoxSum(cy, ww, wh, 50);
  BoxSum(cz, ww, wh, 50);
  FlowAngle.assign(n, 0.f);
  FlowCoh.assign(n, 0.f);
  PhotoCoh.assign(n, 0.f);
  if (Pack->Grain) {
    SweepC.assign(n, 0.f);
    SweepS.assign(n, 0.f);
  }
  for (size_t i = 0; i < n; ++i) {
    // The small constant keeps a flat area from dividing by zero; there a and b come out as 0.
    const float nn = jxx[i] + jyy[i] + 0.001f;
    float a = (jxx[i] - jyy[i]) / nn, b = 2 * jxy[i] / nn;
    const float pc = std::hypot(a, b);
    PhotoCoh[i] = pc;
    const float e = std::hypot(cx[i] - cy[i], 2 * cz[i]);
    if (e > 0) {
      // Where the local direction is weak, the wide one is mixed in as a vector of length 0.8
      // times (1 - pc). The factor 1.6 is 0.8 times the 2 that belongs to the mixed term.
      a += (1 - pc) * 0.8f * (cx[i] - cy[i]) / e;
      b += (1 - pc) * 1.6f * cz[i] / e;
    }
    // Halving undoes the doubled angle and the quarter turn goes from across the edge to along it.
    // A vertical edge has only gx, so a is about 1, b is 0 and the angle is pi/2, which is
    // vertical.
    FlowAngle[i] = float(0.5 * std::atan2(double(b), double(a)) + M_PI / 2);
    FlowCoh[i] = std::min(1.f, std::hypot(a, b));
  }
  // The masks and line counts below are built only for Structure or a bending pack; otherwise this
  // call leaves them untouched.
  if (!Structure && !Pack->Bend) return;

  std::vector<float> samples;
  // Every seventh pixel is enough to estimate the 40% and 60% points of edge strength and keeps
  // the sort short. The limits are relative to the picture, and on a flat one every pixel passes
  // both.
  for (size_t i = 0; i < n; i += 7) samples.push_back(m[i]);
  std::sort(samples.begin(), samples.end());
  const size_t ns = samples.size();
  const float q40 = samples[size_t(double(ns - 1) * 0.4)];
  const float q60 = samples[size_t(double(ns - 1) * 0.6)];
  Smooth.assign(n, 0);
  Calm.assign(n, 0);
  Lines.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    Smooth[i] = m[i] <= q40;
    Calm[i] = m[i] <= q60;
  }
  // A second edge measure over all three channels, so that edges between colours of equal
  // brightness count as well.
  std::vector<float> g(n, 0.f);
  for (int y = 1; y <= wh - 2; ++y)
    for (int x = 1; x <= ww - 2; ++x) {
      const size_t i = size_t(y) * ww + x;
      const uint32_t l = Target[i - 1], r = Target[i + 1], u = Target[i - ww], d = Target[i + ww];
      float s = 0;
      for (int sh = 0; sh < 24; sh += 8) {
        const float dx = float(int((r >> sh) & 0xFF) - int((l >> sh) & 0xFF));
        const float dy = float(int((d >> sh) & 0xFF) - int((u >> sh) & 0xFF));
        s += dx * dx + dy * dy;
      }
      g[i] = std::sqrt(s);
    }
  BoxSum(g, ww, wh, 1);
  for (size_t i = 0; i < n; ++i) {
    // After the 3 x 3 sum, a straight upright grey step of height h gives about 10.4 h beside the
    // edge, so a step of 35 passes 360 and one of 34 does not. Lines also need a clear direction,
    // while g keeps every strong edge for the next test.
    Lines[i] = g[i] > 360 && PhotoCoh[i] >= 0.5f;
    g[i] = g[i] > 360 ? 1.f : 0.f;
  }
  BoxSum(g, ww, wh, 4);
  for (size_t i = 0; i < n; ++i) {
    // g now counts strong edges within 4 pixels each way; a single one disqualifies the pixel as
    // smooth.
    Smooth[i] = Smooth[i] && g[i] < 0.5f;
    g[i] = Smooth[i] ? 1.f : 0.f;
  }
  BoxSum(g, ww, wh, 12);
  // A window of radius 12 has 25 x 25 = 625 cells, so only centres of fully smooth squares pass.
  // Spreading these centres by 12 again restores such squares and drops smooth patches too narrow
  // to hold one.
  for (float& v : g) v = v > 624.5f ? 1.f : 0.f;
  BoxSum(g, ww, wh, 12);
  for (size_t i = 0; i < n; ++i) {
    Smooth[i] = Smooth[i] && g[i] > 0.5f;
    g[i] = Smooth[i] ? 1.f : 0.f;
  }
  BoxSum(g, ww, wh, 20);
  // A line is kept only with some smooth pixel within 20 each way, which removes lines inside busy
  // texture.
  for (size_t i = 0; i < n; ++i) Lines[i] = Lines[i] && g[i] > 0.5f;
  BuildLineCounts();
}

// Prepares counts of line pixels on every second column and row, so that a sum over a stretch or a
// block area needs a few lookups. It reads the finished Lines mask and must run again if that
// changes.
void TMCRun::BuildLineCounts() {
  const size_t n = size_t(ww) * wh;
  LinesEvery2.assign(n, 0);
  for (int y = 0; y < wh; ++y)
    for (int x = 0; x < ww; ++x) {
      const size_t i = size_t(y) * ww + x;
      LinesEvery2[i] = Lines[i] + (x >= 2 ? LinesEvery2[i - 2] : 0);
    }
  // One extra row and column of zero blocks at the top and left spare the summation below any
  // border test.
  lbw = (ww + kLineBlock - 1) / kLineBlock + 1;
  const int lbh = (wh + kLineBlock - 1) / kLineBlock + 1;
  LineBlocks.assign(size_t(lbw) * lbh * 4, 0);
  for (int y = 0; y < wh; ++y)
    for (int x = 0; x < ww; ++x)
      LineBlocks[(size_t(y / kLineBlock + 1) * lbw + x / kLineBlock + 1) * 4 + (y & 1) * 2 +
                 (x & 1)] += Lines[size_t(y) * ww + x];
  for (int by = 1; by < lbh; ++by)
    for (int bx = 1; bx < lbw; ++bx)
      for (int k = 0; k < 4; ++k) {
        // Turns block counts into totals from the top left corner, separately for the four
        // parities of y and x. The blocks to the left and above are already totals, and their
        // shared part is subtracted once.
        int32_t* at = &LineBlocks[(size_t(by) * lbw + bx) * 4 + k];
        *at += at[-4] + at[-4 * lbw] - at[-4 * lbw - 4];
      }
}

void TMCRun::BuildBlurs() {
  const size_t n = size_t(ww) * wh;
  std::vector<float> count(n), sb(n), sg(n), sr(n);
  static constexpr int kRadii[6] = {2, 4, 8, 16, 32, 64};
  for (int level = 0; level < 6; ++level) {
    const int r = kRadii[level];
    // BoxSum works in place, so the planes are refilled from Target for each level. Summing ones
    // gives the true window size near borders: 9 instead of 25 in a corner at radius 2.
    std::fill(count.begin(), count.end(), 1.f);
    for (size_t i = 0; i < n; ++i) {
      sb[i] = float(ChB(Target[i]));
      sg[i] = float(ChG(Target[i]));
      sr[i] = float(ChR(Target[i]));
    }
    BoxSum(count, ww, wh, r);
    BoxSum(sb, ww, wh, r);
    BoxSum(sg, ww, wh, r);
    BoxSum(sr, ww, wh, r);
    std::vector<uint32_t>& out = Blurs[level];
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const auto mean = [&](float s) {
        return uint32_t(std::clamp<int64_t>(plat::Round(double(s) / double(count[i])), 0, 255));
      };
      out[i] = 0xFF000000u | (mean(sr[i]) << 16) | (mean(sg[i]) << 8) | mean(sb[i]);
    }
  }
}

// Scores how well the colours around each cell suit object j, on a grid of one cell per two
// pixels. Each cell looks up its pixel's colour in the object's histogram, then 7 x 7 cells are
// added up. The sums are not divided by the window size, so cells at the border score lower.
void TMCRun::BuildMap(int j) {
  const std::vector<int32_t>& hist = Pack->Objects[size_t(j)].Hist;
  std::vector<float> cells(size_t(mw) * mh), rows(size_t(mw) * mh);
  for (int i = 0; i < mh; ++i)
    for (int k = 0; k < mw; ++k) {
      const uint32_t c =
          Target[size_t(std::min(wh - 1, 2 * i + 1)) * ww + std::min(ww - 1, 2 * k + 1)];
      // The index must match the one MakePackObject fills: red 200, green 100, blue 50 gives 12 *
      // 256 + 6 * 16 + 3 = 3171.
      cells[size_t(i) * mw + k] =
          float(hist[size_t((ChR(c) >> 4) * 256 + (ChG(c) >> 4) * 16 + (ChB(c) >> 4))]);
    }
  for (int i = 0; i < mh; ++i)
    for (int k = 0; k < mw; ++k) {
      float s = 0;
      for (int q = std::max(0, k - 3); q <= std::min(mw - 1, k + 3); ++q)
        s += cells[size_t(i) * mw + q];
      rows[size_t(i) * mw + k] = s;
    }
  std::vector<float>& map = Maps[size_t(j)];
  map.assign(size_t(mw) * mh, 0.f);
  for (int i = 0; i < mh; ++i)
    for (int k = 0; k < mw; ++k) {
      float s = 0;
      for (int q = std::max(0, i - 3); q <= std::min(mh - 1, i + 3); ++q)
        s += rows[size_t(q) * mw + k];
      map[size_t(i) * mw + k] = s;
    }
}

// Bends the flow into circles around a placed object and records, per pixel, the centre of the
// vortex that weighs most there. It needs the fields of BuildFlow and changes them, so later calls
// blend over earlier ones.
void TMCRun::AddVortex(const TPose& p) {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  // The reach is 1.25 times the longer zoomed side: 125 pixels for a 200 x 100 object at zoom 0.5.
  const float rv = float(std::max(o.W, o.H)) * p.Zoom * 0.5f * 2.5f;
  const int y0 = std::max<int>(0, int(plat::Floor(p.Y - rv)));
  const int y1 = std::min<int>(wh - 1, int(plat::Ceil(p.Y + rv)));
  const int x0 = std::max<int>(0, int(plat::Floor(p.X - rv)));
  const int x1 = std::min<int>(ww - 1, int(plat::Ceil(p.X + rv)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float d = std::hypot(float(x) - p.X, float(y) - p.Y) / rv;
      const float m = d * d;
      if (m >= 1) continue;
      const size_t i = size_t(y) * ww + x;
      const float w = 1 - m;
      if (w > VortW[i]) {
        VortW[i] = w;
        VortX[i] = p.X;
        VortY[i] = p.Y;
      }
      // A clear direction in the photo resists the vortex: where PhotoCoh is 1 the flow stays as
      // it was.
      const float t = w * (1 - PhotoCoh[i]);
      const float a = FlowCoh[i] * std::cos(2 * FlowAngle[i]);
      const float b = FlowCoh[i] * std::sin(2 * FlowAngle[i]);
      // The direction from the centre plus a quarter turn is the tangent of the circle through
      // this pixel.
      const float tau =
          float(std::atan2(double(float(y) - p.Y), double(float(x) - p.X)) + M_PI / 2);
      const float a2 = (1 - t) * a + t * std::cos(2 * tau);
      const float b2 = (1 - t) * b + t * std::sin(2 * tau);
      FlowAngle[i] = float(0.5 * std::atan2(double(b2), double(a2)));
      FlowCoh[i] = std::min(1.f, std::hypot(a2, b2));
    }
}

// Adds the direction of a placed band to the sweep sums, fading linearly to zero at the radius. As
// doubled angles, parallel bands reinforce and perpendicular ones cancel. The sums are sized in
// BuildFlow for packs with Grain only, so this must not run for others.
void TMCRun::AddSweep(const TPose& p) {
  const TMCObject& o = Pack->Objects[size_t(p.Obj)];
  // Mirroring left to right turns an axis at e into one at pi - e; the pose's rotation comes after
  // that.
  const float e = p.Mirror ? float(M_PI) - o.Axis : o.Axis;
  const float theta = p.Angle + e;
  const float cs = std::cos(2 * theta), sn = std::sin(2 * theta);
  const int rr = std::max(1, plat::RoundI(float(std::max(o.W, o.H)) * p.Zoom));
  const int cx = plat::RoundI(p.X), cy = plat::RoundI(p.Y);
  for (int y = std::max(0, cy - rr); y <= std::min(wh - 1, cy + rr); ++y)
    for (int x = std::max(0, cx - rr); x <= std::min(ww - 1, cx + rr); ++x) {
      const float d = std::hypot(float(x) - p.X, float(y) - p.Y);
      if (d >= float(rr)) continue;
      const float f = 1 - d / float(rr);
      const size_t i = size_t(y) * ww + x;
      SweepC[i] += f * cs;
      SweepS[i] += f * sn;
    }
}
