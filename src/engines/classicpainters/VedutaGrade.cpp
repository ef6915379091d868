/*
 * Applies the map's tone curve and table to the scene planes in place, then adjusts each colour in
 * HSV and deepens its shadows in RGB. A second painter step turns local luminance contrast into a
 * plane of detail strength. Both steps split the picture by rows through ParFor and write only
 * their own pixels, so the row blocks stay independent.
 */
#include "engines/classicpainters/VedutaGrade.h"

#include <algorithm>
#include <cmath>

#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"
#include "platform/Rounding.h"

namespace cpaint {

namespace {

// Every 15 degrees from 0 to 360; the last equals the first.
constexpr float kHueSatCap[25] = {0.80f, 0.62f, 0.58f, 0.62f, 0.60f, 0.52f, 0.46f, 0.42f, 0.40f,
                                  0.38f, 0.36f, 0.36f, 0.36f, 0.38f, 0.40f, 0.40f, 0.38f, 0.34f,
                                  0.32f, 0.32f, 0.36f, 0.46f, 0.60f, 0.74f, 0.80f};

}  // namespace

float HueSatCap(float hueDeg) {
  // At 360 degrees o is 24, r stays 23 and fr becomes 1, which selects the last entry. At 20
  // degrees 0.62 and 0.58 mix 2:1 to about 0.607.
  const float o = hueDeg / 15;
  const int r = std::clamp(int(o), 0, 23);
  const float fr = o - float(r);
  return kHueSatCap[r] * (1 - fr) + kHueSatCap[r + 1] * fr;
}

float CapSaturation(float s, float hueDeg, float satCap, float k) {
  const float cap = HueSatCap(hueDeg) * satCap;
  // The bend starts at 60% of the cap with slope 1 and levels off at the cap. With cap 0.5, k 1
  // and s 0.7, w is 0.3 and the result is 0.3 + 0.2 * tanh(2), about 0.493.
  const float w = 0.6f * cap;
  if (!(s > w)) return s;
  return s + (w + (cap - w) * std::tanh((s - w) / (cap - w)) - s) * k;
}

void GradeVedutaColour(const TVedutaMap& m, const TCPStyle& st, float& r, float& g, float& b) {
  const float k = st.VPalette;
  float c[3] = {r, g, b};
  // Clamping must precede pow, which gives NaN for a negative base and a fractional exponent.
  for (float& v : c) v = std::pow(Clamp01((v - m.Lo) * m.Scale), m.Gam);
  if (st.VTable > 0 && !m.Table.empty()) {
    float t[3];
    TableLookup(m.Table, c[0], c[1], c[2], t[0], t[1], t[2]);
    for (int i = 0; i < 3; ++i) c[i] += (t[i] - c[i]) * st.VTable;
  }
  float h, s, v;
  RgbToHsv(c[0], c[1], c[2], h, s, v);
  float hd = 360 * h;
  // Saturated colours darken, except near brick and skin hues.
  const float sg = SmoothStep(0.45f, 0.7f, s);
  const float f = SmoothStep(12, 22, std::fabs(hd - 18));
  v *= 1 - 0.14f * k * sg * (1 - f);
  s = CapSaturation(s, hd, st.VSatCap, k);
  // Bright greens turn olive.
  const float e = SmoothStep(75, 100, hd), d = SmoothStep(140, 170, hd);
  // The pull is zero at 75 degrees and gone by 170; with k 1, 120 degrees becomes 120 - 0.3 * 45 =
  // 106.5.
  hd -= 0.3f * k * (hd - 75) * e * (1 - d);
  HsvToRgb(hd / 360, s, v, c[0], c[1], c[2]);
  // Deeper shadows.
  const float y = Luma(c[0], c[1], c[2]);
  const float y2 = std::max(0.0f, y - 0.06f * st.VShadow * (1 - SmoothStep(0, 0.35f, y)));
  // One factor for all channels keeps the hue; the floor prevents a division by zero on black.
  const float mul = y2 / std::max(y, 0.001f);
  r = c[0] * mul;
  g = c[1] * mul;
  b = c[2] * mul;
}

void TPainter::Veduta2Grade() {
  const TVedutaMap* m = St.VMap;
  if (m == nullptr) return;
  float* sr = Scene[0].data();
  float* sg = Scene[1].data();
  float* sb = Scene[2].data();
  ParFor(H, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
      GradeVedutaColour(*m, St, sr[i], sg[i], sb[i]);
  });
}

void TPainter::Veduta2Regions() {
  if (!(St.VFine > 0)) return;
  const size_t n = size_t(N);
  TPlane l(n);
  ParFor(H, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
      l[i] = Luma(Src[0][i], Src[1][i], Src[2][i]);
  });
  GaussBlur(l, W, H, 2.5f * U, Team);
  const int ds = std::max(1, plat::RoundI(2 * U));
  SalP.assign(n, 0.0f);
  ParFor(H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      const float* up = l.data() + size_t(std::max(0, y - ds)) * W;
      const float* dn = l.data() + size_t(std::min(H - 1, y + ds)) * W;
      const float* row = l.data() + size_t(y) * W;
      for (int x = 0; x < W; ++x) {
        // Near the border the offsets are clamped, so the difference spans fewer than 2 * ds
        // pixels there.
        const float gx = row[std::min(W - 1, x + ds)] - row[std::max(0, x - ds)];
        const float gy = dn[x] - up[x];
        SalP[size_t(y) * W + x] = St.VFine * SmoothStep(0.07f, 0.18f, std::sqrt(gx * gx + gy * gy));
      }
    }
  });
}

}  // namespace cpaint
