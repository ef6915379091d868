/*
 * Turns paintings and photos into the feature values that matching compares. LoadPiece decodes a
 * painting, heals its dark cracks at the high size, scales it to the working size and packs its
 * features; PLPaint runs the analysis steps itself for the photo. DecomposeLab separates a smooth
 * base from the detail above it, Curvature adds second-order shape, and PackFRow weighs them into
 * kFeatures floats per pixel. Both sides share these factors, so a change here alters paintings
 * and photo alike.
 */
#include "engines/oldpaintings/PaintLikeAnalysis.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cmath>

#include "core/ReducedImage.h"
#include "core/toolkit/Parallel.h"
#include "platform/Exceptions.h"
#include "platform/Rounding.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Image.h"

namespace U_PaintLike {

namespace {

inline int Cl(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

}  // namespace

// Only shrinks: w and h change just when a resample happens. A side never falls below 16, so 4000
// x 40 with limit 1000 becomes 1000 x 16 and the proportions give way.
TPixels ResizeToLong(const TPixels& px, int& w, int& h, int limit) {
  const int m = std::max(w, h);
  if (limit >= m) return px;
  const int nw = std::max(16, plat::RoundI(double(limit) * w / m));
  const int nh = std::max(16, plat::RoundI(double(limit) * h / m));
  TPixels out = ResamplePixels(px, w, h, nw, nh);
  w = nw;
  h = nh;
  return out;
}

// Finds thin dark lines as places where a closing of the luminance is brighter than the pixel,
// then blends the channels toward their own closings there. Pixels outside the mask keep their
// exact value.
void HealCracks(TPixels& px, int w, int h, TOPTeam& team) {
  const size_t n = size_t(w) * h;
  if (n == 0) return;
  TPlane c[3], y(n);
  for (int k = 0; k < 3; ++k) c[k].resize(n);
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) c[k][i] = float((px[i] >> (8 * k)) & 0xFF);
    y[i] = 0.114f * c[0][i] + 0.587f * c[1][i] + 0.299f * c[2][i];
  }
  const TPlane closed = MorphR(MorphR(y, w, h, 2, true, team), w, h, 2, false, team);
  TPlane m(n);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    // 0 up to 3 levels of difference, 0.5 at 5 and 1 from 7.
    m[i] = std::clamp((closed[i] - y[i] - 3.0f) / 4.0f, 0.0f, 1.0f);
    any |= m[i] > 0;
  }
  if (!any) return;  // nothing is darker than its closing by more than 3 levels
  const TPlane g1 = GaussP(closed, w, h, 1.5, team);
  const TPlane g2 = GaussP(g1, w, h, 5.0, team);
  TPlane d2(n);
  for (size_t i = 0; i < n; ++i) d2[i] = (g1[i] - g2[i]) * (g1[i] - g2[i]);
  const TPlane var = GaussP(d2, w, h, 4.0, team);
  m = GaussP(MorphR(m, w, h, 1, true, team), w, h, 0.7, team);
  // Fades the repair where the surroundings vary strongly, so that dark detail in busy places
  // stays: a deviation up to 3.5 keeps the mask, 4.75 halves it and 6 clears it.
  for (size_t i = 0; i < n; ++i)
    m[i] *= std::clamp((6.0f - std::sqrt(std::max(0.0f, var[i]))) / 2.5f, 0.0f, 1.0f);
  for (int k = 0; k < 3; ++k) {
    const TPlane cc =
        GaussP(MorphR(MorphR(c[k], w, h, 2, true, team), w, h, 2, false, team), w, h, 1.0, team);
    for (size_t i = 0; i < n; ++i) c[k][i] += (cc[i] - c[k][i]) * m[i];
  }
  for (size_t i = 0; i < n; ++i) {
    if (!(m[i] > 0)) continue;
    uint32_t v = px[i] & 0xFF000000u;
    for (int k = 0; k < 3; ++k)
      v |= uint32_t(std::clamp<int64_t>(plat::Round(c[k][i]), 0, 255)) << (8 * k);
    px[i] = v;
  }
}

