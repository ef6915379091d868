/*
 * Turns two finished mappings into a painted image and lays such an image over a base. PLTones has
 * to run first: on the work-size planes it fills the colour corrections, the detail amount, the
 * widened seam mask and the weight table of the shared TPLRun. PLRender then only reads that run,
 * following the mapping from each output pixel back to a painting's full-resolution copy and
 * adding the corrections there. BlendOverBase shares no state with the two and works from its
 * three images alone.
 */
#include "engines/oldpaintings/PaintLikeRender.h"

#include <algorithm>
#include <cmath>

#include "core/toolkit/Parallel.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace U_PaintLike {

namespace {

inline TMapping MapOf(const TMatchResult& m, size_t i) { return {m.Lt[i], m.Oy[i], m.Ox[i]}; }

}  // namespace

// The first half derives TA from how much the copied lightness varies. The second takes photo
// minus copied colour, filters it along the step costs hc and vc, plays down outliers and filters
// again. M1 must be filled for all Ww x Hw pixels, with Sy and Sx inside the atlas, because they
// index it unchecked.
void PLTones(TPLRun& run, const TPaintingAtlas& atlas, TOPTeam& team) {
  const int w = run.Ww, h = run.Hw;
  const size_t n = size_t(w) * h;
  const double ws = run.WorkScale, dr = run.DetailRadius;
  const float* lab = atlas.AtlasLab.data();
  const auto src = [&](size_t i) { return size_t(run.M1.Sy[i]) * atlas.AtlasW + run.M1.Sx[i]; };
  // Detail amount: where the copied texture is calmer than usual, the photo is active
  // and has no single strong orientation.
  TPlane ta(n);
  for (size_t i = 0; i < n; ++i) ta[i] = lab[3 * src(i)];
  {
    // Squared distance from the local mean. Blurred once more below, it acts as a local variance,
    // so its square root is a deviation in lightness units.
    const TPlane g = GaussP(ta, w, h, dr, team);
    for (size_t i = 0; i < n; ++i) ta[i] = (ta[i] - g[i]) * (ta[i] - g[i]);
  }
  ta = GaussP(ta, w, h, 2 * dr, team);
  const float q = atlas.QuantAct[184];
  for (size_t i = 0; i < n; ++i) {
    // 1 for flat texture, falling to 0 at a deviation of q: with q = 8 a deviation of 2 gives
    // 0.75. A q of 0 gives no detail instead of a division by zero.
    const float calm = q > 0 ? std::clamp((q - std::sqrt(ta[i])) / q, 0.0f, 1.0f) : 0.0f;
    // The ActP factor is 0 at 0 and about 0.63 at 1.2. The Coh factor is full up to 0.6, half at
    // 0.725 and gone from 0.85.
    ta[i] = calm * (1 - std::exp(-(run.ActP[i] / 1.2f) * (run.ActP[i] / 1.2f))) *
            std::clamp((0.85f - run.Coh[i]) / 0.25f, 0.0f, 1.0f);
  }
  run.TA = GaussP(ta, w, h, std::max(0.5, 3 * ws), team);
  U_WC4Base::Release(ta);

  TPlane lc(n), ac(n), bc(n), ct(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t s = src(i);
    lc[i] = lab[3 * s];
    ac[i] = lab[3 * s + 1];
    bc[i] = lab[3 * s + 2];
    const float f = atlas.AtlasFeat[kFeatures * s + 6];
    // 1 where feature 6 of the copied pixel is 0, about 0.37 where it is 3. It decides how much
    // the photo's own edges hold back the spreading and, later, the least strength of the
    // correction.
    ct[i] = std::exp(-(f / 3) * (f / 3));
  }
  const double sb = std::max(0.5, 1.5 * ws);
  lc = GaussP(lc, w, h, sb, team);
  ac = GaussP(ac, w, h, sb, team);
  bc = GaussP(bc, w, h, sb, team);

  run.CL.resize(n);
  run.CA.resize(n);
  run.CB.resize(n);
  run.Seam.assign(n, 0);
  // hc[i] is the cost of stepping from i - 1 to i, vc[i] of stepping from the row above. The first
  // column and row have no such step and keep the 1.
  TPlane hc(n, 1.0f), vc(n, 1.0f);
  const float c = float(4 * ws);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x, s = src(i);
      run.CL[i] = run.P.L[i] - lab[3 * s];
      run.CA[i] = run.P.A[i] - lab[3 * s + 1];
      run.CB[i] = run.P.B[i] - lab[3 * s + 2];
      const TMapping m = MapOf(run.M1, i);
      // Cost of the step between neighbours i and j: 1 on even ground, more with each difference
      // in the blurred copied colour and, scaled by the smaller ct, in the photo's base.
      const auto edge = [&](size_t j) {
        float e =
            c * (std::fabs(lc[i] - lc[j]) + std::fabs(ac[i] - ac[j]) + std::fabs(bc[i] - bc[j]) +
                 std::min(ct[i], ct[j]) *
                     (std::fabs(run.Ps.L[i] - run.Ps.L[j]) + std::fabs(run.Ps.A[i] - run.Ps.A[j]) +
                      std::fabs(run.Ps.B[i] - run.Ps.B[j]))) +
            1;
        // A change of mapping costs so much more than the filter's reach of 48 * ws that
        // practically nothing spreads across it. Both sides are marked, which the widening below
        // relies on.
        if (!(MapOf(run.M1, j) == m)) {
          e += 1000000.0f;
          run.Seam[i] = run.Seam[j] = 1;
        }
        return e;
      };
      if (x > 0) hc[i] = edge(i - 1);
      if (y > 0) vc[i] = edge(i - w);
    }
  U_WC4Base::Release(lc, ac, bc);
  // The filter overwrites its planes, while the unfiltered corrections are still needed for the
  // comparison and as input to the second pass.
  const TPlane ol = run.CL, oa = run.CA, ob = run.CB;
  DTFilter({&run.CL, &run.CA, &run.CB}, hc, vc, w, h, 48 * ws, team);
  TPlane wt(n);
  for (size_t i = 0; i < n; ++i) {
    const float dl = ol[i] - run.CL[i], da = oa[i] - run.CA[i], db = ob[i] - run.CB[i];
    // A correction far from its filtered neighbourhood counts less: 10 Lab units away weighs about
    // 0.61, 20 units about 0.14.
    wt[i] = std::exp(-(dl * dl + da * da + db * db) / 200);
    run.CL[i] = ol[i] * wt[i];
    run.CA[i] = oa[i] * wt[i];
    run.CB[i] = ob[i] * wt[i];
  }
  // The weights go through the same filter as the weighted corrections, so that dividing by wt
  // afterwards gives a weighted mean.
  DTFilter({&run.CL, &run.CA, &run.CB, &wt}, hc, vc, w, h, 48 * ws, team);
  for (size_t i = 0; i < n; ++i) {
    // The 0.05 keeps the division finite and shrinks corrections that rest on little weight. The
    // strength never drops below 0.4, the value of the second term at ct = 0.
    const float r = std::max(run.E[i], 0.6f * ct[i] + 0.4f) / (wt[i] + 0.05f);
    run.CL[i] *= r;
    run.CA[i] *= 0.4f * r;
    run.CB[i] *= 0.4f * r;
  }
  // Widens the seam by two pixels each way, rows first and then columns, through tmp so that fresh
  // marks don't spread further. Afterwards an unmarked pixel has a single mapping in its whole 5 x
  // 5 window, which lets PLRender take its short path.
  std::vector<uint8_t> tmp(n);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t v = 0;
      for (int k = std::max(0, x - 2); k <= std::min(w - 1, x + 2); ++k)
        v |= run.Seam[size_t(y) * w + k];
      tmp[size_t(y) * w + x] = v;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t v = 0;
      for (int k = std::max(0, y - 2); k <= std::min(h - 1, y + 2); ++k)
        v |= tmp[size_t(k) * w + x];
      run.Seam[size_t(y) * w + x] = v;
    }
  // Range weights for PLRender, whose index is 31.875 * d2 / 128. As 31.875 is 255 / 8, entry k
  // stands for about exp(-d2 / 128).
  for (int i = 0; i < 256; ++i) run.RWT[i] = float(std::exp(-8.0 * i / 255));
}

