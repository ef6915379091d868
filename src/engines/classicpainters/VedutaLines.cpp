// The ruled lines of the veduta style: straight edge segments found in the painter's
// luminance, drawn as a warm shade on their dark side and a thin light line on their
// bright side.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"
#include "platform/Rounding.h"

namespace cpaint {

namespace {

// Limit on the points of one trace, both directions and the seed together. The first direction can
// use it up and leave nothing for the second.
constexpr int kMaxTrace = 4096;
// Pixel flags of the segment search.
constexpr uint8_t kEdge = 1, kUsed = 2;

// Nearest integer, ties to even (the default rounding mode), without a library call.
inline int Nearest(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// Gradient and magnitude of a pixel, kept together for the traces' scattered reads.
struct TGrad {
  float X, Y, M;
};

// True for a fairly bright blue (hue about 180 to 256 degrees) or for any bright, nearly grey
// colour, so a pale wall passes too. RgbToHsv gives hue as 0..1 here.
bool SkyLike(const TPainter& p, int x, int y) {
  const size_t j = size_t(y) * p.W + x;
  float h, s, v;
  RgbToHsv(float((*p.SceneB[0])[j]) / 255.0f, float((*p.SceneB[1])[j]) / 255.0f,
           float((*p.SceneB[2])[j]) / 255.0f, h, s, v);
  return (h > 0.5f && h < 0.71f && s > 0.1f && v > 0.4f) || (v > 0.62f && s < 0.22f);
}

}  // namespace

// Works in stages: blur, gradient, thinning to edge pixels, tracing from the strongest seeds, line
// fit, tests. Segments come out in seed order, and PaintVedute derives its random values from that
// index, so changing the order changes the painting.
std::vector<TVedutaSeg> TPainter::VedutaSegments() {
  const size_t n = size_t(N);
  const float S = std::max(0.8f, 0.7f * U);
  // A step blurred by a Gaussian of standard deviation S has a peak slope of its height / (2.507 *
  // S). Multiplying by 2.5 * S makes M roughly the luminance step itself, so the fixed thresholds
  // below hold at different scales.
  const float norm = 2.5f * S;
  const float minLen = std::max(12.0f, 12.0f * U);
  const int reach = plat::RoundI(U) + 2;

  TPlane L(n);
  ParFor(H, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
      L[i] = !SrcL.empty() ? float(SrcL[i]) / 255.0f
                           : Luma(float((*SceneB[0])[i]) / 255.0f, float((*SceneB[1])[i]) / 255.0f,
                                  float((*SceneB[2])[i]) / 255.0f);
  });
  GaussBlur(L, W, H, S, Team);
  std::vector<TGrad> gr(n);
  ParFor(H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      const float* row = L.data() + size_t(y) * W;
      const float* up = L.data() + size_t(std::max(0, y - 1)) * W;
      const float* dn = L.data() + size_t(std::min(H - 1, y + 1)) * W;
      for (int x = 0; x < W; ++x) {
        TGrad& g = gr[size_t(y) * W + x];
        g.X = (row[std::min(W - 1, x + 1)] - row[std::max(0, x - 1)]) * 0.5f * norm;
        g.Y = (dn[x] - up[x]) * 0.5f * norm;
        g.M = std::sqrt(g.X * g.X + g.Y * g.Y);
      }
    }
  });
  TPlane().swap(L);
  TBytes flag(n, 0);
  // Only interior pixels can become edges, so the neighbour reads below need no bounds checks.
  // ParFor counts its rows from 0, hence the shift by one.
  if (W > 2 && H > 2)
    ParFor(H - 2, [&](int r0, int r1) {
      for (int y = r0 + 1; y <= r1 + 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
          const size_t i = size_t(y) * W + x;
          const float m = gr[i].M;
          // Dropping weak gradients first also keeps the division by m away from zero.
          if (!(m >= 0.05f)) continue;
          // Rounding the unit gradient picks one of the eight neighbours; its larger component is
          // at least 0.707, so the offset is never (0, 0).
          const int dx = Nearest(gr[i].X / m), dy = Nearest(gr[i].Y / m);
          // The uneven comparison settles ties: of two equal pixels across an edge, only the one
          // on the darker side is kept.
          if (m >= gr[size_t(y + dy) * W + x + dx].M && m > gr[size_t(y - dy) * W + x - dx].M)
            flag[i] = kEdge;
        }
    });

  // Edge pixels, strongest first, equal strengths in index order.
  std::vector<int32_t> count(257, 0);
  // Bucket 0 holds the strongest pixels: M = 0.5 gives 255 - 127 = 128, and M of 1 or more gives
  // 0.
  auto bucket = [&](size_t i) { return 255 - std::min(255, int(255 * gr[i].M)); };
  for (size_t i = 0; i < n; ++i)
    if (flag[i]) ++count[size_t(bucket(i)) + 1];
  // Counts were stored one place up, so after this sum count[b] is the first output position of
  // bucket b and count[256] the total. The fill loop then advances these positions, which is why
  // order must be sized before it.
  for (int b = 0; b < 256; ++b) count[size_t(b) + 1] += count[size_t(b)];
  std::vector<int32_t> order(static_cast<size_t>(count[256]));
  for (size_t i = 0; i < n; ++i)
    if (flag[i]) order[size_t(count[size_t(bucket(i))]++)] = int32_t(i);

  std::vector<int32_t> px, py;
  px.reserve(kMaxTrace);
  py.reserve(kMaxTrace);
  std::vector<TVedutaSeg> segs;
  for (const int32_t seed : order) {
    if (flag[size_t(seed)] & kUsed) continue;
    const int x0 = seed % W, y0 = seed / W;
    const TGrad& sg = gr[size_t(seed)];
    // The seed's unit gradient serves the whole trace. Its perpendicular is the walking direction,
    // so a curving edge soon leaves the path. M is at least 0.05 for an edge pixel.
    const float tx = sg.X / sg.M, ty = sg.Y / sg.M;
    px.assign(1, x0);
    py.assign(1, y0);
    for (const float side : {1.0f, -1.0f}) {
      const float dx = -ty * side, dy = tx * side;
      float ppx = float(x0), ppy = float(y0);
      int miss = 0;
      bool end = false;
      while (!end && px.size() < size_t(kMaxTrace)) {
        ppx += dx;
        ppy += dy;
        bool found = false;
        // Tries the predicted pixel, then its neighbours on either side across the edge. A hit off
        // the path moves the position half a pixel towards it, so the walk follows a slight tilt
        // without jumping.
        for (const int k : {0, 1, -1}) {
          const int qx = Nearest(ppx + float(k) * tx), qy = Nearest(ppy + float(k) * ty);
          // Keeping the trace off the outermost pixels lets the 3 x 3 marking further down write
          // without bounds checks.
          if (qx < 1 || qy < 1 || qx > W - 2 || qy > H - 2) {
            end = true;
            break;
          }
          const size_t q = size_t(qy) * W + qx;
          // Equality with kEdge also rejects pixels already used. The gradient must lie within
          // about 16 degrees of the seed's and point the same way, so an edge with light and dark
          // swapped is not joined.
          if (flag[q] == kEdge && gr[q].X * tx + gr[q].Y * ty > 0.96f * gr[q].M) {
            px.push_back(qx);
            py.push_back(qy);
            ppx += 0.5f * float(k) * tx;
            ppy += 0.5f * float(k) * ty;
            miss = 0;
            found = true;
            break;
          }
        }
        if (end || found) continue;
        // Gaps of up to reach steps are bridged: with U = 1, reach is 3 and the fourth miss in a
        // row ends this direction.
        if (++miss > reach) end = true;
      }
    }
    const size_t np = px.size();
    // Cheap test before the fit. It asks for only 70% of the length because bridged gaps add no
    // points: a minimum of 12 needs 9 points.
    if (float(np) < 0.7f * minLen) continue;
    double mx = 0, my = 0;
    for (size_t k = 0; k < np; ++k) {
      mx += px[k];
      my += py[k];
    }
    mx /= double(np);
    my /= double(np);
    double sxx = 0, sxy = 0, syy = 0;
    for (size_t k = 0; k < np; ++k) {
      const double ex = px[k] - mx, ey = py[k] - my;
      sxx += ex * ex;
      sxy += ex * ey;
      syy += ey * ey;
    }
    // Angle of the principal axis of the points, which also handles upright lines. For a rising
    // diagonal sxx equals syy and sxy is positive, so atan2 gives 90 degrees and th is 45.
    const double th = 0.5 * std::atan2(2 * sxy, sxx - syy);
    const double c = std::cos(th), s = std::sin(th);
    double tmin = 0, tmax = 0, dev = 0, sum = 0;
    for (size_t k = 0; k < np; ++k) {
      const double ex = px[k] - mx, ey = py[k] - my;
      const double t = ex * c + ey * s;
      tmin = std::min(tmin, t);
      tmax = std::max(tmax, t);
      dev = std::max(dev, std::fabs(-ex * s + ey * c));
      sum += gr[size_t(py[k]) * W + px[k]].M;
    }
    // The rejections here and around it come before the marking, so the pixels of a failed trace
    // stay available to later seeds.
    if (tmax - tmin < minLen || dev > 1.3) continue;
    if (tmax - tmin < 30 * U) {
      // Looks 3 * U pixels from the middle along the normal (-s, c); a short segment with sky-like
      // colour on both sides is dropped.
      auto probe = [&](double sign) {
        const int qx = std::clamp(plat::RoundI(mx + sign * 3 * U * -s), 0, W - 1);
        const int qy = std::clamp(plat::RoundI(my + sign * 3 * U * c), 0, H - 1);
        return SkyLike(*this, qx, qy);
      };
      if (probe(1) && probe(-1)) continue;
    }
    // Marks a one-pixel margin as well, so the same edge is not traced again from a neighbouring
    // pixel.
    for (size_t k = 0; k < np; ++k)
      for (int yy = py[k] - 1; yy <= py[k] + 1; ++yy)
        for (int xx = px[k] - 1; xx <= px[k] + 1; ++xx) flag[size_t(yy) * W + xx] |= kUsed;
    TVedutaSeg g;
    g.X0 = float(mx + tmin * c);
    g.Y0 = float(my + tmin * s);
    g.X1 = float(mx + tmax * c);
    g.Y1 = float(my + tmax * s);
    // The fitted axis has no preferred side, so the normal takes the sign that agrees with the
    // seed's gradient. It therefore points to the brighter side, which PaintVedute relies on.
    const bool up = -s * tx + c * ty >= 0;
    g.NX = float(up ? -s : s);
    g.NY = float(up ? c : -c);
    g.Mag = float(sum / double(np));
    segs.push_back(g);
  }
  return segs;
}

