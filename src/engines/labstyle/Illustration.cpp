/*
 * Paints a picture as flat coloured labels: IlluPaint shrinks the RGB planes to a working size,
 * turns them into L*a*b* and smooths them, then cuts them into regions, tone bands and details.
 * Each working pixel ends as one palette index, and the full-size result comes from a vote among
 * nearby indices, with the ink contours mixed in last. The stages depend on their order, since
 * each reads the label maps, counts or smoothed planes left by earlier ones. Only the timing path
 * is shared between runs.
 */
#include "engines/labstyle/Illustration.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>

#include "core/toolkit/Blur.h"
#include "core/toolkit/LabAndNpy.h"
#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"
#include "engines/labstyle/IllustrationColours.h"
#include "engines/labstyle/IllustrationInk.h"
#include "engines/labstyle/IllustrationLabels.h"
#include "engines/labstyle/IllustrationSegments.h"
#include "engines/labstyle/IllustrationStreaks.h"
#include "platform/Rounding.h"

using namespace U_Illustration;
using U_WC4Base::BilateralTable;
using U_WC4Base::GaussIsoS;
using U_WC4Base::ParFor;
using U_WC4Base::ResizeLanczos;

namespace {

// Guards gTimingPath. A run takes its own copy of the path when it starts, so setting a new one
// affects later runs only.
std::mutex gTimingLock;
std::string gTimingPath;

// Gathers the log in memory and writes it once at the end, so a run that throws leaves the file as
// it was. The times are cumulative from construction, not per stage: a stage's own cost is its
// line minus the line before.
class TTimingLog {
 public:
  explicit TTimingLog(std::string path)
      : FPath(std::move(path)), FStart(std::chrono::steady_clock::now()) {}
  void Lap(const char* name) {
    if (FPath.empty()) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - FStart)
                        .count();
    FText += fmt::format("{:<12} {:>6}\r\n", name, ms);
  }
  void Write() const {
    if (FPath.empty()) return;
    std::ofstream f(FPath, std::ios::binary | std::ios::trunc);
    if (f) f.write(FText.data(), std::streamsize(FText.size()));
  }

 private:
  std::string FPath, FText;
  std::chrono::steady_clock::time_point FStart;
};

// Per-pixel mix a * (1 - t) + b * t.
void Blend(TSingleArray& a, const TSingleArray& b, const TSingleArray& t) {
  for (size_t i = 0; i < a.size(); ++i) a[i] = float(a[i] * (1.0 - t[i]) + double(b[i]) * t[i]);
}

// Four source positions and weights for one output column or row. The weights do not sum to 1; the
// vote divides by its own totals.
struct TColumnTaps {
  int X[4];
  float W[4];
};

// Samples of the soft 4 x 4 enlargement along one axis.
std::vector<TColumnTaps> EnlargeTaps(int out, int in) {
  std::vector<TColumnTaps> taps(static_cast<size_t>(out));
  for (int x = 0; x < out; ++x) {
    // Aligns pixel centres. With out = 8, in = 4, x = 3: f = 1.25 and x0 = 1, so the taps are 0..3
    // with weights of about 0.25, 0.95, 0.61 and 0.07.
    const double f = (x + 0.5) * in / out - 0.5;
    const int x0 = int(std::floor(f));
    for (int j = 0; j < 4; ++j) {
      const double d = x0 + j - 1 - f;
      // At the border several taps land on the same edge pixel, but each keeps the weight of its
      // unclamped distance.
      taps[size_t(x)].X[j] = std::clamp(x0 + j - 1, 0, in - 1);
      taps[size_t(x)].W[j] = float(std::exp(-d * d / 1.125));
    }
  }
  return taps;
}

}  // namespace

TIlluSettings IlluDefaults() { return TIlluSettings(); }

void SetIlluTimingPath(const std::string& path) {
  std::lock_guard<std::mutex> g(gTimingLock);
  gTimingPath = path;
}

