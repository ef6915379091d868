// "Gouache Painting" (308) on a 12-megapixel photograph at its defaults, by size of
// the gouache pool, and a preview of a 1200 x 900 part of it.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "BenchPhoto.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "effects/painting/GouacheEffects.h"
#include "platform/Random.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr int kPreviewW = 1200, kPreviewH = 900;

using bench::Photo;

// Arguments: 0 full run or 1 preview; workers of the gouache pool.
void BM_Gouache(benchmark::State& state) {
  const bool preview = state.range(0) != 0;
  GouachePoolMaxWorkers.store(int(state.range(1)));
  gfx::Image src = gfx::Image::FromQImage(Photo());
  if (preview)
    src = src.makeSubset(gfx::IRect::MakeXYWH((kW - kPreviewW) / 2, (kH - kPreviewH) / 2, kPreviewW,
                                              kPreviewH))
              .makeCopy();
  // MQ_BENCH_TIMING set: the stage timings of each run go to stderr.
  const bool timing = std::getenv("MQ_BENCH_TIMING") != nullptr;
  for (auto _ : state) {
    plat::SetRandSeed(1234);
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    if (timing) StartTimingLog();
    FindEffectRoutine(308)(src, *dst, 70, 25, 25, 50, 30, preview);
    if (timing) std::fprintf(stderr, "308: %s\n", EndTimingLog().c_str());
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(
      double(src.width()) * src.height() / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Gouache)
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  RegisterGouacheEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
