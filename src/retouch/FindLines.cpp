/*
 * Finds brightness edges that run into the hole and returns segments carrying them across it.
 * FindLines crops the hole's surroundings, computes gradients and passes peaks from a thin band
 * round the hole to MakeEntry, which traces and fits each one. Bridges joins facing entries first;
 * FollowGuide then extends those still unused, so the shared Used flags depend on that order.
 * Coordinates are relative to the crop until the closing loop of FindLines shifts them.
 */
#include "retouch/FindLines.h"

#include <algorithm>
#include <cmath>

#include "engines/oldpaintings/OldPaintingsArrays.h"

using FindLinesParts::TEntry;
using FindLinesParts::TPair;

namespace {

// Planes of the cropped area, each W x H and indexed through I. Dist is 0 in the hole and grows by
// 3 per straight pixel outside it. Mean and the gradients stay 0 near the hole, where their
// windows would take in hole pixels. T is the edge threshold, on the same scale as Mag.
struct TLineCrop {
  int W = 0, H = 0;
  TEraserPixels Px;
  TEraserMask Hole;
  std::vector<int> Dist;
  std::vector<float> Mean[3];  // blue, green, red
  std::vector<float> Gx, Gy, Mag;
  float T = 0;

  size_t I(int x, int y) const { return size_t(y) * size_t(W) + size_t(x); }
  // True when reads up to k pixels away in any direction stay within the crop.
  bool Inside(int x, int y, int k) const { return x >= k && y >= k && x < W - k && y < H - k; }
};

int RoundF(float v) { return int(std::nearbyint(v)); }

// Signed lateral offset of p from the line through a with unit direction u.
float Lateral(float px, float py, float ax, float ay, float ux, float uy) {
  // Rows run downwards, so with u = (1, 0) a point 5 rows below the line gives -5.
  return (px - ax) * uy - (py - ay) * ux;
}

// Traces the edge away from the hole, fits a line to its points nearest the hole and samples the
// colours on both sides. It returns false at the first failed test, and e is filled only on
// success. The seed needs a non-zero Mag, which is a divisor here, and a neighbour on every side.
bool MakeEntry(const TLineCrop& c, int px, int py, int v, int width, TEntry& e) {
  const size_t ip = c.I(px, py);
  const float mp = c.Mag[ip];
  // Dist falls towards the hole, so (hx, hy) points into it.
  const int hx = c.Dist[c.I(px - 1, py)] - c.Dist[c.I(px + 1, py)];
  const int hy = c.Dist[c.I(px, py - 1)] - c.Dist[c.I(px, py + 1)];
  if (hx == 0 && hy == 0) return false;
  // The gradient turned by 90 degrees runs along the edge; the sign of cc below makes it point
  // into the hole.
  float tx = -c.Gy[ip] / mp, ty = c.Gx[ip] / mp;
  const float hl = std::sqrt(float(hx * hx + hy * hy));
  const float cc = (tx * float(hx) + ty * float(hy)) / hl;
  // Rejects edges more than about 72 degrees off the direction to the hole, which run alongside it
  // rather than into it.
  if (std::fabs(cc) < 0.3f) return false;
  if (cc < 0) {
    tx = -tx;
    ty = -ty;
  }
  // trace away from the hole
  std::vector<float> ptsX{float(px)}, ptsY{float(py)};
  float cx = float(px), cy = float(py);
  // Each step moves one pixel back along the fixed direction and may shift half a pixel sideways,
  // with a 5% penalty for shifting. Candidates must lie clear of the hole and have a gradient
  // within a cosine of 0.8 of the seed's.
  for (int step = 0; step < v; ++step) {
    float best = -1, bx = 0, by = 0;
    for (int k = -1; k <= 1; ++k) {
      const float qx = cx - tx + float(k) * 0.5f * -ty;
      const float qy = cy - ty + float(k) * 0.5f * tx;
      const int ix = RoundF(qx), iy = RoundF(qy);
      if (!c.Inside(ix, iy, 3)) continue;
      const size_t iq = c.I(ix, iy);
      if (c.Dist[iq] <= 8) continue;
      if (c.Gx[iq] * c.Gx[ip] / mp + c.Gy[iq] * c.Gy[ip] / mp < 0.8f * c.Mag[iq]) continue;
      const float score = c.Mag[iq] * (1.0f - 0.05f * float(std::abs(k)));
      if (score > best) {
        best = score;
        bx = qx;
        by = qy;
      }
    }
    // With no acceptable candidate best is still -1, so this also ends the trace.
    if (best < 0.5f * c.T) break;
    cx = bx;
    cy = by;
    ptsX.push_back(cx);
    ptsY.push_back(cy);
  }
  const int count = int(ptsX.size());
  if (count < 8) return false;
  // Only the points nearest the hole are fitted, so a distant bend has no effect: width 40 uses up
  // to 20 points.
  const int n = std::min(count, std::max(12, width / 2));
  float mx = 0, my = 0;
  for (int i = 0; i < n; ++i) {
    mx += ptsX[size_t(i)];
    my += ptsY[size_t(i)];
  }
  mx /= float(n);
  my /= float(n);
  // The scatter of the points gives the line: its main axis is the direction, and lamMinus is the
  // sum of squared distances from that axis. A root mean square above 0.7 pixel is too crooked or
  // noisy.
  float sxx = 0, sxy = 0, syy = 0;
  for (int i = 0; i < n; ++i) {
    const float dx = ptsX[size_t(i)] - mx, dy = ptsY[size_t(i)] - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  const float ang = 0.5f * std::atan2(2 * sxy, sxx - syy);
  float ux = std::cos(ang), uy = std::sin(ang);
  const float half = (sxx - syy) / 2;
  const float lamMinus = (sxx + syy) / 2 - std::sqrt(half * half + sxy * sxy);
  if (std::sqrt(std::max(0.0f, lamMinus / float(n))) > 0.7f) return false;
  // An axis has no sense of direction, so it is turned to agree with the traced one.
  if (ux * tx + uy * ty < 0) {
    ux = -ux;
    uy = -uy;
  }
  float sa[3] = {0, 0, 0}, sb[3] = {0, 0, 0};
  int na = 0, nb = 0;
  for (int i = 0; i < n; ++i) {
    for (int side = 0; side < 2; ++side) {
      // Samples 3.5 pixels to each side, clear of the edge's own blur; side 0 feeds A and side 1
      // feeds B.
      const float sgn = side == 0 ? 3.5f : -3.5f;
      const int ix = RoundF(ptsX[size_t(i)] + sgn * -uy);
      const int iy = RoundF(ptsY[size_t(i)] + sgn * ux);
      // Mean was never filled where Dist is 4 or less, so those zeros must not enter the averages.
      if (!c.Inside(ix, iy, 1) || c.Dist[c.I(ix, iy)] <= 4) continue;
      float* s = side == 0 ? sa : sb;
      for (int ch = 0; ch < 3; ++ch) s[ch] += c.Mean[ch][c.I(ix, iy)];
      ++(side == 0 ? na : nb);
    }
  }
  if (na <= 2 || nb <= 2) return false;
  // Projects the seed onto the fitted line, giving an entry point finer than the pixel grid.
  const float proj = (float(px) - mx) * ux + (float(py) - my) * uy;
  e.X = mx + proj * ux;
  e.Y = my + proj * uy;
  e.UX = ux;
  e.UY = uy;
  e.GX = c.Gx[ip] / mp;
  e.GY = c.Gy[ip] / mp;
  for (int ch = 0; ch < 3; ++ch) {
    e.A[ch] = sa[ch] / float(na);
    e.B[ch] = sb[ch] / float(nb);
  }
  e.M = mp;
  e.Used = false;
  return true;
}

TSeg MakeSeg(float ax, float ay, float bx, float by) {
  TSeg s{ax, ay, bx, by, 0, 0};
  const float l = std::hypot(bx - ax, by - ay);
  // A zero-length segment keeps a zero direction instead of dividing by zero.
  if (l > 0) {
    s.UX = (bx - ax) / l;
    s.UY = (by - ay) / l;
  }
  return s;
}

// Whether the hole pixels beyond the band between s and t have colours that are rare
// round the hole.
class TRareOutside {
 public:
  explicit TRareOutside(const TLineCrop& c) : c_(c) {}
  bool operator()(const TSeg& s, const TSeg& t) {
    // The table is built on the first call and reused afterwards, so the crop must outlive this
    // object and stay unchanged.
    if (common_.empty()) Build();
    const float off = Lateral((t.AX + t.BX) / 2, (t.AY + t.BY) / 2, s.AX, s.AY, s.UX, s.UY);
    // The band reaches 3 pixels beyond both lines: a t lying at offset 10 gives -3 to 13.
    const float lo = std::min(0.0f, off) - 3, hi = std::max(0.0f, off) + 3;
    int counted = 0, rare = 0;
    for (int y = 0; y < c_.H; ++y)
      for (int x = 0; x < c_.W; ++x) {
        const size_t i = c_.I(x, y);
        if (!c_.Hole[i]) continue;
        const float lat = Lateral(float(x), float(y), s.AX, s.AY, s.UX, s.UY);
        if (lat >= lo && lat <= hi) continue;
        ++counted;
        if (!common_[size_t(Bin(c_.Px[i]))]) ++rare;
      }
    // True from 12% rare pixels on; false when no hole pixel lies outside the band.
    return counted > 0 && float(rare) >= 0.12f * float(counted);
  }

  static int Bin(uint32_t c) {
    // Packs the top four bits of red, green and blue into 0 to 4095: red 255, green 128, blue 16
    // gives 3840 + 128 + 1 = 3969.
    return int((c >> 20) & 15) * 256 + int((c >> 12) & 15) * 16 + int((c >> 4) & 15);
  }

 private:
  void Build() {
    std::vector<int> hist(4096, 0);
    int count = 0;
    for (size_t i = 0; i < c_.Px.size(); ++i)
      if (c_.Dist[i] > 14) {
        ++hist[size_t(Bin(c_.Px[i]))];
        ++count;
      }
    common_.assign(4096, 0);
    // A bin is common from 1/400 of the sampled pixels, and at least 3: 4000 samples need 10.
    const int need = std::max(3, count / 400);
    for (int b = 0; b < 4096; ++b) {
      if (hist[size_t(b)] < need) continue;
      common_[size_t(b)] = 1;
      const int n[3] = {b >> 8, (b >> 4) & 15, b & 15};
      // The six adjacent bins count as common too, so a slight shade change across a bin border is
      // not taken for a rare colour.
      for (int k = 0; k < 3; ++k)
        for (int d = -1; d <= 1; d += 2) {
          int m[3] = {n[0], n[1], n[2]};
          m[k] += d;
          if (m[k] < 0 || m[k] > 15) continue;
          common_[size_t(m[0] * 256 + m[1] * 16 + m[2])] = 1;
        }
    }
  }
  const TLineCrop& c_;
  std::vector<uint8_t> common_;
};

// Scores every pair of facing entries, accepts the cheapest first with each entry used once, then
// drops some long parallel lines. The entries of a dropped line stay Used, so FollowGuide will not
// take them up again.
void Bridges(const TLineCrop& c, std::vector<TEntry>& entries, int width, std::vector<TSeg>& out) {
  std::vector<TPair> pairs;
  const int n = int(entries.size());
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const TEntry& a = entries[size_t(i)];
      const TEntry& b = entries[size_t(j)];
      const float uu = a.UX * b.UX + a.UY * b.UY;
      // Both directions point into the hole, so facing entries have a dot product near -1; this
      // allows about 10 degrees of error.
      if (uu > -0.985f) continue;
      // The gradients must agree, meaning the same side is the brighter one at both ends.
      if (a.GX * b.GX + a.GY * b.GY < 0.7f) continue;
      const float dx = b.X - a.X, dy = b.Y - a.Y;
      const float len = std::hypot(dx, dy);
      if (len < 4 || dx * a.UX + dy * a.UY <= 0) continue;
      // These are the sideways errors of the joining line against each entry's own direction. A
      // length of 50 allows 5.5 pixels.
      const float ei = std::fabs(dx * a.UY - dy * a.UX);
      const float ej = std::fabs(dx * b.UY - dy * b.UX);
      const float em = std::max(ei, ej);
      if (em > 0.08f * len + 1.5f) continue;
      float s1 = 0, s2 = 0;
      for (int ch = 0; ch < 3; ++ch) {
        // The entries look in opposite directions, so the left of one is the right of the other.
        s1 += std::fabs(a.A[ch] - b.B[ch]);
        s2 += std::fabs(a.B[ch] - b.A[ch]);
      }
      const float limit = (em < 2.5f && uu < -0.995f) ? 160.0f : 80.0f;
      if (std::max(s1, s2) > limit) continue;
      int v = 0, xs = 0, ys = 0;
      // Walks the joining line, leaving out 4 pixels at each end. xs counts samples in the hole;
      // ys counts those outside it that are close to it or on an edge.
      for (int s = 4; float(s) < len - 4; ++s) {
        ++v;
        const int qx = RoundF(a.X + dx * float(s) / len);
        const int qy = RoundF(a.Y + dy * float(s) / len);
        if (!c.Inside(qx, qy, 3)) continue;
        const size_t q = c.I(qx, qy);
        if (c.Hole[q]) {
          ++xs;
        } else {
          float m = c.Mag[q];
          // Taking the strongest of the pixel and its four neighbours tolerates an edge one pixel
          // off the line.
          m = std::max(
              {m, c.Mag[q - 1], c.Mag[q + 1], c.Mag[q - size_t(c.W)], c.Mag[q + size_t(c.W)]});
          if (c.Dist[q] < 8 || m >= 0.5f * c.T) ++ys;
        }
      }
      // At least 85% of the samples must support the line, so 30 samples need 26; a line that
      // barely touches the hole fails on xs.
      if (xs >= 3 && 0.85f * float(v) <= float(xs + ys)) {
        if (pairs.size() == pairs.capacity()) pairs.reserve(pairs.size() * 2 + 16);
        pairs.push_back({i, j, ei + ej + 0.05f * (s1 + s2) + 20.0f * (uu + 1)});
      }
    }
  // A stable sort keeps pairs of equal cost in entry order, so the greedy choice below is
  // repeatable.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const TPair& a, const TPair& b) { return a.Cost < b.Cost; });
  std::vector<TSeg> lines;
  std::vector<uint8_t> isLong;
  std::vector<float> nx, ny;
  for (const TPair& p : pairs) {
    TEntry& a = entries[size_t(p.I)];
    TEntry& b = entries[size_t(p.J)];
    if (a.Used || b.Used) continue;
    a.Used = b.Used = true;
    lines.push_back(MakeSeg(a.X, a.Y, b.X, b.Y));
    const float len = std::hypot(b.X - a.X, b.Y - a.Y);
    isLong.push_back(len - 6 > 2.5f * float(width));
    nx.push_back(a.GX);
    ny.push_back(a.GY);
  }
  TRareOutside rareOutside(c);
  std::vector<uint8_t> dropped(lines.size(), 0);
  for (size_t s = 0; s < lines.size(); ++s) {
    if (!isLong[s]) continue;
    // Looks for another long, nearly parallel line closer than width with the opposite gradient:
    // together they outline a strip. Line s survives only if the hole outside that strip has
    // enough rare colours. A line t already dropped still counts here.
    for (size_t t = 0; t < lines.size() && !dropped[s]; ++t) {
      if (t == s || !isLong[t]) continue;
      const TSeg& ls = lines[s];
      const TSeg& lt = lines[t];
      if (std::fabs(ls.UX * lt.UX + ls.UY * lt.UY) <= 0.9f) continue;
      if (nx[s] * nx[t] + ny[s] * ny[t] >= -0.5f) continue;
      const float lat =
          std::fabs(Lateral((lt.AX + lt.BX) / 2, (lt.AY + lt.BY) / 2, ls.AX, ls.AY, ls.UX, ls.UY));
      if (lat >= float(width)) continue;
      if (!rareOutside(ls, lt)) dropped[s] = 1;
    }
  }
  for (size_t s = 0; s < lines.size(); ++s)
    if (!dropped[s]) out.push_back(lines[s]);
}

// Follows each unused entry into the hole, along gradients of a picture that takes the guide
// inside the hole and the real pixels outside. The guide must have been cropped to the same
// rectangle as c.
void FollowGuide(TLineCrop& c, std::vector<TEntry>& entries, const TEraserPixels& guide, int width,
                 std::vector<TSeg>& out) {
  const size_t n = c.Px.size();
  std::vector<float> grey(n, 0), gx(n, 0), gy(n, 0);
  for (int y = 1; y < c.H - 1; ++y)
    for (int x = 1; x < c.W - 1; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const size_t q = c.I(x + dx, y + dy);
          sum += EraserLuma(c.Hole[q] ? guide[q] : c.Px[q]);
        }
      // Nine pixels times the luma weight of 4 make 36, which brings grey to 0 to 255, the scale
      // on which T and M were measured.
      grey[c.I(x, y)] = float(sum) / 36.0f;
    }
  for (int y = 2; y < c.H - 2; ++y)
    for (int x = 2; x < c.W - 2; ++x) {
      const size_t i = c.I(x, y);
      gx[i] = (grey[i + 1] - grey[i - 1]) / 2;
      gy[i] = (grey[i + size_t(c.W)] - grey[i - size_t(c.W)]) / 2;
    }
  // the hole's shape
  double mx = 0, my = 0, cnt = 0;
  for (int y = 0; y < c.H; ++y)
    for (int x = 0; x < c.W; ++x)
      if (c.Hole[c.I(x, y)]) {
        mx += x;
        my += y;
        ++cnt;
      }
  if (cnt == 0) return;
  mx /= cnt;
  my /= cnt;
  // Second moments of the hole give its main axis and, in elong, the ratio of its long to its
  // short extent. The 0.001 floor avoids dividing by zero for a hole one pixel thick.
  double sxx = 0, sxy = 0, syy = 0;
  for (int y = 0; y < c.H; ++y)
    for (int x = 0; x < c.W; ++x)
      if (c.Hole[c.I(x, y)]) {
        sxx += (x - mx) * (x - mx);
        sxy += (x - mx) * (y - my);
        syy += (y - my) * (y - my);
      }
  const double ang = 0.5 * std::atan2(2 * sxy, sxx - syy);
  const float ax = float(std::cos(ang)), ay = float(std::sin(ang));
  const double half = (sxx - syy) / 2, root = std::sqrt(half * half + sxy * sxy);
  const double lp = (sxx + syy) / 2 + root, lm = (sxx + syy) / 2 - root;
  const double elong = std::sqrt(lp / std::max(0.001, lm));
  // The walk must find the edge on this many hole steps: 12 for width 30, 18 for width 60.
  const float least = std::max(12.0f, 0.3f * float(width));
  const float sideLimit = std::clamp(0.25f * float(width), 6.0f, 14.0f);

