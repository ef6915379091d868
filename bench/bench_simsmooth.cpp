// Similarity smoothing of a 12-megapixel photograph: the cartoon look's call (radius
// 10, five bilateral passes, run-time pool) and the watercolour one (radius 5, three
// passes on a half-size copy, eight own workers).
#include <benchmark/benchmark.h>

#include "BenchSketchPhoto.h"
#include "effects/photolab/SimilaritySmoothing.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace {

const gfx::Image& Photo12() {
  static const gfx::Image img = gfx::Image::FromQImage(benchsketch::Photo());
  return img;
}

void Run(benchmark::State& state, int radius, int passes, bool bilateral, float spatial,
         float range, int threads, int downsample) {
  auto s = gfx::Surface::MakeRaster(Photo12().width(), Photo12().height());
  for (auto _ : state) {
    state.PauseTiming();
    s->canvas()->drawImage(Photo12(), 0, 0);
    state.ResumeTiming();
    photolab::SimilaritySmoothSurface_MT(*s, nullptr, radius, 30, passes, bilateral, spatial, range,
                                         threads, {}, downsample);
  }
}

void BM_SimSmoothCartoon(benchmark::State& state) { Run(state, 10, 5, true, 1.5f, 80.0f, 0, 1); }
void BM_SimSmoothWatercolour(benchmark::State& state) {
  Run(state, 5, 3, false, 1.2f, 5.0f, int(state.range(0)), 2);
}
BENCHMARK(BM_SimSmoothCartoon)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SimSmoothWatercolour)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