// Draws all shades in the first pass and the light lines in the second, so no shade falls over a
// light line and the light lines take their colour from the shaded canvas.
void TPainter::PaintVedute() {
  WaitRelief();
  const std::vector<TVedutaSeg> segs = VedutaSegments();
  if (segs.empty()) return;

  // Near-horizontal segments are drawn only close to the others (architecture).
  TPlane arch(size_t(N), 0.0f);
  for (const TVedutaSeg& g : segs) {
    const float dx = g.X1 - g.X0, dy = g.Y1 - g.Y0;
    if (std::fabs(dy) < 0.3f * std::fabs(dx)) continue;
    // About one sample per pixel of length; at least one step keeps k / n defined.
    const int n = std::max(1, plat::RoundI(std::sqrt(dx * dx + dy * dy)));
    for (int k = 0; k <= n; ++k) {
      const int x = plat::RoundI(g.X0 + float(k) / float(n) * dx);
      const int y = plat::RoundI(g.Y0 + float(k) / float(n) * dy);
      if (x >= 0 && y >= 0 && x < W && y < H) arch[size_t(y) * W + x] = 1;
    }
  }
  GaussBlur(arch, W, H, 10 * U, Team);

  float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < segs.size(); ++i) {
      const TVedutaSeg& g = segs[i];
      const float xm = (g.X0 + g.X1) / 2, ym = (g.Y0 + g.Y1) / 2;
      const int mx = plat::RoundI(xm), my = plat::RoundI(ym);
      // This test must come before arch and ImpB are read at the midpoint.
      if (mx < 0 || my < 0 || mx >= W || my >= H) continue;
      const size_t mj = size_t(my) * W + mx;
      if (0.3f * std::fabs(g.X1 - g.X0) > std::fabs(g.Y1 - g.Y0) && arch[mj] < 0.006f) continue;
      // Restarted from the segment index in both passes, so the draws repeat and wd is the same
      // for shade and light line. The second pass does not use e0 and e1, but dropping their draws
      // there would change wd.
      TCPRandom rnd;
      rnd.Init(int32_t(uint32_t(i) * 7919u + uint32_t(St.Seed)));
      const float len = std::hypot(g.X1 - g.X0, g.Y1 - g.Y0);
      if (ImpB && len < 40 * U && (*ImpB)[mj] < 30) continue;
      const float ux = (g.X1 - g.X0) / len, uy = (g.Y1 - g.Y0) / len;
      const float e0 = rnd.Next() * 2.5f * U;
      const float e1 = rnd.Next() * 2.5f * U;
      const float wd = std::max(1.2f, 1.1f * U) * (0.85f + 0.4f * rnd.Next());
      const float alpha =
          std::min(1.0f, St.RuledLines * (0.6f + 0.4f * SmoothStep(0.06f, 0.31f, g.Mag)));
      if (pass == 0) {
        // Shifts the shade to the dark side; e0 and e1 let it run past the segment's ends.
        const float ox = -0.4f * wd * g.NX, oy = -0.4f * wd * g.NY;
        VLine(g.X0 - ux * e0 + ox, g.Y0 - uy * e0 + oy, g.X1 + ux * e1 + ox, g.Y1 + uy * e1 + oy,
              wd, 0.64f, 0.60f, 0.55f, alpha, int32_t(i), true);
      } else if (g.Mag > 0.14f) {
        const int qx = std::clamp(plat::RoundI(xm + 3 * U * g.NX), 0, W - 1);
        const int qy = std::clamp(plat::RoundI(ym + 3 * U * g.NY), 0, H - 1);
        const size_t q = size_t(qy) * W + qx;
        // The light line needs a canvas that is already bright beside it. Its colour is 40% canvas
        // and 60% of a warm white (1, 0.96, 0.84).
        if (Luma(cv[0][q], cv[1][q], cv[2][q]) > 0.55f) {
          const float o = 0.8f * wd + 0.5f;
          VLine(g.X0 + o * g.NX, g.Y0 + o * g.NY, g.X1 + o * g.NX, g.Y1 + o * g.NY, 0.8f * wd,
                0.4f * cv[0][q] + 0.6f, 0.4f * cv[1][q] + 0.576f, 0.4f * cv[2][q] + 0.504f,
                0.45f * alpha, int32_t(i), false);
        }
      }
    }
}

