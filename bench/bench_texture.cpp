// The grey texture overlay ("Add texture") on a 12-megapixel picture with the paper
// texture of the repository at scale 1.5, on the default pool.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <vector>

#include "BenchMain.h"
#include "brushes/Repository.h"
#include "effects/photolab/FastTexture.h"
#include "platform/gfx/Image.h"

namespace {

void BM_ApplyTextureGray(benchmark::State& state) {
  constexpr int w = 4000, h = 3000;
  std::vector<uint32_t> px(size_t(w) * h);
  // The product is formed before the shift, and the OR forces alpha to 255 whatever bits the hash
  // leaves there. Pixel 1 becomes 0xFF9E3779. Neighbouring pixels differ strongly, and the picture
  // is the same on each run.
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  const gfx::Image picture = gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
  int mean = 0;
  // The call also fills mean, which ApplyTextureGray needs together with the table. Both are made
  // once here, outside the timing; the next benchmark measures that step.
  const THeightTable table = TextureToHeightTable(Repository().PaperTexture, mean);
  for (auto _ : state) {
    // Each run starts from picture again and is not handed the textured result of the run before.
    gfx::Image img = picture;
    ApplyTextureGray(img, table, mean, 60, 1.5f, 17);
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_ApplyTextureGray)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextureToHeightTable(benchmark::State& state) {
  // Needs at least one entry in the repository's texture list.
  const gfx::Image& texture = Repository().TextureList[0];
  for (auto _ : state) {
    int mean = 0;
    benchmark::DoNotOptimize(TextureToHeightTable(texture, mean));
  }
}
BENCHMARK(BM_TextureToHeightTable)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

MQ_BENCHMARK_QT_MAIN()
