// The lab stylisation effects on a 12-megapixel photograph.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BenchMain.h"
#include "BenchPhoto.h"
#include "brushes/Repository.h"
#include "engines/labstyle/SanguineEffect.h"
#include "engines/labstyle/SanguineResample.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// Times the whole Sanguine effect on the full photograph, then its AreaOpenClose stage on a 1600 x
// 1200 grey plane. In both, the picture is prepared before the loop; the target surface or the
// working copy is made anew inside it and so counts towards the time.
constexpr int kW = 4000, kH = 3000;

using bench::Photo;

void BM_Sanguine(benchmark::State& state) {
  Repository();  // the paper texture
  const gfx::Image src = gfx::Image::FromQImage(Photo());
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    Sanguine(src, *dst, 50, 50, 50, 100, 0, false);
    benchmark::DoNotOptimize(dst->pixels());
  }
}
BENCHMARK(BM_Sanguine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The single-threaded tone simplification at the largest work size, Detail 50.
void BM_SanguineAreaOpenClose(benchmark::State& state) {
  const int w = 1600, h = 1200;
  const QImage grey = Photo()
                          .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_Grayscale16);
  std::vector<uint16_t> plane(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    // Rows are fetched one at a time because QImage may pad its scan lines, while the plane is
    // packed with exactly w values a row.
    const auto* row = reinterpret_cast<const uint16_t*>(grey.constScanLine(y));
    std::copy(row, row + w, plane.begin() + ptrdiff_t(y) * w);
  }
  for (auto _ : state) {
    // A fresh copy each pass keeps a result written into q from becoming the next pass's input,
    // which would time an already simplified plane.
    std::vector<uint16_t> q = plane;
    U_Sanguine::AreaOpenClose(q, w, h, 180);
    benchmark::DoNotOptimize(q.data());
  }
}
BENCHMARK(BM_SanguineAreaOpenClose)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

MQ_BENCHMARK_QT_MAIN()