  for (size_t ie = 0; ie < entries.size(); ++ie) {
    TEntry& e = entries[ie];
    if (e.Used) continue;
    // In an elongated hole, an entry running along it is skipped when a close neighbour has the
    // same direction but the opposite gradient, since the two are sides of one strip.
    if (elong > 1.5 && std::fabs(e.UX * ax + e.UY * ay) > 0.9f) {
      bool skip = false;
      for (size_t jf = 0; jf < entries.size() && !skip; ++jf) {
        if (jf == ie) continue;
        const TEntry& f = entries[jf];
        if (f.UX * e.UX + f.UY * e.UY <= 0.9f || f.GX * e.GX + f.GY * e.GY >= -0.5f) continue;
        const float lat = std::fabs(Lateral(f.X, f.Y, e.X, e.Y, e.UX, e.UY));
        const float along = std::fabs((f.X - e.X) * e.UX + (f.Y - e.Y) * e.UY);
        if (lat <= sideLimit && along <= float(width)) skip = true;
      }
      if (skip) continue;
    }
    const float nx = -e.UY, ny = e.UX;
    // o is the current sideways offset from the entry's straight line; lastK and lastO remember
    // the last step where the edge was found.
    float o = 0, lastO = 0;
    int misses = 0, crossed = 0, lastK = 0;
    const float thr = std::max(0.5f * c.T, 0.2f * e.M);
    for (int k = 1;; ++k) {
      const int bx = RoundF(e.X + float(k) * e.UX + o * nx);
      const int by = RoundF(e.Y + float(k) * e.UY + o * ny);
      if (!c.Inside(bx, by, 4)) break;
      float best = -1e30f;
      int bestJ = 0;
      bool any = false;
      for (int j = -1; j <= 1; ++j) {
        const float oj = o + float(j) * 0.5f;
        const int qx = RoundF(e.X + float(k) * e.UX + oj * nx);
        const int qy = RoundF(e.Y + float(k) * e.UY + oj * ny);
        if (!c.Inside(qx, qy, 2)) continue;
        const size_t q = c.I(qx, qy);
        const float score = gx[q] * e.GX + gy[q] * e.GY;
        // Accepts only gradients within a cosine of 0.8 of the entry's own.
        if (0.8f * std::hypot(gx[q], gy[q]) > score) continue;
        const float s = score * (1.0f - 0.05f * float(std::abs(j)));
        if (!any || s > best) {
          best = s;
          bestJ = j;
          any = true;
        }
      }
      const size_t ib = c.I(bx, by);
      if (any && best >= thr) {
        const float no = o + float(bestJ) * 0.5f;
        // The allowed drift grows with distance, to 5.5 pixels at step 50. The walk ends before
        // the offending step is recorded.
        if (std::fabs(no) > 0.08f * float(k) + 1.5f) break;
        o = no;
        lastK = k;
        lastO = o;
        misses = 0;
        if (c.Hole[ib]) ++crossed;
      } else if (++misses >= 4) {
        // The fourth miss in a row ends the walk; any hit resets the count.
        break;
      }
      // Stops once the walk has crossed the hole and is clear of it on the far side.
      if (!c.Hole[ib] && crossed > 0 && c.Dist[ib] > 8) break;
    }
    if (float(crossed) < least) continue;
    e.Used = true;
    // Ends at the last hit, so trailing misses do not lengthen the line.
    const TSeg line = MakeSeg(e.X, e.Y, e.X + float(lastK) * e.UX + lastO * nx,
                              e.Y + float(lastK) * e.UY + lastO * ny);
    const float len = std::hypot(line.BX - line.AX, line.BY - line.AY);
    // Marks entries met head-on at the far end, so the same edge is not followed a second time
    // from the other side.
    for (TEntry& f : entries) {
      if (f.Used) continue;
      if (f.UX * line.UX + f.UY * line.UY >= -0.95f) continue;
      if (std::fabs(Lateral(f.X, f.Y, line.AX, line.AY, line.UX, line.UY)) > 3) continue;
      const float ahead = (f.X - line.AX) * line.UX + (f.Y - line.AY) * line.UY;
      if (ahead > 0 && ahead < len + 8) f.Used = true;
    }
    out.push_back(line);
  }
}

}  // namespace