std::string IlluTimingPath() {
  std::lock_guard<std::mutex> g(gTimingLock);
  return gTimingPath;
}

TIlluPlanes IlluPaint(const TIlluPlanes& rgb, int W, int H, const TIlluSettings& S,
                      const TIlluProgress& progress) {
  TTimingLog timing(IlluTimingPath());
  const auto report = [&](int p) {
    if (progress) progress(p);
  };
  report(1);

  double RW = S.RefW, RH = S.RefH;
  // A reference smaller than the input, including the default 0, is replaced by the input's own
  // size.
  if (RW < W || RH < H) RW = W, RH = H;
  // The scale follows the whole picture, so a part is painted like the whole: a 700 x 500 part of
  // a 2800 x 2000 picture gets sc = 0.5 and is worked at 350 x 250.
  const double sc = std::min(1.0, 1400 / std::max(RW, RH));
  int ww = std::max(16, plat::RoundI(W * sc)), hh = std::max(16, plat::RoundI(H * sc));
  // The minimum of 16 must not enlarge the input. If either side would grow, both return to full
  // size: 3000 x 10 is worked at 3000 x 10.
  if (ww > W || hh > H) ww = W, hh = H;
  const size_t n = size_t(ww) * size_t(hh);
  const double area = std::max(1.0, RW * sc * RH * sc);
  // Unit for radii, in working pixels: 1.4 when the whole picture's long side is worked at 1400.
  const double u = std::max(RW, RH) * sc / 1000;
  const double s = std::clamp(S.Simplify, 0, 100) / 100.0;
  // Coarseness factor: 1/3 at Simplify 0, 1 at 50 and 3 at 100.
  const double k = std::pow(3.0, 2 * s - 1);

  // "lab"
  TPlanes lab(3, TSingleArray(n));
  {
    TIlluPlanes small;
    const bool same = ww == W && hh == H;
    if (!same)
      for (int c = 0; c < 3; ++c) small[size_t(c)] = ResizeLanczos(rgb[size_t(c)], W, H, ww, hh);
    const TIlluPlanes& src = same ? rgb : small;
    ParFor(hh, [&](int y) {
      for (size_t i = size_t(y) * ww; i < size_t(y + 1) * ww; ++i) {
        double l, a, b;
        // Lanczos resampling can overshoot 0..1 beside sharp edges, hence the clamp.
        U_WC4Base::RgbToLab(std::clamp(double(src[0][i]), 0.0, 1.0),
                            std::clamp(double(src[1][i]), 0.0, 1.0),
                            std::clamp(double(src[2][i]), 0.0, 1.0), l, a, b);
        lab[0][i] = float(l);
        lab[1][i] = float(a);
        lab[2][i] = float(b);
      }
    });
  }
  report(4);
  timing.Lap("lab");

  // "busy"
  const TSingleArray busy = BusyMap(lab[0], ww, hh, u);
  const float maxBusy = std::max(0.0f, *std::max_element(busy.begin(), busy.end()));
  timing.Lap("busy");

  // "squint"
  TPlanes cur = lab, mid;
  for (int p = 1; p <= 4; ++p) {
    cur = BilateralTable(cur, ww, hh, 6 + 6 * s, 2.5 * u * std::sqrt(k));
    // The half-smoothed planes keep finer detail for the tone and detail stages.
    if (p == 2) mid = cur;
    report(3 * p + 4);
  }
  TPlanes smoothed = cur;
  // A reference into cur, which must therefore stay unchanged until StreakMarks has read it.
  const TSingleArray& smoothL4 = cur[0];
  if (maxBusy > 0.02f) {
    const int hw = std::max(8, ww / 2), hh2 = std::max(8, hh / 2);
    TPlanes coarse(3);
    for (int c = 0; c < 3; ++c) coarse[size_t(c)] = ResizeLanczos(cur[size_t(c)], ww, hh, hw, hh2);
    // At half size the same radius covers twice the distance; the result replaces the finer
    // smoothing only in proportion to busy.
    for (int p = 0; p < 3; ++p)
      coarse = BilateralTable(coarse, hw, hh2, 22, 3.5 * u * std::sqrt(k));
    for (int c = 0; c < 3; ++c)
      Blend(smoothed[size_t(c)], ResizeLanczos(coarse[size_t(c)], hw, hh2, ww, hh), busy);
  }
  report(20);
  timing.Lap("squint");

  // "merge"
  int nR = 0;
  TIntArray R =
      SquintSegments(smoothed, ww, hh, 4.0, std::max<int>(8, int(plat::Trunc(12 * u * u))), nR);
  report(26);
  R = MergeSegments(R, nR, smoothed, busy, ww, hh, area, 4.8 * std::pow(k, 0.8), 32, 2e-4 * k * k,
                    2e-5 * k * k, 0.35, nR);
  report(32);
  timing.Lap("merge");

  // "round"
  const bool busyWindows = maxBusy > 0.3f;
  const double k06 = std::pow(k, 0.6);
  R = busyWindows ? VoteFilter(R, ww, hh, 3 * u * k06, 6 * u * k06, &busy)
                  : VoteFilter(R, ww, hh, 3 * u * k06, 0, nullptr);
  const double minArea = 1.2e-4 * area * k * k;
  R = AbsorbSmallRegions(R, ww, hh, minArea, &busy, nullptr, &smoothed, nR, 28, 0.25);
  R = VoteFilter(R, ww, hh, 1.5 * u, 0, nullptr);
  // Repeated because the second vote moves borders again and may leave regions below minArea.
  R = AbsorbSmallRegions(R, ww, hh, minArea, &busy, nullptr, &smoothed, nR, 28, 0.25);
  report(44);
  timing.Lap("round");

  // "tones"
  const double ts = std::clamp(S.Shading, 0, 100) / 100.0;
  // With Shading 0 the regions themselves serve as tones.
  TIntArray T = R;
  int nT = nR;
  if (ts > 0) {
    const TSingleArray lb = GaussIsoS(smoothed[0], ww, hh, 1.2 * u);
    const int r = std::max(2, plat::RoundI(4 * u * std::sqrt(k)));
    TSingleArray ls = SmoothInLabel(lb, R, ww, hh, r);
    if (busyWindows) Blend(ls, SmoothInLabel(lb, R, ww, hh, 3 * r), busy);
    T = SplitTones(R, nR, ls, ww, hh, area, 34 - 28 * ts, 4e-4 * k);
    const double sk = std::sqrt(k);
    T = busyWindows ? VoteFilter(T, ww, hh, 2.2 * u * sk, 4.4 * u * sk, &busy)
                    : VoteFilter(T, ww, hh, 2.2 * u * sk, 0, nullptr);
    T = AbsorbSmallRegions(T, ww, hh, 2e-4 * area * k * k, &busy, &R, &mid, nT, 24, 0.2);
  }
  report(54);
  timing.Lap("tones");

  // "details"
  const int nT0 = nT;
  {
    int nD = 0;
    const TIntArray D = FindDetails(mid, busy, ww, hh, u, area, nD);
    if (nD > 0) {
      // Detail numbers start at 1, so detail 1 becomes label nT0; labels below nT0 remain tones.
      for (size_t i = 0; i < n; ++i)
        if (D[i] > 0) T[i] = nT0 + D[i] - 1;
      nT = nT0 + nD;
    }
  }
  U_WC4Base::Release(mid);
  report(60);
  timing.Lap("details");

  // "colours"
  const TToneTable tones = ToneColours(lab, T, nT, nT0, R, S.Colour, s, S.Seed);
  report(64);
  timing.Lap("colours");

  // "streaks"
  std::vector<uint8_t> marks;
  const double x = std::clamp(S.Texture, 0, 100) / 100.0;
  if (x > 0) marks = StreakMarks(smoothL4, ww, hh, u, area, T, tones.N, x, S.Seed, report);
  TRgbTable pal, ink;
  PaletteEntries(tones, x, pal, ink);
  TIntArray idx(n);
  // Three palette entries per tone, the middle one when there is no texture: tone 5 gives 16, and
  // 16 / 3 recovers 5.
  for (size_t i = 0; i < n; ++i) idx[i] = T[i] * 3 + (marks.empty() ? 1 : marks[i]);
  U_WC4Base::Release(marks);
  U_WC4Base::Release(cur);
  U_WC4Base::Release(smoothed);
  report(84);
  timing.Lap("streaks");

  // "lines"
  const double c = std::clamp(S.Contours, 0, 100) / 100.0;
  const double enlX = double(W) / ww, enlY = double(H) / hh;
  TSingleArray amt;
  if (c > 0) {
    const std::vector<TStroke> strokes = ContourStrokes(lab[0], busy, ww, hh, u, c);
    report(90);
    // Drawn at output size, so the ink does not go through the label vote.
    if (!strokes.empty()) amt = DrawInk(strokes, W, H, enlX, enlY);
  }
  report(92);
  timing.Lap("lines");

  // "enlarge"
  TIlluPlanes res;
  for (auto& p : res) p.resize(size_t(W) * size_t(H));
  const std::vector<TColumnTaps> cx = EnlargeTaps(W, ww), cy = EnlargeTaps(H, hh);
  ParFor(H, [&](int y) {
    const TColumnTaps& ty = cy[size_t(y)];
    const int* rows[4];
    for (int j = 0; j < 4; ++j) rows[j] = idx.data() + size_t(ty.X[j]) * ww;
    int vals[16];
    float votes[16];
    for (int xo = 0; xo < W; ++xo) {
      const TColumnTaps& tx = cx[size_t(xo)];
      int used = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          // Indices cannot be averaged, so equal ones pool their weights; 16 slots cover the case
          // where all taps differ.
          const int v = rows[j][tx.X[i]];
          const float wv = tx.W[i] * ty.W[j];
          int e = 0;
          while (e < used && vals[e] != v) ++e;
          if (e == used) vals[used] = v, votes[used++] = 0;
          votes[e] += wv;
        }
      int e1 = 0;
      for (int e = 1; e < used; ++e)
        if (votes[e] > votes[e1]) e1 = e;
      int e2 = -1;
      for (int e = 0; e < used; ++e)
        if (e != e1 && (e2 < 0 || votes[e] > votes[e2])) e2 = e;
      const float s1 = votes[e1], s2 = e2 >= 0 ? votes[e2] : 0.0f;
      // Share of the winning colour, mixed with the runner-up near borders. Votes of 5 and 3 at
      // enlX = 2 give 0.75; 3 and 1 give 1. A larger enlX narrows the blend, and a lone index
      // always gets 1.
      const float f = std::clamp(float((s1 - s2) * 0.5f / (s1 + s2) * enlX + 0.5), 0.5f, 1.0f);
      const size_t o = size_t(y) * W + xo;
      const float a = amt.empty() ? 0.0f : 0.92f * amt[o];
      const size_t p1 = size_t(vals[e1]);
      for (int ch = 0; ch < 3; ++ch) {
        float col = pal[size_t(ch)][p1];
        if (e2 >= 0 && f < 1)
          col = f * pal[size_t(ch)][p1] + (1 - f) * pal[size_t(ch)][size_t(vals[e2])];
        // Even full ink lets 8% of the paint through.
        res[size_t(ch)][o] = col * (1 - a) + ink[size_t(ch)][p1 / 3] * a;
      }
    }
  });
  timing.Lap("enlarge");
  // Written before the last report, so a callback that throws at 100 does not lose the log.
  timing.Write();
  report(100);
  return res;
}
