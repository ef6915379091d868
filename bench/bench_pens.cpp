// "Ballpoint pen" (204) and "Crosshatch 2" (104) on a 12-megapixel photograph: full
// runs and previews at their defaults, a full run on one worker, and the costliest
// settings.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "core/Graphics.h"
#include "effects/sketch/BallpointEffects.h"
#include "platform/Parallel.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr int kW = 4000, kH = 3000;

// MQ_BENCH_PHOTO, else the program's example picture, scaled to 4000 x 3000.
const QImage& Photo() {
  static const QImage photo = [] {
    QImage img;
    if (const char* p = std::getenv("MQ_BENCH_PHOTO")) img.load(QString::fromLocal8Bit(p));
    if (img.isNull()) img.load(QStringLiteral(MQ_SOURCE_DIR "/resources/default.jpg"));
    if (img.isNull()) {
      img = QImage(kW, kH, QImage::Format_ARGB32_Premultiplied);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          img.setPixel(x, y, qRgb((x * 255) / kW, (y * 255) / kH, ((x ^ y) & 64) ? 200 : 40));
    }
    return img.scaled(kW, kH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }();
  return photo;
}

void RunEffect(benchmark::State& state, int code, const int (&p)[5]) {
  const bool preview = state.range(0) != 0;
  const int workers = static_cast<int>(state.range(1));
  const int old = plat::ParallelWorkers();
  if (workers > 0) plat::SetParallelWorkers(workers);
  const gfx::Image src = gfx::Image::FromQImage(Photo());
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    FindEffectRoutine(code)(src, *dst, p[0], p[1], p[2], p[3], p[4], preview);
    benchmark::ClobberMemory();
  }
  plat::SetParallelWorkers(old);
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Ballpoint(benchmark::State& state) { RunEffect(state, 204, {40, 80, 60, 50, 60}); }
void BM_BallpointDense(benchmark::State& state) { RunEffect(state, 204, {100, 100, 100, 100, 0}); }
void BM_Crosshatch2(benchmark::State& state) { RunEffect(state, 104, {60, 50, 60, 40, 45}); }
void BM_Crosshatch2Dense(benchmark::State& state) {
  RunEffect(state, 104, {100, 100, 100, 0, 100});
}

// Args: preview, workers (0 = the pool's default).
BENCHMARK(BM_Ballpoint)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_BallpointDense)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_Crosshatch2)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_Crosshatch2Dense)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  RegisterPenEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
