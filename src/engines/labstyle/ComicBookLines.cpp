/*
 * Brings a picture to the work scale, calms its busy texture, runs the comic line network on it
 * and returns the inverted output as an ink plane. ComicLines chains ComicLineWork and
 * ComicLinesOfWork; the second step derives the Lab planes and hands them with the RGB planes to
 * NetLines, which goes through CalmTexture and PaddedInput before the network. Planes are stored
 * row by row, so an index is only valid with the width it was built for. An empty result stands
 * for missing weights or an unfinished network run, and callers have to test for it before
 * indexing.
 */
#include "engines/labstyle/ComicBookLines.h"

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"
#include "engines/labstyle/ComicNet.h"
#include "engines/labstyle/IllustrationColours.h"
#include "platform/Rounding.h"

namespace U_ComicBook {

using U_WC4Base::Each;
using U_WC4Base::GaussIsoS;
using U_WC4Base::ResizeLanczos;

namespace {

// The longer side becomes 1536 unless that would enlarge more than twice: 3000 x 2000 gives d =
// 0.512 and 1536 x 1024, while 500 x 400 stops at d = 2 and 1000 x 800. The floor of 16 can change
// the proportions of very narrow pictures.
void WorkScale(int w, int h, int& lw, int& lh) {
  const double d = std::min(1536.0 / std::max(w, h), 2.0);
  lw = std::max(16, plat::RoundI(w * d));
  lh = std::max(16, plat::RoundI(h * d));
}

}  // namespace

TSingleArray ComicLines(const TPlanes& rgb, int w, int h, int& lw, int& lh,
                        const TComicCancelled& cancelled) {
  WorkScale(w, h, lw, lh);
  if (!ComicNetWeights()) return {};
  return ComicLinesOfWork(ComicLineWork(rgb, w, h, lw, lh), lw, lh, cancelled);
}

TPlanes ComicLineWork(const TPlanes& rgb, int w, int h, int& lw, int& lh) {
  WorkScale(w, h, lw, lh);
  TPlanes work;
  for (int c = 0; c < 3; ++c) {
    work[c] = (lw == w && lh == h) ? rgb[c] : ResizeLanczos(rgb[c], w, h, lw, lh);
    // Lanczos overshoots beside hard edges, so values may leave 0..1 after resizing.
    Clamp01(work[c]);
  }
  return work;
}

TSingleArray ComicLinesOfWork(const TPlanes& work, int lw, int lh,
                              const TComicCancelled& cancelled) {
  if (!ComicNetWeights()) return {};
  const TPlanes lab = RgbPlanesToLab(work, lw, lh);
  // The detail scale is 1 for a longer side of 1000 and 1.536 for 1536, so blur radii grow with
  // the work size.
  return NetLines(work, lab, lw, lh, std::max(lw, lh) / 1000.0, cancelled);
}

std::vector<float> PaddedInput(const TPlanes& rgb, int w, int h, int pw, int ph) {
  std::vector<int> xs(static_cast<size_t>(pw)), ys(static_cast<size_t>(ph));
  // With w = 5 and pw = 8, columns 5, 6 and 7 read columns 3, 2 and 1. The max keeps the index
  // valid when the padding is wider than the picture.
  for (int x = 0; x < pw; ++x) xs[size_t(x)] = x < w ? x : std::max(0, 2 * w - x - 2);
  for (int y = 0; y < ph; ++y) ys[size_t(y)] = y < h ? y : std::max(0, 2 * h - y - 2);
  std::vector<float> in(size_t(3) * pw * ph);
  for (int c = 0; c < 3; ++c)
    U_WC4Base::ParFor(ph, [&](int y) {
      const float* src = rgb[c].data() + size_t(ys[size_t(y)]) * w;
      float* o = in.data() + (size_t(c) * ph + y) * pw;
      for (int x = 0; x < pw; ++x) o[x] = src[xs[size_t(x)]];
    });
  return in;
}

TSingleArray NetLines(const TPlanes& rgb, const TPlanes& lab, int w, int h, double u,
                      const TComicCancelled& cancelled) {
  const float* weights = ComicNetWeights();
  if (!weights) return {};
  // Sizes round up to a multiple of 8, such as 1001 to 1008. Padding lies only on the right and at
  // the bottom, so the first w values of the first h rows are the picture itself.
  const int pw = (w + 7) / 8 * 8, ph = (h + 7) / 8 * 8;
  std::vector<float> in = PaddedInput(CalmTexture(rgb, lab, w, h, u), w, h, pw, ph);
  // The network's loops run on this thread's worker team.
  const ComicParFor parFor = [](int count, const std::function<void(int)>& body) {
    U_WC4Base::ParFor(count, body);
  };
  const std::vector<float> out = ComicNetForward(weights, in, pw, ph, parFor, cancelled);
  // Anything shorter than one full plane counts as no result, which keeps the loop below within
  // the buffer.
  if (out.size() < size_t(pw) * ph) return {};
  U_WC4Base::Release(in);
  TSingleArray ink(size_t(w) * h);
  U_WC4Base::ParFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) ink[size_t(y) * w + x] = 1.0f - out[size_t(y) * pw + x];
  });
  return ink;
}

