// One mask brush stroke on a 12-megapixel photograph: "Adjustments" (401, tiled and cached)
// and "Oil Pastel" (302, one run over the crop with the stroke's brush work), the first
// stroke, a second stroke a third of the brush lower and the first stroke again (all
// cells cached), with 1 and 8 workers. A stroke
// is the whole application: effect under the mask, masking and compositing.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdlib>

#include "BenchPhoto.h"
#include "brushes/Repository.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "effects/RegisterEffects.h"
#include "platform/gfx/Image.h"
#include "retouch/BrushEngine.h"
#include "retouch/BrushStamp.h"

namespace {

constexpr int kW = bench::kPhotoW, kH = bench::kPhotoH;

// The developer benchmark's test stroke, moved down by dy.
gfx::Image TestStroke(float dy) {
  const float size = std::round(0.04f * std::hypot(float(kW), float(kH)));
  return MakeBenchStrokeMask(kW, kH, size, 0.5f,
                             {{0.15f * kW, 0.25f * kH + dy}, {0.85f * kW, 0.75f * kH + dy}});
}
float BrushSize() { return std::round(0.04f * std::hypot(float(kW), float(kH))); }

gfx::Image Stroke(const gfx::Image& pic, const gfx::Image& mask, int code,
                  const std::array<int, 5>& p, int64_t& processed) {
  gfx::IRect d, s;
  if (!MaskCropRect(pic.dimensions(), pic.dimensions(), AlphaBounds(mask), d, s)) return {};
  int reach = 0;
  const std::string key = MaskEffectCacheKey(code, p, pic.uniqueID(), {}, reach);
  const gfx::Image out = ApplyEffectUnderMask(pic, pic, mask, d, s, code, p, reach, key, processed);
  return CompositeOver(pic, MaskImageByAlpha(out, mask.makeSubset(d)), d.left, d.top, 1.0f);
}

void RunStroke(benchmark::State& state, int code, const std::array<int, 5>& p) {
  // 0: first stroke, 1: a second stroke a third of the brush lower, 2: the first again.
  const int which = int(state.range(0));
  const bool second = which != 0;
  SetEffectWorkerLimit(int(state.range(1)));
  static const gfx::Image pic = gfx::Image::FromQImage(bench::Photo());
  static const gfx::Image first = TestStroke(0), next = TestStroke(BrushSize() / 3);
  if (code == 302) Repository().CopyBuiltInSheet(TBrushSheet::Pastel);
  FixedSeed.store(5);
  FixedSeedActive.store(true);
  int64_t processed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClearMaskTileCache();
    if (second) Stroke(pic, first, code, p, processed);
    state.ResumeTiming();
    benchmark::DoNotOptimize(Stroke(pic, which == 1 ? next : first, code, p, processed));
  }
  ClearMaskTileCache();
  SetEffectWorkerLimit(0);
  state.counters["Mpx_run"] = double(processed) / 1e6;
}

void BM_Stroke401(benchmark::State& state) { RunStroke(state, 401, {52, 52, 55, 15, 52}); }
void BM_Stroke302(benchmark::State& state) { RunStroke(state, 302, {50, 50, 50, 50, 50}); }

#define STROKE_BENCH(fn)                 \
  BENCHMARK(fn)                          \
      ->ArgNames({"second", "workers"})  \
      ->ArgsProduct({{0, 1, 2}, {1, 8}}) \
      ->Unit(benchmark::kMillisecond)    \
      ->UseRealTime()
STROKE_BENCH(BM_Stroke401);
STROKE_BENCH(BM_Stroke302)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  StartEffectServices();
  RegisterAllEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
