// The "Illustration" on a 12-megapixel photograph, full runs and previews of a
// 1200 x 900 part on 1 and 8 workers, beside the nearest peers on the same picture:
// OpenCV's stylization and G'MIC's cartoon (as a subprocess on a temporary file,
// with a plain read-and-write of the same file to show the file cost).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPeer.h"
#include "BenchPhoto.h"
#include "core/EffectServices.h"
#include "core/HeadlessHost.h"
#include "core/IEffectHost.h"
#include "core/toolkit/Stats.h"
#include "engines/labstyle/IllustrationEffect.h"
#include "engines/labstyle/IllustrationStreaks.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

#ifdef MQ_HAVE_OPENCV
#include <opencv2/photo.hpp>
#endif

#include "BenchMain.h"

namespace {

using bench::Photo;

// range(0): preview; range(1): workers.
void BM_Illustration(benchmark::State& state) {
  const bool preview = state.range(0) != 0;
  SetEffectWorkerLimit(state.range(1) == 1 ? 1 : int(state.range(1)) + 1);
  const gfx::Image whole = gfx::Image::FromQImage(Photo());
  THeadlessEffectHost host;
  host.SetSourceImage(whole);
  SetEffectHost(&host);
  const gfx::Image src =
      preview ? whole.makeSubset(gfx::IRect::MakeXYWH(1400, 1000, 1200, 900)) : whole;
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    Illustration(src, *dst, 50, 50, 50, 50, 50, preview);
    benchmark::DoNotOptimize(dst->pixels());
  }
  SetEffectHost(nullptr);
  SetEffectWorkerLimit(0);
}
BENCHMARK(BM_Illustration)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// The finest streak scale at the largest working size, on one worker.
void BM_IllustrationLIC(benchmark::State& state) {
  const int w = 1400, h = 1050;
  U_WC4Base::TWC4Rng rng;
  rng.Seed("bench-lic");
  const U_WC4Base::TSingleArray noise = U_Illustration::NormalPlane(rng, w * h);
  U_WC4Base::TSingleArray fx(size_t(w) * h), fy(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double a = std::sin(x * 0.01) + std::cos(y * 0.013);
      fx[size_t(y) * w + x] = float(std::cos(a));
      fy[size_t(y) * w + x] = float(std::sin(a));
    }
  for (auto _ : state) benchmark::DoNotOptimize(U_Illustration::LIC(noise, fx, fy, w, h, 112));
}
BENCHMARK(BM_IllustrationLIC)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One pass of the smoothing of three L*a*b* planes at the largest working size.
void BM_IllustrationSquintPass(benchmark::State& state) {
  const int w = 1400, h = 1050;
  U_WC4Base::TWC4Rng rng;
  rng.Seed("bench-squint");
  std::vector<U_WC4Base::TSingleArray> lab(3);
  for (auto& p : lab) {
    const U_WC4Base::TDoubleArray u = rng.URange(0, 60, w * h);
    p.assign(u.begin(), u.end());
  }
  for (auto _ : state) benchmark::DoNotOptimize(U_WC4Base::BilateralTable(lab, w, h, 9, 3.5));
}
BENCHMARK(BM_IllustrationSquintPass)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

#ifdef MQ_HAVE_OPENCV
void BM_OpenCV_stylization(benchmark::State& state) {
  const QImage rgb = Photo().convertToFormat(QImage::Format_RGB888);
  cv::Mat src(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
              rgb.bytesPerLine());
  cv::Mat out;
  for (auto _ : state) {
    cv::stylization(src, out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OpenCV_stylization)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
#endif

void Gmic(benchmark::State& state, const QStringList& command) {
  const QString in = bench::PeerInput(Photo(), "illu"), out = bench::PeerOutput("illu");
  bench::RunPeer(state, "gmic", QStringList{"-v", "-1", in} << command << "output" << out);
  QFile::remove(in);
  QFile::remove(out);
}
void BM_Gmic_cartoon(benchmark::State& state) { Gmic(state, {"cartoon", ","}); }
void BM_Gmic_copyOnly(benchmark::State& state) { Gmic(state, {}); }
BENCHMARK(BM_Gmic_cartoon)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Gmic_copyOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

MQ_BENCHMARK_QT_MAIN()
