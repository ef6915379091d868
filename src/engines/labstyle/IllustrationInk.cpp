/*
 * Finds dark lines in the lightness plane, turns them into smooth strokes of varying width and
 * rasterises these. Ridge pixels are marked in a difference of two blurs, weak ones are kept only
 * where they connect to a strong one, and the survivors are followed into chains of pixel indices.
 * Chains may be linked end to end before smoothing, so that a joined line tapers as one stroke.
 * Strokes stay in working pixels until they are drawn, where scale factors take them to the output
 * size.
 */
#include "engines/labstyle/IllustrationInk.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Stats.h"
#include "platform/Rounding.h"

using U_WC4Base::GaussIsoS;
using U_WC4Base::GradientS;
using U_WC4Base::ParFor;

namespace U_Illustration {

namespace {

// The four direct neighbours come before the diagonals, so a trace follows a staircase step by
// step instead of cutting its corners.
constexpr int kStepX[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int kStepY[8] = {0, 1, 0, -1, 1, 1, -1, -1};

// Chains of strong ridge pixels: first from chain ends, then closed loops.
std::vector<TChain> TraceChains(const std::vector<char>& strong, int w, int h) {
  std::vector<char> visited(strong.size(), 0);
  std::vector<TChain> chains;
  const auto isStrong = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && strong[size_t(y) * w + x];
  };
  // The first pass starts only at pixels with at most one strong neighbour, so open lines are
  // followed from their tip and not split in the middle. The second picks up closed loops and
  // branches left over at junctions.
  for (int pass = 0; pass < 2; ++pass)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t p = size_t(y) * w + x;
        if (!strong[p] || visited[p]) continue;
        if (pass == 0) {
          int nb = 0;
          for (int k = 0; k < 8; ++k) nb += isStrong(x + kStepX[k], y + kStepY[k]);
          if (nb > 1) continue;
        }
        TChain chain{int(p)};
        visited[p] = 1;
        int cx = x, cy = y;
        for (;;) {
          int k = 0;
          for (; k < 8; ++k) {
            const int nx = cx + kStepX[k], ny = cy + kStepY[k];
            if (isStrong(nx, ny) && !visited[size_t(ny) * w + nx]) break;
          }
          if (k == 8) break;
          cx += kStepX[k];
          cy += kStepY[k];
          visited[size_t(cy) * w + cx] = 1;
          chain.push_back(cy * w + cx);
        }
        // Pixels of a dropped short chain stay visited, so they are not tried again.
        if (chain.size() >= 3) chains.push_back(std::move(chain));
      }
  return chains;
}

}  // namespace

