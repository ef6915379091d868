/*
 * Runs the comic book effect from a source image to a target surface, for previews, masked tiles
 * and full runs alike. The ink layer is wanted for the whole picture: a full run takes it from the
 * cache or computes it on the spot, while a preview starts a background task, carries on without
 * the layer and is requested again once it is stored. Full runs also cache their finished work, so
 * repeating one with the same settings goes straight to rendering. EffectLock guards the caches,
 * and SourceLock the replaceable line source and the last task.
 */
#include "engines/labstyle/ComicBookEffect.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectPixels.h"
#include "core/EffectProgress.h"
#include "core/EffectRunState.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/IEffectHost.h"
#include "core/IEffectRunHost.h"
#include "core/toolkit/Parallel.h"
#include "engines/EngineSliders.h"
#include "engines/labstyle/ComicBookLines.h"
#include "engines/labstyle/ComicBookWork.h"
#include "engines/labstyle/ComicNet.h"
#include "engines/labstyle/LabStylePixels.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Rounding.h"
#include "platform/ThreadPool.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using namespace U_ComicBook;

namespace {

constexpr int kCode = 510;

// The caches, read and written only under EffectLock.
TSingleArray ComicLinesCache;
int ComicLinesW = 0, ComicLinesH = 0;
// ComicLinesKey names the picture whose layer is stored, ComicLinesPending the one asked for last.
// A background task whose key is no longer pending gives up and its result is dropped.
std::string ComicLinesKey, ComicLinesPending;
TComicWork ComicWorkCache;
std::string ComicWorkKey;

std::mutex SourceLock;  // guards the two below
TComicLinesSource LinesSource;
plat::Task LastLinesTask;

// Null means that no smoothing is installed.
std::atomic<void (*)(gfx::Surface&)> EdgeSmoothing{nullptr};

// Hands out a copy, so the lock is not held while the source runs.
TComicLinesSource CurrentLinesSource() {
  std::lock_guard<std::mutex> lock(SourceLock);
  return LinesSource;
}

// Whether a whole-picture layer can be had at all.
bool LinesObtainable() { return CurrentLinesSource() || ComicNetWeights(); }

TSingleArray WholeLines(const TPlanes& rgb, int w, int h, int& lw, int& lh,
                        const TComicCancelled& cancelled) {
  // An installed source takes precedence over the network; either way lw and lh receive the
  // layer's size.
  if (const TComicLinesSource source = CurrentLinesSource())
    return source(rgb, w, h, lw, lh, cancelled);
  return ComicLines(rgb, w, h, lw, lh, cancelled);
}

// WholeLines of this run's own picture src. The network's run is the peak of memory:
// without a test source, the full-size planes are dropped while it runs and read
// again from src after.
TSingleArray OwnWholeLines(const gfx::Image& src, TPlanes& planes, int w, int h, int& lw, int& lh,
                           const TComicCancelled& cancelled) {
  if (CurrentLinesSource() || !ComicNetWeights())
    return WholeLines(planes, w, h, lw, lh, cancelled);
  // The reduced copy has to exist before the full-size planes are dropped, since the network works
  // from it.
  TPlanes work = ComicLineWork(planes, w, h, lw, lh);
  planes = {};
  TSingleArray lines = ComicLinesOfWork(work, lw, lh, cancelled);
  work = {};
  // The caller's later stages still need the full-size planes, so they are rebuilt even if no
  // lines came back.
  planes = WordPlanes(ReadEffectPixels(src, gfx::AlphaType::Unpremul));
  return lines;
}

// The whole picture's size and tone levels, measured on a copy of at most 512 pixels.
void ReferenceOf(const gfx::Image& whole, TComicSettings& s) {
  // The size is set before anything can fail. If the copy cannot be made or read, the levels stay
  // equal and count as not given.
  s.RefW = whole.width();
  s.RefH = whole.height();
  // A 4000 x 3000 picture gives 0.128 and a copy of 512 x 384; smaller pictures are not enlarged,
  // and a very thin one keeps at least one pixel per side.
  const double k = std::min(1.0, 512.0 / std::max(s.RefW, s.RefH));
  const int w = std::max(1, plat::RoundI(s.RefW * k)), h = std::max(1, plat::RoundI(s.RefH * k));
  auto surface = gfx::Surface::MakeRaster(w, h);
  if (!surface) return;
  surface->canvas()->drawImageRect(whole, gfx::Rect::MakeWH(float(w), float(h)),
                                   gfx::SamplingOptions::Medium());
  surface->flush();
  std::vector<uint32_t> px(size_t(w) * h);
  if (!surface->makeImageSnapshot().readPixels(
          gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), px.data(), size_t(w) * 4))
    return;
  ComicLevels(WordPlanes(px), w, h, s.LevLo, s.LevHi);
}

