// The photo-lab looks (Orton, Adjustments, Vintage / Sepia, Retro film, Denoise) on a 12-megapixel
// photograph, full runs and previews, and the edge smoothing pass alone.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "BenchPhoto.h"
#include "core/EffectOptions.h"
#include "core/Graphics.h"
#include "effects/photolab/EdgeSmoothing.h"
#include "effects/photolab/PhotoLabEffects.h"
#include "effects/photolab/Vintage.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

using sketch::Clamp255;
using sketch::PackBGRA;

// These sizes feed only the MP/s counter. The surfaces take their size from the photograph itself,
// so the rate is right only while Photo() stays 4000 x 3000.
constexpr int kW = 4000, kH = 3000;

using bench::Photo;

// One effect routine as the runner calls it, without a main window.
void RunEffect(benchmark::State& state, int code, const int (&p)[5], bool smooth = false) {
  const bool preview = state.range(0) != 0;
  const gfx::Image src = gfx::Image::FromQImage(Photo());
  // Set once for all iterations and withdrawn after the loop, so that a run with smooth on does
  // not pass its setting to the next benchmark in the same process.
  SetThreadOptionOverride(true, 0, smooth);
  for (auto _ : state) {
    // A fresh surface for each iteration, allocated inside the timed region, so its cost is part
    // of the result.
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    FindEffectRoutine(code)(src, *dst, p[0], p[1], p[2], p[3], p[4], preview);
    benchmark::ClobberMemory();
  }
  SetThreadOptionOverride(false, 0, false);
  // kIsRate divides the total by the elapsed time: 10 iterations of 12 MP in 2 seconds give 60
  // MP/s.
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

void BM_Orton(benchmark::State& state) { RunEffect(state, 400, {40, 25, 50, 50, 40}); }
void BM_Adjustments(benchmark::State& state) { RunEffect(state, 401, {52, 52, 55, 15, 52}); }
// Differs from BM_Adjustments only in the last value, 0 instead of 52, so the two times can be
// compared directly.
void BM_AdjustmentsBlur(benchmark::State& state) { RunEffect(state, 401, {52, 52, 55, 15, 0}); }
// The same five values as BM_Adjustments, so the difference in time is the cost of the smooth
// option.
void BM_AdjustmentsSmoothEdges(benchmark::State& state) {
  RunEffect(state, 401, {52, 52, 55, 15, 52}, true);
}
void BM_VintageSepia(benchmark::State& state) { RunEffect(state, 402, {0, 70, 50, 50, 25}); }
void BM_RetroFilm(benchmark::State& state) { RunEffect(state, 403, {30, 35, 60, 20, 25}); }
void BM_Denoise(benchmark::State& state) { RunEffect(state, 405, {20, 40, 60, 50, 25}); }

// Arg 0 is the full run and Arg 1 the preview, as RunEffect reads them. Wall time is used because
// work done on other threads would not show in the main thread's processor time.
#define PHOTOLAB_BENCH(fn) \
  BENCHMARK(fn)->ArgNames({"preview"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
PHOTOLAB_BENCH(BM_Orton);
PHOTOLAB_BENCH(BM_Adjustments);
PHOTOLAB_BENCH(BM_AdjustmentsBlur);
PHOTOLAB_BENCH(BM_AdjustmentsSmoothEdges);
PHOTOLAB_BENCH(BM_VintageSepia);
PHOTOLAB_BENCH(BM_RetroFilm);
PHOTOLAB_BENCH(BM_Denoise);

void BM_SmoothEdgesOnSurface(benchmark::State& state) {
  const gfx::Image src = gfx::Image::FromQImage(Photo());
  for (auto _ : state) {
    // The smoothing changes the surface in place, so every iteration needs the untouched
    // photograph again. Restoring it is kept out of the time.
    state.PauseTiming();
    auto s = gfx::Surface::MakeRaster(src.width(), src.height());
    s->writePixels(src.pixelMap(), 0, 0);
    state.ResumeTiming();
    SmoothEdgesOnSurface(*s);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SmoothEdgesOnSurface)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // Must come before the QGuiApplication, which picks its platform plugin when constructed. A
  // value already set by the user is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  RegisterPhotoLabEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