std::vector<TChain> JoinChains(const std::vector<TChain>& chains, int w, int h, double maxGap) {
  const int nc = int(chains.size());
  if (nc < 2 || maxGap < 1) return chains;
  std::vector<TChainEnd> ends(size_t(nc) * 2);
  std::vector<int> map(size_t(w) * size_t(h), 0);
  for (int i = 0; i < nc; ++i) {
    const TChain& c = chains[size_t(i)];
    // The direction of an end is measured against a pixel up to six steps inside the chain, which
    // evens out the pixel staircase.
    const int n = int(c.size()), m = std::min(6, n - 1);
    for (int side = 0; side < 2; ++side) {
      const int p = side == 0 ? c.front() : c.back();
      const int ref = side == 0 ? c[size_t(m)] : c[size_t(n - 1 - m)];
      const float px = float(p % w), py = float(p / w);
      const float dx = px - float(ref % w), dy = py - float(ref / w);
      const float len = std::sqrt(dx * dx + dy * dy);
      // A single-pixel chain has no direction. Its zero vector fails the cosine test below, so it
      // is not joined.
      ends[size_t(2 * i + side)] =
          len > 0 ? TChainEnd{px, py, dx / len, dy / len} : TChainEnd{px, py, 0, 0};
      // Stored plus one, so that 0 can mean no end here.
      map[size_t(p)] = 2 * i + side + 1;
    }
  }
  const int e = int(plat::Ceil(maxGap));
  std::vector<TJoin> cand;
  for (int j = 0; j < 2 * nc; ++j) {
    const TChainEnd& a = ends[size_t(j)];
    const int x = int(a.X), y = int(a.Y);
    for (int yy = std::max(0, y - e); yy <= std::min(h - 1, y + e); ++yy)
      for (int xx = std::max(0, x - e); xx <= std::min(w - 1, x + e); ++xx) {
        const int k = map[size_t(yy) * w + xx] - 1;
        // Takes each pair once and keeps a chain from being joined to itself.
        if (k <= j || k / 2 == j / 2) continue;
        const TChainEnd& b = ends[size_t(k)];
        const double vx = b.X - a.X, vy = b.Y - a.Y, v = std::sqrt(vx * vx + vy * vy);
        if (v < 0.5 || v > maxGap) continue;
        // Cosines between each end's outward direction and the gap. Both must be at least 0.5, so
        // each end has to point across the gap within 60 degrees.
        const double wj = (a.TX * vx + a.TY * vy) / v, wk = -(b.TX * vx + b.TY * vy) / v;
        if (wj < 0.5 || wk < 0.5) continue;
        // The gap length is multiplied by 1 when both ends point straight at each other and by 2
        // when both are 60 degrees off, so a gap of 4 scores from 4 to 8.
        cand.push_back({float(v * (3 - wj - wk)), j, k});
      }
  }
  if (cand.empty()) return chains;
  std::sort(cand.begin(), cand.end(),
            [](const TJoin& p, const TJoin& q) { return p.Score < q.Score; });
  std::vector<int> mate(size_t(nc) * 2, -1);
  // Best pairs first, and each end is given away once, so a chain has at most one partner on
  // either side.
  for (const TJoin& c : cand)
    if (mate[size_t(c.A)] < 0 && mate[size_t(c.B)] < 0) {
      mate[size_t(c.A)] = c.B;
      mate[size_t(c.B)] = c.A;
    }
  std::vector<char> used(size_t(nc), 0);
  std::vector<TChain> out;
  const auto walk = [&](int i, bool reversed) {
    TChain joined;
    for (;;) {
      const TChain& c = chains[size_t(i)];
      if (reversed)
        joined.insert(joined.end(), c.rbegin(), c.rend());
      else
        joined.insert(joined.end(), c.begin(), c.end());
      used[size_t(i)] = 1;
      // A chain read forwards is left through its last pixel, one read backwards through its
      // first.
      const int t = mate[size_t(reversed ? 2 * i : 2 * i + 1)];
      if (t < 0 || used[size_t(t / 2)]) break;
      i = t / 2;
      // Odd numbers are last pixels: entering there means reading the next chain backwards.
      reversed = (t & 1) != 0;
    }
    out.push_back(std::move(joined));
  };
  // Open runs start at a chain with a free end. If its first end is taken, the last one is free,
  // so the walk begins there and reads backwards.
  for (int i = 0; i < nc; ++i)
    if (!used[size_t(i)] && (mate[size_t(2 * i)] < 0 || mate[size_t(2 * i + 1)] < 0))
      walk(i, mate[size_t(2 * i)] >= 0);
  // What remains are rings with every end taken; any chain can start, and the walk stops on
  // meeting a used one.
  for (int i = 0; i < nc; ++i)
    if (!used[size_t(i)]) walk(i, false);
  return out;
}

