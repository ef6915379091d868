// The LUT look and the shared image operations on the 12-megapixel photograph:
// grading (plain, with sharpening, with blur), vibrance, sharpening, quarter and free
// rotation, scaled copy and auto-enhance.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#include "BenchSketchPhoto.h"
#include "effects/photolab/AutoEnhance.h"
#include "effects/photolab/LUT.h"
#include "effects/photolab/PhotoLabToolEffects.h"
#include "effects/photolab/Rotate.h"
#include "effects/photolab/Sharpen.h"
#include "effects/photolab/Vibrance.h"
#include "platform/gfx/Canvas.h"

using benchsketch::kH;
using benchsketch::kW;

namespace {

// Converted on the first call, thus after main has made the QGuiApplication, and shared by all
// later calls.
const gfx::Image& Source() {
  static const gfx::Image src = gfx::Image::FromQImage(benchsketch::Photo());
  return src;
}

// Call it after the loop, when state.iterations() holds the full count. It counts 12 MP for each
// iteration, whatever the size of the result.
void Rate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LUT(benchmark::State& state) {
  // Only the fourth value varies between the runs (50, 80, 20), so their differences in time come
  // from that setting alone.
  const int p[5] = {100, 50, 50, int(state.range(0)), 50};
  benchsketch::RunEffect(state, 404, p);
}
BENCHMARK(BM_LUT)
    ->Arg(50)
    ->Arg(80)
    ->Arg(20)
    ->ArgName("P4")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LUTParseBuiltIn(benchmark::State& state) {
  // Fetched once outside the loop, so that only the parsing is timed. s must stay alive through
  // the loop, because the parser gets a raw pointer into its data.
  const TLUTSource s = BuiltInLUT();
  for (auto _ : state) benchmark::DoNotOptimize(LoadCubeFromBytes(s.Data->data(), s.Data->size()));
}
BENCHMARK(BM_LUTParseBuiltIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VibrancePop(benchmark::State& state) {
  for (auto _ : state) {
    // Allocating the target is timed here, as in BM_SharpenSurface.
    auto dst = gfx::Surface::MakeRaster(kW, kH);
    VibrancePop(Source(), *dst, 12, 0, 0, 40, 100, false);
    benchmark::ClobberMemory();
  }
  Rate(state);
}
BENCHMARK(BM_VibrancePop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SharpenSurface(benchmark::State& state) {
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(kW, kH);
    SharpenSurface(Source(), dst.get(), 40);
    benchmark::ClobberMemory();
  }
  Rate(state);
}
BENCHMARK(BM_SharpenSurface)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotateImage90(benchmark::State& state) {
  // DoNotOptimize keeps the otherwise unused result from being dropped by the compiler. The
  // returned temporary dies within the iteration, so releasing it is timed too.
  for (auto _ : state) benchmark::DoNotOptimize(RotateImage90(Source(), true));
  Rate(state);
}
BENCHMARK(BM_RotateImage90)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotateImage(benchmark::State& state) {
  const bool crop = state.range(0) != 0;
  // The same 7.5 angle with and without cropping, so the two runs show what the crop flag changes.
  for (auto _ : state) benchmark::DoNotOptimize(RotateImage(Source(), 7.5f, false, crop));
  Rate(state);
}
BENCHMARK(BM_RotateImage)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("crop")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ScaledImageCopy(benchmark::State& state) {
  // 1700 x 1275 is 0.425 of each side, which keeps the 4:3 shape. The rate still counts the 12 MP
  // read, not the 2.2 MP written.
  for (auto _ : state) benchmark::DoNotOptimize(ScaledImageCopy(Source(), 1700, 1275));
  Rate(state);
}
BENCHMARK(BM_ScaledImageCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoEnhance(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AutoEnhanceImage(Source()));
  Rate(state);
}
BENCHMARK(BM_AutoEnhance)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  RegisterPhotoLabToolEffects();
  // Set before the benchmarks run, so that the LUT effect can get the same built-in table that
  // BM_LUTParseBuiltIn parses.
  SetLUTSourceProvider([] { return BuiltInLUT(); });
  // Takes the benchmark library's own flags out of argc and argv, and must come before
  // RunSpecifiedBenchmarks for filters and the like to apply.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
