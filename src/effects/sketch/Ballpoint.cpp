/*
 * Turns the picture into pen strokes in stages, each feeding the next. A luminance plane yields a
 * thinned line map with widths and, if darkening is on, tone maps; from these, stroke lists are
 * traced and hatched. Four parallel tasks draw the lists into separate white layers, which are
 * finally multiplied over the paper. Large planes are released once their last reader is done, so
 * the order of the stages matters for memory as well as for data. Cancellation is checked between
 * stages, and previews or feedback runs show partial drawings on the way.
 */
#include "effects/sketch/Ballpoint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/sketch/BallpointDraw.h"
#include "effects/sketch/BallpointMaps.h"
#include "effects/sketch/BallpointRun.h"
#include "effects/sketch/BallpointStrokes.h"
#include "effects/sketch/BallpointTone.h"
#include "effects/sketch/LineMask.h"
#include "effects/sketch/LinePlanes.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/Clock.h"
#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace sketch {

namespace {

constexpr const char* kBlurFailed = "PenSketch: blur read-back failed";

// Numbers worked out once from the five sliders, the picture scale S, its size and the seed, then
// only read. Lengths carry the factor S, so strokes keep their proportion to the picture.
struct TBallpointParams {
  int P1, P2, P3, P4, P5;
  float S, LineBlur, Eps, Phi, T1, Thr[6], HaloThr, Sp0, Irr, J, Pf, W0, MaxSeg, MinRun, SegGap,
      GapTol;
  int Dil;
  float Ov;
  int NoiseCell;
  float OpacityNoise;
  uint32_t Seed;
};

// Takes the whole picture's size, not that of the rendered part, so that a preview gets the same
// scale as the full run. The sliders must already be clamped to 0..100.
TBallpointParams Derive(const int (&p)[5], int fullW, int fullH, int32_t resolvedSeed) {
  TBallpointParams q{};
  q.P1 = p[0], q.P2 = p[1], q.P3 = p[2], q.P4 = p[3], q.P5 = p[4];
  q.S = PenScale(fullW, fullH);
  const double S = q.S;
  q.LineBlur = static_cast<float>((q.P1 * 1.1 / 100.0 + 0.5) * S);
  q.Eps = static_cast<float>(q.P2 * 0.06 / 100.0 - 0.05);
  q.Phi = static_cast<float>(q.P2 * 35 / 100.0 + 5.0);
  // The square root makes low darkening values count for more: P3 = 25 gives 0.5, hence T1 = 0.59
  // and HaloThr = 0.425. P3 = 0 sets T1 to 0, which switches tone maps and hatching off.
  const double r3 = std::sqrt(q.P3 / 100.0);
  q.T1 = q.P3 > 0 ? static_cast<float>(r3 * 0.58 + 0.3) : 0.0f;
  // Falling fractions of T1, one per darkness level: at P3 = 100, T1 is 0.88 and the thresholds
  // run from 0.88 down to about 0.28.
  const double thr[6] = {1.0, 0.84, 0.70, 0.57, 0.45, 0.32};
  for (int k = 0; k < 6; ++k) q.Thr[k] = static_cast<float>(double(q.T1) * thr[k]);
  q.HaloThr = static_cast<float>(0.55 - 0.25 * r3);
  // From 16 S at density 0 down to 4 S at density 100.
  q.Sp0 = static_cast<float>((16.0 - 12.0 * q.P4 / 100.0) * S);
  // Irregularity is the reverse of precision: 1 at P5 = 0, 0 at P5 = 100.
  q.Irr = static_cast<float>((100 - q.P5) / 100.0);
  const double irr = q.Irr;
  q.J = static_cast<float>(S * (irr * 0.25 + 0.35));
  q.Pf = static_cast<float>((1.0 - irr * 0.5) * 0.65);
  q.W0 = static_cast<float>(S * 0.9);
  q.MaxSeg = static_cast<float>(S * 145.0);
  q.MinRun = static_cast<float>(S * 4.0);
  q.SegGap = static_cast<float>(S * 3.0);
  q.GapTol = static_cast<float>(S * 7.0);
  const double spread = irr * 1.5 * S;
  // The spread is split into whole pixels and a remainder: irr = 1 and S = 1.5 give 2.25, so Dil
  // is 2 and Ov 0.25.
  q.Dil = static_cast<int>(spread);
  q.Ov = static_cast<float>(spread - q.Dil);
  // The paper grain divides by this, so it must be at least 1 even for small scales.
  q.NoiseCell = std::max(1, static_cast<int>(std::nearbyint(S)));
  q.OpacityNoise = static_cast<float>(S * 21.0);
  q.Seed = PenSeed(fullW, fullH, resolvedSeed);
  return q;
}

template <typename T>
void Free(std::vector<T>& v) {
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<T>().swap(v);
}

}  // namespace

