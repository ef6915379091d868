/*
 * Builds a pen drawing from separate planes: a line tone from two blurs, optional contours, and up
 * to kPHLevels layers of hatching chosen by darkness. Luminance feeds both the line tone and the
 * level map; the level, edge and colour planes then steer stroke generation. Each level with
 * strokes is drawn by its own task onto its own white layer, and the composition multiplies line
 * tone, contours and layers over the paper. Planes are released as soon as their last reader is
 * done, so moving a stage means checking what is still alive.
 */
#include "effects/sketch/Crosshatch2.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "effects/sketch/BallpointDraw.h"
#include "effects/sketch/BallpointMaps.h"
#include "effects/sketch/BallpointRun.h"
#include "effects/sketch/BallpointStrokes.h"
#include "effects/sketch/Crosshatch2Strokes.h"
#include "effects/sketch/LineMask.h"
#include "effects/sketch/LinePlanes.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Blur.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/Surface.h"

namespace sketch {

namespace {

constexpr const char* kBlurFailed = "PenHatch: blur read-back failed";

// Draws one level's strokes in list order into the caller's layer, which the surface writes
// directly. Each stroke needs at least one point, since p[0] is read unconditionally.
void DrawHatchStrokes(const TPHStrokeList& list, uint32_t* layer, int w, int h, TPenDrawCtx& ctx) {
  auto surface =
      gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w, h), layer, size_t(w) * 4);
  if (!surface) throw plat::EOutOfMemory("Out of memory");
  gfx::Canvas& canvas = *surface->canvas();
  gfx::Paint paint;
  paint.setAntiAlias(true);
  paint.setStyle(gfx::PaintStyle::Stroke);
  paint.setStrokeCap(gfx::StrokeCap::Round);
  paint.setStrokeJoin(gfx::StrokeJoin::Round);
  gfx::Path path;
  int pending = 0;
  for (int i = 0; i < list.Count; ++i) {
    const TPHStroke& s = list.Items[i];
    paint.setStrokeWidth(s.W);
    paint.setColor(s.Color);
    path.reset();
    const TPHPoint* p = list.Pts.data() + s.P0;
    path.moveTo(p[0].X, p[0].Y);
    for (int k = 1; k < s.N; ++k) path.lineTo(p[k].X, p[k].Y);
    canvas.drawPath(path, paint);
    // Progress and the abort flag are touched once per 256 strokes, keeping the shared atomics out
    // of the inner work. A list of 600 adds 256, 256 and finally 88.
    if (++pending == 256) {
      ctx.Drawn.fetch_add(256);
      pending = 0;
      if (ctx.Abort.load()) return;
    }
  }
  ctx.Drawn.fetch_add(pending);
}

}  // namespace

