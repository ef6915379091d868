/*
 * Paints a picture from many star-shaped patches, each grown around a seed pixel of the source and
 * filled with that pixel's colour. On a cleared canvas the patches go straight into dest. Over a
 * kept picture they are drawn into a small layer, tested, and gathered in a work buffer that
 * reaches dest for previews and once the painting ends. Smoothing, colour pop, edge lines and
 * sharpening then run on dest in that order. Cancelling throws EAbort out of the whole effect.
 */
#include "effects/painting/Watercolour1.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/DebugLog.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/IEffectHost.h"
#include "core/WorkerTeam.h"
#include "core/toolkit/Parallel.h"
#include "effects/painting/EdgeLines.h"
#include "effects/painting/WatercolourSpokes.h"
#include "effects/photolab/Sharpen.h"
#include "effects/photolab/SimilaritySmoothing.h"
#include "effects/photolab/Vibrance.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/System.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using namespace watercolour;

namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
inline int RoundI(double v) { return static_cast<int>(std::nearbyint(v)); }
inline const char* YesNo(bool b) { return b ? "True" : "False"; }

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
// On a transparent source, seeds with an alpha below this (out of 255) are not painted.
constexpr int kAlphaFloor = 10;

// More than one pixel in a thousand below full opacity, counted row by row.
bool CountsAsTransparent(const gfx::Image& px) {
  const int w = px.width(), h = px.height();
  // 1000 x 500 pixels allow 500 such pixels. Below 1000 pixels in all the limit is 0, so a single
  // one is enough.
  const int64_t limit = (int64_t(w) * h) / 1000;
  int64_t n = 0;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px.row32(y);
    for (int x = 0; x < w; ++x) n += (row[x] >> 24) < 255;
    if (n > limit) return true;
  }
  return false;
}

gfx::Image ImageOfWords(const std::vector<uint32_t>& words, int w, int h) {
  return gfx::Image::MakeCopyBGRA(w, h, words.data(), size_t(w) * 4);
}

// Dest := the words over transparent.
void DrawWords(gfx::Surface& dest, const std::vector<uint32_t>& words, int w, int h) {
  gfx::Canvas* c = dest.canvas();
  c->clear(gfx::kColorTransparent);
  const gfx::Image im =
      gfx::Image::MakeWrap(gfx::ImageInfo::MakeBGRA(w, h), words.data(), size_t(w) * 4);
  if (!im.isNull()) c->drawImage(im, 0, 0);
  dest.flush();
}

void HideProgressBar() {
  plat::Synchronize([] {
    if (IEffectHost* host = EffectHost()) host->UpdateProgressBar(101);
  });
}

}  // namespace

