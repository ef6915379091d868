// The watercolour 4 engine's stages on the 12-megapixel photograph, with 1 and 8
// workers; the paper is generated at the engine's resolution (a sheet 220 mm wide).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchMain.h"
#include "BenchPeer.h"
#include "BenchPhoto.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "core/IEffectHost.h"
#include "core/toolkit/Blur.h"
#include "core/toolkit/Parallel.h"
#include "core/toolkit/Resample.h"
#include "engines/watercolour4/WC4Glaze.h"
#include "engines/watercolour4/WC4Paint.h"
#include "engines/watercolour4/WC4Palette.h"
#include "engines/watercolour4/WC4Paper.h"
#include "engines/watercolour4/WC4Regions.h"
#include "engines/watercolour4/WC4Segment.h"
#include "engines/watercolour4/WC4Turn.h"
#include "engines/watercolour4/Watercolour4Effect.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

struct TeamOf {
  explicit TeamOf(int size) {
    SetOPProcessorCountForTest(size + 2 < 4 ? 4 : size + 2);
    team = std::make_unique<TOPTeam>(DefaultWorkerCount() - size);
    SetOPProcessorCountForTest(0);
    U_WC4Base::CurrentTeam = team.get();
  }
  ~TeamOf() { U_WC4Base::CurrentTeam = nullptr; }
  std::unique_ptr<TOPTeam> team;
};

// Three smooth noise planes of w x h, on the scale of the segmentation's colour planes.
std::vector<U_WC4Base::TSingleArray> NoisePlanes(int w, int h) {
  U_WC4Base::TWC4Rng rng;
  rng.Seed("segment");
  std::vector<U_WC4Base::TSingleArray> p;
  for (int c = 0; c < 3; ++c) {
    p.push_back(U_WC4Base::FractalNoiseFast(rng, w, h, {2, 12, 40}, {2, 12, 40}, {0.3, 1, 1}));
    for (float& v : p.back()) v *= 12;
  }
  return p;
}

// The graph segmentation of smooth noise planes at the work size of a 12-megapixel
// picture; its union pass runs on the calling thread. args: width, height.
void BM_GraphSegment(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  TeamOf team(8);
  const std::vector<U_WC4Base::TSingleArray> p = NoisePlanes(w, h);
  for (auto _ : state) {
    int count = 0;
    const U_WC4Base::TIntArray lab = U_Watercolor4::GraphSegment(p, w, h, 130, 43, count);
    benchmark::DoNotOptimize(lab.data());
  }
}
BENCHMARK(BM_GraphSegment)->Args({1932, 1299})->Unit(benchmark::kMillisecond)->UseRealTime();

