// Filters and resamplers of the drawing layer on a 12-megapixel picture, beside
// OpenCV's equivalents when it is installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/gfx/Blur.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Resample.h"
#include "platform/gfx/Surface.h"

#ifdef MQ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 4000;
constexpr int kH = 3000;

// Made once and shared by all the benchmarks here, OpenCV's included, so they work on the same
// bytes.
const std::vector<uint8_t>& Picture() {
  static std::vector<uint8_t> px = [] {
    std::vector<uint8_t> v(size_t(kW) * kH * 4);
    uint32_t s = 12345;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        s = s * 134775813u + 1u;
        uint8_t* p = &v[(size_t(y) * kW + x) * 4];
        // Alpha varies from 200 to 207, so the picture is not opaque and no shortcut for opaque
        // pixels can apply.
        const uint8_t a = uint8_t(200 + (s >> 29));
        // Colours are stored premultiplied, rounded down: a value of 100 with alpha 200 becomes
        // 78. No colour can therefore exceed its alpha.
        p[0] = uint8_t(((x * 7 + y) & 255) * a / 255);
        p[1] = uint8_t(((x ^ y) & 255) * a / 255);
        p[2] = uint8_t((s >> 24) * a / 255);
        p[3] = a;
      }
    return v;
  }();
  return px;
}

void BM_GaussianBlur(benchmark::State& state) {
  const float sigma = float(state.range(0));
  const auto& src = Picture();
  std::vector<uint8_t> dst(src.size());
  // Both views only point at the buffers, with rows of kW * 4 = 16000 bytes.
  gfx::px::ConstView in(src.data(), kW, kH, kW * 4);
  gfx::px::View out{dst.data(), kW, kH, kW * 4, 4};
  for (auto _ : state) {
    gfx::px::GaussianBlur(in, out, sigma, sigma, gfx::px::BlurEdge::Clamp);
    benchmark::DoNotOptimize(dst.data());
  }
}
// The argument is sigma in pixels. The range from 1 to 160 shows how the time grows with the
// radius; the OpenCV run uses the same values.
BENCHMARK(BM_GaussianBlur)
    ->Arg(1)
    ->Arg(2)
    ->Arg(20)
    ->Arg(160)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reduces 4000 x 3000 to 1600 x 1200, a ratio of 2.5 on both axes.
void BM_MitchellDownscale(benchmark::State& state) {
  const auto& src = Picture();
  const int dw = 1600, dh = 1200;
  std::vector<uint8_t> dst(size_t(dw) * dh * 4);
  gfx::px::ConstView in(src.data(), kW, kH, kW * 4);
  gfx::px::View out{dst.data(), dw, dh, dw * 4, 4};
  for (auto _ : state) {
    gfx::px::Resample(in, out, gfx::px::ResampleFilter::Mitchell);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_MitchellDownscale)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same reduction as an image draw (the sampler of the canvas, one span at a
// time).
void BM_CanvasMitchellDownscale(benchmark::State& state) {
  const auto& src = Picture();
  // Wraps the shared pixels, which are static and so stay valid for as long as the image is used.
  const gfx::Image img = gfx::Image::MakeWrap(gfx::ImageInfo::MakeBGRA(kW, kH), src.data(), kW * 4);
  auto surf = gfx::Surface::MakeRaster(1600, 1200);
  for (auto _ : state) {
    // A new canvas for each pass, so its setup is included in the time.
    gfx::Canvas c(surf.get());
    c.drawImageRect(img, gfx::Rect::MakeWH(1600, 1200), gfx::SamplingOptions::High());
    benchmark::DoNotOptimize(surf->pixels());
  }
}
BENCHMARK(BM_CanvasMitchellDownscale)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef MQ_HAVE_OPENCV
void BM_OpenCvGaussianBlur(benchmark::State& state) {
  const double sigma = double(state.range(0));
  // cv::Mat takes rows before columns and a non-const pointer. It is a header over the shared
  // pixels without a copy, and the blur only reads from it.
  cv::Mat in(kH, kW, CV_8UC4, const_cast<uint8_t*>(Picture().data()));
  cv::Mat out(kH, kW, CV_8UC4);
  for (auto _ : state) {
    // A size of 0 x 0 lets OpenCV derive the kernel from sigma. BORDER_REPLICATE repeats the edge
    // pixels, the counterpart of BlurEdge::Clamp above.
    cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCvGaussianBlur)
    ->Arg(1)
    ->Arg(2)
    ->Arg(20)
    ->Arg(160)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpenCvCubicDownscale(benchmark::State& state) {
  cv::Mat in(kH, kW, CV_8UC4, const_cast<uint8_t*>(Picture().data()));
  cv::Mat out(1200, 1600, CV_8UC4);
  for (auto _ : state) {
    // The size of out decides the scale, so both factors are 0. INTER_CUBIC reads 4 x 4 source
    // pixels per result pixel whatever the ratio, and does not widen its kernel when reducing, so
    // compare the times with that in mind.
    cv::resize(in, out, out.size(), 0, 0, cv::INTER_CUBIC);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCvCubicDownscale)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
