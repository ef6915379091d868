#pragma once
// The 12-megapixel photograph of the drawing benchmarks, one effect routine run on
// it as the runner calls it, without a main window, and the programs' main.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <cstdlib>

#include "core/Graphics.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/Parallel.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace benchsketch {

using sketch::Clamp255;
using sketch::PackBGRA;

constexpr int kW = 4000, kH = 3000;

// The photograph: MQ_BENCH_PHOTO, else the program's example picture, scaled to
// 4000 x 3000; a synthetic scene when neither can be read.
inline const QImage& Photo() {
  static const QImage photo = [] {
    QImage img;
    if (const char* p = std::getenv("MQ_BENCH_PHOTO")) img.load(QString::fromLocal8Bit(p));
    if (img.isNull()) img.load(QStringLiteral(MQ_SOURCE_DIR "/resources/default.jpg"));
    if (!img.isNull()) {
      return img.scaled(kW, kH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QImage s(kW, kH, QImage::Format_ARGB32_Premultiplied);
    uint32_t st = 1;
    for (int y = 0; y < kH; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(s.scanLine(y));
      for (int x = 0; x < kW; ++x) {
        st = st * 1664525u + 1013904223u;
        const int n = static_cast<int>(st >> 28) - 8;
        int r = 40 + 180 * x / kW + n, g = 60 + 150 * y / kH + n, b = 200 - 120 * x / kW + n;
        const int dx = (x % 700) - 350, dy = (y % 500) - 250;
        if (dx * dx + dy * dy < 150 * 150) r = g = b = 30 + n;
        row[x] = PackBGRA(Clamp255(b), Clamp255(g), Clamp255(r), 255);
      }
    }
    return s;
  }();
  return photo;
}

// One effect routine as the runner calls it, without a main window; the first
// argument is the preview flag. workers > 0 runs it on that many workers.
inline void RunEffect(benchmark::State& state, int code, const int (&p)[5], int workers = 0) {
  const bool preview = state.range(0) != 0;
  const int old = plat::ParallelWorkers();
  if (workers > 0) plat::SetParallelWorkers(workers);
  const gfx::Image src = gfx::Image::FromQImage(Photo());
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    FindEffectRoutine(code)(src, *dst, p[0], p[1], p[2], p[3], p[4], preview);
    benchmark::ClobberMemory();
  }
  if (workers > 0) plat::SetParallelWorkers(old);
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

// RunEffect with the second argument as the number of workers (0 = the pool's default).
inline void RunEffectOnWorkers(benchmark::State& state, int code, const int (&p)[5]) {
  RunEffect(state, code, p, static_cast<int>(state.range(1)));
}

// Args (preview, workers): a full run, a preview, a full run on one worker.
inline void PreviewAndWorkers(benchmark::internal::Benchmark* b) {
  b->ArgNames({"preview", "workers"})
      ->Args({0, 0})
      ->Args({1, 0})
      ->Args({0, 1})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}
// Args (preview, workers): one full run.
inline void FullRunOnce(benchmark::internal::Benchmark* b) {
  b->ArgNames({"preview", "workers"})
      ->Args({0, 0})
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
}

// The programs' main: the offscreen platform unless another is set, a Qt
// application, prepare (the effects' registration), then the benchmarks.
inline int Main(int argc, char** argv, void (*prepare)()) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  prepare();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchsketch
