// PNG writing of a 12-megapixel photograph: the parallel writer on all cores
// against Qt's own PNG writer. File sizes are reported as counters.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

#include "BenchMain.h"
#include "platform/System.h"
#include "platform/gfx/Image.h"
#include "workspace/FastPng.h"

namespace {

// The example photograph scaled to 4242 x 2828 (12 MP) with a little sensor-like
// grain, so that the picture compresses like a camera photo, not like a smooth upscale.
const QImage& Photo() {
  static const QImage photo = [] {
    QImage src(QStringLiteral(MQ_SOURCE_DIR "/resources/default.jpg"));
    if (src.isNull()) {
      std::fprintf(stderr, "resources/default.jpg not found\n");
      std::exit(1);
    }
    QImage img = src.scaled(2828, 4242, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(7);
    std::normal_distribution<float> grain(0.0f, 2.0f);
    for (int y = 0; y < img.height(); ++y) {
      uint8_t* p = img.scanLine(y);
      for (int x = 0; x < img.width() * 4; ++x) {
        if (x % 4 == 3) continue;
        p[x] = uint8_t(std::clamp(int(p[x] + grain(rng) + 0.5f), 0, 255));
      }
    }
    return img;
  }();
  return photo;
}

QString Target(const char* name) {
  static QTemporaryDir dir;
  return dir.filePath(name);
}

void BM_FastPng(benchmark::State& state) {
  const gfx::Image img = gfx::Image::FromQImage(Photo().convertToFormat(QImage::Format_RGB32));
  const int workers = state.range(0) > 0 ? int(state.range(0)) : plat::ProcessorCount();
  const QString path = Target("fast.png");
  for (auto _ : state) SavePngFile(img, path.toStdString(), 300, workers);
  state.counters["workers"] = workers;
  state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}

void BM_QtPng(benchmark::State& state) {
  const QImage img = Photo().convertToFormat(QImage::Format_RGB32);
  const QString path = Target("qt.png");
  for (auto _ : state) {
    QImageWriter w(path, "png");
    if (!w.write(img)) state.SkipWithError("Qt could not write the PNG");
  }
  state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_FastPng)->Arg(0)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtPng)->Unit(benchmark::kMillisecond)->UseRealTime();

MQ_BENCHMARK_QT_MAIN()
