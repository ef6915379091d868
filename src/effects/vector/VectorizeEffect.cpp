/*
 * Runs the whole vectorizing pipeline on one image: prefilter, palette, index map, region
 * labelling and merging, tracing, fitting, then drawing. TVectorizeWork carries the data from
 * stage to stage, and large buffers are released once their last reader is done. A full run also
 * installs its regions in the vector module on the main thread. A preview of a part may call
 * Vectorize again, first for a quick picture and then for the colour moments of the whole image,
 * with thread-local flags steering the nested calls.
 */
#include "effects/vector/VectorizeEffect.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "core/DiagFolder.h"
#include "core/EffectProgress.h"
#include "core/EffectRunState.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/toolkit/Parallel.h"
#include "effects/vector/VectorDraw.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorizeDump.h"
#include "effects/vector/VectorizeOutline.h"
#include "effects/vector/VectorizePalette.h"
#include "effects/vector/VectorizePasses.h"
#include "effects/vector/VectorizePrefilter.h"
#include "effects/vector/VectorizeRegions.h"
#include "effects/vector/VectorizeState.h"
#include "effects/vector/VectorizeTrace.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// Extra arguments for nested Vectorize calls, set through TScopedSet and read by the callee. Being
// thread-local, they do not affect runs on other threads.
thread_local bool VectHistOnly = false;
thread_local bool VectNestedPreview = false;
thread_local uint64_t VectWholeId = 0;
thread_local int VectProgLo = 0;
thread_local int VectProgSpan = 0;

// Guarded by EffectLock.
std::string VectHistKey;
TVectMoments VectHistMoments;
std::atomic<int> HistPasses{0};

std::mutex OptionsMutex;
std::function<TVectorizePathOptions()> OptionsSource;

// Each fill is also stroked in its own colour, reaching 0.625 beyond the edge, so neighbours
// overlap instead of showing an antialiased seam.
constexpr float kStroke = 1.25f;

// Main thread.
TVectorizePathOptions PathOptions() {
  // The function is copied under the lock and called outside it, so a source that sets a new
  // source does not deadlock.
  std::function<TVectorizePathOptions()> source;
  {
    std::lock_guard lock(OptionsMutex);
    source = OptionsSource;
  }
  return source ? source() : TVectorizePathOptions{};
}

// Sets a thread-local for one nested call and puts it back on every way out.
template <typename T>
struct TScopedSet {
  T& ref;
  T old;
  TScopedSet(T& r, T value) : ref(r), old(r) { ref = value; }
  ~TScopedSet() { ref = old; }
};

void PushVectFeedback(const gfx::Image& image) {
  if (image.isNull() || !IntermediateResultsShown()) return;
  // The image travels by value, and cancellation is checked when the queued call runs, which may
  // be well after it was pushed.
  plat::Queue([image] {
    IEffectHost* host = EffectHost();
    if (!host || host->GetCancel()) return;
    ShowIntermediateResult(image, -1);
  });
}

gfx::Image SurfaceSnapshot(gfx::Surface& s) { return s.makeImageSnapshot(); }

// Before merging, colours come from each pixel's palette index; afterwards from its region's, so
// LabelMap and RegionPal must be filled by then.
gfx::Image PaletteFeedback(const TVectorizeWork& v, bool afterMerge) {
  auto px = std::make_shared<std::vector<uint32_t>>(size_t(v.w) * v.h);
  uint32_t colors[256] = {};
  for (int i = 0; i < kVectPalCap; ++i)
    colors[i] = 0xFF000000u | uint32_t(v.PalR[i]) << 16 | uint32_t(v.PalG[i]) << 8 | v.PalB[i];
  plat::ParallelFor(0, v.h, [&](int y) {
    const size_t row = size_t(y) * v.w;
    uint32_t* out = px->data() + row;
    for (int x = 0; x < v.w; ++x)
      out[x] = colors[afterMerge ? v.RegionPal[size_t(v.LabelMap[row + x])] : v.IndexMap[row + x]];
  });
  const uint32_t* data = px->data();
  // The image wraps the pixels without copying; the release callback holds the shared pointer that
  // keeps them alive.
  return gfx::Image::MakeWrap(gfx::ImageInfo::MakeBGRA(v.w, v.h), data, size_t(v.w) * 4,
                              [px]() mutable { px.reset(); });
}

