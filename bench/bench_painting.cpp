// "Oil Pastel" (302), "Watercolor splashes" (303), "Impasto brushstrokes" (304),
// "Brushstrokes 2" (305), "Smooth painting" (306) and "Stochastic Painting" (307) on a
// 12-megapixel photograph at the defaults, and previews of a 1200 x 900 part of it,
// with their built-in sheets and a fixed seed.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "BenchPhoto.h"
#include "brushes/Repository.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "effects/painting/BrushStamp.h"
#include "effects/painting/PaintingEffects.h"
#include "platform/ThreadPool.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// Times six painting effects through one shared runner, RunEffect, and a single brush stamp on its
// own. main registers the effects before any benchmark runs, because RunEffect looks each routine
// up by its code. The first benchmark argument selects a full run or a preview for the effects,
// but the size of the stamp for BM_MitchellStamp.
constexpr int kW = 4000, kH = 3000;
constexpr int kPreviewW = 1200, kPreviewH = 900;

gfx::Image Photo() { return gfx::Image::FromQImage(bench::Photo()); }

// The reference to an array of five lets callers pass a braced list of slider values; a longer
// list doesn't compile, and a shorter one is filled with zeros.
void RunEffect(benchmark::State& state, int code, TBrushSheet sheet, const int (&p)[5]) {
  const bool preview = state.range(0) != 0;
  gfx::Image src = Photo();
  // The preview is cut from the middle: (4000 - 1200) / 2 = 1400 from the left and (3000 - 900) /
  // 2 = 1050 from the top. The offsets assume a photograph of kW x kH.
  if (preview)
    src = src.makeSubset(gfx::IRect::MakeXYWH((kW - kPreviewW) / 2, (kH - kPreviewH) / 2, kPreviewW,
                                              kPreviewH))
              .makeCopy();
  Repository().CopyBuiltInSheet(sheet);
  // The seed is stored before the switch that activates it, and the switch goes off after the loop
  // so that later benchmarks don't inherit it.
  FixedSeed.store(5);
  FixedSeedActive.store(true);
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    FindEffectRoutine(code)(src, *dst, p[0], p[1], p[2], p[3], p[4], preview);
    benchmark::ClobberMemory();
  }
  FixedSeedActive.store(false);
}

void BM_OilPastel(benchmark::State& state) {
  RunEffect(state, 302, TBrushSheet::Pastel, {10, 70, 30, 30, 100});
}
void BM_WatercolorSplashes(benchmark::State& state) {
  RunEffect(state, 303, TBrushSheet::Watercolor, {10, 70, 50, 50, 80});
}
void BM_Impasto(benchmark::State& state) {
  RunEffect(state, 304, TBrushSheet::Default, {10, 50, 50, 50, 100});
}
void BM_SmoothPainting(benchmark::State& state) {
  RunEffect(state, 306, TBrushSheet::Default, {35, 0, 0, 0, 0});
}

void BM_Brushstrokes2(benchmark::State& state) {
  RunEffect(state, 305, TBrushSheet::Default, {50, 30, 25, 60, 70});
}
void BM_StochasticPainting(benchmark::State& state) {
  RunEffect(state, 307, TBrushSheet::Default, {10, 50, 20, 50, 90});
}

// One brush stamp drawn with Mitchell's cubic at a turning angle, as the oil pastel
// draws its trials (every second or fourth pixel) and its strokes: arguments size and
// step.
void BM_MitchellStamp(benchmark::State& state) {
  const int size = int(state.range(0)), step = int(state.range(1));
  std::vector<uint32_t> px(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // The shape is an ellipse round (128, 120), reaching 109 pixels sideways and 77 up or down,
      // so it stays inside the cell. Only the top byte is set; it falls towards the lower right,
      // from 173 at the centre, and can't go negative.
      const int dx = x - 128, dy = y - 120;
      px[size_t(y) * 256 + x] =
          dx * dx + 2 * dy * dy < 110 * 110 ? uint32_t(255 - (x + y) / 3) << 24 : 0;
    }
  const painting::TCellCoverage cell =
      painting::CellCoverageOf(gfx::Image::MakeCopyBGRA(256, 256, px.data(), 1024));
  // Half the diagonal of a square is about 0.71 of its side, so three quarters plus 4 leaves room
  // at any angle. Size 43 gives h = 36 and a window 73 pixels wide.
  const int h = (3 * size) / 4 + 4, c = 2 * h;
  painting::TStampWindow w;
  w.Reset(c - h, c + h, c);
  // On the calling thread, as the oil pastel draws them.
  plat::ThreadPool inlinePool(1);
  plat::PoolScope inlineStamps(inlinePool);
  float angle = 0;
  for (auto _ : state) {
    painting::DrawStamp(w, cell, float(size), angle, 0xFFC08040u, 1.0f,
                        painting::TStampSampling::Mitchell, step);
    angle += 0.37f;
    benchmark::DoNotOptimize(w.Px.data());
  }
  // Counts sampled pixels, not stamps: size 43 at step 2 makes 73 * 73 / 4, about 1332 a pass.
  state.SetItemsProcessed(state.iterations() * int64_t(2 * h + 1) * (2 * h + 1) / (step * step));
}
BENCHMARK(BM_MitchellStamp)->Args({43, 1})->Args({43, 2})->Args({283, 1})->Args({283, 4});

// Argument: 0 full run, 1 preview.
BENCHMARK(BM_Brushstrokes2)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_StochasticPainting)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_WatercolorSplashes)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_OilPastel)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Impasto)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SmoothPainting)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // A platform already set in the environment wins; otherwise no display is needed.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  RegisterPaintingEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
