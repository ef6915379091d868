// The resize tool's resampling and the combine tool's build on a 12-megapixel picture.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "BenchNoisePicture.h"
#include "platform/gfx/Mipmap.h"
#include "workspace/CombineImages.h"
#include "workspace/ResizePicture.h"

namespace {

using benchpic::NoisePicture;

// range(0): new width for 4000 x 3000 (height follows); range(1): method.
void BM_ResizePicture(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 3 / 4;
  const auto method = static_cast<TUpscaleMethod>(state.range(1));
  for (auto _ : state) {
    // A new picture each time, so reductions pay for their mip levels too.
    state.PauseTiming();
    const gfx::Image src = NoisePicture(4000, 3000);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ResizePicture(src, w, h, method, {}, {}));
  }
}
BENCHMARK(BM_ResizePicture)
    ->Args({6000, 0})
    ->Args({6000, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0): 0 Normal, 1 Multiply, 2 Darken.
void BM_BuildCombinedImage(benchmark::State& state) {
  const gfx::Image base = NoisePicture(4000, 3000), blend = NoisePicture(4000, 3000);
  const int mode = int(state.range(0));
  gfx::IRect content;
  for (auto _ : state)
    benchmark::DoNotOptimize(BuildCombinedImage(
        base, blend, 0.5f, mode == 1 ? gfx::BlendMode::Multiply : gfx::BlendMode::SrcOver,
        mode == 2, false, content));
}
BENCHMARK(BM_BuildCombinedImage)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