// Positions are in pixel-centre units, (0, 0) being the centre of the first pixel, and are clamped
// to the image. The source alpha is ignored and the result is opaque.
uint32_t SampleBicubic(const TPixels& px, int w, int h, double x, double y) {
  x = std::clamp(x, 0.0, double(w - 1));
  y = std::clamp(y, 0.0, double(h - 1));
  const int fx = int(std::floor(x)), fy = int(std::floor(y));
  // Keys' cubic kernel with a = -0.75. Its four weights sum to 1, so no normalising follows:
  // halfway between pixels they are -0.094, 0.594, 0.594 and -0.094.
  const auto keys = [](double d) {
    d = std::fabs(d);
    return d <= 1 ? (1.25 * d - 2.25) * d * d + 1 : ((-0.75 * d + 3.75) * d - 6) * d + 3;
  };
  double wx[4], wy[4];
  int xs[4], ys[4];
  for (int k = 0; k < 4; ++k) {
    xs[k] = std::clamp(fx - 1 + k, 0, w - 1);
    ys[k] = std::clamp(fy - 1 + k, 0, h - 1);
    // The weight uses the unclamped tap position and only the index is clamped, so border pixels
    // repeat outwards.
    wx[k] = keys(x - (fx - 1 + k));
    wy[k] = keys(y - (fy - 1 + k));
  }
  double acc[3] = {0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    const uint32_t* row = px.data() + size_t(ys[j]) * w;
    for (int i = 0; i < 4; ++i) {
      const uint32_t c = row[xs[i]];
      const double wt = wx[i] * wy[j];
      acc[0] += wt * (c & 0xFF);
      acc[1] += wt * ((c >> 8) & 0xFF);
      acc[2] += wt * ((c >> 16) & 0xFF);
    }
  }
  uint32_t out = 0xFF000000u;
  // The kernel's negative weights can overshoot 0..255, and without the clamp a channel would
  // spill into its neighbours.
  for (int k = 0; k < 3; ++k)
    out |= uint32_t(std::clamp<int64_t>(plat::Round(acc[k]), 0, 255)) << (8 * k);
  return out;
}

