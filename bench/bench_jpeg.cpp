// JPEG decoding and encoding of the free 12-megapixel photograph: the program's
// codec (libjpeg-turbo straight into and from BGRA) against Qt's reader and writer.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <cstdio>
#include <cstdlib>

#include "BenchMain.h"
#include "platform/gfx/Codec.h"

namespace {

// Decodes and encodes one photograph in memory, once through gfx and once through Qt. PhotoFile
// reads the file on its first call and hands the same bytes to all four benchmarks; if the file
// can't be opened, the process exits with code 1. Both encoders start from pixels that gfx decoded
// and use quality 80, so they compress the same picture.
const QByteArray& PhotoFile() {
  static const QByteArray data = [] {
    QFile f(QStringLiteral("/usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg"));
    if (!f.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "the free 12 MP photograph is not installed\n");
      std::exit(1);
    }
    return f.readAll();
  }();
  return data;
}

void BM_DecodeJpeg(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gfx::DecodeImageData(PhotoFile()));
}

void BM_QtDecodeJpeg(benchmark::State& state) {
  for (auto _ : state) {
    QBuffer buf;
    buf.setData(PhotoFile());
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf, "jpeg");
    // Without this setting off, an orientation tag could add a rotation to the decoding time.
    r.setAutoTransform(false);
    QImage img = r.read();
    // Drops any embedded profile without touching the pixels; the conversion below then ends in
    // 32-bit pixels.
    img.setColorSpace(QColorSpace());
    benchmark::DoNotOptimize(img.convertToFormat(QImage::Format_RGB32));
  }
}

void BM_EncodeJpeg(benchmark::State& state) {
  const gfx::Image img = gfx::DecodeImageData(PhotoFile());
  for (auto _ : state)
    benchmark::DoNotOptimize(gfx::EncodeImage(img, gfx::EncodedFormat::JPEG, 80));
}

void BM_QtEncodeJpeg(benchmark::State& state) {
  // The decoding and the conversion to QImage happen here, outside the timed loop.
  const QImage img = gfx::DecodeImageData(PhotoFile()).toQImage();
  for (auto _ : state) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setQuality(80);
    if (!w.write(img)) state.SkipWithError("Qt could not write the JPEG");
  }
}

}  // namespace

BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtDecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtEncodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

MQ_BENCHMARK_QT_MAIN()