void RenderBallpoint(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                     int p5, TPenRun& run) {
  const gfx::Image copy = OpenSource(src, run);
  if (copy.isNull()) return;
  const int w = copy.width(), h = copy.height();
  const size_t n = size_t(w) * h;
  const ptrdiff_t stride = static_cast<ptrdiff_t>(copy.rowBytes() / 4);

  bool transparent = false;
  const TPlane<uint8_t> alpha = AlphaPlane(copy, &transparent);

  const TPenSetup setup = run.Setup(true);
  const int fullW = setup.FullW > 0 ? setup.FullW : w;
  const int fullH = setup.FullH > 0 ? setup.FullH : h;
  // Previews are left out because they show their partial drawings through Report instead of
  // ShowIntermediate.
  const bool feedback = setup.Feedback && !run.Preview;
  bool doClear = setup.Paper.Clear || setup.Paper.Base.isNull();

  TPlane<uint32_t> baseBuf;
  if (!doClear) {
    // Drawing blends over what the buffer holds, so it has to start transparent. Pixels the base
    // picture leaves at alpha 0 are given paper later.
    baseBuf.Zero(n);
    auto surface = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w, h), baseBuf.data(),
                                                  size_t(w) * 4);
    if (surface)
      surface->canvas()->drawImage(setup.Paper.Base, 0, 0);
    else
      doClear = true;
  }

  const int p[5] = {std::clamp(p1, 0, 100), std::clamp(p2, 0, 100), std::clamp(p3, 0, 100),
                    std::clamp(p4, 0, 100), std::clamp(p5, 0, 100)};
  const TBallpointParams q = Derive(p, fullW, fullH, run.ResolveEffectSeed(0));
  run.Report(&dst, 5);

  // Luminance over white, colours counted lighter than their luma.
  TPlane<float> lum(n);
  TPlane<uint8_t> lumGrey(n);
  ForRows(h, [&](int y) {
    const uint32_t* s = copy.row32(0) + y * stride;
    float* l = lum.data() + size_t(y) * w;
    uint8_t* g = lumGrey.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const uint32_t c = s[x];
      // The channels are premultiplied, so adding 255 - alpha puts them over white: black at alpha
      // 128 becomes 127.
      const float e = float(255 - ChA(c));
      const float R = float(ChR(c)) + e, G = float(ChG(c)) + e, B = float(ChB(c)) + e;
      float f = (R * 0.2126f + G * 0.7152f + B * 0.0722f) / 255.0f;
      const float M = (std::max({ChR(c), ChG(c), ChB(c)}) + e) / 255.0f;
      // Moves the luma 35 percent of the way to the brightest channel: pure blue rises from 0.07
      // to about 0.40 and is hatched less heavily than its luma would ask for.
      if (M > f) f = f + (M - f) * 0.35f;
      // A quarter of a smoothstep curve adds mild contrast; 0, 0.5 and 1 stay where they are.
      const float v = f + (f * f * (3.0f - 2.0f * f) - f) * 0.25f;
      l[x] = v;
      g[x] = static_cast<uint8_t>(Clamp255(RoundEven(v * 255.0f)));
    }
  });
  run.CheckCancellation();

  TPlane<uint8_t> lineMap(n), widthMap(n);
  {
    // The line map compares two blurs of the same grey plane, the second 1.6 times as wide. Both
    // planes are freed at the end of this block.
    TPlane<float> g1 = BlurGrey(lumGrey.data(), w, h, q.LineBlur, kBlurFailed);
    run.Report(&dst, 12);
    TPlane<float> g2 = BlurGrey(lumGrey.data(), w, h, 1.6f * q.LineBlur, kBlurFailed);
    run.Report(&dst, 20);
    PenLineMap(g1.data(), g2.data(), w, h, q.Eps, q.Phi, lineMap.data());
  }
  run.CheckCancellation();
  // Thinning comes first: PenWidthMap works on the line and width maps that this call has handled.
  PenThin(lineMap.data(), widthMap.data(), w, h, 24);
  PenWidthMap(lineMap.data(), widthMap.data(), w, h);
  run.CheckCancellation();

  // A second line detector supplements the first one, unless edge intensity is 0. It is given the
  // picture over white, to match the luminance plane.
  if (q.P2 > 0) {
    gfx::Image picture = copy;
    if (transparent) {
      auto white = gfx::Surface::MakeRaster(w, h);
      if (white) {
        white->clear(gfx::kColorWhite);
        white->canvas()->drawImage(copy, 0, 0);
        picture = white->makeImageSnapshot();
      }
    }
    std::vector<uint8_t> ctemp;
    DetectLines(picture, w, h, LineMaskRules(w, h, q.P2, 0), ctemp,
                [&] { run.CheckCancellation(); });
    // Gives a least contour width of 1, 3 or 5: P1 = 100 with S = 1 makes 1.5, cut to 1, so the
    // width is 3.
    int k = static_cast<int>(q.P1 * 0.5 * double(q.S) * 0.03);
    if (k > 2) k = 2;
    const uint8_t contourW = static_cast<uint8_t>(2 * k + 1);
    ForRows(h, [&](int y) {
      const size_t o = size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const int v = std::min(255, RoundEven(float(ctemp[o + x]) * 1.1f));
        // Lines are merged by maximum: a detected line can strengthen or widen what is there but
        // not weaken it.
        if (lineMap[o + x] < v) {
          lineMap[o + x] = static_cast<uint8_t>(v);
          if (widthMap[o + x] < contourW) widthMap[o + x] = contourW;
        }
      }
    });
  }
  run.Report(&dst, 28);
  run.CheckCancellation();

  // Paper (or the base picture) under the strokes.
  TPlane<uint32_t> baseCol(n);
  ForRows(h, [&](int y) {
    const size_t o = size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      if (doClear || ChA(baseBuf[o + x]) == 0) {
        const uint32_t a = alpha[o + x];
        if (a == 0) {
          baseCol[o + x] = 0;
          continue;
        }
        // Each square cell of NoiseCell pixels is shifted by one value from -3 to 3 in all three
        // channels, so the paper varies in brightness but hardly in tint. The colour is then
        // premultiplied by the picture's alpha.
        const int k = int(CellHash(x / q.NoiseCell, y / q.NoiseCell, 0) % 7u) - 3;
        const float af = float(a) / 255.0f;
        baseCol[o + x] = PackBGRA(uint32_t(RoundEven(float(243 + k) * af)),
                                  uint32_t(RoundEven(float(247 + k) * af)),
                                  uint32_t(RoundEven(float(248 + k) * af)), a);
      } else {
        baseCol[o + x] = baseBuf[o + x];
      }
    }
  });
  baseBuf.Release();
  {
    // This surface draws on baseCol's own memory, so it is confined to the block; the picture for
    // the feedback window gets a copy.
    auto paper = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w, h), baseCol.data(),
                                                size_t(w) * 4);
    if (!paper) return;
    if (feedback)
      run.ShowIntermediate(gfx::Image::MakeCopyBGRA(w, h, baseCol.data(), size_t(w) * 4), 30,
                           false);
    run.Report(paper.get(), 30);
  }
  uint64_t feedbackClock = plat::TickCount64();
  run.CheckCancellation();

  // Tone maps.
  TPlane<uint8_t> levelMap, haloMap;
  // Cleared even when darkening is 0, because the stroke input points at both maps in any case.
  levelMap.Zero(n);
  haloMap.Zero(n);
  if (q.T1 > 0)
    BuildPenToneMaps(lumGrey.data(), lum.data(), w, h, q.S, q.T1, q.Thr, q.HaloThr, q.Dil,
                     levelMap.data(), haloMap.data());
  lumGrey.Release();
  run.Report(&dst, 32);
  run.CheckCancellation();

  // Strokes.
  TPenStrokeList lists[kPenLists];
  // Holds plain pointers into the planes, so a plane may be released only after the last call that
  // reads it through this struct.
  TPenStrokeInput in;
  in.W = w, in.H = h, in.S = q.S, in.Irr = q.Irr, in.J = q.J, in.Pf = q.Pf, in.W0 = q.W0;
  in.P1 = q.P1, in.OpacityNoise = q.OpacityNoise, in.T1 = q.T1, in.Sp0 = q.Sp0;
  in.MaxSeg = q.MaxSeg, in.MinRun = q.MinRun, in.SegGap = q.SegGap, in.GapTol = q.GapTol;
  in.Ov = q.Ov, in.LineMap = lineMap.data(), in.WidthMap = widthMap.data(), in.Tone = lum.data();
  in.LevelMap = levelMap.data(), in.HaloMap = haloMap.data();
  {
    TPenRandom rnd;
    // The contours use up a generator of their own, while the hatching starts from the seed again;
    // the number of contour strokes therefore does not disturb the hatching.
    rnd.R = q.Seed;
    TraceContours(in, rnd, lists);
  }
  // From here on the hatching may use the tone, level and halo planes of the input, but no longer
  // the line and width maps.
  lineMap.Release();
  widthMap.Release();
  if (q.T1 > 0) GeneratePenHatching(in, q.Seed, lists);
  levelMap.Release();
  haloMap.Release();
  lum.Release();
  run.Report(&dst, 40);
  run.CheckCancellation();

  // Drawing: layer k takes the lists k and k + 4, layer 0 also the contours.
  long total = 0;
  for (const TPenStrokeList& l : lists) total += l.Count;
  // Stays empty when there are no strokes; the composition is then skipped and plain paper or the
  // base picture is delivered.
  std::vector<TPlane<uint32_t>> layers;
  if (total > 0) {
    layers.resize(4);
    for (TPlane<uint32_t>& layer : layers) layer = WhitePlane(w, h);
    std::vector<const TPenStrokeList*> layerLists[4];
    for (int k = 0; k < 4; ++k) {
      layerLists[k] = {&lists[k], &lists[k + 4]};
      if (k == 0) layerLists[k].push_back(&lists[kContourList]);
    }
    // Drawing in eight rounds creates pauses in which a partial picture can be shown; otherwise
    // one round does it all.
    const int rounds = (run.Preview || feedback) ? 8 : 1;
    TPenDrawCtx ctx;
    int percent = 40;
    for (int r = 0; r < rounds; ++r) {
      TDrawTasks tasks(ctx);
      for (int k = 0; k < 4; ++k) {
        long count = 0;
        for (const TPenStrokeList* l : layerLists[k]) count += l->Count;
        // Neighbouring rounds share their boundary, so no stroke is lost or drawn twice: 100
        // strokes in 8 rounds split at 12, 25, 37 and so on, and the last round ends at 100.
        const int from = static_cast<int>(count * r / rounds);
        const int to = static_cast<int>(count * (r + 1) / rounds);
        const std::vector<const TPenStrokeList*>* ls = &layerLists[k];
        uint32_t* px = layers[k].data();
        // Each task writes to its own layer, so the four do not collide. Loop variables are
        // captured by value, as the tasks outlive the loop pass that starts them.
        tasks.Start("PenSketch draw task", [ls, from, to, px, w, h, &ctx] {
          DrawPenStrokes(*ls, from, to, px, w, h, ctx);
        });
      }
      tasks.Wait([&] {
        // ctx lives across the rounds, so the share counts strokes from all of them; drawing
        // covers 40 to 88 percent.
        percent = RoundEven(float(ctx.Drawn.load()) / float(std::max(total, 1L)) * 48.0f) + 40;
        run.Report(nullptr, percent);
      });
      // At most one partial picture per 250 ms, and none after the last round, since the final
      // composition follows. The tasks have been waited for, so the layers are at rest while they
      // are combined.
      if (r < rounds - 1 && plat::TickCount64() - feedbackClock >= 250) {
        TPlane<uint32_t> shown(n);
        ModulateLayers(baseCol.data(),
                       {layers[0].data(), layers[1].data(), layers[2].data(), layers[3].data()}, w,
                       h, shown.data());
        if (run.Preview) {
          auto s = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w, h), shown.data(),
                                                  size_t(w) * 4);
          if (s) run.Report(s.get(), percent);
        } else {
          run.ShowIntermediate(gfx::Image::MakeCopyBGRA(w, h, shown.data(), size_t(w) * 4), percent,
                               false);
        }
        feedbackClock = plat::TickCount64();
      }
    }
  }
  for (TPenStrokeList& l : lists) {
    Free(l.Items);
    l.Count = 0;
  }
  run.Report(&dst, 90);
  run.CheckCancellation();

  // Final composition, in place over the paper.
  if (!layers.empty())
    MultiplyLayers(baseCol.data(),
                   {layers[0].data(), layers[1].data(), layers[2].data(), layers[3].data()}, w, h,
                   baseCol.data());
  // The four full-size layers are no longer needed and are freed before the result is handed over.
  layers.clear();
  DeliverResult(baseCol.data(), w, h, dst, run);
}

}  // namespace sketch
