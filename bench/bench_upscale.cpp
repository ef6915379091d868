// The upscaler: smooth and sharp x2 of a 12-megapixel photograph, and the tiled neural
// x4 run with the tiny test model on 4 megapixels (the runtime from tools/setup).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <filesystem>

#include "BenchPhoto.h"
#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "retouch/NeuralRuntime.h"
#include "retouch/Upscale.h"

namespace fs = std::filesystem;

namespace {

gfx::Image Photo(int w, int h) {
  // With its default arguments scaled() stretches to exactly w x h without keeping the
  // proportions.
  const QImage q = bench::Photo().scaled(w, h).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return gfx::Image::FromQImage(q).makeCopy();
}

// range(0): method.
void BM_Upscale12MPx2(benchmark::State& state) {
  const gfx::Image src = Photo(bench::kPhotoW, bench::kPhotoH);
  // The argument is the enum's numeric value, so reordering TUpscaleMethod changes what Arg(0) and
  // Arg(1) measure.
  const auto method = static_cast<TUpscaleMethod>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(Upscale(src, 2 * src.width(), 2 * src.height(), method, {}, {}));
}
// Doubling both sides gives four times the pixels, about 48 million from 12, so each method is run
// once.
BENCHMARK(BM_Upscale12MPx2)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// range(0): intra-operation threads. Reports the time per 384-pixel tile.
void BM_NeuralTiles4MP(benchmark::State& state) {
  const fs::path runtime = fs::path(MQ_SOURCE_DIR) /
                           "build/ort/node_modules/onnxruntime-node/bin/napi-v6/linux/x64" /
                           U_EraserNet::kNetRuntimeLibrary;
  // This folder stands in for the program folder: the runtime library and the model are put side
  // by side in it under the names U_EraserNet gives them.
  const fs::path dir = fs::temp_directory_path() / "mq_bench_upscale";
  fs::create_directories(dir);
  std::error_code ec;
  // With ec given, a failed copy does not throw, and a file already in the folder is kept as it
  // is.
  fs::copy_file(runtime, dir / U_EraserNet::kNetRuntimeLibrary,
                fs::copy_options::skip_existing, ec);
  fs::copy_file(fs::path(MQ_SOURCE_DIR) / "tests/data/neural/upscaler.onnx",
                dir / U_EraserNet::NetModelFileName(U_EraserNet::TNetAddOn::naUpscaler),
                fs::copy_options::skip_existing, ec);
  // Set before the runtime is unloaded and used again, so that the next load looks in the prepared
  // folder.
  plat::SetProgramFolderOverride(dir.string());
  {  // new sessions with this run's thread count
    // The lock covers only the unloading and is released at the end of this block, before the run
    // starts.
    std::lock_guard lock(U_EraserNet::NetLock());
    U_EraserNet::UnloadNetRuntime();
  }
  U_EraserNet::NetThreadCount = int(state.range(0));
  U_Upscale::NetTileSize = 384;
  // 2304 x 1728 is 3,981,312 pixels, about 4 MP. The width is 6 tiles of 384 and the height 4.5,
  // so the sides do not both divide evenly.
  const int w = 2304, h = 1728;
  std::vector<uint32_t> px(size_t(w) * h, 0xFF808080u);
  int tiles = 0;
  for (auto _ : state) {
    // The progress callback is used only to learn the total number of tiles, so the count is the
    // upscaler's own and not worked out here.
    const auto out = U_EraserNet::NetUpscalerRun(px.data(), px.size(), w, h,
                                                 [&](int, int total, bool&) { tiles = total; });
    if (out.empty()) state.SkipWithError(U_EraserNet::NetRuntimeError().c_str());
  }
  state.counters["tiles"] = tiles;  // time per tile = time / tiles
  // The override outlasts the function, so it is cleared for whatever runs next in this process.
  plat::SetProgramFolderOverride("");
}
BENCHMARK(BM_NeuralTiles4MP)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
