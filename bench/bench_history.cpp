// The undo history's costs on a 24-megapixel picture: the transparency scan that picks
// PNG or JPEG, and one step of a 12-megapixel picture from Save until its encoding is filed.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdint>
#include <vector>

#include "BenchNoisePicture.h"
#include "workspace/ImageHistory.h"

namespace {

using benchpic::NoisePicture;

void BM_HasTransparency24MP(benchmark::State& state) {
  const gfx::Image img = NoisePicture(6000, 4000);
  for (auto _ : state) benchmark::DoNotOptimize(HasTransparency(img));
  state.SetBytesProcessed(int64_t(state.iterations()) * 6000 * 4000 * 4);
}
BENCHMARK(BM_HasTransparency24MP)->Unit(benchmark::kMillisecond);

void BM_SaveAndFlush(benchmark::State& state) {
  const gfx::Image src = NoisePicture(int(state.range(0)), int(state.range(1)));
  TImageHistory history;
  for (auto _ : state) {
    // After Clear the picture is stored again: one JPEG encoding a step.
    history.Clear();
    history.Save(src, src);
    history.Flush();
  }
}
BENCHMARK(BM_SaveAndFlush)->Args({4000, 3000})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