// Holds no slider values, because the layer depends on the picture alone; moving a slider
// therefore reuses it.
std::string LineKey(const gfx::Image& whole) {
  return std::to_string(whole.uniqueID()) + "|" + std::to_string(whole.width()) + "|" +
         std::to_string(whole.height());
}

// Adds the settings that change the finished work. The separators keep values such as 1, 12 and
// 11, 2 apart.
std::string WorkKey(const gfx::Image& whole, const TComicSettings& s) {
  std::string key = LineKey(whole);
  for (int v : {s.Simplify, s.Colour, s.Contours, s.Opacity, s.Light, s.Seed})
    key += "|" + std::to_string(v);
  return key;
}

}  // namespace

// A null, empty or unreadable image yields empty planes, which callers detect by testing the first
// plane.
TPlanes WholeImagePlanes(const gfx::Image& image, int& w, int& h) {
  w = image.width();
  h = image.height();
  if (image.isNull() || w <= 0 || h <= 0) return {};
  std::vector<uint32_t> px(size_t(w) * h);
  if (!image.readPixels(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), px.data(),
                        size_t(w) * 4))
    return {};
  return WordPlanes(px);
}

void ComicLinesInBackground(const gfx::Image& whole, const std::string& key) {
  // Captures by value, because the task outlives this call.
  const auto task = [whole, key] {
    // Stays false for an unreadable picture, a superseded run, an empty result or an exception,
    // and all of these end in the retry branch below.
    bool stored = false;
    try {
      int w = 0, h = 0;
      const TPlanes planes = WholeImagePlanes(whole, w, h);
      if (!planes[0].empty()) {
        // Polled during the run, so asking for another picture stops this one early.
        const TComicCancelled superseded = [&key] {
          std::lock_guard<std::recursive_mutex> lock(EffectLock);
          return ComicLinesPending != key;
        };
        int lw = 0, lh = 0;
        TSingleArray lines;
        {
          U_WC4Base::TWC4TeamScope team;
          lines = WholeLines(planes, w, h, lw, lh, superseded);
        }
        if (!lines.empty()) {
          std::lock_guard<std::recursive_mutex> lock(EffectLock);
          // Checked again under the lock that covers the store, since another picture may have
          // been requested after the last poll.
          if (ComicLinesPending == key) {
            ComicLinesCache = std::move(lines);
            ComicLinesW = lw;
            ComicLinesH = lh;
            ComicLinesKey = key;
            stored = true;
          }
        }
      }
    } catch (...) {
    }
    if (stored) {
      // Host calls are queued to the main thread. By then another effect may be selected, in which
      // case no preview is requested; otherwise the new preview finds the layer in the cache.
      plat::Queue([] {
        IEffectRunHost* host = EffectRunHost();
        if (host && host->SelectedEffectCode() == kCode) host->RequestEffectPreview();
      });
    } else {
      // A failed task may start again on a later preview of the same picture.
      std::lock_guard<std::recursive_mutex> lock(EffectLock);
      // Clears just its own request, leaving a newer one for another picture in place.
      if (ComicLinesPending == key && ComicLinesKey != key) ComicLinesPending.clear();
    }
  };
  plat::Task t = plat::DefaultPool().Submit(task);
  std::lock_guard<std::mutex> lock(SourceLock);
  LastLinesTask = t;
}

