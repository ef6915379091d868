// Laying a stroke into the stroke buffers: alpha, colour, height and grooves of every
// pixel, with the finishing that thick judged paint defers until it is accepted.
#include <cmath>

#include "engines/classicpainters/KubelkaMunk.h"
#include "engines/classicpainters/PaintTiles.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"

namespace cpaint {

namespace {

constexpr float kErr = 0.57735f;

inline float GrainBilinear(const float* g, float a, float b) {
  const int ia = int(a), ib = int(b);
  const float fa = a - float(ia), fb = b - float(ib);
  auto at = [g](int r, int c) { return g[((r & 511) << 9) + (c & 511)]; };
  return (at(ia, ib) * (1 - fb) + at(ia, ib + 1) * fb) * (1 - fa) +
         (at(ia + 1, ib) * (1 - fb) + at(ia + 1, ib + 1) * fb) * fa;
}

}  // namespace

void TPainter::ParRows(const TStrokeLay& lay, bool finish) {
  int64_t total = 0;
  for (int r = 0; r < BH; ++r)
    if (RowR[size_t(r)] >= RowL[size_t(r)]) total += RowR[size_t(r)] - RowL[size_t(r)] + 1;
  auto run = [&](int a, int b) {
    if (finish)
      FinishRows(lay, a, b);
    else
      LayRows(lay, a, b);
  };
  if (Team != nullptr && Team->Size() > 1 && total >= kParallelStrokePixels) {
    const int A = std::min(BH, 4 * Team->Size());
    std::vector<int> cuts(size_t(A + 1), BH);
    cuts[0] = 0;
    int64_t c = 0;
    int next = 1;
    for (int r = 0; r < BH; ++r) {
      if (RowR[size_t(r)] >= RowL[size_t(r)]) c += RowR[size_t(r)] - RowL[size_t(r)] + 1;
      while (next < A && int64_t(next) * total <= c * A) cuts[size_t(next++)] = r + 1;
    }
    Team->Run(A, [&](int j) {
      if (cuts[size_t(j + 1)] > cuts[size_t(j)]) run(cuts[size_t(j)], cuts[size_t(j + 1)] - 1);
    });
  } else {
    run(0, BH - 1);
  }
}

void TPainter::LayRows(const TStrokeLay& lay, int ya, int yb) {
  const int ntu = lay.NTu;
  const float* grain = Grain->data();
  const float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  const float* rf[3] = {nullptr, nullptr, nullptr};
  if (lay.Check)
    for (int c = 0; c < 3; ++c) rf[c] = Ref[size_t(c)]->data();
  const float* cov = Cov->data();
  const float thickness = St.Thickness * lay.ThickMul;
  for (int r = ya; r <= yb; ++r) {
    const int y = r + lay.Y0;
    const size_t row = size_t(r) * BW;
    for (int x = RowL[size_t(r)]; x <= RowR[size_t(r)]; ++x) {
      const size_t bi = row + size_t(x - BX0);
      SA[bi] = 0;
      SCv[bi] = 0;
      if (SMark[bi] != Stamp || SDist[bi] > lay.Reach) continue;
      const float u = SU[bi], v = SV[bi];
      const float s = (u - lay.UMin) * lay.InvDU;
      if (!(s >= 0 && s <= float(lay.NU) - 1.001f)) continue;
      const int m = int(s);
      const float f = s - float(m);
      const size_t s0 = size_t(m) * ntu, s1 = s0 + size_t(ntu);
      auto lerp = [f, s0, s1](const std::vector<float>& a, int j) {
        return a[s0 + size_t(j)] + (a[s1 + size_t(j)] - a[s0 + size_t(j)]) * f;
      };
      const int c = RoundEven((v / (lay.Rad * KSpl[size_t(m)]) + 1) * 0.5f * float(ntu) - 0.5f);
      float sa = 0, sw = 0, swr = 0, swg = 0, swb = 0, swh = 0, slip = 0, sad = 0, gv = 0, gu = 0;
      for (int j = std::max(0, c - 3); j <= std::min(ntu - 1, c + 3); ++j) {
        const float o = lerp(KPos, j);
        const float iota = v > o ? lerp(KIR, j) : -lerp(KIL, j);
        const float q = (v - o) * iota;
        if (!(q < 1)) continue;
        const float dep = lerp(KDep, j);
        if (!(dep > 0)) continue;
        const float p = (1 - q) * 2.2222f;
        const float w0 = p >= 1 ? 1 : p * p * (3 - 2 * p);
        const float a = w0 * dep;
        const float a2 = a * a, w = a2 * a2;
        sa += a;
        sw += w;
        swr += w * lerp(KR, j);
        swg += w * lerp(KG, j);
        swb += w * lerp(KB, j);
        swh += w * TShade[size_t(j)];
        slip += w0 * lerp(KLip, j);
        sad += a * dep;
        if (p < 1) gv -= dep * 6 * p * (1 - p) * 2.2222f * iota;
        gu += w0 * (KDep[s1 + size_t(j)] - KDep[s0 + size_t(j)]);
      }
      if (!(sa > 0.01f)) continue;
      const int k = std::clamp(RoundEven(2 * v) + lay.LandOff, 0, 2 * lay.LandOff);
      const float dL = u - LandU[size_t(k)];
      const float o = dL * lay.RampU;
      if (o <= 0) continue;
      if (o < 1) {
        const float sg = SmoothUnit(o);
        gv *= sg;
        gu = gu * sg + sa * 6 * o * (1 - o) * lay.RampU * lay.DU;
        sa *= sg;
        sad *= sg;
      }
      const float g = 0.55f * grain[(((y + WOffY) & 511) << 9) + ((x + WOffX) & 511)] +
                      0.45f * GrainBilinear(grain, 0.3f * u + lay.GOffU, v + lay.GOffV);
      const float G = std::sqrt(gv * gv + (gu * lay.InvDU) * (gu * lay.InvDU));
      const float E = sa + 0.6f * g - 0.54f;
      float alpha = SmoothUnit(E / std::max(G, lay.Sig) + 0.5f);
      const float I = E / std::max(G, 0.0001f);
      if (!(alpha > 0)) continue;
      const float b = sad / sa;
      float g2 =
          0.25f * g + 0.75f * GrainBilinear(grain, 0.12f * u + lay.GOffU, 0.8f * v + lay.GOffV);
      if (lay.Kind == 4) g2 = 1 - g2;
      alpha *= SmoothUnit((1.6f * b + (g2 - 0.5f) * 0.8f - 0.55f) * 3);
      if (!(alpha > 0.002f)) continue;
      SA[bi] = alpha;
      SCv[bi] = alpha;
      STmp[bi] = slip * thickness;
      const float cr = swr / sw, cg = swg / sw, cb = swb / sw, hs = swh / sw;
      float e;
      if (lay.Check && lay.HdLoad * b * 0.454545f > 6.01f) {
        SR[bi] = cr;
        SG[bi] = cg;
        SB[bi] = cb;
        SHt[bi] = -b;
        SRim[bi] = I;
        SVis[bi] = dL;
        e = alpha;
      } else {
        e = FinishPaint(lay, x, y, bi, cr, cg, cb, I, dL, u, v, b, alpha);
      }
      if (lay.Check) {
        const size_t p = size_t(y) * W + size_t(x);
        SEo[bi] = CanvasError(p);
        const float t[3] = {TestR * hs, TestG * hs, TestB * hs};
        float d2 = 0;
        for (int ch = 0; ch < 3; ++ch) {
          const float cvv = CanvasLoad(cv[ch] + p);
          const float nv = cvv + (t[ch] - cvv) * e - rf[ch][p];
          d2 += nv * nv;
        }
        const float cv0 = CanvasLoad(cov + p);
        SEn[bi] = kErr * std::sqrt(d2) + BareW * (1 - (cv0 + (1 - cv0) * e));
        SAl[bi] = e;
      }
    }
  }
}

float TPainter::FinishPaint(const TStrokeLay& lay, int x, int y, size_t bi, float cr1, float cg1,
                            float cb1, float edgeD, float landD, float uu, float vv, float th,
                            float cover) {
  const size_t p = size_t(y) * W + size_t(x);
  const float* grain = Grain->data();
  float c[3] = {cr1, cg1, cb1};
  const float cvp[3] = {CanvasLoad(Cv[0]->data() + p), CanvasLoad(Cv[1]->data() + p),
                        CanvasLoad(Cv[2]->data() + p)};
  const float covp = CanvasLoad(Cov->data() + p);
  if (lay.WetEdgeK > 0 && edgeD < 2 * lay.EdgeW && covp > 0 && Ref[0] &&
      Ref[0]->size() == size_t(N)) {
    float gr = 0;
    const size_t xl = size_t(y) * W + size_t(std::max(x - 1, 0)),
                 xr = size_t(y) * W + size_t(std::min(x + 1, W - 1));
    const size_t yu = size_t(std::max(y - 1, 0)) * W + size_t(x),
                 yd = size_t(std::min(y + 1, H - 1)) * W + size_t(x);
    float dc2 = 0;
    for (int ch = 0; ch < 3; ++ch) {
      const std::vector<float>& rf = *Ref[size_t(ch)];
      gr += std::fabs(rf[xr] - rf[xl]) + std::fabs(rf[yd] - rf[yu]);
      dc2 += (cvp[ch] - rf[p]) * (cvp[ch] - rf[p]);
    }
    const float eps = SmoothUnit((gr * RefSigma * 0.5f - 0.04f) * 12);
    const float eb = SmoothUnit(edgeD * lay.InvEdgeW / (1.4f * (1 - eps) + 0.6f));
    const float dc = SmoothUnit((kErr * std::sqrt(dc2) - 0.04f) * 8);
    const float gg = GrainBilinear(grain, 0.04f * uu + lay.GOffU, 0.7f * vv + lay.GOffV + 57);
    const float k =
        lay.WetEdgeK * covp * (1 - eb) * (1 - dc) * (0.7f * (1 - eps) + 0.3f) * (1.5f * gg + 0.25f);
    if (k > 0) KMMix(c[0], c[1], c[2], cvp[0], cvp[1], cvp[2], std::min(0.92f, k));
  }
  if (lay.LandK > 0 && landD < lay.LandL && covp > 0) {
    const float d0 = c[0] - cvp[0], d1 = c[1] - cvp[1], d2 = c[2] - cvp[2];
    const float cd = SmoothUnit((kErr * std::sqrt(d0 * d0 + d1 * d1 + d2 * d2) - 0.05f) * 6);
    const float gg = GrainBilinear(grain, 0.05f * uu + lay.GOffU, 0.7f * vv + lay.GOffV + 91);
    const float t = 1 - std::max(0.0f, landD) / lay.LandL;
    const float k = lay.LandK * covp * t * t * (1 - cd) * (gg + 0.5f);
    if (k > 0) KMMix(c[0], c[1], c[2], cvp[0], cvp[1], cvp[2], std::min(0.9f, k));
  }
  const float v = lay.HdLoad * th * KMStrength(c[0], c[1], c[2]) * 3.0303f;
  if (v < 40)
    for (int ch = 0; ch < 3; ++ch) c[ch] = KMOver(c[ch], cvp[ch], v);
  const float hide = v > 6 ? 1 : 1 - std::exp(-1.5f * v);
  SR[bi] = c[0];
  SG[bi] = c[1];
  SB[bi] = c[2];
  SHt[bi] = St.Thickness * lay.ThickMul * 0.7f * std::min(th, 1.8f) * std::min(1.0f, 1.25f * th) *
            cover * lay.Op;
  const float tu = std::fabs(uu - lay.UMin) * lay.PaintSU + lay.PaintOU;
  const float tv = std::fabs(vv + lay.Reach + lay.VaryM) * lay.PaintS + lay.PaintOV;
  SGr[bi] = lay.PaintK * (lay.CutU || lay.CutV
                              ? TileSampleCut(lay.CutU, lay.CutV, lay.Sd, lay.PaintI, tu, tv)
                              : TileSample(lay.PaintI, tu, tv));
  return cover * hide;
}

void TPainter::FinishRows(const TStrokeLay& lay, int ya, int yb) {
  for (int r = ya; r <= yb; ++r) {
    const size_t row = size_t(r) * BW;
    for (int x = RowL[size_t(r)]; x <= RowR[size_t(r)]; ++x) {
      const size_t bi = row + size_t(x - BX0);
      if (!(SA[bi] > 0) || !(SHt[bi] < 0)) continue;
      FinishPaint(lay, x, r + lay.Y0, bi, SR[bi], SG[bi], SB[bi], SRim[bi], SVis[bi], SU[bi],
                  SV[bi], -SHt[bi], SA[bi]);
    }
  }
}

}  // namespace cpaint
