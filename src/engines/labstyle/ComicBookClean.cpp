/*
 * Ink planes are edited in place here by two separate routines. GateLines fades ink that has no
 * colour edge nearby, using edge strength measured from the Lab planes. CleanLines estimates a
 * broad dark background with repeated CleanStep calls, subtracts it, steepens the contrast and
 * then deletes connected strokes that are too short or too faint. The scale u sizes their windows
 * and blurs.
 */
#include "engines/labstyle/ComicBookClean.h"

#include <numeric>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"
#include "engines/labstyle/IllustrationSegments.h"
#include "platform/Rounding.h"

namespace U_ComicBook {

using U_WC4Base::Each;
using U_WC4Base::GaussIsoS;
using U_WC4Base::ParFor;

TSingleArray MaxLine(const TSingleArray& a, int w, int h, int r, bool horiz) {
  // The toolkit's windows mirror at the edges, which for a maximum equals clipping.
  return horiz ? U_WC4Base::MinMaxS(a, w, h, 0, 0, r, r, true)
               : U_WC4Base::MinMaxS(a, w, h, r, r, 0, 0, true);
}

TSingleArray MaxSquare(const TSingleArray& a, int w, int h, int r) {
  return U_WC4Base::MinMaxS(a, w, h, r, r, r, r, true);
}

void GateLines(TSingleArray& dark, const TPlanes& lab, int w, int h, double u, int contours) {
  // At 100 the threshold g below would be 0 and the ramp would divide by zero.
  if (contours >= 100) return;
  const TSingleArray* planes[3] = {&lab[0], &lab[1], &lab[2]};
  TSingleArray e = EdgeStrength(planes, 3, w, h, 2 * u);
  // Widening the edges lets ink drawn beside an edge pass too; the blur then gives the gate a soft
  // border.
  e = MaxSquare(e, w, h, std::max(1, plat::RoundI(2 * u)));
  e = GaussIsoS(e, w, h, 1.5 * u);
  // Contours 50 gives g of about 3.66, so ink vanishes where e is below 2.19 and stays whole above
  // 5.12.
  const double g = 9 * std::pow(1 - std::max(contours, 0) / 100.0, 1.3);
  Each(dark.size(), [&](size_t i) {
    const double m = std::clamp((e[i] - 0.6 * g) / (0.8 * g), 0.0, 1.0);
    dark[i] = float(dark[i] * (m * m * (3 - 2 * m)));
  });
}

TSingleArray CleanStep(const TSingleArray& a, int w, int h, int i, bool aMax) {
  const auto pick = [aMax](float u, float v) { return aMax ? std::max(u, v) : std::min(u, v); };
  // Along rows over the pixel and its left and right neighbours inside the picture.
  const auto row3 = [&](const float* r, float* o) {
    for (int x = 0; x < w; ++x) {
      float v = r[x];
      if (x > 0) v = pick(v, r[x - 1]);
      if (x + 1 < w) v = pick(v, r[x + 1]);
      o[x] = v;
    }
  };
  TSingleArray rows(a.size()), out(a.size());
  U_WC4Base::ParFor(h, [&](int y) { row3(a.data() + size_t(y) * w, rows.data() + size_t(y) * w); });
  // The square takes the row results of the rows above and below; the cross their
  // own values.
  const TSingleArray& side = i % 2 == 0 ? rows : a;
  U_WC4Base::ParFor(h, [&](int y) {
    const float* c = rows.data() + size_t(y) * w;
    const float* up = y > 0 ? side.data() + size_t(y - 1) * w : nullptr;
    const float* dn = y + 1 < h ? side.data() + size_t(y + 1) * w : nullptr;
    float* o = out.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      float v = c[x];
      if (up) v = pick(v, up[x]);
      if (dn) v = pick(v, dn[x]);
      o[x] = v;
    }
  });
  return out;
}

void CleanLines(TSingleArray& dark, int w, int h, double u, double s) {
  // Negative s is clamped, so contours below 50 clean exactly as 50 does.
  s = std::clamp(s, 0.0, 1.0);
  const double lo = 0.1 - 0.07 * s, hi = 0.26 - 0.16 * s;
  const double shortPeak = 0.9 - 0.4 * s, minPeak = 0.3 - 0.14 * s;
  const int n = std::max(3, plat::RoundI(3.5 * u));

  // The background: an opening whose dilation reaches two steps further.
  TSingleArray a = dark;
  // Erosion wipes out strokes narrower than the window, so what survives is broad dark areas.
  // Steps alternate cross and square, which keeps the window roughly round.
  for (int i = 1; i <= n; ++i) a = CleanStep(a, w, h, i, false);
  for (int i = 1; i <= n + 2; ++i) a = CleanStep(a, w, h, i, true);
  a = GaussIsoS(a, w, h, u);
  Each(dark.size(), [&](size_t i) {
    const double bg = a[i];
    // Ink 0.9 over background 0.2 becomes 0.7 / 0.8 = 0.875. The floor of 0.25 stops faint
    // differences on a nearly black background from being blown up.
    const double t = std::clamp((dark[i] - bg) / std::max(1 - bg, 0.25), 0.0, 1.0);
    dark[i] = float(t * std::clamp((t - lo) / (hi - lo), 0.0, 1.0));
  });
  U_WC4Base::Release(a);

  // Strokes: 8-connected components of ink of at least 0.15.
  const int count = w * h;
  const auto on = [&](int p) { return dark[size_t(p)] >= 0.15f; };
  TIntArray parent = JoinEightConnected(w, h, on);
  struct TBox {
    int X0 = 1 << 30, X1 = -1, Y0 = 1 << 30, Y1 = -1;
    float Peak = 0;
  };
  // Indexed by root pixel; entries of other pixels keep their empty box.
  std::vector<TBox> box(static_cast<size_t>(count));
  for (int p = 0; p < count; ++p) {
    if (!on(p)) continue;
    TBox& b = box[size_t(U_Illustration::FindRoot(parent, p))];
    const int x = p % w, y = p / w;
    b.X0 = std::min(b.X0, x);
    b.X1 = std::max(b.X1, x);
    b.Y0 = std::min(b.Y0, y);
    b.Y1 = std::max(b.Y1, y);
    b.Peak = std::max(b.Peak, dark[size_t(p)]);
  }
  const int len = plat::RoundI((22 - 15 * s) * u);
  for (int p = 0; p < count; ++p) {
    if (!on(p)) continue;
    const TBox& b = box[size_t(U_Illustration::FindRoot(parent, p))];
    const int ext = std::max(b.X1 - b.X0, b.Y1 - b.Y0) + 1;
    // With s = 0 and u = 1, len is 22: strokes under 11 pixels go, those of 11 to 21 need a peak
    // of 0.9, longer ones 0.3. Zeroing during the scan is harmless to later pixels because roots
    // and boxes are already fixed.
    if (ext < len / 2 || (ext < len && b.Peak < shortPeak) || b.Peak < minPeak) dark[size_t(p)] = 0;
  }
}

}  // namespace U_ComicBook