void FindLines(std::vector<TSeg>& lines, const TEraserPixels& pixels, const TEraserMask& hole,
               int w, int h, int width, const TEraserPixels& guide) {
  lines.clear();
  const gfx::IRect box = MaskBounds(hole, w, h);
  if (box.isEmpty()) return;
  const int v = std::clamp(width, 16, 60);
  // Leaves room for a trace of v steps plus filter margins: width 10 gives v = 16 and 24 pixels on
  // each side, clipped to the work rectangle.
  gfx::IRect cr{box.left - v - 8, box.top - v - 8, box.right + v + 8, box.bottom + v + 8};
  cr.intersect(gfx::IRect::MakeWH(w, h));
  TLineCrop c;
  c.W = cr.width();
  c.H = cr.height();
  c.Px = CropPixels(pixels, w, cr);
  c.Hole = CropBytes(hole, w, cr);
  c.Dist = ChamferDist(c.Hole, c.W, c.H, false);
  const size_t n = c.Px.size();
  for (auto& m : c.Mean) m.assign(n, 0);
  std::vector<float> grey(n, 0);
  for (int y = 1; y < c.H - 1; ++y)
    for (int x = 1; x < c.W - 1; ++x) {
      const size_t i = c.I(x, y);
      // Beyond 4, none of the eight neighbours is a hole pixel, so the 3x3 mean is unaffected by
      // the hole.
      if (c.Dist[i] <= 4) continue;
      int s[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const uint32_t p = c.Px[c.I(x + dx, y + dy)];
          s[0] += int(p & 0xFF);
          s[1] += int((p >> 8) & 0xFF);
          s[2] += int((p >> 16) & 0xFF);
        }
      for (int ch = 0; ch < 3; ++ch) c.Mean[ch][i] = float(s[ch]) / 9.0f;
      grey[i] = (c.Mean[0][i] + 2 * c.Mean[1][i] + c.Mean[2][i]) / 4;
    }
  c.Gx.assign(n, 0);
  c.Gy.assign(n, 0);
  c.Mag.assign(n, 0);
  std::vector<float> samples;
  for (int y = 2; y < c.H - 2; ++y)
    for (int x = 2; x < c.W - 2; ++x) {
      const size_t i = c.I(x, y);
      // Beyond 7, the four straight neighbours have Dist of at least 5, so their grey values were
      // filled.
      if (c.Dist[i] <= 7) continue;
      c.Gx[i] = (grey[i + 1] - grey[i - 1]) / 2;
      c.Gy[i] = (grey[i + size_t(c.W)] - grey[i - size_t(c.W)]) / 2;
      c.Mag[i] = std::sqrt(c.Gx[i] * c.Gx[i] + c.Gy[i] * c.Gy[i]);
      if (c.Dist[i] < 14) samples.push_back(c.Mag[i]);
    }
  if (samples.size() <= 7) return;
  std::sort(samples.begin(), samples.end());
  // The threshold follows the texture near the hole: a median gradient of 5 gives 6, and a median
  // of 2 gives the floor of 3.
  c.T = std::max(3.0f, 1.2f * samples[samples.size() / 2]);

  std::vector<TEntry> entries;
  entries.reserve(64);
  auto band = [&](size_t i) { return c.Dist[i] > 8 && c.Dist[i] < 14; };
  for (int y = 3; y < c.H - 3; ++y)
    for (int x = 3; x < c.W - 3; ++x) {
      const size_t ip = c.I(x, y);
      if (!band(ip) || c.Mag[ip] < c.T) continue;
      const float mp = c.Mag[ip];
      bool peak = true;
      for (int dy = -2; dy <= 2 && peak; ++dy)
        for (int dx = -2; dx <= 2 && peak; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const size_t iq = c.I(x + dx, y + dy);
          if (!band(iq)) continue;
          const float mq = c.Mag[iq];
          // Keeps the strongest pixel among those with similar gradient direction, so edges
          // crossing at an angle can both survive. On equal strength the lower index wins, leaving
          // one seed instead of none.
          const bool stronger = mq > mp || (mq == mp && iq < ip);
          if (stronger && c.Gx[iq] * c.Gx[ip] + c.Gy[iq] * c.Gy[ip] > 0.7f * mq * mp) peak = false;
        }
      if (!peak) continue;
      TEntry e;
      if (!MakeEntry(c, x, y, v, width, e)) continue;
      if (entries.size() == entries.capacity()) entries.reserve(entries.size() * 2);
      entries.push_back(e);
    }

  Bridges(c, entries, width, lines);
  if (!guide.empty()) {
    const TEraserPixels g = CropPixels(guide, w, cr);
    FollowGuide(c, entries, g, width, lines);
  }
  // Only the end points need shifting; the unit directions are unaffected.
  for (TSeg& s : lines) {
    s.AX += float(cr.left);
    s.AY += float(cr.top);
    s.BX += float(cr.left);
    s.BY += float(cr.top);
  }
}
