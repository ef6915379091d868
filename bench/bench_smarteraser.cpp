// The smart eraser on the 12-megapixel photograph: a round hole of 1 % and 5 % of the
// picture, with 1 and 8 workers, beside G'MIC's patch-based inpaint and OpenCV's Telea
// inpaint on the same hole.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cmath>

#include "BenchPeer.h"
#include "BenchPhoto.h"
#include "platform/Parallel.h"
#include "platform/gfx/Image.h"
#include "retouch/SmartEraser.h"

#ifdef MQ_HAVE_OPENCV
#include <opencv2/photo.hpp>
#endif

namespace {

using bench::kPhotoH;
using bench::kPhotoW;

// The hole: a disk over the model rocket at the right of the example picture.
struct THole {
  int Cx = 3300, Cy = 1200, R = 0;
  // The disk area is percent of the picture's pixels, and R = sqrt(area / pi), truncated. For a
  // 4000 x 3000 picture, 1 % is 120,000 pixels and gives R = 195, and 5 % is 600,000 pixels and
  // gives R = 437.
  explicit THole(int percent)
      : R(int(std::sqrt(kPhotoW * double(kPhotoH) * percent / 100 / M_PI))) {}
  // The + 1 makes the right and bottom edges exclusive, so the box is 2R + 1 pixels wide and still
  // holds the outermost column and row that In() accepts.
  gfx::IRect Bounds() const { return {Cx - R, Cy - R, Cx + R + 1, Cy + R + 1}; }
  bool In(int x, int y) const { return (x - Cx) * (x - Cx) + (y - Cy) * (y - Cy) <= R * R; }
  QImage Mask() const {
    // A new QImage has undefined contents, so it is cleared before the disk is written into it.
    QImage m(kPhotoW, kPhotoH, QImage::Format_ARGB32_Premultiplied);
    m.fill(0);
    // The rows and columns are clamped to the picture because scanLine() and row[x] need valid
    // indices; a larger percentage or a moved centre could otherwise reach past the edge.
    for (int y = std::max(0, Cy - R); y <= std::min(kPhotoH - 1, Cy + R); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(m.scanLine(y));
      for (int x = std::max(0, Cx - R); x <= std::min(kPhotoW - 1, Cx + R); ++x)
        if (In(x, y)) row[x] = 0xFFFFFFFFu;
    }
    return m;
  }
};

// One timed run per hole size.
void PeerArgs(benchmark::internal::Benchmark* b) {
  // One argument, the hole's percentage, so both peers run on the same two disks as the eraser.
  b->ArgNames({"hole%"})
      ->Arg(1)
      ->Arg(5)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
}

void BM_SmartErase(benchmark::State& state) {
  const THole hole(int(state.range(0)));
  // This setting outlasts the function, so it is put back to 0 after the loop and does not carry
  // over to the next benchmark.
  plat::SetParallelWorkers(int(state.range(1)));
  const gfx::Image picture = gfx::Image::FromQImage(bench::Photo()).makeCopy();
  // Picture and stroke are prepared before the loop, so the timing covers SmartErase and not the
  // conversions.
  const gfx::Image stroke = gfx::Image::FromQImage(hole.Mask()).makeCopy();
  for (auto _ : state) {
    gfx::Image erased;
    benchmark::DoNotOptimize(SmartErase(picture, stroke, {}, hole.Bounds(), erased, {}));
  }
  plat::SetParallelWorkers(0);
}
BENCHMARK(BM_SmartErase)
    ->ArgNames({"hole%", "workers"})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Args({5, 1})
    ->Args({5, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_GmicInpaintPatch(benchmark::State& state) {
  const THole hole(int(state.range(0)));
  // RGB888 has no alpha: the disk becomes white and the cleared rest black, which is the mask the
  // command below reads.
  QImage mask = hole.Mask().convertToFormat(QImage::Format_RGB888);
  const QString in = bench::PeerInput(bench::Photo(), "eraser");
  const QString maskPath = bench::PeerInput(mask, "eraser_mask");
  // Image [0] is the photo and [1] the mask; rm[1] drops the mask after the inpaint, so only the
  // repaired picture is written.
  bench::RunPeer(
      state, "gmic",
      {"-v", "-1", in, maskPath, "inpaint[0]", "[1],7", "rm[1]", "o", bench::PeerOutput("eraser")});
}
BENCHMARK(BM_GmicInpaintPatch)->Apply(PeerArgs);

#ifdef MQ_HAVE_OPENCV
void BM_OpenCvInpaintTelea(benchmark::State& state) {
  const THole hole(int(state.range(0)));
  const QImage rgb = bench::Photo().convertToFormat(QImage::Format_RGB888);
  // The Mat uses the QImage's pixels without copying them, so rgb must outlive src. The stride is
  // passed because QImage pads its rows to a multiple of 4 bytes.
  cv::Mat src(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
              rgb.bytesPerLine());
  // Filled by the same In() test as Mask(), so both peers and the eraser get the same hole.
  cv::Mat mask(kPhotoH, kPhotoW, CV_8UC1, cv::Scalar(0));
  for (int y = 0; y < kPhotoH; ++y)
    for (int x = 0; x < kPhotoW; ++x)
      if (hole.In(x, y)) mask.at<uchar>(y, x) = 255;
  cv::Mat out;
  for (auto _ : state) cv::inpaint(src, mask, out, 3, cv::INPAINT_TELEA);
}
BENCHMARK(BM_OpenCvInpaintTelea)->Apply(PeerArgs);
#endif

}  // namespace

BENCHMARK_MAIN();
