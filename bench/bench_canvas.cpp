// Canvas frames of a 12-megapixel photograph in a 1400 x 900 canvas: fitted while
// idle (before and after the reduced copy lands), during a zoom gesture, at 100 %;
// and the build of the reduced copy itself.
#include <benchmark/benchmark.h>

#include "BenchSketchPhoto.h"
#include "platform/gfx/Surface.h"
#include "workspace/CanvasCache.h"
#include "workspace/CanvasDraw.h"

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

BENCHMARK(BM_CanvasFitNoCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasFitWithCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasZooming)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasFullSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasReducedCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
