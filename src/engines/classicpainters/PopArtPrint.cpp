/*
 * Prints poster rows from the finished analysis: each output pixel is traced back to its panel and
 * grid position, coloured by role, covered with ink and textured. Roles are looked up with a small
 * shift per panel while the ink is not shifted, so colour and ink sit slightly apart. Noise and
 * weave use whole-poster coordinates, so separately printed parts join up.
 */
#include <algorithm>
#include <cmath>

#include "engines/classicpainters/PainterRaster.h"
#include "engines/classicpainters/Pomberlain.h"

namespace cpaint {

// Columns are the colours of roles 0, 1 and 3, with blue in the lowest byte to match the output
// order.
const uint32_t PopSchemes[8][3] = {{0xEC2A8C, 0xF6A6C4, 0x3DBFD2}, {0x1FA6A2, 0xF8C6D6, 0x3B6CC4},
                                   {0xF7941D, 0xF9CFDA, 0x35B6C8}, {0xE3262B, 0xF8BE96, 0x2F55B8},
                                   {0x2E57C4, 0xF4A0BE, 0xEC2A8C}, {0x8DC63F, 0xE8B4D8, 0x7B3FA0},
                                   {0x7A3E9D, 0xFAC4A0, 0x1FA6A2}, {0x16A9E0, 0xF7A1C0, 0xF7941D}};

namespace {

// Shift of the colour areas per panel, as fractions of the grid's width and height.
constexpr float kShift[4][2] = {
    {0.007f, 0.005f}, {-0.006f, 0.007f}, {0.005f, -0.006f}, {-0.007f, -0.004f}};

// Roles 2 and 4 keep one colour in every scheme.
uint32_t RoleColour(int scheme, int role) {
  switch (role) {
    case 0:
      return PopSchemes[scheme][0];
    case 1:
      return PopSchemes[scheme][1];
    case 2:
      return 0xFFE03C;
    case 3:
      return PopSchemes[scheme][2];
    default:
      return 0xE2231A;
  }
}

}  // namespace

void PopPrintRows(const TPopPrint& st, TOPImage& res, int a, int b) {
  const int pw = st.pw, ph = st.ph;
  for (int r = a; r <= b; ++r) {
    uint8_t* out = res.Row(r);
    const int y = st.AY + r;
    const bool lower = y >= st.TH;
    const int py = lower ? y - st.TH : y;
    const float gy = float((py + 0.5) * ph / st.TH - 0.5);
    // The upper limit keeps the row below readable: ph 8 allows 6.999, so y0 is 6 and f1 reads row
    // 7.
    const float ys = std::clamp(gy, 0.0f, float(ph) - 1.001f);
    const int y0 = int(ys);
    const float fb = ys - float(y0);
    for (int i = 0; i < st.AW; ++i, out += 3) {
      const int x = st.AX + i;
      const bool right = x >= st.TW;
      const int p = (right ? 1 : 0) + (lower ? 2 : 0);
      const int px = right ? x - st.TW : x;
      const float gx = float((px + 0.5) * pw / st.TW - 0.5);
      // Roles are codes that cannot be averaged, so the nearest grid pixel is taken.
      const int cx = std::clamp(int(std::nearbyint(gx - kShift[p][0] * float(pw))), 0, pw - 1);
      const int cy = std::clamp(int(std::nearbyint(gy - kShift[p][1] * float(ph))), 0, ph - 1);
      // Panels use four consecutive schemes, wrapping round: Base 7 gives 7, 0, 1, 2.
      const uint32_t col = RoleColour((st.Base + p) % 8, st.RoleA[size_t(cy) * pw + cx]);
      const float xs = std::clamp(gx, 0.0f, float(pw) - 1.001f);
      const int x0 = int(xs);
      const float fa = xs - float(x0);
      const float* f0 = st.F.data() + size_t(y0) * pw + x0;
      const float* f1 = f0 + pw;
      const float f =
          ((1 - fa) * f0[0] + fa * f0[1]) * (1 - fb) + ((1 - fa) * f1[0] + fa * f1[1]) * fb;
      // Ink fades in from f -0.01 to 0.01, giving half cover at 0.
      const float t = (f + 0.01f) / 0.02f;
      const float o = t <= 0 ? 0.0f : t >= 1 ? 1.0f : t * t * (3 - 2 * t);
      const float nf = ValueNoise(float(x) / (2.5f * st.Uo), float(y) / (2.5f * st.Uo), 91 + p);
      const float nc = ValueNoise(float(x) / (50 * st.Uo), float(y) / (50 * st.Uo), 95 + p);
      const float v = o * (0.84f + 0.16f * nf);
      const float tint = 1 + 0.05f * (nc - 0.5f);
      const float wv = st.Wv[size_t(st.WN) * size_t(y % st.WN) + size_t(x % st.WN)];
      const float tex = 1 - 0.14f * st.Amt * (1 - wv);
      for (int c = 0; c < 3; ++c) {
        const float ch = float((col >> (8 * c)) & 0xFF) / 255.0f;
        // Full ink leaves 0.07 rather than pure black.
        const float w = std::clamp((ch * tint * (1 - v) + 0.07f * v) * tex, 0.0f, 1.0f);
        out[c] = uint8_t(std::nearbyint(w * 255.0f));
      }
    }
  }
}

}  // namespace cpaint
