// The classic painters on a 12-megapixel photograph.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "BenchPhoto.h"
#include "core/WorkerTeam.h"
#include "engines/classicpainters/Painter.h"

namespace {

using bench::Photo;

TOPImage PhotoBgr() {
  const QImage& q = Photo();
  TOPImage img;
  img.SetSize(q.width(), q.height());
  for (int y = 0; y < q.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(q.constScanLine(y));
    uint8_t* p = img.Row(y);
    for (int x = 0; x < q.width(); ++x, p += 3) {
      p[0] = uint8_t(qBlue(row[x]));
      p[1] = uint8_t(qGreen(row[x]));
      p[2] = uint8_t(qRed(row[x]));
    }
  }
  return img;
}

// Sets the worker count for the duration of a benchmark.
struct TWorkers {
  explicit TWorkers(int n) : FOld(OPCoresLimit.load()) { OPCoresLimit.store(n); }
  ~TWorkers() { OPCoresLimit.store(FOld); }
  int FOld;
};

// Scene, importance, flow and relief threads of a main painter; arg: workers, effect.
void BM_PainterConstruction(benchmark::State& state) {
  TWorkers workers(int(state.range(0)));
  static const TOPImage img = PhotoBgr();
  const cpaint::TCPStyle style = cpaint::StyleForEffect(int(state.range(1)), 50, 50, 50, 50, 50);
  for (auto _ : state) {
    cpaint::TPainter p(img, style, 0, false, 0, 0, 0, 0, nullptr, false);
    benchmark::DoNotOptimize(p.Dir->data());
  }
}
BENCHMARK(BM_PainterConstruction)
    ->Args({1, 600})
    ->Args({8, 600})
    ->Args({1, 601})
    ->Args({8, 601})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