void ComicBook(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
               bool preview) {
  RequireEffectTarget(dst);
  CheckCancellation();
  // The worker team runs the loops from the source's planes to the result's words.
  std::optional<U_WC4Base::TWC4TeamScope> team;
  // Held in an optional so that the team can be ended before the final drawing, ahead of the
  // function's end.
  team.emplace();
  std::vector<uint32_t> px = ReadEffectPixels(src, gfx::AlphaType::Unpremul);
  const int W = src.width(), H = src.height();
  TPlanes planes = WordPlanes(px);
  // Transparency is set aside here and rejoined with the colours when the final words are made;
  // the stages work on colour alone.
  const std::vector<uint8_t> alpha = WordAlpha(px);
  U_WC4Base::Release(px);

  int pct = 1;
  TComicSettings s = ComicDefaults();
  s.Seed = ResolveEffectSeed(s.Seed);
  s.Simplify = SliderOrDefault(p1);
  s.Colour = SliderOrDefault(p2);
  s.Contours = SliderOrDefault(p3);
  // A value outside 0..100 leaves the default opacity.
  if (p4 >= 0 && p4 <= 100) s.Opacity = p4;
  s.Light = SliderOrDefault(p5);
  const gfx::IRect pr = GetPreviewRect();
  const bool tile = !KeptPictureOverride().isNull();

  gfx::Image whole;
  if (EffectHost()) {
    // The source image is fetched on the main thread, and the host is looked up again there
    // because it may have gone in the meantime.
    whole = plat::Synchronize([] {
      IEffectHost* host = EffectHost();
      return host ? host->SourceImage() : gfx::Image();
    });
  }
  // A preview or a masked tile sees a part of the picture: size it as the whole.
  if ((preview || tile) && !whole.isNull()) ReferenceOf(whole, s);
  // Where this run's picture lies in the whole picture (the paper grain follows it).
  if (tile) {
    s.CropX = ThreadEffectCropOrigin.x;
    s.CropY = ThreadEffectCropOrigin.y;
  } else if (preview && pr.width() == W && pr.height() == H) {
    s.CropX = pr.left;
    s.CropY = pr.top;
  }

  // Raises on cancellation at every report. Stage values are held to 1..99, which leaves 101 to
  // mark the finished picture.
  const TComicProgress progress = [&pct, preview](int p) {
    CheckCancellation();
    pct = std::clamp(p, 1, 99);
    if (!preview) SafeUpdateProgress(pct);
  };
  // Stretches a stage of any size over the whole target, then passes it on as a preview or, in a
  // full run, as an intermediate result.
  const TComicDisplay display = [&](const TPlanes& rgb, int w, int h) {
    CheckCancellation();
    std::vector<uint32_t> words = PlaneWords(rgb, {});
    const gfx::Image shown = gfx::Image::MakeWrap(
        gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Premul), words.data(), size_t(w) * 4);
    if (shown.isNull()) return;
    dst.canvas()->drawImageRect(shown, gfx::Rect::MakeWH(float(W), float(H)),
                                gfx::SamplingOptions::Low());
    dst.flush();
    if (preview) {
      ResetProgressThrottle(0);
      SafeUpdatePreview(&dst, std::max(pct, 1));
    } else if (EffectHost()) {
      QueueIntermediateResult(dst.makeImageSnapshot(), -1);
    }
  };
  // A full run's stages are shown only where someone sees them; dst is cleared at the end.
  const TComicDisplay shownStage =
      preview || (EffectHost() && IntermediateResultsShown()) ? display : TComicDisplay();
  // A query that does not raise, for loops that return early; the CheckCancellation calls after
  // them do the raising.
  const TComicCancelled cancelled = [] { return IsEffectCancelled(); };

  TPlanes out;
  {
    // Compares sizes, to tell whether this run covers the whole picture.
    const bool wholeRun = !whole.isNull() && whole.width() == W && whole.height() == H;
    if (!whole.isNull() && !tile && s.Contours > 0 &&
        ((!preview && wholeRun) || (preview && pr.width() == W && pr.height() == H))) {
      const std::string key = LineKey(whole);
      bool start = false;
      {
        std::lock_guard<std::recursive_mutex> lock(EffectLock);
        // Lookup and request share one lock. Marking the key pending before releasing it keeps a
        // second preview of the same picture from starting a second task.
        if (ComicLinesKey == key) {
          s.Lines = ComicLinesCache;
          s.LinesW = ComicLinesW;
          s.LinesH = ComicLinesH;
        } else if (preview && ComicLinesPending != key && LinesObtainable()) {
          ComicLinesPending = key;
          start = true;
        }
      }
      if (start) ComicLinesInBackground(whole, key);
      // A preview goes on without the layer, but a full run waits and computes it here.
      if (s.Lines.empty() && !preview) {
        s.Lines = OwnWholeLines(src, planes, W, H, s.LinesW, s.LinesH, cancelled);
        // A cancelled run ends here instead of going on with an empty layer.
        CheckCancellation();
        if (!s.Lines.empty()) {
          std::lock_guard<std::recursive_mutex> lock(EffectLock);
          ComicLinesCache = s.Lines;
          ComicLinesW = s.LinesW;
          ComicLinesH = s.LinesH;
          // Setting the pending key as well makes a background task for another picture give up.
          ComicLinesKey = ComicLinesPending = key;
        }
      }
    }

    // Previews and tiles take the other branch, so the work cache holds results of full runs
    // alone.
    if (!whole.isNull() && !tile && !preview && wholeRun) {
      const std::string key = WorkKey(whole, s);
      TComicWork work;
      bool found = false;
      {
        std::lock_guard<std::recursive_mutex> lock(EffectLock);
        if (ComicWorkKey == key) {
          work = ComicWorkCache;
          found = true;
        }
      }
      if (!found) {
        TComicSettings c = s;
        // Zero marks the run as the whole picture, which then needs no outside size or levels.
        c.RefW = c.RefH = 0;
        c.LevLo = c.LevHi = 0;
        // Computed without holding the lock; if it raises, the cached work and its key stay as
        // they were.
        work = ComicWork(planes, W, H, c, progress, shownStage, cancelled);
        std::lock_guard<std::recursive_mutex> lock(EffectLock);
        ComicWorkCache = work;
        ComicWorkKey = key;
      }
      // Frees the source planes before the full-size output is built, to lower the memory peak.
      planes = {};
      out = RenderWork(work);
    } else {
      out = ComicBookEntry(std::move(planes), W, H, s, progress, shownStage, cancelled);
    }
  }
  CheckCancellation();

  std::vector<uint32_t> words = PlaneWords(out, alpha);
  out = {};
  team.reset();
  const gfx::Image result = gfx::Image::MakeWrap(
      gfx::ImageInfo::MakeBGRA(W, H, gfx::AlphaType::Premul), words.data(), size_t(W) * 4);
  if (result.isNull()) throw plat::EOutOfMemory("The comic book picture could not be made.");
  // Without clearing, stages drawn earlier would show through the transparent parts of the result.
  dst.canvas()->clear(gfx::kColorTransparent);
  dst.canvas()->drawImage(result, 0, 0);
  dst.flush();
  if (GetEffectOptionFlag(kCode))
    if (auto smooth = EdgeSmoothing.load()) smooth(dst);

  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