TPlanes CalmTexture(const TPlanes& rgb, const TPlanes& lab, int w, int h, double u) {
  const size_t n = size_t(w) * h;
  const TSingleArray* l[1] = {&lab[0]};
  TStructure t = StructureOf(l, 1, w, h, 1.0, 8 * u);
  TSingleArray m(n);
  float peak = 0;
  Each(n, [&](size_t i) {
    const double jxx = t.Jxx[i], jyy = t.Jyy[i], jxy = t.Jxy[i];
    const double tr = std::max(0.0, jxx + jyy);
    const double coh = Coherence(jxx, jyy, jxy, 1e-6);
    // Gradient strength counts from 1.2 and fully from 2.4; coherence counts below 0.5 and fully
    // from 0.25 down. Strength 1.8 with coherence 0.375 gives 0.5 * 0.5 = 0.25. The product leaves
    // strong but clearly directed edges, such as outlines, untouched.
    const double busy = std::clamp((std::sqrt(tr) - 1.2) / 1.2, 0.0, 1.0);
    const double loose = std::clamp((0.5 - coh) / 0.25, 0.0, 1.0);
    m[i] = float(busy * loose);
  });
  t = {};
  m = GaussIsoS(m, w, h, 4 * u);
  for (float& v : m) {
    // At most 60 % of the smoothed copy is mixed in, so some texture remains even in the busiest
    // places.
    v = float(0.6 * v);
    peak = std::max(peak, v);
  }
  // No busy pixel: the smoothed copy is never used.
  if (peak < 0.004f) return rgb;

  // The bilateral filter runs at half size to save time; the detail lost by resizing matters only
  // where the mask lets the copy through.
  const int hw = std::max(8, (w + 1) / 2), hh = std::max(8, (h + 1) / 2);
  std::vector<TSingleArray> half(3);
  for (int c = 0; c < 3; ++c) half[size_t(c)] = ResizeLanczos(lab[c], w, h, hw, hh);
  half = U_WC4Base::BilateralTable(half, hw, hh, 14.0, 4 * u);
  TPlanes smooth;
  for (int c = 0; c < 3; ++c) smooth[c] = ResizeLanczos(half[size_t(c)], hw, hh, w, h);
  U_WC4Base::Release(half);

  TPlanes out = rgb;
  Each(n, [&](size_t i) {
    const double mi = m[i];
    if (mi < 0.004) return;
    double v[3];
    U_Illustration::LabToRgb(smooth[0][i], smooth[1][i], smooth[2][i], v[0], v[1], v[2]);
    for (int c = 0; c < 3; ++c) {
      const double s = rgb[c][i];
      out[c][i] = float(s + (std::clamp(v[c], 0.0, 1.0) - s) * mi);
    }
  });
  return out;
}

}  // namespace U_ComicBook
