// The old-painting effects (309 to 312) on a 12-megapixel photograph with 1 and 8
// workers, beside G'MIC's fx_painting and ImageMagick's -paint on the same picture.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstdlib>

#include "BenchMain.h"
#include "BenchPeer.h"
#include "BenchPhoto.h"
#include "core/WorkerTeam.h"
#include "engines/oldpaintings/OldPaintingsData.h"
#include "engines/oldpaintings/OldPaintingsEffect.h"
#include "engines/oldpaintings/OldPaintingsImage.h"
#include "engines/oldpaintings/OldPaintingsProgress.h"
#include "engines/oldpaintings/PaletteKnifeStamp.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

using bench::Photo;

struct TEffect {
  int code;
  int p[5];
};
// Each effect at its default sliders.
constexpr TEffect kEffects[] = {{309, {8, 31, 25, 100, 12}},
                                {310, {20, 20, 50, 51, 51}},
                                {311, {35, 43, 25, 55, 20}},
                                {312, {4, 78, 50, 12, 75}}};

void BM_OldPainting(benchmark::State& state) {
  const TEffect& e = kEffects[state.range(0)];
  OPCoresLimit.store(int(state.range(1)));
  const gfx::Image src = gfx::Image::FromQImage(Photo());
  const auto routine = e.code == 309   ? PaletteKnife
                       : e.code == 310 ? Impressionist
                       : e.code == 311 ? OldWatercolor
                                       : OldBrushstrokes;
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    routine(src, *dst, e.p[0], e.p[1], e.p[2], e.p[3], e.p[4], false);
    benchmark::DoNotOptimize(dst->pixels());
  }
  OPCoresLimit.store(0);
  state.SetLabel("effect " + std::to_string(e.code) + ", " + std::to_string(state.range(1)) +
                 " workers");
}
BENCHMARK(BM_OldPainting)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A full-size early stamp of the palette knife: a built-in brush stretched to 600 x 440,
// turned by a different angle each time.
void BM_KnifeStamp(benchmark::State& state) {
  LoadOldBrushes();
  const TOPBrush& brush = OldBrushes()[2];
  TOPImage canvas;
  canvas.SetSize(1400, 1400);
  canvas.Fill(255);
  int angle = 0;
  for (auto _ : state) {
    StampBrush(700, 700, 600, 440, angle, canvas, 90, 60, 30, brush, 40);
    angle = (angle + 7) % 360;
  }
  benchmark::DoNotOptimize(canvas.Px.data());
}
BENCHMARK(BM_KnifeStamp)->Unit(benchmark::kMicrosecond);

// The palette knife's refresh: its 12-megapixel canvas, three pixels larger, resampled
// to the working size, and a small working copy brought up to the canvas; 8 workers.
void BM_ResampleBilinear(benchmark::State& state) {
  const bool up = state.range(0) != 0;
  TOPImage big, small;
  big.SetSize(4403, 2751);
  small.SetSize(up ? 1100 : 4400, up ? 687 : 2750);
  uint32_t seed = 7;
  for (uint8_t& v : (up ? small : big).Px)
    v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  OPCoresLimit.store(8);
  {
    TOPTeam team;
    TOPTeamInstall install(team);
    for (auto _ : state) {
      if (up)
        ResampleBilinear(small, big);
      else
        ResampleBilinear(big, small);
      benchmark::DoNotOptimize((up ? big : small).Px.data());
    }
  }
  OPCoresLimit.store(0);
  state.SetLabel(up ? "1100x687 -> 4403x2751" : "4403x2751 -> 4400x2750");
}
BENCHMARK(BM_ResampleBilinear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The photograph as a file the peers read.
const QString& PhotoFile() {
  static const QString path = [] {
    const QString p = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                      QStringLiteral("/mq_bench_oldpaintings.png");
    Photo().save(p);
    return p;
  }();
  return path;
}

void RunPeer(benchmark::State& state, const QString& program, const QStringList& args) {
  PhotoFile();
  bench::RunPeer(state, program, args);
}

// G'MIC's painting filter (abstraction 3, details 1.5, colour 2), its own threads.
void BM_GmicPainting(benchmark::State& state) {
  const QString out = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                      QStringLiteral("/mq_bench_gmic_painting.png");
  RunPeer(state, QStringLiteral("gmic"),
          {PhotoFile(), QStringLiteral("fx_painting"), QStringLiteral("3,1.5,2,0"),
           QStringLiteral("-o"), out});
}
BENCHMARK(BM_GmicPainting)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ImageMagick's oil-paint look, radius 4.
void BM_MagickPaint(benchmark::State& state) {
  const QString out = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                      QStringLiteral("/mq_bench_magick_paint.png");
  RunPeer(state, QStringLiteral("convert"),
          {PhotoFile(), QStringLiteral("-paint"), QStringLiteral("4"), out});
}
BENCHMARK(BM_MagickPaint)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

MQ_BENCHMARK_QT_MAIN()