// Steps one pixel at a time along the longer axis and fills a short run across it. With shade set,
// the colour is a factor on the canvas; otherwise the canvas is mixed towards it.
void TPainter::VLine(float x0, float y0, float x1, float y1, float wd, float cr, float cg, float cb,
                     float alpha, int32_t seed, bool shade) {
  float dx = x1 - x0, dy = y1 - y0;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len < 1) return;
  const float amp = std::max(0.7f, 0.8f * U), hw0 = 0.5f * wd, u1 = std::max(1.0f, U);
  float r[6];
  // Hashes the seed into six values in 0..1 with wrapping unsigned arithmetic. Shade and light
  // line pass the same seed and so waver almost alike.
  const uint32_t c = uint32_t(seed) * 374761393u;
  for (uint32_t k = 0; k < 6; ++k) {
    const uint32_t v = c + 810957300u + k * 668265263u;
    const uint32_t h = (v ^ (v >> 13)) * 1274126177u;
    r[k] = float((h ^ (h >> 16)) & 0xFFFFFFu) * (1.0f / 16777216.0f);
  }
  const float j0 = 2 * r[0] - 1, j1 = 2 * r[1] - 1, j2 = 2 * r[2] - 1;
  const float p0 = 6.28f * r[3], p1 = 6.28f * r[4], p2 = 6.28f * r[5];
  const bool steep = std::fabs(dy) > std::fabs(dx);
  float ma = steep ? y0 : x0, mb = steep ? y1 : x1;  // major coordinate
  float na = steep ? x0 : y0, nb = steep ? x1 : y1;  // minor coordinate
  if (mb < ma) {
    std::swap(ma, mb);
    std::swap(na, nb);
  }
  const float md = mb - ma, nd = nb - na;
  // Cosine of the angle to the major axis, from 0.707 to 1. Dividing by it turns a perpendicular
  // distance into one along the minor axis, and multiplying turns it back: on a diagonal, 1
  // becomes 1.41.
  const float G = (steep ? std::fabs(dy) : std::fabs(dx)) / len;
  const float lim = std::min(1.0f, len / (120 * u1));
  const float col[3] = {cr, cg, cb};
  float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  const float fseed = float(seed);
  for (int M = int(std::ceil(ma)); M <= int(std::floor(mb)); ++M) {
    const float t = (float(M) - ma) / md;
    const float cm = na + t * nd;
    const float sd = t * len / u1;
    // Centre line with a tilt from j0 to j1, a bow that is zero at both ends and weaker on short
    // lines, and two waves.
    const float cc =
        cm + amp *
                 (0.5f * (j0 * (1 - t) + j1 * t) + 3.2f * j2 * t * (1 - t) * lim +
                  0.55f * std::sin(0.21f * sd + p0) + 0.3f * std::sin(0.6f * sd + p1)) /
                 G;
    const float hw =
        hw0 * (0.82f + 0.3f * std::sin(0.13f * sd + p1) + 0.12f * std::sin(0.9f * sd + p0));
    const float q = SmoothStep(-0.95f, -0.6f, std::sin(0.085f * sd + p2));
    float A = (0.3f + 0.7f * q) * alpha *
              (0.72f + 0.28f * std::sin(0.11f * sd + 1.7f * fseed) * std::sin(0.031f * sd + fseed));
    // Fades the ends: the argument is 0.35 at the tip and reaches 1 about 2 * u1 further in.
    A *= SmoothUnit(std::min(t, 1 - t) * len / (3 * u1) + 0.35f);
    const int k0 = int(std::floor(cc - hw / G - 1)), k1 = int(std::ceil(cc + hw / G + 1));
    for (int k = k0; k <= k1; ++k) {
      // Soft edge from the perpendicular distance: with hw = 0.8, a pixel at 0.3 is fully covered,
      // one at 1.0 gets 0.3 and one at 1.3 nothing.
      float cov = hw + 0.5f - std::fabs(float(k) - cc) * G;
      if (!(cov > 0)) continue;
      cov = std::min(cov, 1.0f);
      const int x = steep ? k : M, y = steep ? M : k;
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      const float a = cov * A;
      const size_t j = size_t(y) * W + x;
      for (int ch = 0; ch < 3; ++ch)
        cv[ch][j] =
            shade ? cv[ch][j] * (1 + (col[ch] - 1) * a) : cv[ch][j] + (col[ch] - cv[ch][j]) * a;
    }
  }
}

}  // namespace cpaint
