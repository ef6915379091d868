// "Crosshatch" (103) and "Comic print" (203) on a 12-megapixel photograph, full
// runs and previews at their defaults and at the costliest settings, the line
// mask builder alone, and OpenCV's Canny on the same picture as the nearest peer
// of the builder.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchSketchPhoto.h"
#include "effects/sketch/LineMask.h"
#include "effects/sketch/LineMaskEffects.h"

#ifdef MQ_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using benchsketch::FullRunOnce;
using benchsketch::kH;
using benchsketch::kW;
using benchsketch::Photo;
using benchsketch::PreviewAndWorkers;
using benchsketch::RunEffectOnWorkers;

void BM_Crosshatch(benchmark::State& state) {
  RunEffectOnWorkers(state, 103, {75, 50, 35, 25, 20});
}
void BM_CrosshatchDense(benchmark::State& state) {
  RunEffectOnWorkers(state, 103, {100, 100, 35, 100, 100});
}
void BM_ComicPrint(benchmark::State& state) {
  RunEffectOnWorkers(state, 203, {10, 0, 100, 50, 60});
}
void BM_ComicPrintFine(benchmark::State& state) {
  RunEffectOnWorkers(state, 203, {0, 30, 100, 100, 100});
}

BENCHMARK(BM_Crosshatch)->Apply(PreviewAndWorkers);
BENCHMARK(BM_CrosshatchDense)->Apply(FullRunOnce);
BENCHMARK(BM_ComicPrint)->Apply(PreviewAndWorkers);
BENCHMARK(BM_ComicPrintFine)->Apply(FullRunOnce);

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

int main(int argc, char** argv) { return benchsketch::Main(argc, argv, RegisterLineMaskEffects); }
