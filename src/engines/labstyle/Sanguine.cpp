/*
 * Paints the drawing at two scales. Tones, edges, warmth and grain are worked out on a reduced
 * picture; the strength of each medium is then interpolated back to full size, compared with the
 * grain and laid over the base. The working scale, the wide blurs and the area limit come from the
 * reference picture in the settings, so a part is treated like its whole. Progress is reported
 * between stages, and an exception from that callback ends the run.
 */
#include "engines/labstyle/Sanguine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/toolkit/Blur.h"
#include "core/toolkit/LabAndNpy.h"
#include "core/toolkit/Stats.h"
#include "engines/labstyle/SanguineGrain.h"
#include "engines/labstyle/SanguineResample.h"
#include "platform/Rounding.h"

using U_WC4Base::GaussIsoS;
using U_WC4Base::ParFor;
using U_WC4Base::QuantileS;
using U_WC4Base::TSingleArray;

namespace {

inline double Smooth(double t) { return t <= 0 ? 0.0 : t >= 1 ? 1.0 : t * t * (3 - 2 * t); }
// The span b - a is taken in single precision.
inline double SmoothFromTo(double x, float a, float b) { return Smooth((x - a) / double(b - a)); }

constexpr float kRed[3] = {0.62f, 0.28f, 0.20f};
constexpr float kCharcoal[3] = {0.13f, 0.12f, 0.13f};
constexpr float kWhite[3] = {0.98f, 0.97f, 0.95f};

// Coverage of a medium of strength a where the grain is gr: the threshold 1 - k * a drops as a
// grows, with a soft edge of h on both sides. For a = 0.5, k = 0.85, h = 0.06 the edge runs from
// 0.515 to 0.635, so grain 0.575 is half covered. The second factor fades out strengths between
// 0.15 and 0.05.
inline double Cov(double a, double k, double h, double gr) {
  const double c = 1 - k * a;
  const float lo = float(c - h), hi = float(c + h);
  return Smooth((gr - lo) / (double(hi) - double(lo))) * Smooth((a - 0.05) / 0.10000001);
}

// Two neighbouring samples and the weight of the second.
struct TTap {
  int I0, I1;
  float F;
};

std::vector<TTap> Taps(int n, int wn) {
  std::vector<TTap> t(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Pixel centres are aligned. With n = 4 and wn = 2, pixel 1 falls at 1.5 * 2 / 4 - 0.5 = 0.25,
    // between samples 0 and 1; pixel 0 would fall at -0.25 and is held at 0.
    const float s = float(std::clamp((i + 0.5) * wn / n - 0.5, 0.0, double(wn - 1)));
    const int i0 = int(s);
    t[size_t(i)] = {i0, std::min(i0 + 1, wn - 1), s - float(i0)};
  }
  return t;
}

}  // namespace

TSanguineSettings SanguineDefaults() { return TSanguineSettings(); }

