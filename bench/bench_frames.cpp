// Frames around a 12-megapixel photograph: a picture frame of the repository (the
// opening search and the nine-patch) and the brush-stroke border at the frame
// selector's settings.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#include "BenchMain.h"
#include "BenchSketchPhoto.h"
#include "brushes/Repository.h"
#include "effects/photolab/BrushstrokesFrame.h"
#include "platform/Random.h"
#include "workspace/FramePicture.h"

namespace {

// Needs at least two frames in the repository, as the second one is used. The opening is searched
// again in every iteration, so its cost is part of the time.
void BM_PictureFrame(benchmark::State& state) {
  const gfx::Image src = gfx::Image::FromQImage(benchsketch::Photo());
  const gfx::Image frame = Repository().FrameList[1];
  for (auto _ : state) {
    const TFrameOpening o = FindFrameOpening(frame);
    benchmark::DoNotOptimize(RenderFramedImage(src, frame, o, 150, 0xFFFFFFFF, 25));
  }
  // Counts the pixels of the photograph, from the constants of its header, and not those of the
  // framed result.
  state.counters["MP/s"] =
      benchmark::Counter(double(benchsketch::kW) * benchsketch::kH / 1e6 * state.iterations(),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PictureFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrushstrokesFrame(benchmark::State& state) {
  const gfx::Image src = gfx::Image::FromQImage(benchsketch::Photo());
  const gfx::Image atlas = Repository().TemplateMatchingBrushes;
  for (auto _ : state) {
    // Seeding inside the loop starts each iteration from the same random state, so that repeated
    // runs draw the same sequence.
    plat::SetRandSeed(1);
    benchmark::DoNotOptimize(RenderBrushstrokesFrame(src, atlas, 0xFFFFFFFF, 150, 40));
  }
}
BENCHMARK(BM_BrushstrokesFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

MQ_BENCHMARK_QT_MAIN()
