// Importance, the stroke flow field and the reference of a layer.
#include <algorithm>
#include <cmath>

#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"
#include "platform/Rounding.h"

namespace cpaint {

namespace {

// Central differences clamped at the borders, without the factor 1/2.
inline void Grad(const float* p, int w, int h, int x, int y, float& gx, float& gy) {
  const float* row = p + size_t(y) * w;
  gx = row[std::min(x + 1, w - 1)] - row[std::max(x - 1, 0)];
  gy = p[size_t(std::min(y + 1, h - 1)) * w + x] - p[size_t(std::max(y - 1, 0)) * w + x];
}

// Shifts the plane to mean 0 and standard deviation target. A nearly constant plane becomes all
// zeros, since dividing by its tiny deviation would blow rounding noise up into a pattern.
void Standardise(TPlane& p, double target) {
  double s = 0, s2 = 0;
  for (float v : p) {
    s += v;
    s2 += double(v) * v;
  }
  const double n = double(std::max<size_t>(1, p.size()));
  const double mu = s / n, sd = std::sqrt(std::max(0.0, s2 / n - mu * mu));
  if (sd < 0.001) {
    std::fill(p.begin(), p.end(), 0.0f);
    return;
  }
  const double k = target / sd;
  for (float& v : p) v = float((v - mu) * k);
}

// c and s belong to twice the angle. The halved angle, brought into 0 to pi, is packed in 256
// steps, and the mask joins the ends, as pi is the same line as 0: c = -1 gives pi / 2 and 128,
// while an angle just under pi rounds to 256 and becomes 0.
uint8_t DirByte(float c, float s) {
  if (std::fabs(c) + std::fabs(s) < 0.000001f) return 0;
  double t = std::atan2(double(s), double(c)) / 2;
  if (t < 0) t += M_PI;
  return uint8_t(plat::RoundI(t * 81.48733086305042) & 255);
}

}  // namespace

// Importance is the blurred gradient strength of the scene's luma, scaled by its own 90th
// percentile and faded towards the picture's corners. It reads Scene, so it has to run before
// Shrink empties those planes.
void TPainter::BuildImportance() {
  const size_t n = size_t(N);
  TPlane L(n);
  ParFor(H, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
      L[i] = Luma(Scene[0][i], Scene[1][i], Scene[2][i]);
  });
  Imp.assign(n, 0.0f);
  ParFor(H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < W; ++x) {
        float gx, gy;
        Grad(L.data(), W, H, x, y, gx, gy);
        Imp[size_t(y) * W + x] = std::sqrt(gx * gx + gy * gy);
      }
  });
  GaussBlur(Imp, W, H, 6 * U, Team);
  std::vector<float> sample(4096);
  // 4096 random pixels stand in for a full sort, and 3686 is 0.9 of 4096. The draws advance Rnd,
  // so changing their number changes what it yields afterwards.
  for (float& v : sample) v = Imp[size_t(Rnd.Int(N))];
  std::sort(sample.begin(), sample.end());
  // The floor keeps a flat picture from being divided by about 0.
  const float p90 = std::max(0.05f / U, sample[3686]);
  const float cx = FullW / 2 - OffX, cy = FullH / 2 - OffY;
  const float hw = FullW / 2, hh = FullH / 2;
  const float cf = St.CenterFocus;
  ParFor(H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < W; ++x) {
        const float u = (float(x) - cx) / hw, v = (float(y) - cy) / hh;
        // rho is 0 at the centre of the full picture and 1 at its corners, where u and v are both
        // 1 in size; with cf = 0.5 a corner keeps half its importance.
        const float rho = std::sqrt(u * u + v * v) / std::sqrt(2.0f);
        float& m = Imp[size_t(y) * W + x];
        m = Clamp01(m / p90) * (1 - cf * SmoothStep(0.35f, 1, rho));
      }
  });
}

