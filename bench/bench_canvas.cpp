// Canvas frames of a 12-megapixel photograph in a 1400 x 900 canvas: fitted while
// idle (before and after the reduced copy lands), during a zoom gesture, at 100 %;
// and the build of the reduced copy itself; the zoom preview, the halving chain, the
// rendered window of a huge picture and the gallery magnifier's lens.
#include <benchmark/benchmark.h>

#include "BenchSketchPhoto.h"
#include "platform/gfx/Surface.h"
#include "workspace/CanvasCache.h"
#include "workspace/CanvasDraw.h"
#include "workspace/GalleryMagnifier.h"
#include "workspace/LargeView.h"

namespace {

constexpr int kBoxW = 1400, kBoxH = 900;

const gfx::Image& Photo12() {
  static const gfx::Image img = gfx::Image::FromQImage(benchsketch::Photo());
  return img;
}

TCanvasFrame Frame(float zoom, bool zooming) {
  TCanvasFrame f;
  f.Result = f.Source = Photo12();
  f.Dest = gfx::Rect::MakeWH(kBoxW, kBoxH);
  const float w = Photo12().width() * zoom, h = Photo12().height() * zoom;
  f.ImageRect = gfx::Rect::MakeXYWH((kBoxW - w) / 2, (kBoxH - h) / 2, w, h);
  f.Zoom = zoom;
  f.Zooming = zooming;
  return f;
}

void Run(benchmark::State& state, const TCanvasFrame& f, TCanvasCache* cache) {
  auto surface = gfx::Surface::MakeRaster(kBoxW, kBoxH);
  for (auto _ : state) {
    DrawCanvasFrame(*surface->canvas(), f, cache);
    benchmark::DoNotOptimize(surface->peekPixels());
  }
}

void BM_CanvasFitNoCopy(benchmark::State& state) { Run(state, Frame(0.3f, false), nullptr); }
void BM_CanvasFitWithCopy(benchmark::State& state) {
  TCanvasCacheEnv env;
  env.Threaded = false;
  TCanvasCache cache(env);
  const TCanvasFrame f = Frame(0.3f, false);
  DrawCanvasFrame(*gfx::Surface::MakeRaster(kBoxW, kBoxH)->canvas(), f, &cache);
  Run(state, f, &cache);
}
void BM_CanvasZooming(benchmark::State& state) { Run(state, Frame(0.45f, true), nullptr); }
void BM_CanvasFullSize(benchmark::State& state) { Run(state, Frame(1.0f, false), nullptr); }
void BM_CanvasReducedCopy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(HqDownscale(Photo12(), 1200, 900));
}

// A zoom gesture's frame from the zoom preview (long side 1500) instead of the photograph.
void BM_CanvasZoomingFromPreview(benchmark::State& state) {
  TCanvasCacheEnv env;
  env.Threaded = false;
  TCanvasCache cache(env);
  TCanvasFrame f = Frame(0.45f, true);
  cache.ScheduleZoomPreview(f.Result, f.Source, 1500);
  Run(state, f, &cache);
}
void BM_ZoomPreviewBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DownscaleToLongEdge(Photo12(), 1500));
}
void BM_HalvingChain(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BuildHalvings(Photo12()));
}
// The visible 1400 x 900 window of the photograph at 40 %.
void BM_LargeViewWindow(benchmark::State& state) {
  const gfx::Rect d =
      gfx::Rect::MakeXYWH(-200, -100, Photo12().width() * 0.4f, Photo12().height() * 0.4f);
  for (auto _ : state) benchmark::DoNotOptimize(RenderLargeView(Photo12(), d, kBoxW, kBoxH));
}
// The gallery magnifier's lens over the photograph.
void BM_MagnifierLens(benchmark::State& state) {
  const TLensRegion r = LensRegion(Photo12().width(), Photo12().height(), {0.4, 0.3}, 440, 440);
  for (auto _ : state) benchmark::DoNotOptimize(RenderLensPicture(Photo12(), r, 440, 440));
}

BENCHMARK(BM_CanvasZoomingFromPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomPreviewBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalvingChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeViewWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagnifierLens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasFitNoCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasFitWithCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasZooming)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasFullSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasReducedCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
