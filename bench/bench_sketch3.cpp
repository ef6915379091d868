// Pencil Sketch 2 and 3 and Felt-tip pen on a 12-megapixel photograph, full
// runs and previews (the preview flag on the whole picture), with their default
// sliders.
#include <benchmark/benchmark.h>

#include "BenchSketchPhoto.h"
#include "core/EffectServices.h"
#include "effects/sketch/SketchEffects.h"

namespace {

using benchsketch::RunEffect;

void BM_PencilSketch2(benchmark::State& state) { RunEffect(state, 101, {10, 40, 30, 0, 30}); }
void BM_PencilSketch3(benchmark::State& state) { RunEffect(state, 102, {20, 80, 30, 25, 0}); }
void BM_FeltTipPen(benchmark::State& state) { RunEffect(state, 202, {65, 70, 30, 5, 40}); }

BENCHMARK(BM_PencilSketch2)
    ->ArgNames({"preview"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PencilSketch3)
    ->ArgNames({"preview"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FeltTipPen)
    ->ArgNames({"preview"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return benchsketch::Main(argc, argv, [] {
    RegisterSketchEffects();
    // The same drawing on every iteration.
    FixedSeed.store(1);
    FixedSeedActive.store(true);
  });
}
