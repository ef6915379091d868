// The three first drawings on a 12-megapixel photograph, full runs and
// previews, beside the nearest peers on the same picture: OpenCV's pencilSketch
// and ImageMagick's -charcoal (as a subprocess on a temporary file, with a plain
// read-and-write of the same file to show the file cost).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSketchPhoto.h"
#include "core/Graphics.h"
#include "effects/sketch/SketchEffects.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

#ifdef MQ_HAVE_OPENCV
#include <opencv2/photo.hpp>
#endif

namespace {

using benchsketch::kH;
using benchsketch::kW;
using benchsketch::Photo;
using benchsketch::RunEffect;

void BM_PencilSketch(benchmark::State& state) { RunEffect(state, 100, {20, 50, 65, 5, 80}); }
// The second benchmark argument becomes the effect's third value, listed as "simplification"; the
// first one is the preview flag.
void BM_BlackWhiteInk(benchmark::State& state) {
  RunEffect(state, 200, {50, 50, static_cast<int>(state.range(1)), 0, 0});
}
// Here the second benchmark argument goes into the effect's second value, the dot size, not the
// third as above.
void BM_Stippling(benchmark::State& state) {
  RunEffect(state, 201, {50, static_cast<int>(state.range(1)), 0, 0, 0});
}

BENCHMARK(BM_PencilSketch)
    ->ArgNames({"preview"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlackWhiteInk)
    ->ArgNames({"preview", "simplification"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 30})
    ->Args({1, 30})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Stippling)
    ->ArgNames({"preview", "dotsize"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 30})
    ->Args({0, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef MQ_HAVE_OPENCV
void BM_OpenCV_pencilSketch(benchmark::State& state) {
  const QImage rgb = Photo().convertToFormat(QImage::Format_RGB888);
  // The Mat wraps the QImage's pixels without copying them, so rgb must outlive src. The row
  // stride is passed because QImage pads its rows to multiples of 4 bytes.
  cv::Mat src(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
              rgb.bytesPerLine());
  // Declared outside the loop so that OpenCV can reuse both buffers after the first iteration.
  cv::Mat grey, colour;
  for (auto _ : state) {
    cv::pencilSketch(src, grey, colour, 60, 0.07f, 0.02f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OpenCV_pencilSketch)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
#endif

// convert in.ppm [args] out.ppm as a subprocess.
bool HaveConvert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

void ImageMagick(benchmark::State& state, const std::string& args) {
  // Without the tool the benchmark is reported as an error and returns before any file is written;
  // the others still run.
  if (!HaveConvert()) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const std::string dir = QDir::tempPath().toStdString();
  // The process id keeps two benchmark runs at the same time from overwriting each other's files.
  const std::string in = dir + "/mq_bench_sketch_" + std::to_string(getpid()) + ".ppm";
  const std::string out = dir + "/mq_bench_sketch_" + std::to_string(getpid()) + "_out.ppm";
  // Written before the loop, so only the subprocess is timed. PPM is uncompressed, which keeps the
  // coding cost low.
  Photo().convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(in), "PPM");
  // With empty args the command only reads and rewrites the picture. The quotes let the temporary
  // path contain spaces.
  const std::string cmd = "convert '" + in + "' " + args + " '" + out + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      // SkipWithError does not leave the loop by itself. Breaking out, rather than returning,
      // still reaches the removal of both files.
      state.SkipWithError("convert failed");
      break;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}
void BM_ImageMagick_charcoal(benchmark::State& state) { ImageMagick(state, "-charcoal 1"); }
// Takes the same process start, reading and writing as the charcoal run, so subtracting its time
// leaves roughly the filter's own cost.
void BM_ImageMagick_copyOnly(benchmark::State& state) { ImageMagick(state, ""); }
// Wall time is essential here: the work happens in a child process, and this thread's processor
// time would show almost nothing.
BENCHMARK(BM_ImageMagick_charcoal)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ImageMagick_copyOnly)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchsketch::Main(argc, argv, RegisterSketchEffects); }
