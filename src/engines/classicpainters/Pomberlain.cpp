/*
 * Analyses a picture on a small grid and prints it as a four-panel poster. A first plane map finds
 * the background; a second, with that background masked out, gives each remaining region a role
 * from its area, colour, detail and position. A signed ink field is then computed per grid pixel,
 * using the roles to choose its rule. Roles, field and print settings are gathered in one
 * TPopPrint, which must be complete before the row bands start reading it.
 */
#include "engines/classicpainters/Pomberlain.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterRaster.h"
#include "engines/classicpainters/PlaneMap.h"

namespace cpaint {

namespace {

// The Mean fields hold plain sums until RegionStats divides them by Count. Centre stays a pixel
// count, to be compared with a share of Count.
struct TRegionStat {
  int32_t Count = 0, Flags = 0;
  float MeanY = 0, MeanDetail = 0, MeanR = 0, MeanG = 0, MeanB = 0, Centre = 0;
};

std::vector<TRegionStat> RegionStats(const std::vector<int32_t>& labels, int count, int pw, int ph,
                                     const TPlane& R, const TPlane& G, const TPlane& B,
                                     const TPlane& D, const std::vector<uint8_t>* mask) {
  std::vector<TRegionStat> st(size_t(std::max(0, count)));
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      const size_t i = size_t(y) * pw + x;
      // Masked pixels are left out altogether, so a fully masked region ends with Count 0 and zero
      // means.
      if (mask != nullptr && (*mask)[i]) continue;
      TRegionStat& s = st[size_t(labels[i])];
      ++s.Count;
      // Border bits: 1 top, 2 bottom, 4 left, 8 right.
      if (y == 0) s.Flags |= 1;
      if (y == ph - 1) s.Flags |= 2;
      if (x == 0) s.Flags |= 4;
      if (x == pw - 1) s.Flags |= 8;
      s.MeanY += float(y);
      s.MeanDetail += D[i];
      s.MeanR += R[i];
      s.MeanG += G[i];
      s.MeanB += B[i];
      // The central zone is the middle 40% of the width by the middle half of the height.
      if (std::fabs(float(x) - pw / 2.0f) < 0.2f * pw &&
          std::fabs(float(y) - ph / 2.0f) < 0.25f * ph)
        s.Centre += 1;
    }
  for (TRegionStat& s : st)
    if (s.Count > 0) {
      const float n = float(s.Count);
      s.MeanY /= n;
      s.MeanDetail /= n;
      s.MeanR /= n;
      s.MeanG /= n;
      s.MeanB /= n;
    }
  return st;
}

// Median of v weighted by region size, v and st sharing their index. Values 1, 2, 3 with counts
// 10, 10, 80 give 3, since the running count reaches half of 100 only there.
float WMedian(const std::vector<float>& v, const std::vector<TRegionStat>& st) {
  if (v.empty()) return 0;
  std::vector<int> idx(v.size());
  std::iota(idx.begin(), idx.end(), 0);
  std::stable_sort(idx.begin(), idx.end(),
                   [&](int a, int b) { return v[size_t(a)] < v[size_t(b)]; });
  int64_t total = 0, run = 0;
  for (const TRegionStat& s : st) total += s.Count;
  for (int k : idx) {
    run += st[size_t(k)].Count;
    if (2 * run >= total) return v[size_t(k)];
  }
  return v[size_t(idx.back())];
}

bool IsSkinTone(float r, float g, float b) {
  float h, s, v;
  RgbToHsv(r, g, b, h, s, v);
  // Red lies where the hue wraps round, so the accepted range is joined from both ends: above 340
  // or below 35 degrees.
  const float deg = h * 360;
  return (deg < 35 || deg > 340) && s > 0.07f && s < 0.7f && v > 0.25f;
}

float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

}  // namespace

void PopGridSize(int w, int h, int& tw, int& th, int& pw, int& ph) {
  // Rounded up, so with an odd width the left panels take the extra column: w 5 gives 3 and 2.
  tw = (w + 1) / 2;
  th = (h + 1) / 2;
  // Shrinks to the pixel limit and never enlarges, except for the minimum of 8. A 4000 x 3000
  // picture has panels of 2000 x 1500, s is 0.7071, and the grid becomes 1414 x 1061.
  const double s = std::min(1.0, std::sqrt(1500000.0 / (double(tw) * th)));
  pw = std::max(8, int(std::lround(tw * s)));
  ph = std::max(8, int(std::lround(th * s)));
}

