// "Line halftone" on a 12-megapixel photograph: full runs in the raster and vector
// looks, and the stages on their own.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#include "BenchSketchPhoto.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "core/PendingVectorView.h"
#include "effects/stylize/LHRegions.h"
#include "effects/stylize/LineHalftone.h"
#include "effects/stylize/LineHalftoneRows.h"
#include "effects/vector/VectorResult.h"
#include "platform/Parallel.h"
#include "platform/gfx/Surface.h"

namespace {

// Times the complete LineHalftone effect and, apart from it, the LHBoxBlur3 stage, and reports
// both in megapixels a second. The effect runs against a headless host and a chosen look, which
// are global settings, so the benchmark installs them before its loop and takes them down after
// it.
constexpr double kMP = double(benchsketch::kW) * benchsketch::kH / 1e6;

// Call it after the timed loop, when the pass count is final. The library divides the total by the
// elapsed seconds: with kMP at 12, ten passes in 2 s show as 60.
void Rate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(kMP * state.iterations(), benchmark::Counter::kIsRate);
}

// Args: vector look, P1 (spacing), P3 (flow), P5 (colour).
void BM_LineHalftone(benchmark::State& state) {
  THeadlessEffectHost host;
  SetEffectHost(&host);
  const bool vector = state.range(0) != 0;
  SetVectorLookSource([vector] { return vector; });
  InstallVectorResultHook();
  const gfx::Image src = gfx::Image::FromQImage(benchsketch::Photo());
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    LineHalftone(src, *dst, int(state.range(1)), 75, int(state.range(2)), 0, int(state.range(3)),
                 false);
    benchmark::ClobberMemory();
  }
  ClearPendingVectorResult();
  SetVectorLookSource(nullptr);
  // The host lives on this function's stack, so the global pointer has to be reset before
  // returning.
  SetEffectHost(nullptr);
  Rate(state);
}
BENCHMARK(BM_LineHalftone)
    ->ArgNames({"vector", "p1", "p3", "p5"})
    ->Args({0, 19, 30, 100})
    ->Args({0, 19, 0, 0})
    ->Args({0, 0, 30, 100})
    ->Args({1, 19, 30, 100})
    ->Args({1, 19, 30, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LHBoxBlur3(benchmark::State& state) {
  const int w = benchsketch::kW, h = benchsketch::kH;
  std::vector<float> plane(size_t(w) * h);
  // A ramp that repeats every 251 values and stays below 1.
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = float(i % 251) / 251;
  TLHPlane<float> scratch;
  for (auto _ : state) {
    LHBoxBlur3(plane.data(), scratch, w, h, int(state.range(0)));
    benchmark::ClobberMemory();
  }
  Rate(state);
}
BENCHMARK(BM_LHBoxBlur3)->Arg(3)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QGuiApplication, which picks its platform plugin when constructed;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
