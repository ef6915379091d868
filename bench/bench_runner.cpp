// The runner's own pixel work: strip filtering of a 20-megapixel picture against
// one pass, and the angularity remap of a full-size picture.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchNoisePicture.h"
#include "core/AngularRemap.h"
#include "core/SharedRaster.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

using benchpic::NoisePicture;

// The target is made once and overwritten by each iteration, so allocation is not timed. The
// picture size and the sigmas, 3 and 20, match BM_BlurOnePass20MP, so the two can be compared.
void BM_BlurInStrips20MP(benchmark::State& state) {
  gfx::Image img = NoisePicture(5000, 4000);
  auto dst = gfx::Surface::MakeRaster(5000, 4000);
  for (auto _ : state) BlurInStrips(img, *dst, float(state.range(0)), 0);
}
BENCHMARK(BM_BlurInStrips20MP)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_BlurOnePass20MP(benchmark::State& state) {
  gfx::Image img = NoisePicture(5000, 4000);
  auto dst = gfx::Surface::MakeRaster(5000, 4000);
  gfx::Paint paint;
  const float sigma = float(state.range(0));
  // Clamp repeats the border pixels outwards, so the edges do not fade towards transparent.
  paint.setImageFilter(gfx::MakeBlurImageFilter(sigma, sigma, gfx::TileMode::Clamp));
  for (auto _ : state)
    gfx::DrawImageFiltered(*dst->canvas(), img, 0, 0, gfx::SamplingOptions::Nearest(), paint);
}
BENCHMARK(BM_BlurOnePass20MP)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond);

// 4000 x 3000 onto a 1333 x 1000 segmentation of vertical bands with ragged fine edges.
void BM_AngularRemap12MP(benchmark::State& state) {
  const int w = 4000, h = 3000, ww = 1333, wh = 1000;
  // The fine label map has four times the work size in each direction, 5332 x 4000, hence the
  // factor 16.
  std::vector<uint8_t> src(size_t(w) * h * 4, 128), work(size_t(ww) * wh * 4, 128);
  std::vector<int> labels(size_t(ww) * wh), fine(size_t(16) * ww * wh);
  for (int y = 0; y < wh; ++y)
    for (int x = 0; x < ww; ++x) labels[size_t(y) * ww + x] = x / 40;
  // A band of 40 work pixels is 160 fine ones, so both maps agree. The y % 7 term moves an edge
  // left by up to 6 fine pixels: label 1 starts at x = 160 in row 0 but at x = 154 in row 6. The
  // highest label stays 33 in both maps.
  for (int y = 0; y < 4 * wh; ++y)
    for (int x = 0; x < 4 * ww; ++x) fine[size_t(y) * 4 * ww + x] = (x + (y % 7)) / 160;
  for (auto _ : state) {
    // The remap gets a writable buffer, so each iteration starts from a new copy of src. That 48
    // MB copy is part of the time.
    std::vector<uint8_t> buf = src;
    AngularRemap(buf.data(), w, h, work.data(), ww, wh, labels, fine, 2.0f);
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_AngularRemap12MP)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