void SetComicEdgeSmoothing(void (*smooth)(gfx::Surface&)) { EdgeSmoothing.store(smooth); }

// A run that already took its copy finishes with the old source.
void SetComicLinesSource(TComicLinesSource source) {
  std::lock_guard<std::mutex> lock(SourceLock);
  LinesSource = std::move(source);
}

void WaitComicLinesTask() {
  plat::Task t;
  {
    std::lock_guard<std::mutex> lock(SourceLock);
    // The handle is copied and the lock released before waiting: the task takes SourceLock itself,
    // so waiting with it held would deadlock.
    t = LastLinesTask;
  }
  if (t.Valid()) t.Wait();
}

void ClearComicCaches() {
  std::lock_guard<std::recursive_mutex> lock(EffectLock);
  U_WC4Base::Release(ComicLinesCache);
  ComicLinesW = ComicLinesH = 0;
  ComicLinesKey.clear();
  // With no key pending, a task still running finds itself superseded and its layer is not stored.
  ComicLinesPending.clear();
  ComicWorkCache = {};
  ComicWorkKey.clear();
}

std::string ComicCacheKey(int which) {
  std::lock_guard<std::recursive_mutex> lock(EffectLock);
  // 0 gives the stored layer's key, 1 the pending one, and any other value the finished work's
  // key.
  return which == 0 ? ComicLinesKey : which == 1 ? ComicLinesPending : ComicWorkKey;
}
