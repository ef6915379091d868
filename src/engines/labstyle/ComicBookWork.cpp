/*
 * Turns a picture and its settings into ink and wash planes at the work size, which the render
 * step then brings to the output size. Lines are cut from a ready plane or computed from the work
 * picture, then gated and cleaned into Dark. Regions come from the smoothed Lab planes together
 * with Dark, so the lines must be finished before the segmentation starts. The crop position and
 * whole-picture size in the settings set the scales, so that a crop is treated like the same part
 * of the whole.
 */
#include "engines/labstyle/ComicBookWork.h"

#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"
#include "engines/labstyle/ComicBookClean.h"
#include "engines/labstyle/ComicBookClutter.h"
#include "engines/labstyle/ComicBookColours.h"
#include "engines/labstyle/ComicBookLines.h"
#include "engines/labstyle/ComicBookRegions.h"
#include "engines/labstyle/ComicBookRender.h"
#include "platform/Rounding.h"

namespace U_ComicBook {

// The whole picture's longer side is brought to 1536 but enlarged at most twice: 3000 x 2000 gives
// t = 0.512 and 1536 x 1024, while 400 x 300 stops at t = 2 and 800 x 600. The floor of 16 can
// make a thin picture's real ratio differ from t.
void ComicWorkSize(int w, int h, int refW, int refH, int& ww, int& wh, double& t) {
  const double m =
      (refW >= 1 && refH >= 1) ? 1536.0 / std::max(refW, refH) : 1536.0 / std::max(w, h);
  t = std::min(m, 2.0);
  ww = std::max(16, plat::RoundI(w * t));
  wh = std::max(16, plat::RoundI(h * t));
}

namespace {

// The ink over paper, or over the mean colours of the regions.
void ShowStage(const TComicDisplay& display, const TPlanes& rgb, const TSingleArray& dark,
               const TIntArray* labels, int count, int w, int h) {
  if (!display) return;
  TPlanes show;
  std::vector<double> base[3];
  if (labels) {
    const TRegionSums s = RegionSums(*labels, count, rgb);
    for (int c = 0; c < 3; ++c) {
      base[c].resize(size_t(count));
      for (int l = 0; l < count; ++l)
        base[c][size_t(l)] =
            s.Count[size_t(l)] > 0 ? s.Sum[size_t(c)][size_t(l)] / s.Count[size_t(l)] : 0;
    }
  }
  for (int c = 0; c < 3; ++c) {
    show[c].resize(dark.size());
    for (size_t i = 0; i < dark.size(); ++i) {
      const double b = labels ? base[c][size_t((*labels)[i])] : kPaper[c];
      show[c][i] = float(b * (1 - dark[i]) + kInk[c] * dark[i]);
    }
  }
  display(show, w, h);
}

}  // namespace

TComicWork ComicWork(const TPlanes& rgb, int w, int h, const TComicSettings& s,
                     const TComicProgress& progress, const TComicDisplay& display,
                     const TComicCancelled& cancelled) {
  const auto report = [&](int p) {
    if (progress) progress(p);
  };
  int ww, wh;
  double t;
  ComicWorkSize(w, h, s.RefW, s.RefH, ww, wh, t);
  TPlanes work;
  for (int c = 0; c < 3; ++c) {
    work[c] = (ww == w && wh == h) ? rgb[c] : U_WC4Base::ResizeLanczos(rgb[c], w, h, ww, wh);
    // Lanczos overshoots at sharp edges, so resampled values can leave 0..1.
    Clamp01(work[c]);
  }
  const bool ref = s.RefW >= 1 && s.RefH >= 1;
  // For a crop, u and area still describe the whole picture at work scale, so lengths and region
  // sizes agree with it; a long side of 1536 gives u = 1.536.
  const double u = ref ? std::max(s.RefW, s.RefH) * t / 1000 : std::max(ww, wh) / 1000.0;
  const double area = ref ? (s.RefW * t) * (s.RefH * t) : double(ww) * wh;
  double levLo = s.LevLo, levHi = s.LevHi;
  if (!(s.LevHi > s.LevLo)) ComicLevels(work, ww, wh, levLo, levHi);
  report(5);
  const TPlanes lab = RgbPlanesToLab(work, ww, wh);

  const size_t n = size_t(ww) * wh;
  TComicWork wk;
  wk.Dark.assign(n, 0.0f);
  // Contours from 1 to 50 share the gain 1.7; 75 gives 2.55 and 100 gives 3.4. At 0 or below no
  // lines are made and Dark stays zero.
  const double g = s.Contours <= 0 ? 0.0 : std::clamp(std::max(s.Contours, 50), 0, 100) * 3.4 / 100;
  if (g > 0) {
    TSingleArray raw;
    if (!s.Lines.empty()) {
      // The ready plane is read at work scale, so the crop corner is scaled too: CropX 1000 at t =
      // 0.512 starts at column 512. Clamping repeats the last row or column where rounding runs
      // past the plane.
      const int ox = plat::RoundI(s.CropX * t), oy = plat::RoundI(s.CropY * t);
      raw.resize(n);
      for (int y = 0; y < wh; ++y) {
        const size_t row = size_t(std::clamp(y + oy, 0, s.LinesH - 1)) * s.LinesW;
        for (int x = 0; x < ww; ++x)
          raw[size_t(y) * ww + x] = s.Lines[row + size_t(std::clamp(x + ox, 0, s.LinesW - 1))];
      }
    } else {
      raw = NetLines(work, lab, ww, wh, u, cancelled);
    }
    if (!raw.empty())
      for (size_t i = 0; i < n; ++i) wk.Dark[i] = float(std::clamp(raw[i] * g, 0.0, 1.0));
    GateLines(wk.Dark, lab, ww, wh, u, s.Contours);
    // Soft keeps the gated lines from before the cleaning.
    wk.Soft = wk.Dark;
    CleanLines(wk.Dark, ww, wh, u, (s.Contours - 50) / 50.0);
  }
  ShowStage(display, work, wk.Dark, nullptr, 0, ww, wh);
  report(35);

  TSingleArray clutter;
  // Computed here but applied after the colouring, so the regions are still cut with the clutter
  // lines in Dark.
  if (g > 0) clutter = ClutterMask(wk.Dark, lab, ww, wh, u);
  std::vector<TSingleArray> smooth(lab.begin(), lab.end());
  for (int pass = 0; pass < 3; ++pass) {
    smooth = U_WC4Base::BilateralTable(smooth, ww, wh, 8.0, 2 * u);
    report(40 + 5 * pass);
  }
  const TPlanes sm = {std::move(smooth[0]), std::move(smooth[1]), std::move(smooth[2])};

  // d doubles every 25 steps: 0.25 at 0, 1 at 50, 4 at 100. At 1536 x 1024 the smallest region is
  // then 39, 157 or 629 pixels.
  const double d = std::pow(2.0, (std::clamp(s.Simplify, 0, 100) - 50) / 25.0);
  const int minSize = std::max(4, plat::RoundI(d * 0.0001 * area));
  int count = 0;
  TIntArray labels = SegmentRegions(sm, wk.Dark, ww, wh, 40 * d, 60.0, minSize, count);
  ShowStage(display, work, wk.Dark, &labels, count, ww, wh);
  report(65);
  for (int pass = 0; pass < 2; ++pass) {
    labels = SplitOutliers(labels, count, sm, wk.Dark, ww, wh, 18.0, minSize, count);
    report(pass == 0 ? 73 : 81);
  }
  for (int pass = 0; pass < 2; ++pass) labels = VoteShapes(labels, ww, wh);
  wk.Wash = RegionColours(sm, labels, count, ww, wh, std::clamp(s.Colour, 0, 100) / 50.0,
                          std::clamp(s.Light, 0, 100) / 50.0, u, area, levLo, levHi);
  if (!clutter.empty()) PruneClutter(wk.Dark, clutter, ww, wh, u, s.Seed);

  // Opacity fades the wash towards the paper colour and leaves the ink as it is.
  const double o = std::clamp(s.Opacity, 0, 100) / 100.0;
  if (o < 1)
    for (int c = 0; c < 3; ++c)
      for (float& v : wk.Wash[c]) v = float(kPaper[c] + (v - kPaper[c]) * o);
  report(90);

  wk.W = w;
  wk.H = h;
  wk.wW = ww;
  wk.wH = wh;
  wk.Gain = g;
  wk.Seed = s.Seed;
  wk.GrainX = s.CropX;
  wk.GrainY = s.CropY;
  wk.GrainStride = ref ? s.RefW : w;
  return wk;
}

TPlanes RenderWork(const TComicWork& work) { return RenderComic(work); }

TPlanes ComicBookEntry(TPlanes rgb, int w, int h, const TComicSettings& s,
                       const TComicProgress& progress, const TComicDisplay& display,
                       const TComicCancelled& cancelled) {
  const TComicWork wk = ComicWork(rgb, w, h, s, progress, display, cancelled);
  rgb = {};
  TPlanes out = RenderWork(wk);
  if (progress) progress(100);
  return out;
}

}  // namespace U_ComicBook
