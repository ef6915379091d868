// The "Comic book" on a 12-megapixel photograph, full runs on 1 and 8 workers and a
// preview of a 1200 x 900 part, with the peak memory of each, beside G'MIC's cartoon on
// the same picture (bench_illustration runs OpenCV's stylization on it).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <cstdlib>

#include "BenchMain.h"
#include "BenchMemory.h"
#include "BenchPeer.h"
#include "BenchPhoto.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/HeadlessHost.h"
#include "core/IEffectHost.h"
#include "engines/labstyle/ComicBookEffect.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

using bench::Photo;

using bench::PeakMegabytes;
using bench::ResetPeak;

// range(0): preview; range(1): workers. No source picture is installed for full runs,
// so that neither cache serves a later iteration.
void BM_ComicBook(benchmark::State& state) {
  const bool preview = state.range(0) != 0;
  SetEffectWorkerLimit(state.range(1) == 1 ? 1 : int(state.range(1)) + 1);
  const gfx::Image whole = gfx::Image::FromQImage(Photo());
  THeadlessEffectHost host;
  if (preview) host.SetSourceImage(whole);
  SetEffectHost(&host);
  const gfx::IRect part = gfx::IRect::MakeXYWH(1400, 1000, 1200, 900);
  const gfx::Image src = preview ? whole.makeSubset(part) : whole;
  ThreadPreviewRect = preview ? part : gfx::IRect();
  ResetPeak();
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    ComicBook(src, *dst, 50, 50, 50, 100, 50, preview);
    benchmark::DoNotOptimize(dst->pixels());
  }
  state.counters["peak_MB"] = PeakMegabytes();
  WaitComicLinesTask();
  ClearComicCaches();
  ThreadPreviewRect = {};
  SetEffectHost(nullptr);
  SetEffectWorkerLimit(0);
}
BENCHMARK(BM_ComicBook)
    ->ArgNames({"preview", "workers"})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_Gmic_cartoon(benchmark::State& state) {
  const QString in = bench::PeerInput(Photo(), "comic"), out = bench::PeerOutput("comic");
  bench::RunPeer(state, "gmic", {"-v", "-1", in, "cartoon", ",", "output", out});
  QFile::remove(in);
  QFile::remove(out);
}
BENCHMARK(BM_Gmic_cartoon)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

MQ_BENCHMARK_QT_MAIN()