// Sums gradient products into a 2x2 tensor e, f, g per pixel, from the picture, the default
// direction and the vortex noise, and takes the direction across the strongest gradient. FlowC and
// FlowS hold the cosine and sine of twice that angle, so opposite directions count as one.
void TPainter::BuildFlow() {
  const size_t n = size_t(N);
  TPlane L(n);
  ParFor(H, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
      L[i] = Luma(Src[0][i], Src[1][i], Src[2][i]);
  });
  GaussBlur(L, W, H, std::max(0.8f, U), Team);
  TPlane E(n), F(n), G(n);
  ParFor(H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < W; ++x) {
        float gx, gy;
        Grad(L.data(), W, H, x, y, gx, gy);
        const size_t i = size_t(y) * W + x;
        E[i] = gx * gx;
        F[i] = gx * gy;
        G[i] = gy * gy;
      }
  });
  const float wide = 4 * St.FlowSigma * U, narrow = St.FlowSigma * U;
  // Copied before the blurs, so that the wide set starts from the raw products and not from the
  // narrow result.
  TPlane E2 = E, F2 = F, G2 = G;
  float* wideP[3] = {E2.data(), F2.data(), G2.data()};
  float* narrowP[3] = {E.data(), F.data(), G.data()};
  GaussBlur(wideP, 3, W, H, wide, Team);
  GaussBlur(narrowP, 3, W, H, narrow, Team);
  double tr = 0;
  for (size_t i = 0; i < n; ++i) tr += double(E[i]) + G[i];
  // The mean gradient energy scales the default direction and the vortices in proportion to the
  // picture's contrast. Its floor keeps the division by tr below from meeting 0 on a flat picture.
  tr = std::max(tr / double(std::max<size_t>(1, n)), 0.0005 / (double(U) * U));
  // The tensor holds gradients, which lie across the stroke, hence the 90 degrees; the minus is
  // for y pointing down. DefaultAngle 0 gives dx = 0 and dy = -1, so only g grows and c comes out
  // as 1, a horizontal stroke.
  const double alpha = (double(St.DefaultAngle) + 90) * M_PI / 180;
  const double dx = std::cos(alpha), dy = -std::sin(alpha);
  const double dw = double(St.DefaultWeight) * tr;
  double vk = 0;
  TPlane Ps;
  if (St.Vortex > 0) {
    const float sc = St.SwirlScale * 2.5f * U;
    Ps.resize(n);
    const int32_t seed = St.Seed;
    ParFor(H, [&](int y0, int y1) {
      for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < W; ++x) {
          const float X = float(x) + OffX, Y = float(y) + OffY;
          Ps[size_t(y) * W + x] = ValueNoise(X / sc, Y / sc, seed + 102) +
                                  0.35f * ValueNoise(2 * X / sc, 2 * Y / sc, seed + 103);
        }
    });
    GaussBlur(Ps, W, H, 0.2f * sc, Team);
    Standardise(Ps, 1);
    TPlane q = GaussBlurCopy(L, W, H, 0.15f * St.SwirlScale * U, Team);
    Standardise(q, 0.7);
    for (size_t i = 0; i < n; ++i) Ps[i] += q[i];
    double m = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float px, py;
        Grad(Ps.data(), W, H, x, y, px, py);
        m += double(px) * px + double(py) * py;
      }
    m /= double(std::max<size_t>(1, n));
    // Dividing by the mean squared gradient makes the vortices add Vortex times tr on average,
    // before the damping at edges, however steep the noise is.
    vk = double(St.Vortex) * tr / std::max(1e-12, m);
  }
  FlowC.assign(n, 0.0f);
  FlowS.assign(n, 0.0f);
  const float swirl = St.Swirl, swScale = St.SwirlScale * U;
  const int32_t seed = St.Seed;
  ParFor(H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < W; ++x) {
        const size_t i = size_t(y) * W + x;
        double e = E[i] + 0.5 * E2[i] + dw * dx * dx;
        double f = F[i] + 0.5 * F2[i] + dw * dx * dy;
        double g = G[i] + 0.5 * G2[i] + dw * dy * dy;
        if (vk > 0) {
          float px, py;
          Grad(Ps.data(), W, H, x, y, px, py);
          // Vortices give way to strong edges: the factor on vk is 1 at ee = 0, 0.55 at ee = 1 and
          // falls towards 0.1.
          const double ee = (double(E2[i]) + G2[i]) / (0.12 * tr);
          const double k = vk * (0.9 / (ee * ee + 1) + 0.1);
          e += k * px * px;
          f += k * px * py;
          g += k * py * py;
        }
        const double a = std::sqrt((e - g) * (e - g) + 4 * f * f);
        // No direction stands out, so the pixel keeps its zeros from assign, which DirByte turns
        // into 0.
        if (a < 1e-12) continue;
        // The minus signs turn the doubled angle by pi and so the gradient by a right angle, along
        // the edge. A gradient in x alone gives c = -1, an upright stroke.
        double c = -(e - g) / a, s = -2 * f / a;
        if (swirl != 0) {
          const float nz =
              CPFractalNoise((float(x) + OffX) / swScale, (float(y) + OffY) / swScale, seed + 101);
          const double delta = double(swirl) * (double(nz) - 0.5) * 2;
          // Twice delta, because c and s carry the doubled angle: swirl 1 and nz 0.75 turn the
          // stroke by 0.5 radians and phi by 1.
          const double phi = std::atan2(s, c) + 2 * delta;
          c = std::cos(phi);
          s = std::sin(phi);
        }
        FlowC[i] = float(c);
        FlowS[i] = float(s);
      }
  });
}