TSanguinePlanes SanguinePaint(const TSanguinePlanes& rgb, const TSanguinePlanes& base, int w, int h,
                              const TSingleArray& texture, int tw, int th,
                              const TSanguineSettings& st, const TSanguineProgress& progress) {
  if (w < 2 || h < 2) return {};
  const auto report = [&](int p) {
    if (progress) progress(p);
  };
  report(2);

  int RW = st.RefW, RH = st.RefH;
  if (RW <= 0 || RH <= 0) RW = w, RH = h;
  // The scale depends on the reference, not on the input: with a 4000 x 3000 whole it is 0.4, so
  // an 800 x 600 part is worked at 320 x 240 and an offset of 1000 becomes 400.
  const double A = std::min(1.0, 1600.0 / std::max(RW, RH));
  const int wW = std::max(2, plat::RoundI(w * A)), wH = std::max(2, plat::RoundI(h * A));
  const int rw = std::max(2, plat::RoundI(RW * A)), rh = std::max(2, plat::RoundI(RH * A));
  const int ox = plat::RoundI(st.OffX * A), oy = plat::RoundI(st.OffY * A);
  const size_t n = size_t(wW) * size_t(wH);

  // Slider 50 means gain 1 and 100 means gain 2; the strengths made with these gains are capped at
  // 1 below.
  const double kChalk = std::clamp(st.Chalk, 0, 100) / 50.0;
  const double kChar = std::clamp(st.Charcoal, 0, 100) / 50.0;
  const double kSan = std::clamp(st.Sanguine, 0, 100) / 100.0;

  TSingleArray labL(n), labA(n), labB(n);
  {
    const TSingleArray r = U_Sanguine::ReduceArea(rgb[0], w, h, wW, wH);
    const TSingleArray g = U_Sanguine::ReduceArea(rgb[1], w, h, wW, wH);
    const TSingleArray b = U_Sanguine::ReduceArea(rgb[2], w, h, wW, wH);
    ParFor(wH, [&](int y) {
      for (size_t i = size_t(y) * size_t(wW), e = i + size_t(wW); i < e; ++i) {
        double L, a, bb;
        U_WC4Base::RgbToLab(std::clamp(double(r[i]), 0.0, 1.0), std::clamp(double(g[i]), 0.0, 1.0),
                            std::clamp(double(b[i]), 0.0, 1.0), L, a, bb);
        labL[i] = float(L);
        labA[i] = float(a);
        labB[i] = float(bb);
      }
    });
  }
  report(8);

  // Tone simplification.
  TSingleArray L(n);
  {
    std::vector<uint16_t> q(n);
    // The area filter sorts by 16-bit value, hence the whole-number levels.
    for (size_t i = 0; i < n; ++i)
      q[i] = uint16_t(plat::RoundI(std::clamp(labL[i] / 100.0, 0.0, 1.0) * 65535));
    U_WC4Base::Release(labL);
    const int detail = std::clamp(st.Detail, 0, 100);
    // The smallest tone area kept, in working pixels. At a reference of 1.7 million pixels, Detail
    // 100 gives 8, 50 gives 20 * 8 = 160 and 0 gives 3200.
    const int lambda = std::max(4, plat::RoundI(std::pow(400.0, (100 - detail) / 100.0) * 8 *
                                                double(rw) * double(rh) / 1700000.0));
    U_Sanguine::AreaOpenClose(q, wW, wH, lambda);
    for (size_t i = 0; i < n; ++i) L[i] = float(q[i] / 65535.0);
  }
  report(35);

  TSingleArray chalk(n), line(n), charA(n), sanA(n);
  {
    TSingleArray k0(n);
    {
      const TSingleArray lb = GaussIsoS(L, wW, wH, std::max(rw, rh) / 25.0);
      double lo, hi;
      // Given levels are in L* units while L is 0..1 here, hence the division by 100. Without them
      // the plane's own 2% and 98% quantiles serve.
      if (st.LevHi > st.LevLo) {
        lo = st.LevLo / 100;
        hi = st.LevHi / 100;
      } else {
        lo = QuantileS(L, 0.02);
        hi = QuantileS(L, 0.98);
      }
      // Keeps the division by hi - lo valid for a flat picture.
      if (lo >= hi) hi = lo + 0.001;
      TSingleArray dt(n), adt(n);
      for (size_t i = 0; i < n; ++i) {
        dt[i] = L[i] - lb[i];
        adt[i] = std::fabs(dt[i]);
      }
      const double s = QuantileS(adt, 0.95) + 0.000001;
      ParFor(wH, [&](int y) {
        for (size_t i = size_t(y) * size_t(wW), e = i + size_t(wW); i < e; ++i) {
          // Mostly the tone's level, so that large dark and light areas keep their
          // media; local contrast adds the detail.
          const double t = std::clamp(
              0.7 * std::clamp((L[i] - lo) / (hi - lo), 0.0, 1.0) + 0.3 * (0.5 + 0.5 * dt[i] / s),
              0.0, 1.0);
          // Chalk starts above t = 0.6 and charcoal below t = 0.42, so the middle tones stay bare
          // paper. With gain 1, t = 0.8 is halfway up the ramp and gives chalk 0.5.
          chalk[i] = float(std::min(1.0, kChalk * SmoothFromTo(t, 0.6f, 1.0f)));
          k0[i] = float(std::min(1.0, kChar * SmoothFromTo(1 - t, 0.58f, 1.0f)));
        }
      });
    }
    {
      TSingleArray gx, gy;
      U_Sanguine::Sobel(L, wW, wH, gx, gy);
      TSingleArray m(n);
      for (size_t i = 0; i < n; ++i) m[i] = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i]);
      // Edges are measured against the 99% quantile, so a few extreme ones do not weaken the rest;
      // the small addend avoids 0 / 0 on a flat picture.
      const double mq = QuantileS(m, 0.99) + 0.000001;
      const double kl = std::min(kChar, 1.0);
      for (size_t i = 0; i < n; ++i) line[i] = float(SmoothFromTo(m[i] / mq, 0.35f, 0.9f) * kl);
    }
    if (kSan > 0) {
      TSingleArray wm(n);
      // Near 1 where the colour leans to both red and yellow (high a* and b*). The blur that
      // follows keeps the choice of medium from flickering between pixels.
      for (size_t i = 0; i < n; ++i)
        wm[i] = float(SmoothFromTo(labA[i], 4.0f, 16.0f) * SmoothFromTo(labB[i], 0.0f, 14.0f));
      wm = GaussIsoS(wm, wW, wH, 3);
      ParFor(wH, [&](int y) {
        for (size_t i = size_t(y) * size_t(wW), e = i + size_t(wW); i < e; ++i) {
          // ee is charcoal's claim on the darks: high only where they are deep and not warm. The
          // two shares always add up to k0. With k0 = 0.75, wm = 0 and kSan = 1, ee is 0.5 and
          // each medium gets 0.375.
          const double ee = SmoothFromTo(k0[i], 0.55f, 0.95f) * (1 - wm[i]);
          sanA[i] = float(k0[i] * (1 - ee) * kSan);
          charA[i] = float(k0[i] * (ee + (1 - ee) * (1 - kSan)));
        }
      });
    } else {
      charA = k0;
    }
    U_WC4Base::Release(labA);
    U_WC4Base::Release(labB);
  }
  report(45);

  TSingleArray G, Gm(n), Gl(n);
  {
    G = U_Sanguine::Grain(texture, tw, th, 1.0, wW, wH, ox, oy);
    const TSingleArray g17 = U_Sanguine::Grain(texture, tw, th, 1.7, wW, wH, ox, oy);
    const TSingleArray theta = U_Sanguine::HatchAngle(L, wW, wH, std::max(rw, rh) / 90.0);
    const TSingleArray sk = U_Sanguine::Streaks(theta, wW, wH, ox, oy, st.Seed);
    U_WC4Base::Release(L);
    report(75);
    for (size_t i = 0; i < n; ++i) {
      Gm[i] = float(0.35 * G[i] + 0.2 * g17[i] + 0.45 * sk[i]);
      Gl[i] = float(0.5 * G[i] + 0.5 * sk[i]);
    }
  }
  // Cov relies on evenly spread grain: then about k * a of the pixels lie above its threshold,
  // some 42% for a = 0.5 and k = 0.85. Mixing bunches the values around the middle, so this has to
  // come after it.
  U_Sanguine::Equalise(Gm);
  U_Sanguine::Equalise(Gl);
  report(85);

  TSanguinePlanes res;
  for (auto& p : res) p.resize(size_t(w) * size_t(h));
  const std::vector<TTap> tx = Taps(w, wW), ty = Taps(h, wH);
  ParFor(h, [&](int y) {
    const TTap t = ty[size_t(y)];
    const size_t r0 = size_t(t.I0) * size_t(wW), r1 = size_t(t.I1) * size_t(wW);
    const double fy = t.F;
    const size_t o = size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      const TTap s = tx[size_t(x)];
      const double fx = s.F;
      const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy,
                   w11 = fx * fy;
      const size_t a = r0 + size_t(s.I0), b = r0 + size_t(s.I1), c = r1 + size_t(s.I0),
                   d = r1 + size_t(s.I1);
      const auto at = [&](const TSingleArray& p) {
        return p[a] * w00 + p[b] * w10 + p[c] * w01 + p[d] * w11;
      };
      const double g = at(Gm);
      const double sa = at(sanA), ca = at(charA), la = at(line), wa = 0.9 * at(chalk);
      // At 0.05 or less Cov's fade factor is 0 anyway, so skipping the call changes nothing but
      // the time.
      const double cS = sa <= 0.05 ? 0 : Cov(sa, 0.85, 0.06, g);
      const double cC = ca <= 0.05 ? 0 : Cov(ca, 0.85, 0.06, g);
      const double cL = la <= 0.05 ? 0 : Cov(la, 0.95, 0.05, at(Gl));
      // Tone and line are the same charcoal; the larger coverage counts, so a line inside a dark
      // area is not laid on twice.
      const double cK = std::max(cC, cL);
      const double cW = wa <= 0.05 ? 0 : Cov(wa, 0.85, 0.06, g);
      const double pf = 0.95 + 0.05 * at(G);
      const double aS = 0.85 * cS, aK = 0.85 * cK, aW = 0.85 * cW;
      for (int j = 0; j < 3; ++j) {
        // Red goes down first, then charcoal, then white on top. Full coverage is 0.85 opaque, so
        // 15% of what lies beneath still shows.
        const double v =
            ((base[size_t(j)][o + size_t(x)] * pf * (1 - aS) + aS * kRed[j]) * (1 - aK) +
             aK * kCharcoal[j]) *
                (1 - aW) +
            aW * kWhite[j];
        res[size_t(j)][o + size_t(x)] = float(v);
      }
    }
  });
  report(100);
  return res;
}