void RenderCrosshatch2(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                       int p5, TPenRun& run) {
  const gfx::Image copy = OpenSource(src, run);
  if (copy.isNull()) return;
  const int w = copy.width(), h = copy.height();
  const size_t n = size_t(w) * h;
  const ptrdiff_t stride = static_cast<ptrdiff_t>(copy.rowBytes() / 4);

  const TPlane<uint8_t> alpha = AlphaPlane(copy);

  const TPenSetup setup = run.Setup(false);
  // The full size, where known, sets the scale and the seed; otherwise the size of the picture at
  // hand stands in.
  const int fullW = setup.FullW > 0 ? setup.FullW : w;
  const int fullH = setup.FullH > 0 ? setup.FullH : h;
  bool doClear = setup.Paper.Clear || setup.Paper.Base.isNull();

  // Sliders and derived quantities.
  const int P1 = std::clamp(p1, 0, 100), P2 = std::clamp(p2, 0, 100), P3 = std::clamp(p3, 0, 100),
            P4 = std::clamp(p4, 0, 100), P5 = std::clamp(p5, 0, 100);
  const float S = PenScale(fullW, fullH);
  const double Sd = S;
  const float lineBlur = static_cast<float>(1.8 * Sd);
  // Both line controls grow with P2: eps goes from -0.05 to 0.01 and phi from 5 to 40, so more
  // lines appear and they turn dark more abruptly.
  const float eps = static_cast<float>(P2 * 0.06 / 100.0 - 0.05);
  const float phi = static_cast<float>(P2 * 35 / 100.0 + 5.0);
  // P3 = 0 switches hatching off; otherwise T runs from about 0.26 to 0.8. At 0.8 the four
  // thresholds are 0.8, 0.56, 0.384 and 0.24.
  const float T = P3 > 0 ? static_cast<float>(P3 * 0.55 / 100.0 + 0.25) : 0.0f;
  const double thrK[4] = {1.0, 0.70, 0.48, 0.30};
  float thr[4];
  for (int k = 0; k < 4; ++k) thr[k] = static_cast<float>(double(T) * thrK[k]);
  TPHInput in;
  in.W = w, in.H = h, in.S = S;
  in.CA = static_cast<float>(P1 / 100.0);
  in.PtStep = static_cast<float>(2.5 * Sd);
  in.LA = static_cast<float>(std::max(3.0, 5.0 * Sd));
  // Base spacing is 3 to 14 units of S, for example 8.5 at P4 = 50.
  in.Sp0 = static_cast<float>((P4 * 11 / 100.0 + 3.0) * Sd);
  in.Irr = static_cast<float>(P5 / 100.0);
  in.W0 = static_cast<float>(1.2 * Sd);
  in.MaxSeg = static_cast<float>(120.0 * Sd);
  in.MinRun = static_cast<float>(3.0 * Sd);
  in.SegGap = static_cast<float>(2.5 * Sd);
  const double spread = double(in.Irr) * 3.0 * Sd;
  // The irregularity spread is split into whole pixels for dilating the level map and a fraction
  // kept in Ov: a spread of 2.25 gives 2 and 0.25.
  const int dil = static_cast<int>(spread);
  in.Ov = static_cast<float>(spread - dil);
  // At least 1, because the paper grain divides pixel coordinates by it.
  const int noiseCell = std::max(1, static_cast<int>(std::nearbyint(Sd)));
  const uint32_t seed = PenSeed(fullW, fullH, run.ResolveEffectSeed(0));
  run.Report(&dst, 5);

  // Luminance of the stored colours.
  TPlane<float> lum(n);
  TPlane<uint8_t> lumGrey(n);
  ForRows(h, [&](int y) {
    const uint32_t* s = copy.row32(0) + y * stride;
    float* l = lum.data() + size_t(y) * w;
    uint8_t* g = lumGrey.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      // The colour's luminance, not its premultiplied bytes'; holes read as paper.
      const uint32_t c = gfx::UnpremultiplyOr(s[x], gfx::kColorWhite);
      const float v0 =
          (0.2126f * float(ChR(c)) + 0.7152f * float(ChG(c)) + 0.0722f * float(ChB(c))) / 255.0f;
      // Mild contrast curve, 30 percent of the way to smoothstep: 0.25 becomes about 0.222, while
      // 0, 0.5 and 1 stay put.
      const float v = v0 + (v0 * v0 * (3.0f - 2.0f * v0) - v0) * 0.3f;
      l[x] = v;
      g[x] = static_cast<uint8_t>(Clamp255(RoundEven(v * 255.0f)));
    }
  });
  run.CheckCancellation();

  // Line tone.
  TPlane<float> lines(n);
  {
    TPlane<float> g1 = BlurGrey(lumGrey.data(), w, h, lineBlur, kBlurFailed);
    run.Report(&dst, 15);
    TPlane<float> g2 = BlurGrey(lumGrey.data(), w, h, 1.6f * lineBlur, kBlurFailed);
    lumGrey.Release();
    run.Report(&dst, 25);
    ForRows(h, [&](int y) {
      const size_t o = size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const float d = g1[o + x] - 0.98f * g2[o + x];
        // A difference at or above eps leaves the paper at 1, and below it the tone drops along
        // tanh. With P2 = 100, d = -0.04 gives 1 + tanh(-2), about 0.04.
        const float v = d >= eps ? 1.0f : 1.0f + std::tanh(phi * (d - eps));
        lines[o + x] = std::max(0.0f, v);
      }
    });
  }
  run.CheckCancellation();

  // Contour mask, edge mask, colour plane.
  const auto check = [&] { run.CheckCancellation(); };
  std::vector<uint8_t> ctemp;
  if (P2 > 0) {
    const int weight = std::clamp(static_cast<int>(std::nearbyint(35.0 * Sd)), 0, 100);
    DetectLines(copy, w, h, LineMaskRules(w, h, P2, weight), ctemp, check);
  }
  TPlane<uint8_t> edgeMask(n);
  {
    std::vector<uint8_t> separate;
    if (P2 < 50) DetectLines(copy, w, h, LineMaskRules(w, h, 50, 0), separate, check);
    // From P2 = 50 up the contour mask doubles as the edge source. Below that a separate detection
    // at 50 is used, so the edges given to the hatching do not fade with the slider.
    const uint8_t* edges = P2 >= 50 ? ctemp.data() : separate.data();
    ForRows(h, [&](int y) {
      const size_t o = size_t(y) * w;
      for (int x = 0; x < w; ++x) edgeMask[o + x] = edges[o + x] >= 8 ? 1 : 0;
    });
  }
  TPlane<uint32_t> colour;
  if (in.CA > 0) {
    // A failed allocation is tolerated: the plane stays empty and the run continues without the
    // blurred colours.
    colour.Mem.reset(new (std::nothrow) uint32_t[n]);
    if (colour.Mem) {
      colour.Size = n;
      gfx::px::GaussianBlur(
          gfx::px::ConstView(static_cast<const uint8_t*>(copy.pixels()), w, h, copy.rowBytes()),
          gfx::px::View{reinterpret_cast<uint8_t*>(colour.data()), w, h, ptrdiff_t(w) * 4, 4},
          2.0f * S, 2.0f * S, gfx::px::BlurEdge::Clamp);
    }
  }
  run.Report(&dst, 30);
  run.CheckCancellation();

  // Levels.
  TPlane<uint8_t> levelMap, levelUndil;
  levelMap.Zero(n);
  if (T > 0) {
    ForRows(h, [&](int y) {
      const size_t o = size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const float l = lum[o + x];
        uint8_t level = 0;
        // The level counts the thresholds above the luminance: with T = 0.8, a luminance of 0.3
        // lies under three of them and gets level 3.
        for (int k = 0; k < 4; ++k) level += thr[k] > l ? 1 : 0;
        levelMap[o + x] = level;
      }
    });
    levelUndil.Alloc(n);
    // The copy must be taken before DilateLevels is handed levelMap, as stroke generation receives
    // both versions.
    std::copy(levelMap.data(), levelMap.data() + n, levelUndil.data());
    DilateLevels(levelMap.data(), w, h, dil);
  }
  lum.Release();
  run.Report(&dst, 32);
  run.CheckCancellation();

  TPHStrokeList lists[kPHLevels];
  if (T > 0) {
    // in only borrows these planes, so they are released after GeneratePHHatching returns.
    in.LevelMap = levelMap.data();
    in.LevelUndil = levelUndil.data();
    in.EdgeMask = edgeMask.data();
    in.Colour = colour.data();
    GeneratePHHatching(in, seed, lists);
  }
  levelMap.Release();
  levelUndil.Release();
  edgeMask.Release();
  colour.Release();
  run.Report(&dst, 40);
  run.CheckCancellation();

  // One drawing task per level with strokes, one round.
  long total = 0;
  for (const TPHStrokeList& l : lists) total += l.Count;
  std::vector<TPlane<uint32_t>> layers(kPHLevels);
  {
    // ctx is declared before tasks so that it is destroyed after them; the running tasks hold a
    // reference to it.
    TPenDrawCtx ctx;
    TDrawTasks tasks(ctx);
    for (int k = 0; k < kPHLevels; ++k) {
      if (lists[k].Count == 0) continue;
      // White is neutral in the multiplying composition. Levels without strokes get no layer and
      // are skipped there.
      layers[k] = WhitePlane(w, h);
      uint32_t* px = layers[k].data();
      const TPHStrokeList* list = &lists[k];
      tasks.Start("PenHatch draw task",
                  [list, px, w, h, &ctx] { DrawHatchStrokes(*list, px, w, h, ctx); });
    }
    if (!tasks.Empty())
      tasks.Wait([&] {
        // Maps drawn strokes onto 40 to 88 percent, so half of them reads as 64. The max guards
        // the division.
        run.Report(nullptr,
                   RoundEven(float(ctx.Drawn.load()) / float(std::max(total, 1L)) * 48.0f) + 40);
      });
  }
  for (TPHStrokeList& l : lists) {
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<TPHStroke>().swap(l.Items);
    std::vector<TPHPoint>().swap(l.Pts);
    l.Count = l.PtCount = 0;
  }
  run.Report(&dst, 90);
  run.CheckCancellation();

  // The base picture, read only now.
  TPlane<uint32_t> baseBuf;
  if (!doClear) {
    baseBuf = WhitePlane(w, h);
    uint32_t* px = baseBuf.data();
    auto surface =
        gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w, h), px, size_t(w) * 4);
    if (surface)
      surface->canvas()->drawImage(setup.Paper.Base, 0, 0);
    else
      doClear = true;
  }

  // Composition.
  TPlane<uint32_t> out(n);
  const float* unit = ByteFractions();
  ForRows(h, [&](int y) {
    const size_t o = size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const size_t i = o + x;
      if (alpha[i] < 10) {
        out[i] = 0;
        continue;
      }
      float t = lines[i];
      // Contours scale the line tone down: a mask value of 255 gives black, 0 changes nothing.
      if (!ctemp.empty()) t = t * float(255 - ctemp[i]) / 255.0f;
      float tr = t, tg = t, tb = t;
      for (const TPlane<uint32_t>& layer : layers) {
        if (layer.Empty()) continue;
        const uint32_t c = layer[i];
        tr = tr * unit[ChR(c)];
        tg = tg * unit[ChG(c)];
        tb = tb * unit[ChB(c)];
      }
      float gr, gg, gb;
      if (doClear) {
        // Grain of -3 to 3, shared by the three channels and constant within a cell, so brightness
        // varies but the warm tint hardly does. The results stay between 233 and 250.
        const int k = int(CellHash(x / noiseCell, y / noiseCell, 0) % 7u) - 3;
        gr = float(247 + k), gg = float(243 + k), gb = float(236 + k);
      } else {
        const uint32_t b = baseBuf[i];
        gr = float(ChR(b)), gg = float(ChG(b)), gb = float(ChB(b));
      }
      out[i] =
          PackBGRA(uint32_t(Clamp255(RoundEven(gb * tb))), uint32_t(Clamp255(RoundEven(gg * tg))),
                   uint32_t(Clamp255(RoundEven(gr * tr))), 255u);
    }
  });
  lines.Release();
  std::vector<uint8_t>().swap(ctemp);
  baseBuf.Release();
  layers.clear();
  DeliverResult(out.data(), w, h, dst, run);
}

}  // namespace sketch