// The vote filter over the segmentation of smooth noise planes, which guide it, at the
// work size of a 12-megapixel picture. args: width, height, workers.
void BM_VoteFilter(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  TeamOf team(int(state.range(2)));
  const std::vector<U_WC4Base::TSingleArray> p = NoisePlanes(w, h);
  int count = 0;
  const U_WC4Base::TIntArray lab = U_Watercolor4::GraphSegment(p, w, h, 130, 43, count);
  for (auto _ : state) {
    const U_WC4Base::TIntArray out = U_Watercolor4::VoteFilter(lab, w, h, 1.8, &p, 6);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_VoteFilter)
    ->Args({1932, 1299, 1})
    ->Args({1932, 1299, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// args: width, height, workers.
void BM_MakeColdPress(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  TeamOf team(int(state.range(2)));
  for (auto _ : state) {
    const U_WC4Paper::TWC4Paper p = U_WC4Paper::MakeColdPressPaper(
        w, h, w / 220.0, 7, true, U_WC4Paper::wpSizing | U_WC4Paper::wpColour);
    benchmark::DoNotOptimize(p.H01->data());
  }
}
BENCHMARK(BM_MakeColdPress)
    ->Args({1155, 866, 1})
    ->Args({1155, 866, 8})
    ->Args({4000, 3000, 1})
    ->Args({4000, 3000, 8})
    ->Args({8165, 6124, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

U_WC4Optics::TPlanes PhotoPlanes() {
  const QImage& img = bench::Photo();
  const int w = img.width(), h = img.height();
  U_WC4Optics::TPlanes p(3, U_WC4Base::TSingleArray(size_t(w) * h));
  for (int y = 0; y < h; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      p[0][size_t(y) * w + x] = qRed(row[x]) / 255.0f;
      p[1][size_t(y) * w + x] = qGreen(row[x]) / 255.0f;
      p[2][size_t(y) * w + x] = qBlue(row[x]) / 255.0f;
    }
  }
  return p;
}

void BM_ExtractPalette(benchmark::State& state) {
  static const U_WC4Optics::TPlanes photo = PhotoPlanes();
  TeamOf team(int(state.range(0)));
  for (auto _ : state) {
    std::array<double, 3> white;
    std::vector<int> pig;
    U_WC4Optics::ExtractPalette(photo, bench::kPhotoW, bench::kPhotoH, 7, white, pig);
    benchmark::DoNotOptimize(pig.data());
  }
}
BENCHMARK(BM_ExtractPalette)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One glaze turn as the pipeline runs it (lay, 4 + 2 steps, dry, hold) on a working
// sheet whose long side is the first argument; the wash covers an ellipse of
// about a third of the sheet. args: long side, workers.
void BM_GlazeTurn(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 3 / 4;
  TeamOf team(int(state.range(1)));
  const double s = w / 2000.0, ppmm = s * 2000 / 220;
  const U_WC4Paper::TWC4Paper paper =
      U_WC4Paper::MakeColdPressPaper(w, h, ppmm, 7, true, U_WC4Paper::wpSizing);
  const U_WC4Sim::TWC4Sheet sheet(*paper.H01, *paper.Sizing, w, h);
  const size_t n = size_t(w) * h;
  U_WC4Base::TSingleArray mf(n, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = (x - 0.45 * w) / (0.33 * w), dy = (y - 0.5 * h) / (0.36 * h);
      mf[size_t(y) * w + x] = dx * dx + dy * dy < 1 ? 1.0f : 0.0f;
    }
  const U_WC4Base::TSingleArray foot = U_WC4Base::GaussIsoS(mf, w, h, 1.3);
  const U_WC4Sim::TPlanes conc = {U_WC4Base::TSingleArray(n, 0.25f),
                                  U_WC4Base::TSingleArray(n, 0.1f)};
  for (auto _ : state) {
    U_WC4Sim::TWC4Glaze g(sheet, {6, 9});
    g.P.Texture = double(0.35f) * 0.4;
    g.Crest = 0.08 * 0.4;
    g.Tear = false;
    g.P.EdgeEvap *= 0.4;
    g.P.Diffusion = (ppmm / 7) * (ppmm / 7) * 15;
    U_Watercolor4::GlazeLay(g, sheet, mf, foot, conc);
    g.Step(4);
    g.Step(2);
    U_WC4Sim::TPlanes dry = g.Dry(0.07);
    U_Watercolor4::HoldCropped(foot, conc, dry, w, h, s);
    benchmark::DoNotOptimize(dry[0].data());
  }
}
BENCHMARK(BM_GlazeTurn)
    ->Args({500, 1})
    ->Args({500, 8})
    ->Args({1300, 1})
    ->Args({1300, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A new glaze of three pigments on a flat sheet of 1928 x 1205 cells (the working size of
// the 12-megapixel photograph), its planes made and zeroed; args: workers.
void BM_GlazeNew(benchmark::State& state) {
  const int w = 1928, h = 1205;
  TeamOf team(int(state.range(0)));
  const size_t n = size_t(w) * h;
  const U_WC4Sim::TWC4Sheet sheet(U_WC4Base::TSingleArray(n, 0.5f),
                                  U_WC4Base::TSingleArray(n, 1.0f), w, h, false);
  for (auto _ : state) {
    U_WC4Sim::TWC4Glaze g(sheet, {2, 6, 9});
    benchmark::DoNotOptimize(g.D.back().data());
  }
}
BENCHMARK(BM_GlazeNew)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Effect 313 on the 12-megapixel photograph; args: preview, workers (8 is the
// watercolour team's largest size). A preview of the whole photograph paints at
// the preview cap and enlarges to 12 MP.
void BM_Watercolor4(benchmark::State& state) {
  const bool preview = state.range(0) != 0;
  SetEffectWorkerLimit(state.range(1) == 1 ? 1 : 0);
  RegisterWatercolour4Effects();
  const gfx::Image src = gfx::Image::FromQImage(bench::Photo());
  for (auto _ : state) {
    U_Watercolor4::ClearWC4Cache();
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    ProcessEffectOnSurface(src, *dst, 313, 50, 50, 50, 50, 50, preview);
    benchmark::DoNotOptimize(dst->pixels());
  }
  SetEffectWorkerLimit(0);
}
BENCHMARK(BM_Watercolor4)
    ->Args({0, 8})
    ->Args({1, 8})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A preview as the window asks for it: a 600 x 450 crop of the 12-megapixel photograph,
// which paints at the whole picture's scale with its palette. args: workers.
void BM_Watercolor4PreviewCrop(benchmark::State& state) {
  SetEffectWorkerLimit(state.range(0) == 1 ? 1 : 0);
  RegisterWatercolour4Effects();
  THeadlessEffectHost host;
  const gfx::Image whole = gfx::Image::FromQImage(bench::Photo());
  host.SetSourceImage(whole);
  SetEffectHost(&host);
  const gfx::Image crop = gfx::Image::FromQImage(bench::Photo().copy(1700, 1200, 600, 450));
  for (auto _ : state) {
    U_Watercolor4::ClearWC4Cache();
    auto dst = gfx::Surface::MakeRaster(crop.width(), crop.height());
    ProcessEffectOnSurface(crop, *dst, 313, 50, 50, 50, 50, 50, true);
    benchmark::DoNotOptimize(dst->pixels());
  }
  SetEffectHost(nullptr);
  SetEffectWorkerLimit(0);
}
BENCHMARK(BM_Watercolor4PreviewCrop)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The nearest peer look: G'MIC's fx_painting on the same photograph with 8 threads,
// less the same command without the filter (reading and writing the file).
void GmicRun(benchmark::State& state, bool filter) {
  const QString in = bench::PeerInput(bench::Photo(), "wc4"), out = bench::PeerOutput("wc4");
  QStringList args = {in};
  if (filter)
    args << "fx_painting"
         << "1,1.5,2";
  args << "-o" << out;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OMP_NUM_THREADS", "8");
  bench::RunPeer(state, "gmic", args, env);
  QFile::remove(in);
  QFile::remove(out);
}
void BM_GmicPainting(benchmark::State& state) { GmicRun(state, true); }
void BM_GmicReadWrite(benchmark::State& state) { GmicRun(state, false); }
BENCHMARK(BM_GmicPainting)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_GmicReadWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

MQ_BENCHMARK_QT_MAIN()
