// "Crosshatch" (103) and "Comic print" (203) on a 12-megapixel photograph, full
// runs and previews at their defaults and at the costliest settings, the line
// mask builder alone, and OpenCV's Canny on the same picture as the nearest peer
// of the builder.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <vector>

#include "core/Graphics.h"
#include "effects/sketch/LineMaskEffects.h"
#include "effects/sketch/U_LineMask.h"
#include "platform/Parallel.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

#ifdef MQ_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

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

void BM_Crosshatch(benchmark::State& state) { RunEffect(state, 103, {75, 50, 35, 25, 20}); }
void BM_CrosshatchDense(benchmark::State& state) {
  RunEffect(state, 103, {100, 100, 35, 100, 100});
}
void BM_ComicPrint(benchmark::State& state) { RunEffect(state, 203, {10, 0, 100, 50, 60}); }
void BM_ComicPrintFine(benchmark::State& state) { RunEffect(state, 203, {0, 30, 100, 100, 100}); }

// Args: preview, workers (0 = the pool's default).
BENCHMARK(BM_Crosshatch)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CrosshatchDense)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ComicPrint)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ComicPrintFine)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_LineMask(benchmark::State& state) {
  const gfx::Image src = gfx::Image::FromQImage(Photo());
  std::vector<uint8_t> mask;
  for (auto _ : state) {
    sketch::DetectLines(src, kW, kH, sketch::LineMaskRules(kW, kH, 50, 20), mask);
    benchmark::DoNotOptimize(mask.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineMask)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef MQ_HAVE_OPENCV
// Blur, Sobel, suppression, hysteresis: the same stages without the adaptive
// window, the length filter or the dab rendering.
void BM_OpenCV_Canny(benchmark::State& state) {
  const QImage grey = Photo().convertToFormat(QImage::Format_Grayscale8);
  cv::Mat src(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
              grey.bytesPerLine());
  cv::Mat blurred, edges;
  for (auto _ : state) {
    cv::GaussianBlur(src, blurred, cv::Size(7, 7), 1.0);
    cv::Canny(blurred, edges, 60, 200, 3, true);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OpenCV_Canny)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  RegisterLineMaskEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