std::vector<TStroke> ContourStrokes(const TSingleArray& l, const TSingleArray& busy, int w, int h,
                                    double u, double c) {
  const size_t n = size_t(w) * size_t(h);
  const TSingleArray b = U_WC4Base::Bilateral({l}, w, h, 10, 2 * u)[0];
  TSingleArray d = GaussIsoS(b, w, h, 1.6 * u);
  {
    const TSingleArray g1 = GaussIsoS(b, w, h, u);
    // The wider blur minus the narrower one is positive on lines darker than their surroundings.
    // Busy areas lose up to 60 percent of it, so texture yields fewer contours.
    for (size_t i = 0; i < n; ++i) d[i] = float((double(d[i]) - g1[i]) * (1 - 0.6 * busy[i]));
  }
  TSingleArray gy, gx, gxy, gxx, gyy, unused;
  GradientS(GaussIsoS(b, w, h, 1.3 * u), w, h, gy, gx);
  GradientS(gx, w, h, gxy, gxx);
  GradientS(gy, w, h, gyy, unused);

  const double t = std::clamp((c - 0.5) / 0.5, 0.0, 1.0);
  // At c = 0.5 the thresholds are 3.7 and about 1.67, at c = 1 they are 2.2 and 0.44: a higher
  // setting admits fainter lines and follows them further.
  const double strong = 5.2 - 3 * c;
  const double weak = (0.45 - 0.25 * t) * strong;
  std::vector<char> ridge(n, 0);
  // The outermost pixels are left out because the test below reads a neighbour on both sides.
  ParFor(std::max(0, h - 2), [&](int yi) {
    const int y = yi + 1;
    for (int x = 1; x + 1 < w; ++x) {
      const size_t p = size_t(y) * w + x;
      if (d[p] < weak) continue;
      // Angle of the strongest curvature, which runs across the line. For a vertical dark line gxx
      // dominates and the angle is 0.
      const double th = 0.5 * std::atan2(2.0 * gxy[p], double(gxx[p]) - gyy[p]);
      const int dx = plat::RoundI(std::cos(th)), dy = plat::RoundI(std::sin(th));
      const ptrdiff_t o = ptrdiff_t(dy) * w + dx;
      // Strict on one side and not on the other, so a ridge two equal pixels wide keeps one of
      // them instead of losing both or keeping both.
      ridge[p] = d[p] > d[size_t(ptrdiff_t(p) + o)] && d[p] >= d[size_t(ptrdiff_t(p) - o)];
    }
  });

  TIntArray parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      if (!ridge[p]) continue;
      // Looking ahead at four neighbours is enough for 8-connectivity, since the other four have
      // already looked at this pixel.
      const int nb[4][2] = {{x + 1, y}, {x, y + 1}, {x + 1, y + 1}, {x - 1, y + 1}};
      for (const auto& q : nb) {
        if (q[0] < 0 || q[0] >= w || q[1] >= h || !ridge[size_t(q[1]) * w + q[0]]) continue;
        const int ra = FindRoot(parent, int(p)), rb = FindRoot(parent, q[1] * w + q[0]);
        if (ra != rb) parent[size_t(rb)] = ra;
      }
    }
  std::vector<float> peak(n, 0.0f);
  for (size_t p = 0; p < n; ++p)
    if (ridge[p]) {
      float& pk = peak[size_t(FindRoot(parent, int(p)))];
      pk = std::max(pk, d[p]);
    }
  std::vector<char> isStrong(n, 0);
  // The whole component stays if its highest value reaches the strong threshold, so a line is not
  // cut where it fades for a while.
  for (size_t p = 0; p < n; ++p)
    isStrong[p] = ridge[p] && peak[size_t(FindRoot(parent, int(p)))] >= strong;

  std::vector<TChain> chains = TraceChains(isStrong, w, h);
  if (t > 0) chains = JoinChains(chains, w, h, 5 * u * t);

  std::vector<TStroke> strokes;
  for (const TChain& chain : chains) {
    const int m = int(chain.size());
    if (m < 4) continue;
    std::vector<double> px(static_cast<size_t>(m)), py(static_cast<size_t>(m)),
        s(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
      px[size_t(i)] = chain[size_t(i)] % w;
      py[size_t(i)] = chain[size_t(i)] / w;
      s[size_t(i)] = d[size_t(chain[size_t(i)])];
    }
    for (int round = 0; round < 3; ++round) {
      std::vector<double> nx(px.size()), ny(py.size());
      for (int i = 0; i < m; ++i) {
        // The window shrinks towards the tips: 5 points inside, 3 next to the tip, 1 at the tip.
        // The ends therefore stay in place and joined lines do not shorten.
        const int r = i == 0 || i == m - 1 ? 0 : i == 1 || i == m - 2 ? 1 : 2;
        double sx = 0, sy = 0;
        for (int j = i - r; j <= i + r; ++j) sx += px[size_t(j)], sy += py[size_t(j)];
        nx[size_t(i)] = sx / (2 * r + 1);
        ny[size_t(i)] = sy / (2 * r + 1);
      }
      px.swap(nx);
      py.swap(ny);
    }
    std::vector<double> arc(size_t(m), 0.0);
    for (int i = 1; i < m; ++i)
      arc[size_t(i)] = arc[size_t(i) - 1] + std::hypot(px[size_t(i)] - px[size_t(i) - 1],
                                                       py[size_t(i)] - py[size_t(i) - 1]);
    const double total = arc.back();
    if (total < 10 * u) continue;
    // A tip takes at most 40 percent of the length, so the two tapers do not meet and the middle
    // reaches full width. A stroke of 30 with u = 1 tapers over 12.
    const double tau = std::min(0.4 * total, 16 * u);
    TStroke st;
    st.X.resize(static_cast<size_t>(m));
    st.Y.resize(static_cast<size_t>(m));
    st.Rad.resize(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
      double ms = 0;
      const int lo = std::max(0, i - 4), hi = std::min(m - 1, i + 4);
      for (int j = lo; j <= hi; ++j) ms += s[size_t(j)];
      ms /= hi - lo + 1;
      const double p = std::pow(std::min(1.0, arc[size_t(i)] / tau), 0.8);
      const double q = std::pow(std::min(1.0, (total - arc[size_t(i)]) / tau), 0.8);
      // Tips have 0.12 of the full width at t = 0 and 0.57 at t = 1; where p and q are both 1 the
      // factor is 1.
      const double taper = 0.12 + 0.45 * t + p * q * (0.88 - 0.45 * t);
      // Faint stretches are thinner, but not below 0.45 of the width, so a stroke does not vanish
      // halfway.
      st.Rad[size_t(i)] =
          float(0.5 * (c + 1.1) * u * taper * std::clamp(ms / (1.6 * strong), 0.45, 1.0));
      st.X[size_t(i)] = float(px[size_t(i)]);
      st.Y[size_t(i)] = float(py[size_t(i)]);
    }
    strokes.push_back(std::move(st));
  }
  return strokes;
}