void CentralSpokeEffect(const gfx::Image& src, gfx::Surface& dest, int p1, int p2, int p3, int p4,
                        int p5, bool preview) {
  const uint64_t start = plat::TickCount64();
  auto since = [](uint64_t t) { return int64_t(plat::TickCount64() - t); };
  int64_t pathsDone = 0, pathsPlanned = 0;

  // Called between steps and inside the path loop, so a cancelled run stops after one path at the
  // latest while painting. The progress bar is taken down only for a full run, before the throw.
  auto abortIfCancelled = [&] {
    if (!IsEffectCancelled()) return;
    const IEffectHost* host = EffectHost();
    DebugLogFmt("CS.Cancel: preview=%s generation=%d currentGeneration=%d paths=%d/%d elapsed=%dms",
                YesNo(preview), ThreadPreviewGeneration, host ? host->PreviewGeneration() : 0,
                pathsDone, pathsPlanned, since(start));
    if (!preview) HideProgressBar();
    throw plat::EAbort();
  };

  if (src.isNull()) {
    DebugLog("CS.Start: invalid nil source or destination");
    return;
  }
  DebugLogFmt("CS.Start: preview=%s generation=%d source=%dx%d params=%d,%d,%d,%d,%d cpus=%d",
              YesNo(preview), ThreadPreviewGeneration, src.width(), src.height(), p1, p2, p3, p4,
              p5, plat::ProcessorCount());
  abortIfCancelled();

  // Everything below reads pixels as 32-bit words with alpha in the top byte, so the source is
  // brought to premultiplied BGRA first.
  const gfx::Image source = src.asPremulBGRA();
  if (source.isNull() || source.pixels() == nullptr) return;
  const int w = source.width(), h = source.height();
  if (w <= 0 || h <= 0) return;
  // The target pixels are read by the source's coordinates.
  if (dest.width() < w || dest.height() < h) return;
  // The stride is counted in words, not bytes, hence the division by 4.
  const TWordView srcView{source.row32(0), source.rowBytes() / 4, w, h};

  // Transparency and background.
  const bool transparent = CountsAsTransparent(source);
  const gfx::Color background = transparent ? gfx::kColorTransparent : gfx::kColorWhite;
  bool doClear = false;
  const gfx::IRect pr = GetPreviewRect();

  // Canvas.
  std::vector<uint32_t> workBuf;
  // A preview that need not keep the picture starts from a blank canvas without asking the host.
  // Otherwise the host decides, and without a host the canvas is cleared too.
  if (preview && !PreviewKeepsPicture(preview)) {
    dest.canvas()->clear(background);
    doClear = true;
  } else {
    plat::Synchronize([&] {
      const IEffectHost* host = EffectHost();
      doClear = host == nullptr || host->EraseBackground();
      if (doClear) {
        dest.canvas()->clear(background);
        return;
      }
      gfx::Image kept = KeptPictureOverride();
      if (kept.isNull()) kept = DisplayedImageCrop(preview, pr);
      // Zeroed first, so that the work buffer is fully transparent if there is no picture to keep.
      workBuf.assign(size_t(w) * h, 0);
      if (!kept.isNull())
        kept.readPixels(gfx::ImageInfo::MakeBGRA(w, h), workBuf.data(), size_t(w) * 4, 0, 0);
    });
  }
  // Sanity mode is painting over a kept picture: each patch must then earn its place instead of
  // being drawn outright.
  const bool sanity = !doClear;

  // Settings.
  const TSpokeSettings s = SpokeSettings(p1, p2, p3, p4, w, h, preview, sanity);
  const TSpokeTables tables = MakeSpokeTables(s.Spokes, s.Sigma);
  const int n = s.Spokes;
  // Allocated once and overwritten by each path.
  std::vector<int> spokeLen(static_cast<size_t>(n));
  std::vector<float> smoothTmp(static_cast<size_t>(n));

  // Random stream: repeatable only under a fixed seed.
  plat::Randomize();
  // Randomize has to come first: the seed it draws is the one offered to ResolveEffectSeed, which
  // has the last word.
  plat::SetRandSeed(uint32_t(ResolveEffectSeed(int32_t(plat::RandSeed()))));

  // Plan.
  const int shapeCount = s.ShapeCount;
  pathsPlanned = PlannedPathCount(shapeCount);
  const int smoothThreads = std::min(8, DefaultWorkerCount());
  DebugLogFmt(
      "CS.Setup: size=%dx%d shapes=%d plannedPaths=%d spokes=%d clear=%s sanity=%s alpha=%s "
      "smoothThreads=%d elapsed=%dms",
      w, h, shapeCount, pathsPlanned, n, YesNo(doClear), YesNo(sanity), YesNo(transparent),
      smoothThreads, since(start));
  uint64_t phase = plat::TickCount64();

  gfx::Paint fill;
  fill.setStyle(gfx::PaintStyle::Fill);
  fill.setAntiAlias(true);
  // The stroke layer of sanity mode, kept to the box of the patch being tested.
  std::vector<uint32_t> strokeBuf;

  // The floor of 1 keeps the modulo below valid when there are fewer than 20 shapes.
  const int previewEvery = std::max(1, shapeCount / 20);
  uint64_t lastDisplay = plat::TickCount64();
  int logMark = 10;
  for (int i = 1; i <= shapeCount; ++i) {
    abortIfCancelled();
    const int paths = PathsOfStep(i, shapeCount);
    const int maxLen = MaxSpokeLength(s.Size, i, shapeCount);
    // Painting takes the first 75 percent of the bar: step 50 of 200 shows 19.
    const int pct = RoundI(double(i) / shapeCount * 75);
    for (int q = 0; q < paths; ++q) {
      abortIfCancelled();
      ++pathsDone;

      // Seed: where the canvas differs most from the source; an unpainted white spot
      // is taken at once.
      TWordView target;
      // The view is taken anew for each path, so no pixel address outlives a draw or a snapshot of
      // dest.
      if (sanity)
        target = {workBuf.data(), size_t(w), w, h};
      else
        target = {static_cast<const uint32_t*>(dest.peekPixels()), dest.rowBytes() / 4, w, h};
      // Starting at -1 lets the first try win even with a distance of 0, so a seed is always set.
      int best = -1, sx = 0, sy = 0;
      // Keeps the worst of up to eight random spots: distances of 12, 40 and 7 would leave the
      // second one chosen.
      for (int tries = 0; tries < 8; ++tries) {
        const int x = plat::Random(w);
        const int y = plat::Random(h);
        const uint32_t sp = srcView.At(x, y), tp = target.At(x, y);
        const int d = ColorDistance(sp, tp);
        if (d > best) {
          best = d;
          sx = x;
          sy = y;
        }
        // Requires a cleared canvas, since white in a kept picture is part of that picture and not
        // a gap. A source pixel that is itself white needs no hurry either.
        if ((!transparent || (sp >> 24) >= kAlphaFloor) && doClear && tp == kOpaqueWhite &&
            sp != kOpaqueWhite) {
          sx = x;
          sy = y;
          break;
        }
      }
      const uint32_t seed = srcView.At(sx, sy);
      // The path still counts as done, but this also skips the display step below.
      if (transparent && (seed >> 24) < kAlphaFloor) continue;
      // The patch is centred on the middle of the seed pixel, not on its corner.
      const float cx = float(sx) + 0.5f, cy = float(sy) + 0.5f;

      GrowSpokes(srcView, tables, cx, cy, seed, {maxLen, s.SpokeTolerance, s.T, transparent},
                 spokeLen.data());
      // The lengths must be grown, then smoothed, then turned into an outline, as all three steps
      // share spokeLen.
      SmoothSpokes(tables, spokeLen.data(), smoothTmp.data());
      const gfx::Path patch = SpokePatch(tables, cx, cy, spokeLen.data());
      // On a transparent source the seed's own alpha scales the opacity: alpha 128 at opacity 0.5
      // gives 64.
      const unsigned alpha = transparent ? unsigned(RoundI(float(seed >> 24) * s.Opacity))
                                         : unsigned(RoundI(s.Opacity * 255.0f));
      // The seed pixel's own colour: its premultiplied bytes would darken feathered edges.
      fill.setColor(gfx::ColorSetA(gfx::UnpremultiplyPM(seed), alpha));

      if (!sanity) {
        dest.canvas()->drawPath(patch, fill);
      } else {
        const gfx::Rect b = patch.getBounds();
        // The patch may reach past the picture, so its box is cut to the canvas. Both ends are
        // inclusive, hence the + 1 in the sizes.
        const int x0 = std::max(0, int(std::floor(b.left)));
        const int y0 = std::max(0, int(std::floor(b.top)));
        const int x1 = std::min(w - 1, int(std::ceil(b.right)));
        const int y1 = std::min(h - 1, int(std::ceil(b.bottom)));
        if (x1 >= x0 && y1 >= y0) {
          const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
          strokeBuf.assign(size_t(bw) * bh, 0);
          auto layer = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(bw, bh),
                                                      strokeBuf.data(), size_t(bw) * 4);
          if (layer) {
            // Moves the patch from picture coordinates to those of the layer, whose origin is at
            // (x0, y0).
            layer->canvas()->translate(float(-x0), float(-y0));
            layer->canvas()->drawPath(patch, fill);
            // The layer is passed with its offset so that its pixels can be matched with the
            // source and the work buffer. The acceptance ratio comes from the smoothed spoke
            // lengths.
            CommitIfCloser({strokeBuf.data(), x0, y0, bw, bh}, srcView, workBuf.data(), size_t(w),
                           AcceptRatio(spokeLen.data(), n));
          }
        }
      }

      // Intermediate display.
      if (preview) {
        if (i % previewEvery == 0) {
          if (sanity) DrawWords(dest, workBuf, w, h);
          SafeUpdatePreview(&dest, pct);
        }
      } else if (plat::TickCount64() - lastDisplay > 200) {
        // A full run refreshes by time, at most about every 200 ms, while a preview goes by step
        // number.
        if (sanity) {
          // In sanity mode dest does not hold the strokes yet, so the picture shown is made from
          // the work buffer.
          const gfx::Image snap = ImageOfWords(workBuf, w, h);
          plat::Synchronize([&] { ShowIntermediateResult(snap, pct); });
        } else {
          plat::Synchronize([&] {
            dest.flush();
            ShowIntermediateResult(dest.makeImageSnapshot(), pct);
          });
        }
        abortIfCancelled();
        lastDisplay = plat::TickCount64();
      }
    }
    const int mark = (i * 75) / shapeCount;
    // Logs at 10, 25, 40, 55 and 70 percent, with at most one line per step even when few shapes
    // make the percentage jump.
    if (mark >= logMark) {
      DebugLogFmt("CS.Main: %d%% paths=%d/%d phase=%dms total=%dms", mark, pathsDone, pathsPlanned,
                  since(phase), since(start));
      logMark += 15;
    }
  }
  DebugLogFmt("CS.Main: complete paths=%d/%d phase=%dms total=%dms", pathsDone, pathsPlanned,
              since(phase), since(start));
  U_WC4Base::Release(strokeBuf);
  abortIfCancelled();
  if (sanity) {
    // The later passes work on dest, so the finished work buffer has to be copied there before
    // they start.
    DrawWords(dest, workBuf, w, h);
    U_WC4Base::Release(workBuf);
  }
  phase = plat::TickCount64();

  // Smoothing.
  DebugLogFmt("CS.Smooth: start threads=%d downsample=2 total=%dms", smoothThreads, since(start));
  photolab::SimilaritySmoothSurface_MT(
      dest, nullptr, 5, 30, 3, false, 1.2f, 5.0f, smoothThreads,
      [&](float f) {
        // Smoothing moves the bar on from 75: f = 0.5 gives 83 (7.5 rounds to 8) and f = 1 gives
        // 90.
        const int v = 75 + RoundI(f * 15.0);
        if (preview)
          SafeUpdatePreview(&dest, v);
        else
          plat::Synchronize([v] {
            if (IEffectHost* host = EffectHost()) host->UpdateProgressBar(v);
          });
      },
      2);
  abortIfCancelled();
  DebugLogFmt("CS.Smooth: complete phase=%dms total=%dms", since(phase), since(start));
  phase = plat::TickCount64();
  if (preview) SafeUpdatePreview(&dest, 92);

  // Colour pop, edge lines, sharpening.
  VibrancePop(dest.makeImageSnapshot(), dest, 8, 5, 2, 40, 70, preview);
  if (preview) SafeUpdatePreview(&dest, 95);
  // The lines are taken with the untouched source as input, not the painted result, and p5 is used
  // only here apart from the log.
  EdgeLineOverlay(src, dest, 5, 230, 10, 0, p5);
  abortIfCancelled();
  if (preview) SafeUpdatePreview(&dest, 98);
  // A kept picture gets the weaker value, 10 instead of 40.
  SharpenSurface(gfx::Image(), &dest, doClear ? 40 : 10);

  if (preview) {
    ResetProgressThrottle(0);
    // 101 is the same closing value that HideProgressBar sends for a full run; here it goes out
    // with the finished dest.
    SafeUpdatePreview(&dest, 101);
  } else {
    HideProgressBar();
  }
  DebugLogFmt("CS.Done: preview=%s paths=%d/%d post=%dms total=%dms", YesNo(preview), pathsDone,
              pathsPlanned, since(phase), since(start));
}