TDecomposition DecomposeLab(const TLabImg& lab, double sigma, TOPTeam& team, bool wantCoarse,
                            bool wantFeatures) {
  const int w = lab.W, h = lab.H;
  const size_t n = size_t(w) * h;
  TDecomposition d;
  d.Base.W = d.Coarse.W = w;
  d.Base.H = d.Coarse.H = h;
  d.Base.L = RollingGuidance(lab.L, w, h, sigma, 16, team);
  d.Base.A = RollingGuidance(lab.A, w, h, sigma, 16, team);
  d.Base.B = RollingGuidance(lab.B, w, h, sigma, 16, team);
  if (wantCoarse) {
    // Smooths Base again rather than the input, so Base minus Coarse holds the middle-sized forms.
    d.Coarse.L = RollingGuidance(d.Base.L, w, h, 8 * sigma, 16, team);
    d.Coarse.A = RollingGuidance(d.Base.A, w, h, 8 * sigma, 16, team);
    d.Coarse.B = RollingGuidance(d.Base.B, w, h, 8 * sigma, 16, team);
  }
  if (!wantFeatures) return d;
  TPlane rough(n);
  for (size_t i = 0; i < n; ++i) {
    const float dl = lab.L[i] - d.Base.L[i], da = lab.A[i] - d.Base.A[i],
                db = lab.B[i] - d.Base.B[i];
    rough[i] = std::sqrt(dl * dl + da * da + db * db);
  }
  d.Rough = GaussP(rough, w, h, 1.0, team);
  U_WC4Base::Release(rough);
  const float k = float(4 * sigma / 12);
  TPlane dh(n), dv(n);
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        // Step lengths for DTFilter, stretched by the colour jump in the base so that smoothing
        // weakens across edges. With sigma 3, k is 1, and a jump of 10 makes a step of 11. The
        // first column has no left neighbour: i - 1 would be the end of the row above.
        dh[i] = x == 0 ? 1.0f
                       : 1 + k * (std::fabs(d.Base.L[i] - d.Base.L[i - 1]) +
                                  std::fabs(d.Base.A[i] - d.Base.A[i - 1]) +
                                  std::fabs(d.Base.B[i] - d.Base.B[i - 1]));
        dv[i] = y == 0 ? 1.0f
                       : 1 + k * (std::fabs(d.Base.L[i] - d.Base.L[i - w]) +
                                  std::fabs(d.Base.A[i] - d.Base.A[i - w]) +
                                  std::fabs(d.Base.B[i] - d.Base.B[i - w]));
      }
  });
  const TPlane g = GaussP(lab.L, w, h, 1.0, team);
  TPlane det(n), jxx(n), jyy(n), jxy(n);
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* up = g.data() + size_t(Cl(y - 1, h)) * w;
      const float* dn = g.data() + size_t(Cl(y + 1, h)) * w;
      const float* row = g.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        const float gx = (row[Cl(x + 1, w)] - row[Cl(x - 1, w)]) * 0.5f;
        const float gy = (dn[x] - up[x]) * 0.5f;
        const float dd = lab.L[i] - d.Base.L[i];
        det[i] = dd * dd;
        jxx[i] = gx * gx;
        jyy[i] = gy * gy;
        jxy[i] = gx * gy;
      }
    }
  });
  // One pass with the same steps averages the squared detail and the three gradient products over
  // the same neighbourhood, which turns single-pixel values into local ones.
  DTFilter({&det, &jxx, &jyy, &jxy}, dh, dv, w, h, 4 * sigma, team);
  d.Act.resize(n);
  d.Ori.resize(2 * n);
  for (size_t i = 0; i < n; ++i) {
    d.Act[i] = std::sqrt(std::max(0.0f, det[i]));
    // The added 0.5 avoids a division by zero and pulls weak gradients toward 0. Ori holds the
    // doubled angle, so opposite gradients agree: a steady (3, 0) gives 9 / 9.5 = 0.95 and 0, and
    // so does (-3, 0).
    const float nn = 1.0f / (jxx[i] + jyy[i] + 0.5f);
    d.Ori[2 * i] = (jxx[i] - jyy[i]) * nn;
    d.Ori[2 * i + 1] = 2 * jxy[i] * nn;
  }
  return d;
}

void Curvature(const TPlane& p, const TPlane& q, int w, int h, double sigma1, double sigma2,
               TOPTeam& team, TPlane& hes, TPlane& cor) {
  const size_t n = size_t(w) * h;
  hes.assign(3 * n, 0.0f);
  cor.assign(n, 0.0f);
  const TPlane g1 = GaussP(p, w, h, sigma1, team);
  const TPlane g2 = GaussP(q, w, h, sigma2, team);
  // Second differences shrink as the blur widens; the factor sigma1 squared makes up for it, so
  // values at different sizes compare.
  const float s2 = float(sigma1 * sigma1);
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const int ya = Cl(y - 1, h), yb = Cl(y + 1, h);
      for (int x = 0; x < w; ++x) {
        const int xa = Cl(x - 1, w), xb = Cl(x + 1, w);
        const size_t i = size_t(y) * w + x;
        const auto at = [w](const TPlane& g, int xx, int yy) { return g[size_t(yy) * w + xx]; };
        {
          const float c = at(g1, x, y);
          const float fxx = at(g1, xb, y) - 2 * c + at(g1, xa, y);
          const float fyy = at(g1, x, yb) - 2 * c + at(g1, x, ya);
          const float fxy = (at(g1, xb, yb) - at(g1, xa, yb) - at(g1, xb, ya) + at(g1, xa, ya)) / 4;
          hes[3 * i] = s2 * (fxx + fyy);
          hes[3 * i + 1] = s2 * (fxx - fyy);
          hes[3 * i + 2] = s2 * 2 * fxy;
        }
        {
          const float c = at(g2, x, y);
          const float fx = (at(g2, xb, y) - at(g2, xa, y)) / 2;
          const float fy = (at(g2, x, yb) - at(g2, x, ya)) / 2;
          const float fxx = at(g2, xb, y) - 2 * c + at(g2, xa, y);
          const float fyy = at(g2, x, yb) - 2 * c + at(g2, x, ya);
          const float fxy = (at(g2, xb, yb) - at(g2, xa, yb) - at(g2, xb, ya) + at(g2, xa, ya)) / 4;
          // Bending of the level lines, weighted by the slope: fx 2, fy 0 and fyy 1 give 4 / 5 =
          // 0.8. The added 1 keeps flat areas at 0 instead of dividing by zero.
          cor[i] = (fxx * fy * fy - 2 * fxy * fx * fy + fyy * fx * fx) / (fx * fx + fy * fy + 1);
        }
      }
    }
  });
}

