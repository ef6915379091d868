// "Mosaic" (500), "Circles" (502), "Triangles" (503) and "Cartoon" (501) on a 12-megapixel
// photograph: full runs at the defaults, and previews of a 1200 x 900 part of it
// (what the preview box hands over), on the default pool.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "BenchPhoto.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "effects/stylize/StylizeEffects.h"
#include "platform/Parallel.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// The photo's expected size serves only to centre the preview crop: its corner is at (4000 - 1200)
// / 2 = 1400 and (3000 - 900) / 2 = 1050. The rate below uses the real size of src.
constexpr int kW = 4000, kH = 3000;
constexpr int kPreviewW = 1200, kPreviewH = 900;

using bench::Photo;

// Shared body of the four benchmarks: p holds the five sliders in order, and the benchmark's
// argument chooses between the full picture and the crop.
void RunEffect(benchmark::State& state, int code, const int (&p)[5]) {
  const bool preview = state.range(0) != 0;
  gfx::Image src = gfx::Image::FromQImage(Photo());
  if (preview)
    src = src.makeSubset(gfx::IRect::MakeXYWH((kW - kPreviewW) / 2, (kH - kPreviewH) / 2, kPreviewW,
                                              kPreviewH))
              .makeCopy();
  // MQ_BENCH_TIMING set: the stage timings of each run go to stderr.
  const bool timing = std::getenv("MQ_BENCH_TIMING") != nullptr;
  for (auto _ : state) {
    // Each run draws on a new surface, so no run sees the drawing of the one before; making it is
    // part of the measured time.
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    if (timing) StartTimingLog();
    // The routine is looked up by its code, so main must register the effects before the
    // benchmarks run.
    FindEffectRoutine(code)(src, *dst, p[0], p[1], p[2], p[3], p[4], preview);
    if (timing) std::fprintf(stderr, "%d: %s\n", code, EndTimingLog().c_str());
    benchmark::ClobberMemory();
  }
  // kIsRate divides the total by the elapsed time. A preview is 1200 x 900 = 1.08 MP, so one run
  // of 0.5 s shows 2.16 MP/s, comparable with a full run.
  state.counters["MP/s"] = benchmark::Counter(
      double(src.width()) * src.height() / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Mosaic(benchmark::State& state) { RunEffect(state, 500, {20, 20, 80, 35, 25}); }
void BM_Circles(benchmark::State& state) { RunEffect(state, 502, {20, 30, 80, 35, 25}); }
void BM_Triangles(benchmark::State& state) { RunEffect(state, 503, {10, 30, 50, 35, 25}); }
void BM_Cartoon(benchmark::State& state) { RunEffect(state, 501, {30, 55, 85, 40, 20}); }

// Argument: 0 full run, 1 preview.
BENCHMARK(BM_Mosaic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Circles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Triangles)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Cartoon)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the variable when the application object is made, so it is set first; a value from
  // the caller's environment is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  RegisterStylizeEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
