// "Watercolor 1" (300) and "Watercolor 2" (301) on a 12-megapixel photograph: full
// runs at the defaults, and previews of a 1200 x 900 part of it (what the preview box
// hands over), with a fixed seed; on a cleared canvas and ("Over") painting over the
// picture with "Erase background" off. MQ_BENCH_TIMING set: the effects' stage lines go
// to the debug log file.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "BenchPhoto.h"
#include "core/DebugLog.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/painting/WatercolourEffects.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr int kPreviewW = 1200, kPreviewH = 900;

using bench::Photo;

// over: "Erase background" off, painting over the picture itself.
void RunEffect(benchmark::State& state, int code, const int (&p)[5], bool over = false) {
  const bool preview = state.range(0) != 0;
  gfx::Image src = gfx::Image::FromQImage(Photo());
  if (preview)
    src = src.makeSubset(gfx::IRect::MakeXYWH((kW - kPreviewW) / 2, (kH - kPreviewH) / 2, kPreviewW,
                                              kPreviewH))
              .makeCopy();
  THeadlessEffectHost host;
  if (over) {
    host.SetEraseBackground(false);
    host.SetDisplayedImage(src);
    SetEffectHost(&host);
  }
  FixedSeed.store(1234);
  FixedSeedActive.store(true);
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    FindEffectRoutine(code)(src, *dst, p[0], p[1], p[2], p[3], p[4], preview);
    benchmark::ClobberMemory();
  }
  FixedSeedActive.store(false);
  SetEffectHost(nullptr);
  state.counters["MP/s"] = benchmark::Counter(
      double(src.width()) * src.height() / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Watercolour1(benchmark::State& state) { RunEffect(state, 300, {30, 40, 40, 100, 20}); }
void BM_Watercolour1Over(benchmark::State& state) {
  RunEffect(state, 300, {30, 40, 40, 100, 20}, true);
}
void BM_Watercolour2Over(benchmark::State& state) {
  RunEffect(state, 301, {90, 20, 60, 20, 55}, true);
}
void BM_Watercolour2(benchmark::State& state) { RunEffect(state, 301, {90, 20, 60, 20, 55}); }

// Argument: 0 full run, 1 preview.
BENCHMARK(BM_Watercolour1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Watercolour1Over)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Watercolour2)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Watercolour2Over)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  if (std::getenv("MQ_BENCH_TIMING")) {
    const char* args[] = {"bench", "--debug-log"};
    InitDebugLog(2, args);
  }
  RegisterWatercolourEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