// Maps a run's 0 to 100 into its share of the bar; span 0 means no mapping. With lo 30 and span
// 171, 32 gives 30 + 54 = 84.
int Mapped(int lo, int span, int percent) {
  return span == 0 ? percent : lo + span * std::clamp(percent, 0, 100) / 100;
}

}  // namespace

void SetVectorizePathOptionsSource(std::function<TVectorizePathOptions()> source) {
  std::lock_guard lock(OptionsMutex);
  OptionsSource = std::move(source);
}

void ClearVectorizeHistogramCache() {
  std::lock_guard lock(EffectLock);
  VectHistKey.clear();
  VectHistMoments = {};
}

int VectorizeHistogramPasses() { return HistPasses.load(); }

namespace {

// The developer outputs of one call, only while the vectorizer's dump folder is set.
struct TVectDebug {
  bool On = DiagOn(TDiagDump::Vectorize);
  uint32_t Start = plat::TickCount32();
  std::string Log;
  // Times are cumulative from the start of the call, not per stage; the unsigned difference
  // survives a wrap of the tick counter.
  void Stage(const char* name) {
    if (On) Log += std::string(name) + ";" + std::to_string(plat::TickCount32() - Start) + "\n";
  }
  // The region colours; magenta where a region has no colour.
  void IndexMap(const TVectorizeWork& v, const char* name) const {
    if (!On || v.LabelMap.size() != size_t(v.w) * v.h) return;
    std::vector<uint32_t> px(size_t(v.w) * v.h);
    for (size_t p = 0; p < px.size(); ++p) {
      const int label = v.LabelMap[p];
      const int i = label >= 0 && size_t(label) < v.RegionPal.size() ? v.RegionPal[size_t(label)]
                                                                     : kVectNoColor;
      px[p] =
          i == kVectNoColor ? 0xFFFF00FFu : gfx::ColorSetARGB(255, v.PalR[i], v.PalG[i], v.PalB[i]);
    }
    DumpVectPicture(name, px, v.w, v.h);
  }
  void Save() const {
    if (On) WriteDiagFile(TDiagDump::Vectorize, "00_timing.csv", Log);
  }
};

}  // namespace