float SampleBilinear(const float* p, int w, int h, double x, double y) {
  x = std::clamp(x, 0.0, double(w - 1));
  y = std::clamp(y, 0.0, double(h - 1));
  // After the clamp the position is not negative, so truncation equals floor. On the last column
  // x1 equals x0 and the fraction is 0.
  const int x0 = int(x), y0 = int(y);
  const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = float(x - x0), fy = float(y - y0);
  const float* r0 = p + size_t(y0) * w;
  const float* r1 = p + size_t(y1) * w;
  const float t = r0[x0] + fx * (r0[x1] - r0[x0]);
  const float b = r1[x0] + fx * (r1[x1] - r1[x0]);
  return t + fy * (b - t);
}

namespace {

struct TLab3 {
  double L = 0, A = 0, B = 0;
};

// The full-resolution colour, as Lab, of continuous work point (e, c) under m, taken
// from painting g.
TLab3 MappedColour(const TPaintingAtlas& atlas, int g, const TMapping& m, double e, double c) {
  const TPLTables& t = PLTab();
  // The mirror comes before the rotation and the offset last; PLRender repeats this order for the
  // second mapping, and the two must agree.
  const double fx = e * t.Flip[m.T];
  const double sy = t.Sin[m.T] * fx + t.Cos[m.T] * c + m.Oy;
  const double sx = t.Cos[m.T] * fx - t.Sin[m.T] * c + m.Ox;
  const THi& hi = atlas.HiRes[g];
  const TPieceRect& r = atlas.PieceRects[g];
  // Atlas position to the painting's own copy, with half-pixel shifts to keep centres aligned: at
  // Rw = 4, sx = Left gives 1.5, the middle of copy pixels 0 to 3.
  const double hx = (sx - r.Left + 0.5) * hi.Rw - 0.5, hy = (sy - r.Top + 0.5) * hi.Rh - 0.5;
  const uint32_t px = SampleBicubic(hi.Px, hi.W, hi.H, hx, hy);
  const double R = t.Decode[(px >> 16) & 0xFF], G = t.Decode[(px >> 8) & 0xFF],
               B = t.Decode[px & 0xFF];
  // Each divisor is the sum of its row's coefficients, so white gives 1 for X, Y and Z and any
  // grey gets A = B = 0. The clamp takes off rounding excess.
  const double X = std::clamp((0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.950456, 0.0, 1.0);
  const double Y = std::clamp(0.212671 * R + 0.71516 * G + 0.072169 * B, 0.0, 1.0);
  const double Z = std::clamp((0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088754, 0.0, 1.0);
  const double fX = LabFT(t, X), fY = LabFT(t, Y), fZ = LabFT(t, Z);
  return {116 * fY - 16, 500 * (fX - fY), 200 * (fY - fZ)};
}

// Owner 255 means that no painting owns the atlas pixel. It falls back to painting 0, since the
// result is used as an index.
inline int PaintingAt(const TPaintingAtlas& atlas, const TMatchResult& m, size_t i) {
  const uint8_t o = atlas.AtlasOwner[size_t(m.Sy[i]) * atlas.AtlasW + m.Sx[i]];
  return o == 255 ? 0 : o;
}

}  // namespace

// Away from seams a pixel needs one mapped colour plus the interpolated corrections. Near a seam
// every mapping of the 5 x 5 window proposes a colour, and the proposals are averaged by closeness
// and by likeness to the centre's.
TPixels PLRender(const TPLRun& run, const TPaintingAtlas& atlas, TOPTeam& team) {
  const int Ww = run.Ww, Hw = run.Hw, W0 = run.W0, H0 = run.H0;
  const double kx = double(Ww) / W0, ky = double(Hw) / H0;
  TPixels out(size_t(W0) * H0);
  ParRows(team, H0, [&](int y0, int y1) {
    struct TGroup {
      TMapping M;
      int G = 0;
      double W = 0, CL = 0, CA = 0, CB = 0;
      TLab3 Lab;
    };
    // A 5 x 5 window holds at most 25 different mappings. The array belongs to one band of rows,
    // so threads don't share it.
    TGroup groups[25];
    for (int y = y0; y < y1; ++y) {
      // Output pixel centre in work coordinates: at four times the work size, row 0 lies at
      // -0.375. C and E stay fractional for the mapping, while py and px name the nearest work
      // pixel.
      const double C = (y + 0.5) * ky - 0.5;
      const int py = std::clamp(plat::RoundI(C), 0, Hw - 1);
      for (int x = 0; x < W0; ++x) {
        const double E = (x + 0.5) * kx - 0.5;
        const int px = std::clamp(plat::RoundI(E), 0, Ww - 1);
        const size_t p = size_t(py) * Ww + px;
        TLab3 lab;
        if (!run.Seam[p]) {
          lab = MappedColour(atlas, PaintingAt(atlas, run.M1, p), MapOf(run.M1, p), E, C);
          // Interpolating is fine here, as the four work pixels read lie within the window of one
          // mapping and no correction from across a seam mixes in.
          lab.L += SampleBilinear(run.CL.data(), Ww, Hw, E, C);
          lab.A += SampleBilinear(run.CA.data(), Ww, Hw, E, C);
          lab.B += SampleBilinear(run.CB.data(), Ww, Hw, E, C);
        } else {
          int ng = 0, centre = 0;
          for (int wy = std::max(0, py - 2); wy <= std::min(Hw - 1, py + 2); ++wy)
            for (int wx = std::max(0, px - 2); wx <= std::min(Ww - 1, px + 2); ++wx) {
              const size_t q = size_t(wy) * Ww + wx;
              const TMapping m = MapOf(run.M1, q);
              int gi = 0;
              while (gi < ng && !(groups[gi].M == m)) ++gi;
              if (gi == ng) {
                groups[ng] = TGroup();
                groups[ng].M = m;
                groups[ng].G = PaintingAt(atlas, run.M1, q);
                ++ng;
              }
              // Gaussian closeness with a sigma of one work pixel. Corrections are summed per
              // mapping, so each proposal gets only those of its own patch.
              const double sw =
                  std::exp(-(E - wx) * (E - wx) / 2) * std::exp(-(C - wy) * (C - wy) / 2);
              TGroup& g = groups[gi];
              g.W += sw;
              g.CL += sw * run.CL[q];
              g.CA += sw * run.CA[q];
              g.CB += sw * run.CB[q];
              if (q == p) centre = gi;
            }
          for (int i = 0; i < ng; ++i) {
            TGroup& g = groups[i];
            g.Lab = MappedColour(atlas, g.G, g.M, E, C);
            if (g.W > 0) {
              g.Lab.L += g.CL / g.W;
              g.Lab.A += g.CA / g.W;
              g.Lab.B += g.CB / g.W;
            }
          }
          const TLab3& lc = groups[centre].Lab;
          double sw = 0;
          for (int i = 0; i < ng; ++i) {
            const TGroup& g = groups[i];
            const double d2 = (g.Lab.L - lc.L) * (g.Lab.L - lc.L) +
                              (g.Lab.A - lc.A) * (g.Lab.A - lc.A) +
                              (g.Lab.B - lc.B) * (g.Lab.B - lc.B);
            // Squared Lab distance to the centre's proposal as a table index: d2 = 128 gives 32, a
            // weight of about 0.37. From about 1024 on the last entry applies, so a very different
            // colour hardly counts.
            const int k = int(std::min<int64_t>(255, plat::Round(31.875 * d2 / 128)));
            const double wt = g.W * run.RWT[k];
            sw += wt;
            lab.L += wt * g.Lab.L;
            lab.A += wt * g.Lab.A;
            lab.B += wt * g.Lab.B;
          }
          if (sw > 0) {
            lab.L /= sw;
            lab.A /= sw;
            lab.B /= sw;
          }
        }
        const float a = SampleBilinear(run.TA.data(), Ww, Hw, E, C);
        if (a > 0.01f) {
          const int g2 = PaintingAt(atlas, run.M2, p);
          const TMapping m2 = MapOf(run.M2, p);
          const TPLTables& t = PLTab();
          const double fx = E * t.Flip[m2.T];
          const double sy = t.Sin[m2.T] * fx + t.Cos[m2.T] * C + m2.Oy;
          const double sx = t.Cos[m2.T] * fx - t.Sin[m2.T] * C + m2.Ox;
          const THi& hi = atlas.HiRes[g2];
          const TPieceRect& r = atlas.PieceRects[g2];
          const double d =
              SampleBilinear(hi.D.data(), hi.W, hi.H, (sx - r.Left + 0.5) * hi.Rw - 0.5,
                             (sy - r.Top + 0.5) * hi.Rh - 0.5);
          // tanh bounds the added brush detail to 6 * a lightness units either way: d = 4 with a =
          // 0.5 adds about 2.3.
          lab.L += 6 * a * std::tanh(d / 4);
        }
        const uint32_t c = LabToPixel(std::clamp(lab.L, 0.0, 100.0), lab.A, lab.B);
        const size_t o = size_t(y) * W0 + x;
        // Alpha is indexed per output pixel, not per work pixel. The colour is not multiplied by
        // it.
        out[o] = (c & 0x00FFFFFFu) | (uint32_t(run.Alpha.empty() ? 255 : run.Alpha[o]) << 24);
      }
    }
  });
  return out;
}

// Judges closeness on small thumbnails, which makes the mask cheap and smooth, then draws at full
// size. Both base and result are drawn at the origin unscaled, so they should have the same size.
void BlendOverBase(const gfx::Image& source, const gfx::Image& base, const gfx::Image& result,
                   gfx::Surface& dst, TOPTeam& team) {
  const int W = result.width(), H = result.height();
  const double s = std::min(1.0, 256.0 / std::max(W, H));
  const int wt = std::max(1, plat::RoundI(W * s)), ht = std::max(1, plat::RoundI(H * s));
  const auto thumb = [&](const gfx::Image& img) {
    // Starting from white makes transparent areas compare as white in all three images, and leaves
    // a plain white thumbnail if no surface can be made.
    TPixels px(size_t(wt) * ht, 0xFFFFFFFFu);
    auto surf =
        gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(wt, ht), px.data(), size_t(wt) * 4);
    if (surf) {
      surf->canvas()->clear(0xFFFFFFFF);
      surf->canvas()->drawImageRect(img, gfx::Rect::MakeWH(float(wt), float(ht)),
                                    gfx::SamplingOptions::Trilinear());
      surf->flush();
    }
    return px;
  };
  const TPixels ts = thumb(source), tb = thumb(base), tr = thumb(result);
  const auto dist = [](uint32_t a, uint32_t b) {
    int d = 0;
    for (int k = 0; k < 3; ++k)
      d += std::abs(int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF));
    return d;
  };
  TPlane d(ts.size());
  // Positive where the result is nearer to the source than the base is, as a sum over three
  // channels.
  for (size_t i = 0; i < d.size(); ++i) d[i] = float(dist(tb[i], ts[i]) - dist(tr[i], ts[i]));
  d = GaussP(d, wt, ht, 3.0, team);
  std::vector<uint8_t> mask(d.size());
  for (size_t i = 0; i < d.size(); ++i)
    mask[i] = uint8_t(plat::Round(std::clamp(d[i] / 24.0, 0.0, 1.0) * 255));
  const gfx::Image maskImg = gfx::Image::MakeCopy(gfx::ImageInfo::MakeA8(wt, ht), mask.data(), wt);
  gfx::Canvas* cv = dst.canvas();
  cv->drawImage(base, 0, 0);
  // DstIn multiplies what is already drawn by the mask's alpha. The layer confines that to the
  // result; without it the base would be cut away as well.
  cv->saveLayer(nullptr, nullptr);
  cv->drawImage(result, 0, 0);
  gfx::Paint paint;
  paint.setBlendMode(gfx::BlendMode::DstIn);
  cv->drawImageRect(maskImg, gfx::Rect::MakeWH(float(W), float(H)),
                    gfx::SamplingOptions(gfx::CubicResampler::Mitchell()), &paint);
  cv->restore();
}

}  // namespace U_PaintLike
