// Opening a foreign SVG of 10,000 paths at 4096 px, beside rsvg-convert on the same file.
#include <benchmark/benchmark.h>

#include <QFile>
#include <random>
#include <string>

#include "BenchPeer.h"
#include "effects/vector/SvgOpen.h"
#include "effects/vector/SvgRender.h"

namespace {

// Built on the first call and then kept. The fixed seed gives the same 10,000 paths in each
// process, so both benchmarks read the same text.
const std::string& Drawing() {
  static const std::string text = [] {
    std::mt19937 rng(5);
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='750'>";
    for (int i = 0; i < 10000; ++i) {
      const int x = int(rng() % 1000), y = int(rng() % 750), r = 3 + int(rng() % 30);
      char buf[256];
      // One curve from (x, y) to (x, y + r), closed by a straight left edge. With x = 100, y = 50,
      // r = 10 it reads M100 50 C110 40 120 60 100 60Z. Near the borders a shape may reach outside
      // the drawing.
      std::snprintf(buf, sizeof buf, "<path fill='#%06x' d='M%d %d C%d %d %d %d %d %dZ'/>",
                    unsigned(rng() & 0xFFFFFF), x, y, x + r, y - r, x + 2 * r, y + r, x, y + r);
      s += buf;
    }
    return s + "</svg>";
  }();
  return text;
}

void BM_OpenForeignSvg(benchmark::State& state) {
  SetSvgOpenSize(4096);
  // Reading, the regions and the rendered picture, as opening does.
  for (auto _ : state) benchmark::DoNotOptimize(RenderSvgToImage(Drawing()));
}
BENCHMARK(BM_OpenForeignSvg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RsvgConvert(benchmark::State& state) {
  // The process id in the name keeps two benchmark processes from writing the same file.
  const QString in = QDir::temp().filePath(QStringLiteral("mq_bench_svg_%1.svg").arg(getpid()));
  QFile f(in);
  f.open(QIODevice::WriteOnly);
  f.write(Drawing().data(), qint64(Drawing().size()));
  // Closing flushes the text to disk before the other program opens the file.
  f.close();
  const QString out = bench::PeerOutput("svg") + ".png";
  // The height follows from the drawing's 1000 x 750 shape: 4096 * 750 / 1000 = 3072.
  bench::RunPeer(state, "rsvg-convert", {"-w", "4096", "-h", "3072", "-o", out, in});
  QFile::remove(in);
  QFile::remove(out);
}
BENCHMARK(BM_RsvgConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
}