// A null dst is accepted only for a histogram pass. Images narrower or lower than 2 pixels return
// with dst untouched.
void Vectorize(const gfx::Image& src, gfx::Surface* dst, int p1, int p2, int p3, int p4, int p5,
               bool preview) {
  const bool histOnly = VectHistOnly;
  const bool nested = VectNestedPreview;
  int progLo = VectProgLo, progSpan = VectProgSpan;
  if (src.isNull() || (dst == nullptr && !histOnly)) return;
  const int w = src.width(), h = src.height();
  if (w < 2 || h < 2) return;
  if (!preview) SafeUpdateProgress(2);
  uint32_t feedbackTick = plat::TickCount32();
  if (!preview && !histOnly && IntermediateResultsShown()) {
    if (auto blank = gfx::Surface::MakeRaster(w, h)) {
      blank->clear(gfx::kColorWhite);
      PushVectFeedback(SurfaceSnapshot(*blank));
    }
  }

  TVectorizeWork v;
  v.w = w;
  v.h = h;
  v.S = VectorizeSettings(p1, p2, p3, p4, p5);
  bool quiet = false;
  // The range is captured by reference, so changing progLo and progSpan after the nested passes
  // also moves later reports.
  v.Progress = [&](int percent) {
    const int m = Mapped(progLo, progSpan, percent);
    if (preview)
      PreviewProgressOnly(m);
    else
      SafeUpdateProgress(percent);
  };

  // A size different from the host's source means only a part is previewed. Its palette then uses
  // moments of the whole image, so the part's own pixels do not decide the colours.
  if (preview && !histOnly && !nested) {
    gfx::Image whole;
    if (EffectHost() != nullptr)
      plat::Synchronize([&] {
        if (IEffectHost* host = EffectHost()) whole = host->SourceImage();
      });
    if (!whole.isNull() && (whole.width() != w || whole.height() != h)) {
      char key[64];
      std::snprintf(key, sizeof key, "%llu|%d", static_cast<unsigned long long>(whole.uniqueID()),
                    p2);
      // Round 0 looks in the cache and, on a miss, runs the nested passes that fill it; round 1
      // looks once more and goes on either way. The lock is released before those passes because
      // the histogram pass takes it again.
      for (int round = 0; round < 2; ++round) {
        {
          std::lock_guard lock(EffectLock);
          if (VectHistKey == key) v.CachedMoments = VectHistMoments;
        }
        if (!v.CachedMoments.empty() || round == 1) break;
        {
          // First pass: a quick preview with the part's own colours, filling 0 to 30 of the bar.
          TScopedSet<bool> a(VectNestedPreview, true);
          TScopedSet<int> b(VectProgLo, 0), c(VectProgSpan, 30);
          Vectorize(src, dst, p1, p2, p3, p4, p5, true);
        }
        // With that picture on screen, the remaining stages report progress only, until the
        // finished preview replaces it.
        quiet = true;
        {
          TScopedSet<bool> a(VectHistOnly, true);
          TScopedSet<uint64_t> b(VectWholeId, whole.uniqueID());
          // A histogram pass stops after reporting 32, so span 171 brings it to 84, just below the
          // 85 where the final pass begins.
          TScopedSet<int> c(VectProgLo, 30), d(VectProgSpan, 171);
          Vectorize(whole, nullptr, p1, p2, p3, p4, p5, true);
        }
        progLo = 85;
        progSpan = 15;
      }
    }
  }

  TVectDebug debug;
  v.SrcBuf.assign(size_t(w) * h, 0);
  if (!src.readPixels(gfx::ImageInfo::MakeBGRA(w, h), v.SrcBuf.data(), size_t(w) * 4)) return;
  CheckCancellation();

  // 1 prefilter
  VectorizePrefilter(v, p2, [&](float x, gfx::Surface& s) {
    // The prefilter's fraction x covers 5 to 30 as it goes from 0 to 1.
    const int val = int(std::nearbyint(25 * x)) + 5;
    if (histOnly || quiet) {
      PreviewProgressOnly(Mapped(progLo, progSpan, val));
    } else if (preview) {
      SafeUpdatePreview(&s, Mapped(progLo, progSpan, val));
    } else {
      SafeUpdateProgress(val);
      const uint32_t now = plat::TickCount32();
      if (now - feedbackTick > 500 && IntermediateResultsShown()) {
        feedbackTick = now;
        PushVectFeedback(SurfaceSnapshot(s));
      }
    }
  });
  v.ReportProgress(32);
  debug.Stage("prefilter");
  CheckCancellation();
  if (histOnly) {
    TVectMoments m = BuildColorHistogram(v);
    char key[64];
    // The key must be formatted exactly as in the preview's lookup, or the cached moments are
    // never found. Key and moments change under one lock, so they stay a pair.
    std::snprintf(key, sizeof key, "%llu|%d", static_cast<unsigned long long>(VectWholeId), p2);
    std::lock_guard lock(EffectLock);
    VectHistKey = key;
    VectHistMoments = std::move(m);
    HistPasses.fetch_add(1);
    return;
  }
  const bool full = !preview;
  auto feedback = [&](bool afterMerge) {
    if (!full || !IntermediateResultsShown()) return;
    PushVectFeedback(PaletteFeedback(v, afterMerge));
    feedbackTick = plat::TickCount32();
  };

  // 2 quantize, 3 index map, 4 hysteresis
  BuildPalette(v);
  // Only the palette needs the moments, so they are dropped here.
  v.CachedMoments = {};
  v.ReportProgress(40);
  debug.Stage("quantize");
  CheckCancellation();
  BuildIndexMap(v);
  Hysteresis(v);
  U_WC4Base::Release(v.SrcBuf);
  v.ReportProgress(45);
  debug.Stage("hysteresis");
  feedback(false);
  CheckCancellation();

  // 5 label, 6 merge, 7 slivers, 8 merge again, 9 chatter, 10 vibrance
  LabelRegions(v, v.IndexMap);
  v.ReportProgress(52);
  debug.Stage("label");
  debug.IndexMap(v, "10_label");
  CheckCancellation();
  MergeSmallRegions(v, 52, 2, int64_t(2) * h);
  debug.Stage("merge");
  debug.IndexMap(v, "20_merge");
  feedback(true);
  if (v.RegionCount > 1) SliverPass(v);
  MergeSmallRegions(v, 58, 1, h);
  debug.Stage("sliver+merge2");
  debug.IndexMap(v, "30_sliver");
  ChatterPass(v);
  debug.IndexMap(v, "40_chatter");
  // From here on only the after-merge feedback can work, as the index map is gone.
  U_WC4Base::Release(v.RGBBuf, v.IndexMap, v.BorderPairs);
  VibrancePass(v);
  v.ReportProgress(60);
  debug.Stage("chatter+vibrance");
  feedback(true);
  CheckCancellation();

  // 11 trace, 12 fit
  {
    // Tracing and fitting share this tracer; the block frees it before drawing starts.
    TVectTracer tracer(w, h, v.LabelMap);
    TraceRegions(v, tracer);
    v.ReportProgress(78);
    debug.Stage("trace");
    CheckCancellation();
    FitRegionOutlines(v, tracer);
  }
  v.ReportProgress(88);
  debug.Stage("fit");

  // 13 order, backdrop, installation and drawing
  std::vector<int> order;
  bool anyTransparent = false;
  for (int g = 0; g < v.RegionCount; ++g) {
    if (v.RegionPal[size_t(g)] == kVectNoColor) {
      // A region without colour stays undrawn, and its presence also turns the backdrop off, which
      // would otherwise fill its place.
      anyTransparent = true;
      continue;
    }
    if (!v.RegionLoops[size_t(g)].empty()) order.push_back(g);
  }
  // Larger regions come first, so smaller ones are painted over them. Equal areas go by label,
  // which makes the order repeatable.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return v.RegionArea[size_t(a)] > v.RegionArea[size_t(b)] ||
           (v.RegionArea[size_t(a)] == v.RegionArea[size_t(b)] && a < b);
  });
  auto colorOf = [&](int g) {
    const int i = v.RegionPal[size_t(g)];
    return gfx::ColorSetARGB(255, v.PalR[i], v.PalG[i], v.PalB[i]);
  };
  const gfx::Color backdrop = order.empty() || anyTransparent ? 0 : colorOf(order[0]);
  std::vector<TVectorizeRegion> regions(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    TVectorizeRegion& r = regions[k];
    r.Color = colorOf(order[k]);
    r.Area = v.RegionArea[size_t(order[k])];
    r.Loops = std::move(v.RegionLoops[size_t(order[k])]);
  }
  U_WC4Base::Release(v.RegionLoops);
  TVectorizePathOptions opt;
  // The vector result belongs to the main thread, which draws and saves it.
  if (full)
    plat::Synchronize([&] {
      opt = PathOptions();
      TVectorModule& m = VectorModule();
      // With KeepVectorPatch set, the run goes into the pending patch and the current result stays
      // as it is.
      if (m.KeepVectorPatch) {
        TVectorizePatch& p = m.PendingVectorPatch;
        p.Regions = regions;
        p.Width = w;
        p.Height = h;
        p.Backdrop = backdrop;
        p.Stroke = kStroke;
      } else {
        TVectorResult& r = m.Result;
        r.Regions = regions;
        r.Width = w;
        r.Height = h;
        r.Backdrop = backdrop;
        r.Stroke = kStroke;
        r.PathsOnly = opt.PathsOnly;
        r.PathColor = opt.PathColor;
        r.PathWidth = opt.PathWidth;
        r.Overlay = false;
        r.OverlayRegions.clear();
        r.OverlayPasses = 1;
        r.OverlayStamp = 0;
        // A new stamp changes VectorStateKey, so a cached view of the previous result no longer
        // matches.
        r.BaseStamp = ++m.VectStampCounter;
        m.CurrentVectStamp = r.BaseStamp;
        InvalidateVectorPathCache();
      }
    });

  gfx::Canvas& canvas = *dst->canvas();
  canvas.clear(backdrop == 0 || opt.PathsOnly ? gfx::kColorTransparent : backdrop);
  gfx::Paint fill;
  fill.setAntiAlias(true);
  fill.setStyle(gfx::PaintStyle::Fill);
  gfx::Paint stroke;
  stroke.setAntiAlias(true);
  stroke.setStyle(gfx::PaintStyle::Stroke);
  stroke.setStrokeWidth(opt.PathsOnly ? opt.PathWidth : kStroke);
  const int count = int(regions.size());
  // Regions are drawn a chunk at a time, each in order, between progress reports.
  constexpr int kChunk = 1024;
  std::vector<gfx::Path> paths(size_t(std::min(count, kChunk)));
  std::vector<gfx::Paint> paints;
  std::vector<gfx::Canvas::PathDraw> draws;
  // Draws holds pointers into paints, so paints must not reallocate: two slots per region cover
  // the fill and the stroke of a full chunk.
  paints.reserve(2 * paths.size());
  for (int i = 0; i < count; i += kChunk) {
    const int end = std::min(count, i + kChunk);
    paints.clear();
    draws.clear();
    // Paths are built in parallel, each into its own slot; the draw list is then filled in order
    // on this thread.
    plat::ParallelFor(
        i, end, [&](int k) { paths[size_t(k - i)] = BuildVectorRegionPath(regions[size_t(k)]); });
    for (int k = i; k < end; ++k) {
      const gfx::Path* path = &paths[size_t(k - i)];
      const gfx::Color c = regions[size_t(k)].Color;
      if (opt.PathsOnly) {
        paints.push_back(stroke);
        paints.back().setColor(opt.PathColor != 0 ? opt.PathColor : c);
        draws.push_back({path, &paints.back()});
      } else {
        paints.push_back(fill);
        paints.back().setColor(c);
        draws.push_back({path, &paints.back()});
        paints.push_back(stroke);
        paints.back().setColor(c);
        draws.push_back({path, &paints.back()});
      }
    }
    canvas.drawPaths(draws.data(), draws.size());
    // Drawing takes 88 to 100: with 3000 regions the chunks report 88, 92 and 96.
    const int val = i * 12 / std::max(1, count) + 88;
    if (quiet) {
      PreviewProgressOnly(Mapped(progLo, progSpan, val));
    } else if (preview) {
      SafeUpdatePreview(dst, Mapped(progLo, progSpan, val));
    } else {
      SafeUpdateProgress(val);
      const uint32_t now = plat::TickCount32();
      if (i > 0 && now - feedbackTick > 300 && IntermediateResultsShown()) {
        feedbackTick = now;
        dst->flush();
        PushVectFeedback(SurfaceSnapshot(*dst));
      }
    }
  }
  dst->flush();
  debug.Stage("render");
  debug.Save();
  if (preview) {
    // The throttle is reset so that it does not hold back this last update. A nested pass ends at
    // 30, its share of the bar; an outer preview reports 101.
    ResetProgressThrottle(0);
    SafeUpdatePreview(dst, nested ? Mapped(progLo, progSpan, 100) : 101);
  } else {
    SafeUpdateProgress(100);
  }
}

// The registered routine always passes a real surface, so a null dst arises only in the nested
// histogram pass.
void RegisterVectorize() {
  RegisterEffectRoutine(
      505,
      [](const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
         bool preview) { Vectorize(src, &dst, p1, p2, p3, p4, p5, preview); },
      2);
}
