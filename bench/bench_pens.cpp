// "Ballpoint pen" (204) and "Crosshatch 2" (104) on a 12-megapixel photograph: full
// runs and previews at their defaults, a full run on one worker, and the costliest
// settings.
#include <benchmark/benchmark.h>

#include "BenchSketchPhoto.h"
#include "effects/sketch/BallpointEffects.h"

namespace {

using benchsketch::FullRunOnce;
using benchsketch::PreviewAndWorkers;
using benchsketch::RunEffectOnWorkers;

void BM_Ballpoint(benchmark::State& state) { RunEffectOnWorkers(state, 204, {40, 80, 60, 50, 60}); }
void BM_BallpointDense(benchmark::State& state) {
  RunEffectOnWorkers(state, 204, {100, 100, 100, 100, 0});
}
void BM_Crosshatch2(benchmark::State& state) {
  RunEffectOnWorkers(state, 104, {60, 50, 60, 40, 45});
}
void BM_Crosshatch2Dense(benchmark::State& state) {
  RunEffectOnWorkers(state, 104, {100, 100, 100, 0, 100});
}

BENCHMARK(BM_Ballpoint)->Apply(PreviewAndWorkers)->Iterations(2);
BENCHMARK(BM_BallpointDense)->Apply(FullRunOnce);
BENCHMARK(BM_Crosshatch2)->Apply(PreviewAndWorkers)->Iterations(2);
BENCHMARK(BM_Crosshatch2Dense)->Apply(FullRunOnce);

}  // namespace

int main(int argc, char** argv) { return benchsketch::Main(argc, argv, RegisterPenEffects); }
