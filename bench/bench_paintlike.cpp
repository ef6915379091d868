// The PaintLike painter (701) with the three example paintings on a 4- and a
// 12-megapixel photograph, on one and on eight workers, the atlas built in every run;
// beside it G'MIC's patch-based "stylize" with the same style picture.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "BenchMain.h"
#include "BenchMemory.h"
#include "BenchPeer.h"
#include "BenchPhoto.h"
#include "core/WorkerTeam.h"
#include "engines/oldpaintings/PaintLike.h"
#include "engines/oldpaintings/PaintLikeAtlas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// Times PLPaint with three style paintings at two picture sizes and two worker counts, then
// G'MIC's stylize with the first of those paintings. The paths, the processor count and the atlas
// are global state, so BM_PaintLike sets the first two before its loop and empties the atlas key
// in every pass.
const std::string kPaintings = MQ_SOURCE_DIR "/resources/paintings/";

// Any value other than 12 gives the small picture: 2310 x 1732 is just over 4 million pixels.
QImage PhotoOf(int mp) {
  return mp == 12
             ? bench::Photo()
             : bench::Photo().scaled(2310, 1732, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

using bench::PeakMegabytes;

void BM_PaintLike(benchmark::State& state) {
  const int mp = int(state.range(0)), workers = int(state.range(1));
  // The forced processor count is twice the workers asked for: 2 for one, 16 for eight.
  SetOPProcessorCountForTest(workers == 1 ? 2 : 16);
  SetPaintLikePaths(kPaintings + "paintlike_warm.png|" + kPaintings + "paintlike_sea.png|" +
                    kPaintings + "paintlike_ochre.png");
  const gfx::Image src = gfx::Image::FromQImage(PhotoOf(mp));
  TPLSettings s = PaintLikeSliderSettings(-1, -1, -1, -1, -1);
  s.Seed = 701;
  for (auto _ : state) {
    {
      // The inner block releases the lock before PLPaint starts, so it covers only the clearing of
      // the key.
      std::lock_guard<std::mutex> g(U_PaintLike::PLLock());
      U_PaintLike::PLAtlas().AtlasKey.clear();  // each run builds its atlas
    }
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    PLPaint(src, *dst, s, nullptr);
    benchmark::DoNotOptimize(dst->pixels());
  }
  state.counters["peak_MB"] = PeakMegabytes();
  SetOPProcessorCountForTest(0);
}
BENCHMARK(BM_PaintLike)
    ->Args({4, 1})
    ->Args({4, 8})
    ->Args({12, 1})
    ->Args({12, 8})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_Gmic_stylize(benchmark::State& state) {
  const QString in = bench::PeerInput(PhotoOf(int(state.range(0))), "pl");
  const QString out = bench::PeerOutput("pl");
  // Image 0 is the photograph and image 1 the style; keep[0] drops the style, so a single picture
  // is written.
  bench::RunPeer(
      state, "gmic",
      {"-v", "-1", in, QString::fromStdString(std::string(kPaintings) + "paintlike_warm.png"),
       "stylize[0]", "[1]", "keep[0]", "output", out});
  QFile::remove(in);
  QFile::remove(out);
}
BENCHMARK(BM_Gmic_stylize)->Arg(4)->Arg(12)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

MQ_BENCHMARK_QT_MAIN()