void PackFRow(const TLabImg& base, const TLabImg& coarse, const TPlane& act, const TPlane& ori,
              const TPlane& hes, const TPlane& cor, int y, float* out) {
  const size_t i0 = size_t(y) * base.W;
  for (size_t i = i0; i < i0 + size_t(base.W); ++i) {
    float* o = out + kFeatures * (i - i0);
    // The order here is the order of kSecondWeights, so a feature moved here has to move there
    // too.
    o[0] = 2.0f * (base.L[i] - coarse.L[i]);
    o[1] = 2.5f * (base.A[i] - coarse.A[i]);
    o[2] = 2.5f * (base.B[i] - coarse.B[i]);
    o[3] = 1.5f * coarse.L[i];
    o[4] = 1.875f * coarse.A[i];
    o[5] = 1.875f * coarse.B[i];
    o[6] = 2.0f * act[i];
    o[7] = 2.0f * hes[3 * i];
    o[8] = 10.0f * cor[i];
    o[9] = 2.0f * hes[3 * i + 1];
    o[10] = 2.0f * hes[3 * i + 2];
    // Scaled by activity, so the direction of a nearly flat place counts for little.
    o[11] = 4.0f * ori[2 * i] * act[i];
    o[12] = 4.0f * ori[2 * i + 1] * act[i];
  }
}

TPlane PackF(const TLabImg& base, const TLabImg& coarse, const TPlane& act, const TPlane& ori,
             const TPlane& hes, const TPlane& cor, TOPTeam& team) {
  const int w = base.W, h = base.H;
  TPlane f(size_t(w) * h * kFeatures);
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      PackFRow(base, coarse, act, ori, hes, cor, y, f.data() + size_t(y) * w * kFeatures);
  });
  return f;
}

void LoadPiece(TPiece& rec, const std::string& file, int workLong, int hiLong, bool enlarge,
               double sigma, TOPTeam& team) {
  // The reduced decode is tried first and the full one is the fallback; its exception is turned
  // into a null image so that both failures end in the same error.
  gfx::Image img = ReducedImageDecode(file, hiLong);
  if (img.isNull()) {
    try {
      img = gfx::DecodeImageFile(QString::fromStdString(file));
    } catch (const std::exception&) {
      img = {};
    }
  }
  if (img.isNull())
    throw plat::EInOutError(
        "PaintLike: " + QFileInfo(QString::fromStdString(file)).fileName().toStdString() +
        " cannot be read");
  int w = img.width(), h = img.height();
  TPixels px = PixelsOfImage(img);
  img = {};
  for (uint32_t& c : px) c |= 0xFF000000u;
  rec.Hi = ResizeToLong(px, w, h, hiLong);
  U_WC4Base::Release(px);
  // Healed before the scaling below, so that the features and the high-size pixels agree; w and h
  // are already those of rec.Hi.
  HealCracks(rec.Hi, w, h, team);
  rec.HiW = w;
  rec.HiH = h;
  const int m = std::max(w, h);
  int ww = w, wh = h;
  TPixels work;
  // With a long side of 1500 and workLong 2000, enlarge scales up and its absence leaves the size;
  // equal sizes use rec.Hi directly.
  const bool resize = m > workLong || (enlarge && m < workLong);
  if (resize) {
    ww = std::max(16, plat::RoundI(double(w) * workLong / m));
    wh = std::max(16, plat::RoundI(double(h) * workLong / m));
    work = ResamplePixels(rec.Hi, w, h, ww, wh);
  }
  rec.Lab = ToLabImg(resize ? work : rec.Hi, ww, wh, team);
  U_WC4Base::Release(work);
  TDecomposition d = DecomposeLab(rec.Lab, sigma, team, true, true);
  rec.Act = std::move(d.Act);
  rec.R = std::move(d.Rough);
  TPlane hes, cor;
  // Same sigma factors as PLPaint uses for the photo; differing ones would make the features
  // incomparable.
  Curvature(rec.Lab.L, d.Base.L, ww, wh, double(0.83f) * sigma, 0.5 * sigma, team, hes, cor);
  rec.F = PackF(d.Base, d.Coarse, rec.Act, d.Ori, hes, cor, team);
}

}  // namespace U_PaintLike