void TPainter::MakeDir() {
  Dir = NewShared<uint8_t>(size_t(N));
  uint8_t* d = Dir->data();
  ParFor(H, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i) d[i] = DirByte(FlowC[i], FlowS[i]);
  });
}

namespace {

// Clamped before the cast, which would wrap: 1.2 would become 306 and then 50 instead of 255.
inline uint8_t Quantise(float v) { return uint8_t(plat::RoundI(Clamp01(v) * 255.0f)); }

TBytes QuantisePlane(const TPlane& p) {
  TBytes b(p.size());
  for (size_t i = 0; i < p.size(); ++i) b[i] = Quantise(p[i]);
  return b;
}

}  // namespace

// Consumes the results of BuildImportance and BuildFlow, so it runs after both, and MakeDir has to
// come before FlowC and FlowS go. Swapping with an empty temporary gives the memory back, which
// clear() would not.
void TPainter::Shrink() {
  const size_t n = size_t(N);
  for (int c = 0; c < 3; ++c) SceneB[size_t(c)] = NewShared<uint8_t>(n);
  ImpB = NewShared<uint8_t>(n);
  ParFor(H, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i) {
      for (int c = 0; c < 3; ++c) (*SceneB[size_t(c)])[i] = Quantise(Scene[size_t(c)][i]);
      (*ImpB)[i] = Quantise(Imp[i]);
    }
  });
  if (!Flesh.empty()) {
    FleshB = QuantisePlane(Flesh);
    TPlane().swap(Flesh);
  }
  if (!SkyP.empty()) {
    SkyB = QuantisePlane(SkyP);
    WatB = QuantisePlane(WatP);
    TPlane().swap(SkyP);
    TPlane().swap(WatP);
  }
  if (!SalP.empty()) {
    SalB = QuantisePlane(SalP);
    TPlane().swap(SalP);
  }
  for (auto& p : Scene) TPlane().swap(p);
  TPlane().swap(Imp);
  MakeDir();
  TPlane().swap(FlowC);
  TPlane().swap(FlowS);
}

// Noise of 0.5 maps to 0, and the clamp takes over below about 0.22 and above about 0.78. Field3
// applies the same scaling to three values.
float TPainter::Field(float x, float y, float scale, int32_t aSeed) const {
  const float su = scale * U;
  const double v =
      (double(CPFractalNoise((x + OffX) / su, (y + OffY) / su, St.Seed + aSeed)) - 0.5) * 3.6;
  return float(std::clamp(v, -1.0, 1.0));
}

void TPainter::Field3(float x, float y, float scale, int32_t aSeed, float out[3]) const {
  const float su = scale * U;
  CPFractalNoise3((x + OffX) / su, (y + OffY) / su, St.Seed + aSeed, out);
  for (int k = 0; k < 3; ++k) out[k] = float(std::clamp((double(out[k]) - 0.5) * 3.6, -1.0, 1.0));
}

void TPainter::SetReference(float sigma) {
  RefSigma = sigma;
  // The new planes come from the scene, not from the old ones: an old plane nobody else
  // holds is written over (its pages stay mapped), the others go first. The stroke
  // buffers grow again to the new layer's strokes.
  for (auto& r : Ref)
    if (r && (r.use_count() != 1 || r->size() != size_t(N))) r.reset();
  ReleaseStrokeBuffers();
  float* planes[3];
  for (int c = 0; c < 3; ++c) {
    TShared<float>& r = Ref[size_t(c)];
    if (r)
      ScenePlaneInto(c, r->data());
    else
      r = std::make_shared<std::vector<float>>(ScenePlane(c));
    planes[c] = r->data();
  }
  GaussBlur(planes, 3, W, H, sigma, Team);
}

// The negated test also turns NaN away, before the casts to int. On false, r, g and b stay as they
// were.
bool TPainter::RefAt(float x, float y, float& r, float& g, float& b) const {
  if (!(x >= 0 && x < float(W) && y >= 0 && y < float(H))) return false;
  const size_t i = size_t(int(y)) * W + size_t(int(x));
  r = (*Ref[0])[i];
  g = (*Ref[1])[i];
  b = (*Ref[2])[i];
  return true;
}

// The grain repeats every 512 texels: 511.5 blends columns 511 and 0. GrainBilinear8 follows this
// arithmetic, so the two must change together.
float TPainter::GrainAt(float gx, float gy) const {
  const int ix = int(gx), iy = int(gy);
  const float fx = gx - float(ix), fy = gy - float(iy);
  const float* g = Grain->data();
  auto a = [g](int x, int y) { return g[((y & 511) << 9) + (x & 511)]; };
  return (a(ix, iy) * (1 - fx) + a(ix + 1, iy) * fx) * (1 - fy) +
         (a(ix, iy + 1) * (1 - fx) + a(ix + 1, iy + 1) * fx) * fy;
}

}  // namespace cpaint