TSingleArray DrawInk(const std::vector<TStroke>& strokes, int w, int h, double sx, double sy) {
  struct TDisc {
    float X, Y, R, Alpha;
  };
  std::vector<TDisc> discs;
  for (const TStroke& s : strokes)
    for (size_t j = 0; j + 1 < s.X.size(); ++j) {
      // Whole numbers are pixel centres, hence the half-pixel shift on both sides. At a scale of
      // 2, working pixel 0 lands on 0.5, midway between output pixels 0 and 1.
      const double x0 = (s.X[j] + 0.5) * sx - 0.5, y0 = (s.Y[j] + 0.5) * sy - 0.5;
      const double x1 = (s.X[j + 1] + 0.5) * sx - 0.5, y1 = (s.Y[j + 1] + 0.5) * sy - 0.5;
      const int steps = std::max<int>(1, int(plat::Trunc(std::hypot(x1 - x0, y1 - y0) / 0.35)));
      for (int i = 0; i < steps; ++i) {
        const double t = double(i) / steps;
        // A radius below half a pixel is drawn at 0.5 with less opacity: 0.25 becomes 0.5 at half
        // strength. Hairlines then fade instead of breaking up into dots.
        const double r = (s.Rad[j] + t * (s.Rad[j + 1] - s.Rad[j])) * (sx + sy) / 2;
        discs.push_back({float(x0 + t * (x1 - x0)), float(y0 + t * (y1 - y0)),
                         float(std::max(r, 0.5)), float(std::min(1.0, r / 0.5))});
      }
    }
  TSingleArray plane(size_t(w) * size_t(h), 0.0f);
  // Each band is painted by one task that touches only its own rows, so the plane needs no lock. A
  // disc is listed in every band it reaches.
  constexpr int kBand = 32;
  const int bands = (h + kBand - 1) / kBand;
  std::vector<std::vector<int>> inBand(static_cast<size_t>(bands));
  for (size_t k = 0; k < discs.size(); ++k) {
    const TDisc& dc = discs[k];
    const int y0 = int(std::max<int64_t>(0, plat::Floor(dc.Y - dc.R - 1)));
    const int y1 = int(std::min<int64_t>(h - 1, plat::Ceil(dc.Y + dc.R + 1)));
    // A disc wholly above or below the picture ends up with y0 > y1 and enters no band.
    for (int b = y0 / kBand; b <= y1 / kBand && y0 <= y1; ++b) inBand[size_t(b)].push_back(int(k));
  }
  ParFor(bands, [&](int b) {
    const int by0 = b * kBand, by1 = std::min(h, by0 + kBand) - 1;
    for (int k : inBand[size_t(b)]) {
      const TDisc& dc = discs[size_t(k)];
      const int y0 = int(std::max<int64_t>(by0, plat::Floor(dc.Y - dc.R - 1)));
      const int y1 = int(std::min<int64_t>(by1, plat::Ceil(dc.Y + dc.R + 1)));
      const int x0 = int(std::max<int64_t>(0, plat::Floor(dc.X - dc.R - 1)));
      const int x1 = int(std::min<int64_t>(w - 1, plat::Ceil(dc.X + dc.R + 1)));
      for (int y = y0; y <= y1; ++y) {
        float* row = plane.data() + size_t(y) * w;
        const float ddy = float(y) - dc.Y;
        for (int x = x0; x <= x1; ++x) {
          const float ddx = float(x) - dc.X;
          const float cov = dc.R + 0.5f - std::sqrt(ddx * ddx + ddy * ddy);
          // The maximum instead of a sum: the closely spaced discs overlap heavily and would
          // otherwise build up into a hard edge. It also makes the drawing order irrelevant.
          if (cov > 0) row[x] = std::max(row[x], std::min(cov, 1.0f) * dc.Alpha);
        }
      }
    }
  });
  return plane;
}

}  // namespace U_Illustration
