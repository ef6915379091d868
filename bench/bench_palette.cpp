// Palette transfer on the 12-megapixel photograph: the whole effect with a cached table
// (on the pool and on one worker), the table build from samples, the row mapping alone,
// and skew detection.
#include <benchmark/benchmark.h>

#include "BenchSketchPhoto.h"
#include "core/Graphics.h"
#include "effects/photolab/PaletteTransfer.h"
#include "effects/photolab/PaletteTransferEffect.h"
#include "effects/photolab/PhotoLabEffects.h"
#include "effects/photolab/SkewDetection.h"

using benchsketch::kH;
using benchsketch::kW;

namespace {

const gfx::Image& Source() {
  static const gfx::Image src = gfx::Image::FromQImage(benchsketch::Photo());
  return src;
}

void Rate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

// The first iteration builds the table; the others map with the cached one.
void BM_PaletteTransfer(benchmark::State& state) {
  const int p[5] = {100, 50, 50, 50, 50};
  benchsketch::RunEffectOnWorkers(state, 406, p);
}
BENCHMARK(BM_PaletteTransfer)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PaletteTransferPartialIntensity(benchmark::State& state) {
  const int p[5] = {60, 50, 50, 50, 50};
  benchsketch::RunEffectOnWorkers(state, 406, p);
}
BENCHMARK(BM_PaletteTransferPartialIntensity)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The analysis: grouping, transport and the 35,937-point table.
void BM_BuildPaletteTransfer(benchmark::State& state) {
  const std::vector<uint8_t> src = CachedSampleImage(Source(), 0);
  const std::vector<uint8_t> ref = CachedSampleImage(BuiltInPaletteReference(), 1);
  const int colors = int(state.range(0));
  std::vector<float> table;
  std::vector<uint32_t> palette;
  for (auto _ : state) {
    BuildPaletteTransfer(table, src, ref, colors, 50, 50, 50, palette);
    benchmark::DoNotOptimize(table.data());
  }
}
BENCHMARK(BM_BuildPaletteTransfer)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->ArgName("colors")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The row mapping on one thread.
void BM_ApplyPaletteTransferRows(benchmark::State& state) {
  std::vector<float> table;
  std::vector<uint32_t> palette;
  BuildPaletteTransfer(table, CachedSampleImage(Source(), 0),
                       CachedSampleImage(BuiltInPaletteReference(), 1), 50, 50, 50, 50, palette);
  const gfx::Image& src = Source();
  std::vector<uint32_t> row(static_cast<size_t>(kW));
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) ApplyPaletteTransfer(table, src.row32(y), row.data(), kW, 1.0f);
    benchmark::DoNotOptimize(row.data());
  }
  Rate(state);
}
BENCHMARK(BM_ApplyPaletteTransferRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetectSkewAngle(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DetectSkewAngle(Source()));
  Rate(state);
}
BENCHMARK(BM_DetectSkewAngle)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return benchsketch::Main(argc, argv, [] {
    RegisterPhotoLabEffects();
    SetPaletteReferenceProvider([] { return BuiltInPaletteReference(); });
  });
}
