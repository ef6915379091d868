#include "effects/stylize/LineHalftoneRows.h"

#include <algorithm>
#include <cmath>

#include "core/EffectProgress.h"

namespace {

constexpr float kInkGrey = 25;

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Nearest, halves to even, for 0 <= v < 2^22: the addition rounds in the default
// rounding mode (the build keeps strict floating-point semantics).
inline int RoundHalfEven(float v) { return static_cast<int>((v + 12582912.0f) - 12582912.0f); }

}  // namespace

void BuildLineHalftoneTables(TLineHalftoneState& st) {
  for (int k = 0; k < 256; ++k)
    st.ToLin[k] = k <= 10 ? float(k / 3294.6) : float(std::pow((k / 255.0 + 0.055) / 1.055, 2.4));
  for (int k = 0; k < 4096; ++k) {
    const double v = k / 4095.0;
    st.ToS[k] = v <= 0.0031308 ? float(k * 3294.6 / 4095)
                               : float((1.055 * std::pow(v, 1 / 2.4) - 0.055) * 255);
  }
}

void LineHalftoneRow(TLineHalftoneState& st, int y) {
  if (IsEffectCancelled()) return;
  const int w = st.w, h = st.h;
  const size_t row = size_t(y) * w;
  const uint32_t* src = st.SrcBuf.data() + row;
  uint32_t* out = st.OutBuf.data() + row;
  const float* dark = st.Dark.data() + row;
  const bool flow = st.KFlow > 0;
  const bool wave = st.WaveA != 0;
  const float* fl = flow ? st.Flow.data() : nullptr;
  const int yu = std::max(y - 1, 0), yd = std::min(y + 1, h - 1);
  const float dyDiv = float(std::max(1, yd - yu));
  const float spacing = st.Spacing;
  const float Y = float(y + st.oy);
  for (int x = 0; x < w; ++x) {
    const uint32_t a8 = src[x] >> 24;
    if (a8 == 0) {
      out[x] = 0;
      if (st.NeedG) {
        st.GF[row + x] = -1;
        st.QF[row + x] = 0;
        st.SPF[row + x] = 1;
      }
      continue;
    }
    const float X = float(x + st.ox);
    const float g = X * st.tx + Y * st.ty;
    float m = X * st.nx + Y * st.ny;
    float r = st.nx, t = st.ny;
    if (wave) {
      const float ph = st.WaveK * g;
      m += st.WaveA * std::sin(ph);
      const float c = st.WaveA * st.WaveK * std::cos(ph);
      r += c * st.tx;
      t += c * st.ty;
    }
    if (flow) {
      const int xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
      m += st.KFlow * fl[row + x];
      r += st.KFlow * (fl[row + xr] - fl[row + xl]) / float(std::max(1, xr - xl));
      t += st.KFlow * (fl[size_t(yd) * w + x] - fl[size_t(yu) * w + x]) / dyDiv;
    }
    const float B = std::max(std::sqrt(r * r + t * t), 0.0001f);
    const float q = m / spacing;
    const float f = q - std::floor(q);
    const float G = spacing / B;
    const float H = std::min(f, 1 - f) * G;
    const float T = Clamp(dark[x], 0, 1);
    const float HW = T * std::min(G, 1.6f * spacing) / 2;
    if (st.NeedG) {
      st.GF[row + x] = HW;
      st.QF[row + x] = q;
      st.SPF[row + x] = G;
    }
    float ea = std::fabs(r) / B * 1.15f, eb = std::fabs(t) / B * 1.15f;
    if (ea > eb) std::swap(ea, eb);
    const float P = HW + 0.2f * std::min(1.0f, 8 * T);
    const float C = Clamp(LHEdgeCoverage(P - H, ea, eb) - LHEdgeCoverage(-P - H, ea, eb) +
                              LHEdgeCoverage(G - H + P, ea, eb) - LHEdgeCoverage(G - H - P, ea, eb),
                          0, 1);
    const float W = Clamp(G - 1, 0, 1);
    float v[3] = {kInkGrey, kInkGrey, kInkGrey};
    if (st.UseColor) {
      v[0] = (st.InkR[row + x] - kInkGrey) * st.ColorMix + kInkGrey;
      v[1] = (st.InkG[row + x] - kInkGrey) * st.ColorMix + kInkGrey;
      v[2] = (st.InkB[row + x] - kInkGrey) * st.ColorMix + kInkGrey;
    }
    uint32_t px = a8 << 24;
    for (int c = 0; c < 3; ++c) {
      const float lin = st.ToLin[RoundHalfEven(v[c])] * C + (1 - C);
      const float s = st.ToS[RoundHalfEven(lin * 4095)];
      const float o = W * s + (1 - W) * ((1 - T) * 255 + v[c] * T);
      px |= uint32_t(RoundHalfEven(Clamp(o, 0, 255))) << (16 - 8 * c);
    }
    out[x] = px;
  }
}
