// "Vectorize" on a 12-megapixel photograph: full runs at the default sliders and at
// a few colours, fine and coarse detail.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "BenchSketchPhoto.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorizeEffect.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr double kMP = double(benchsketch::kW) * benchsketch::kH / 1e6;

// Args: P1 (colours), P2 (smoothing), P3 (detail).
void BM_Vectorize(benchmark::State& state) {
  THeadlessEffectHost host;
  // The host lives on this stack frame, so the pointer must be taken back before the function
  // returns.
  SetEffectHost(&host);
  const gfx::Image src = gfx::Image::FromQImage(benchsketch::Photo());
  size_t regions = 0;
  for (auto _ : state) {
    // The module's state outlives a run; resetting it makes each iteration start empty, without
    // the result of the one before.
    VectorModule() = TVectorModule{};
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    Vectorize(src, dst.get(), int(state.range(0)), int(state.range(1)), int(state.range(2)), 35, 35,
              false);
    // Read before the module is reset, either by the next iteration or after the loop, since that
    // would discard the regions. The value reported is that of the last run.
    regions = CurrentVector().Regions.size();
    benchmark::ClobberMemory();
  }
  VectorModule() = TVectorModule{};
  SetEffectHost(nullptr);
  state.counters["regions"] = double(regions);
  state.counters["MP/s"] =
      benchmark::Counter(kMP * state.iterations(), benchmark::Counter::kIsRate);
}
// The first row is the baseline, the second lowers only the colours from 30 to 8, and the third
// raises smoothing to 60 and halves detail to 25.
BENCHMARK(BM_Vectorize)
    ->ArgNames({"p1", "p2", "p3"})
    ->Args({30, 15, 50})
    ->Args({8, 15, 50})
    ->Args({30, 60, 25})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // Replaces any value from the environment, and must come before the application object, which
  // reads it when constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