// p1 sets the size of the colour areas, p2 the sensitivity to local dark detail, p3 the share of
// shadow ink, p4 the first colour scheme and p5 the strength of the weave. For p1, p2 and p3 the
// value 50 is neutral, and a step of 50 doubles or halves the quantity.
void CPPomberlain(const TOPImage& src, TOPImage& res, int p1, int p2, int p3, int p4, int p5,
                  int ax, int ay, int aw, int ah, const TPercentProgress& progress) {
  const int W = src.W, H = src.H;
  auto percent = [&](int p) {
    if (progress) progress(p);
  };
  if (aw < 1) {
    ax = ay = 0;
    aw = W;
    ah = H;
  }
  TPopPrint st;
  PopGridSize(W, H, st.TW, st.TH, st.pw, st.ph);
  const int pw = st.pw, ph = st.ph;
  const size_t N = size_t(pw) * ph;
  // Radii are multiples of U, so the analysis scales with the grid; Uo is the same unit at panel
  // resolution, for the printer.
  const float U = float(std::max(pw, ph)) / 1600.0f;
  st.Uo = float(std::max(st.TW, st.TH)) / 1600.0f;
  TOPTeam team(0);

  const TOPImage grid = DownsampleImage(src, pw, ph);
  TPlane R(N), G(N), B(N), Y(N);
  double chroma = 0;
  for (size_t i = 0; i < N; ++i) {
    // Px stores blue first, hence the index 2 for red.
    R[i] = grid.Px[i * 3 + 2] / 255.0f;
    G[i] = grid.Px[i * 3 + 1] / 255.0f;
    B[i] = grid.Px[i * 3] / 255.0f;
    Y[i] = Luma(R[i], G[i], B[i]);
    chroma += std::max({R[i], G[i], B[i]}) - std::min({R[i], G[i], B[i]});
  }
  percent(5);
  // With so little colour the skin test means nothing, so grey pictures are judged by brightness
  // and detail instead.
  const bool grey = chroma / double(N) < 0.06;
  TPlane D = GaussBlurCopy(Y, pw, ph, 2.5f * U, &team);
  // Detail is the distance of the luma from its own blur: near 0 in calm areas, high at edges and
  // texture.
  for (size_t i = 0; i < N; ++i) D[i] = std::fabs(Y[i] - D[i]);
  const float* planes[3] = {R.data(), G.data(), B.data()};

  // Background: large, calm, non-skin regions touching the top or the upper sides.
  TPlaneMap m =
      BuildPlaneMap(planes, pw, ph, 8 * U, 9, (20 * U) * (20 * U), 4 * U, 0, &team, 0, 0, 0, 0);
  std::vector<TRegionStat> rs = RegionStats(m.Labels, m.Count, pw, ph, R, G, B, D, nullptr);
  std::vector<float> v(rs.size());
  for (size_t k = 0; k < rs.size(); ++k) v[k] = rs[k].MeanDetail;
  float dMed = WMedian(v, rs);
  std::vector<uint8_t> back(N, 0);
  {
    std::vector<uint8_t> isBack(rs.size(), 0);
    for (size_t k = 0; k < rs.size(); ++k) {
      const TRegionStat& s = rs[k];
      // Flag mask 12 stands for either side border. The size test also rejects regions without
      // pixels.
      isBack[k] = ((s.Flags & 1) || ((s.Flags & 12) && s.MeanY < 0.6f * ph)) &&
                  float(s.Count) > 0.003f * N && s.MeanDetail <= 1.5f * dMed &&
                  s.Centre < 0.25f * s.Count && (grey || !IsSkinTone(s.MeanR, s.MeanG, s.MeanB));
    }
    for (size_t i = 0; i < N; ++i) back[i] = isBack[size_t(m.Labels[i])];
  }
  percent(25);

  // p1 of 0, 50 and 100 gives g 0.5, 1 and 2; the needed area grows with its square.
  const float g = float(std::pow(2.0, (p1 - 50) / 50.0));
  m = BuildPlaneMap(planes, pw, ph, 12 * U, 20 * g, (45 * U * g) * (45 * U * g), 6 * U, 0, &team, 0,
                    0, 0, 0);
  percent(45);
  rs = RegionStats(m.Labels, m.Count, pw, ph, R, G, B, D, &back);
  const size_t nr = rs.size();
  std::vector<float> PL(nr);
  int64_t total = 0;
  for (size_t k = 0; k < nr; ++k) {
    PL[k] = Luma(rs[k].MeanR, rs[k].MeanG, rs[k].MeanB);
    total += rs[k].Count;
    v[k] = rs[k].MeanDetail;
  }
  v.resize(nr);
  const float lMed = WMedian(PL, rs);
  dMed = WMedian(v, rs);
  std::vector<uint8_t> figure(nr, 0), role(nr, 3);
  double figCount = 0, sy = 0, syy = 0;
  for (size_t k = 0; k < nr; ++k) {
    const TRegionStat& s = rs[k];
    if (float(s.Count) < 0.002f * N) continue;
    figure[k] = grey ? PL[k] >= lMed && s.MeanDetail <= dMed
                     : IsSkinTone(s.MeanR, s.MeanG, s.MeanB) && s.MeanDetail <= 1.3f * dMed;
    if (!figure[k]) continue;
    figCount += s.Count;
    sy += s.Count * double(s.MeanY);
    syy += s.Count * double(s.MeanY) * s.MeanY;
  }
  const bool hasFigure = figCount >= 0.02 * double(total);
  if (!hasFigure) {
    std::vector<int> idx(nr);
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(),
                     [&](int a, int b) { return PL[size_t(a)] > PL[size_t(b)]; });
    double c = 0;
    for (int k : idx) {
      // Without a figure, roles go by brightness, brightest first, up to 45% and 80% of the area.
      // c is tested before the region is added, so a region starting at 40% and covering 20% is
      // wholly role 1.
      role[size_t(k)] = c < 0.45 * total ? 1 : c < 0.8 * total ? 2 : 3;
      c += rs[size_t(k)].Count;
    }
  } else {
    const double mY = sy / figCount;
    // Spread of the figure's height from its second moment; rounding can make the difference
    // slightly negative, so it is held at 0 before the root.
    const double sY = std::sqrt(std::max(0.0, syy / figCount - mY * mY));
    for (size_t k = 0; k < nr; ++k)
      role[k] = figure[k]                                                         ? 1
                : rs[k].MeanY < mY + 0.5 * sY && float(rs[k].Count) >= 0.004f * N ? 2
                                                                                  : 3;
  }
  for (size_t k = 0; k < nr; ++k) {
    // Runs after the other assignments so that small, strongly red regions take role 4 whatever
    // they had before, figure included.
    const TRegionStat& s = rs[k];
    if (s.MeanR - std::max(s.MeanG, s.MeanB) > 0.15f && s.MeanR > 0.35f &&
        float(s.Count) < 0.03f * N)
      role[k] = 4;
  }
  st.RoleA.resize(N);
  for (size_t i = 0; i < N; ++i) st.RoleA[i] = back[i] ? 0 : role[size_t(m.Labels[i])];

  if (hasFigure) {
    const TPlane Rs = GaussBlurCopy(R, pw, ph, 4 * U, &team);
    const TPlane Gs = GaussBlurCopy(G, pw, ph, 4 * U, &team);
    const TPlane Bs = GaussBlurCopy(B, pw, ph, 4 * U, &team);
    const TPlane Dm = GaussBlurCopy(D, pw, ph, 4 * U, &team);
    std::vector<int64_t> hist(1024, 0);
    int64_t counted = 0;
    for (size_t i = 0; i < N; ++i)
      if (st.RoleA[i] == 1) {
        // The bins resolve detail from 0 to 0.1; anything larger falls into the last one. Detail
        // 0.02 lands in bin 204.
        ++hist[size_t(std::min(1023, int(Dm[i] * 10230)))];
        ++counted;
      }
    float med = 0;
    for (int64_t b = 0, run = 0; b < 1024; ++b) {
      run += hist[size_t(b)];
      if (2 * run >= counted) {
        med = float(b) / 10230.0f;
        break;
      }
    }
    TPlane M(N, 0.0f);
    for (size_t i = 0; i < N; ++i)
      if (st.RoleA[i] == 1)
        M[i] = Dm[i] > 2.2f * med || (!grey && !IsSkinTone(Rs[i], Gs[i], Bs[i])) ? 1.0f : 0.0f;
    // Blurring the mask and cutting at one half acts as a local vote: isolated pixels do not
    // change role, and the border comes out smooth.
    GaussBlur(M, pw, ph, 4 * U, &team);
    for (size_t i = 0; i < N; ++i)
      if (st.RoleA[i] == 1 && M[i] > 0.5f) st.RoleA[i] = 2;
  }

  // Ink: shadows below a quantile of the smoothed luma and local dark detail.
  {
    TPlane r2 = R, g2 = G, b2 = B;
    DomainTransform({r2.data(), g2.data(), b2.data()}, pw, ph, 4 * U, 0.1f, &team);
    TPlane Ls(N);
    for (size_t i = 0; i < N; ++i) Ls[i] = Luma(r2[i], g2[i], b2[i]);
    const TPlane Lb = GaussBlurCopy(Ls, pw, ph, 12 * U, &team);
    // Share of the non-background pixels inked as shadow: p3 of 0, 50 and 100 gives 0.14, 0.28 and
    // 0.56.
    const double q = std::clamp(0.28 * std::pow(2.0, (p3 - 50) / 50.0), 0.03, 0.75);
    std::vector<int64_t> hist(1024, 0);
    int64_t counted = 0;
    for (size_t i = 0; i < N; ++i)
      if (st.RoleA[i] != 0) {
        ++hist[size_t(std::clamp(int(Ls[i] * 1023), 0, 1023))];
        ++counted;
      }
    float thr = 0;
    for (int64_t b = 0, run = 0; b < 1024; ++b) {
      run += hist[size_t(b)];
      if (double(run) >= q * double(counted)) {
        thr = float(b) / 1023.0f;
        break;
      }
    }
    // Falls as p2 rises, from 0.14 at 0 to 0.035 at 100, so fainter dark detail turns to ink.
    const float k = float(0.07 * std::pow(2.0, (50 - p2) / 50.0));
    st.F.resize(N);
    for (size_t i = 0; i < N; ++i) {
      const int ro = st.RoleA[i];
      // Positive means ink. Roles 0 and 4 ignore the shadow threshold and need twice the local
      // contrast. With k 0.07, Lb 0.6, Ls 0.5 and thr 0.3, role 1 gets 0.03 and is inked, while
      // role 0 gets -0.04 and is not.
      st.F[i] =
          ro == 0 || ro == 4 ? (Lb[i] - 2 * k) - Ls[i] : std::max(thr - Ls[i], (Lb[i] - k) - Ls[i]);
    }
  }
  percent(65);

  st.Wv = WeaveTile(4 * st.Uo, st.WN);
  // The printer takes coordinates modulo WN, so it must not be 0.
  st.WN = std::max(1, st.WN);
  st.Amt = float(std::clamp(p5, 0, 100)) / 100.0f;
  // Dividing by 101 keeps p4 of 100 at scheme 7, the last one: 800 / 101 is 7.
  st.Base = (8 * std::clamp(p4, 0, 100)) / 101;
  st.AX = ax;
  st.AY = ay;
  st.AW = aw;
  res.SetSize(aw, ah);
  // Four strips, so that progress can be reported between them. With fewer than four rows some
  // strips are empty and skipped; ParBands counts from 0, hence the shift by y1.
  for (int b = 0; b < 4; ++b) {
    const int y1 = ah * b / 4, y2 = ah * (b + 1) / 4 - 1;
    if (y2 >= y1)
      ParBands(&team, y2 - y1 + 1, [&](int a, int e) { PopPrintRows(st, res, a + y1, e + y1); });
    percent(65 + 35 * (b + 1) / 4);
  }
}

}  // namespace cpaint
