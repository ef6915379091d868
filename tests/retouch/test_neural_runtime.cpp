/*
 * Runs small test models through the real ONNX Runtime library and compares the output with values
 * worked out by hand. Each test copies a library and models into a temporary program or per-user
 * folder, then calls NetEraserRun, NetUpscalerRun or Upscale, which load what they find there. The
 * loaded runtime is process-wide state, so the fixture unloads it before and after each test.
 * Failures show up as empty results with a text in NetRuntimeError, and NetActiveRuns has to
 * return to zero whatever the outcome.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Paths.h"
#include "retouch/NeuralAddOns.h"
#include "retouch/NeuralRuntime.h"
#include "retouch/Upscale.h"

namespace fs = std::filesystem;
using namespace U_EraserNet;

namespace {

// Installed by tools/setup into the build folder (or the default build folder).
fs::path FindRuntime() {
  const fs::path rel =
      fs::path("ort/node_modules/onnxruntime-node/bin/napi-v6/linux/x64") / kNetRuntimeLibrary;
  for (const fs::path& dir : {fs::path(MQ_BINARY_DIR), fs::path(MQ_SOURCE_DIR) / "build"})
    if (fs::exists(dir / rel)) return dir / rel;
  // Nothing was found, but a path is still returned so that the skip message can name the place
  // that was searched.
  return fs::path(MQ_BINARY_DIR) / rel;
}
const fs::path kRuntime = FindRuntime();
const fs::path kModels = fs::path(MQ_TEST_DATA) / "neural";

// A program folder holding the given runtime and models; sessions start afresh.
class NeuralRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("mq_ort_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "program");
    fs::create_directories(root_ / "user");
    plat::SetProgramFolderOverride((root_ / "program").string());
    SetNetAddOnRootOverride((root_ / "user").string());
    // Unloading comes after the overrides are set, so nothing loaded for an earlier test can serve
    // this one.
    Reset();
  }
  void TearDown() override {
    // The library is unloaded before its file is deleted along with the folder.
    Reset();
    plat::SetProgramFolderOverride("");
    SetNetAddOnRootOverride("");
    // The tile size is a global that tests may change, so it goes back to 384 here.
    U_Upscale::NetTileSize = 384;
    fs::remove_all(root_);
  }
  // Unloads with NetLock held; the next run has to load again from whatever the folders then
  // contain.
  static void Reset() {
    std::lock_guard lock(NetLock());
    UnloadNetRuntime();
  }
  static bool NeedRuntime() { return fs::exists(kRuntime); }
  // A null model name leaves that model out, and runtime = false leaves the library out. The files
  // are copied under the names the program looks for, so a test model takes the place of the real
  // one.
  void Install(const char* eraser, const char* upscaler, bool runtime = true) {
    const fs::path p = root_ / "program";
    if (runtime)
      fs::copy_file(kRuntime, p / kNetRuntimeLibrary, fs::copy_options::overwrite_existing);
    if (eraser)
      fs::copy_file(kModels / eraser, p / NetModelFileName(TNetAddOn::naEraser),
                    fs::copy_options::overwrite_existing);
    if (upscaler)
      fs::copy_file(kModels / upscaler, p / NetModelFileName(TNetAddOn::naUpscaler),
                    fs::copy_options::overwrite_existing);
  }
  fs::path root_;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and must
// end the test itself.
#define REQUIRE_RUNTIME() \
  if (!NeedRuntime()) GTEST_SKIP() << "no " << kRuntime << " (tools/setup installs it)"

// Opaque pixels whose channels run at different speeds, so swapped channels or shifted pixels
// show. Pixel 3 has red 21, green 39 and blue 3, which is 0xFF152703.
std::vector<uint32_t> Pixels(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = 0xFF000000u | uint32_t(i * 7 % 256) << 16 | uint32_t(i * 13 % 256) << 8 | (i % 256);
  return px;
}

TEST_F(NeuralRuntime, EraserRunAndRefusals) {
  REQUIRE_RUNTIME();
  Install("eraser.onnx", nullptr);
  const int w = 12, h = 9;
  std::vector<uint32_t> px = Pixels(w, h);
  std::vector<uint8_t> mask(size_t(w) * h, 0);
  for (int i = 0; i < w * h; i += 3) mask[i] = 1;
  const std::vector<uint32_t> out = NetEraserRun(px, mask, w, h);
  ASSERT_EQ(out.size(), px.size()) << NetRuntimeError();
  // The test model inverts colours and the mask picks every third pixel. Pixel 3 goes from
  // 0xFF152703 to 0xFFEAD8FC, while pixel 4 must come back untouched.
  for (size_t i = 0; i < px.size(); ++i)
    EXPECT_EQ(out[i], mask[i] ? (px[i] ^ 0x00FFFFFFu) : px[i]) << i;  // 255 - value inside
  EXPECT_EQ(NetActiveRuns.load(), 0);
  // An empty mask gives the input back.
  EXPECT_EQ(NetEraserRun(px, std::vector<uint8_t>(px.size(), 0), w, h), px);
  // Sides of 7 are refused and the 8 x 8 call further down succeeds, which puts the smallest side
  // at 8. One pixel that is not fully opaque is enough for a refusal.
  struct Case {
    const char* name;
    int w, h;
    bool alpha254;
  } refused[] = {{"7 x 100", 7, 100, false}, {"100 x 7", 100, 7, false}, {"alpha 254", 8, 8, true}};
  for (const Case& c : refused) {
    std::vector<uint32_t> p = Pixels(c.w, c.h);
    if (c.alpha254) p[5] = (p[5] & 0xFFFFFF) | 0xFE000000u;
    EXPECT_TRUE(NetEraserRun(p, std::vector<uint8_t>(p.size(), 1), c.w, c.h).empty()) << c.name;
  }
  EXPECT_EQ(NetEraserRun(Pixels(8, 8), std::vector<uint8_t>(64, 1), 8, 8).size(), 64u);
  // 63 mask bytes for 64 pixels: a mask of the wrong length is refused, not read past its end.
  EXPECT_TRUE(NetEraserRun(Pixels(8, 8), std::vector<uint8_t>(63, 1), 8, 8).empty());
  EXPECT_EQ(NetActiveRuns.load(), 0);
}

TEST_F(NeuralRuntime, UpscalerTilesMatchTheModel) {
  REQUIRE_RUNTIME();
  Install(nullptr, "upscaler.onnx");
  U_Upscale::NetTileSize = 384;
  // One column more than a tile, so the width needs two tiles and the height one; progress must
  // therefore report 1 of 2 and 2 of 2.
  const int w = 385, h = 10;
  const std::vector<uint32_t> px = Pixels(w, h);
  std::vector<std::pair<int, int>> calls;
  const std::vector<uint32_t> out =
      NetUpscalerRun(px.data(), px.size(), w, h, [&](int d, int t, bool&) {
        calls.push_back({d, t});
      });
  ASSERT_EQ(out.size(), size_t(16) * w * h) << NetRuntimeError();
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  // The model: nearest x4 of 0.5 * v / 255 + 0.25, back to bytes.
  auto expect = [](uint32_t v) { return uint32_t(std::lround((0.5 * v / 255 + 0.25) * 255)); };
  // Steps of 3 and 5 share no factor with 4, so the samples reach all positions inside the 4 x 4
  // blocks.
  for (int y = 0; y < 4 * h; y += 3)
    for (int x = 0; x < 4 * w; x += 5) {
      // Each source pixel covers a 4 x 4 block of the output. A value of 100 becomes 50 + 63.75 =
      // 113.75, rounded to 114; the tolerance of 1 allows for other rounding.
      const uint32_t s = px[size_t(y / 4) * w + x / 4], o = out[size_t(y) * 4 * w + x];
      ASSERT_EQ(o >> 24, 255u);
      ASSERT_NEAR(int((o >> 16) & 255), int(expect((s >> 16) & 255)), 1) << x << "," << y;
      ASSERT_NEAR(int(o & 255), int(expect(s & 255)), 1) << x << "," << y;
    }
  // Cancelling after the first tile empties the result.
  EXPECT_TRUE(
      NetUpscalerRun(px.data(), px.size(), w, h, [](int, int, bool& c) { c = true; }).empty());
  // A pixel count that does not equal w * h is refused.
  EXPECT_TRUE(NetUpscalerRun(px.data(), px.size() - 1, w, h, {}).empty());
  EXPECT_EQ(NetActiveRuns.load(), 0);
}

TEST_F(NeuralRuntime, WrongShapeAndBrokenModels) {
  REQUIRE_RUNTIME();
  Install("broken.onnx", "upscaler_x2.onnx");
  const std::vector<uint32_t> px = Pixels(16, 16);
  // Both models fail with an empty result instead of an exception, and the failed runs still give
  // back their count.
  EXPECT_TRUE(NetUpscalerRun(px.data(), px.size(), 16, 16, {}).empty());
  EXPECT_TRUE(NetEraserRun(px, std::vector<uint8_t>(px.size(), 1), 16, 16).empty());
  EXPECT_FALSE(NetRuntimeError().empty());  // the runtime's own message
  EXPECT_EQ(NetActiveRuns.load(), 0);
}

TEST_F(NeuralRuntime, MissingOrAlteredRuntime) {
  // No library anywhere: empty results, a clear message, the neural choice gives sharp.
  Install("eraser.onnx", "upscaler.onnx", /*runtime=*/false);
  const std::vector<uint32_t> px = Pixels(16, 16);
  EXPECT_TRUE(NetUpscalerRun(px.data(), px.size(), 16, 16, {}).empty());
  EXPECT_NE(NetRuntimeError().find("not installed"), std::string::npos) << NetRuntimeError();
  const gfx::Image img = gfx::Image::MakeCopyBGRA(16, 16, px.data(), 64);
  const gfx::Image sharp = Upscale(img, 32, 32, TUpscaleMethod::umSharp, {}, {});
  const gfx::Image ai = Upscale(img, 32, 32, TUpscaleMethod::umAI, {}, {});
  // Rows are compared one at a time over their 32 * 4 visible bytes, so padding at the row ends
  // plays no part.
  for (int y = 0; y < 32; ++y) ASSERT_EQ(0, memcmp(sharp.row(y), ai.row(y), 32 * 4));
  // The part above needs no library, which is why the check stands here and not at the top of the
  // test.
  if (!NeedRuntime()) return;
  // A per-user runtime whose file changed after installation is not loaded.
  Reset();
  // A copy beside the program takes precedence over the per-user one, so it has to go before the
  // per-user folder is consulted.
  fs::remove_all(root_ / "program");
  fs::create_directories(root_ / "program");
  const fs::path user = root_ / "user" / "UpscaleNN";
  fs::create_directories(user);
  fs::copy_file(kModels / "upscaler.onnx", user / NetModelFileName(TNetAddOn::naUpscaler));
  fs::copy_file(kRuntime, user / kNetRuntimeLibrary);
  std::ofstream(user / (std::string(kNetRuntimeLibrary) + ".sha256")) << std::string(64, 'b');
  EXPECT_TRUE(NetUpscalerRun(px.data(), px.size(), 16, 16, {}).empty());
  EXPECT_NE(NetRuntimeError().find("does not match"), std::string::npos) << NetRuntimeError();
  // With the digest of its installation it runs.
  Reset();
  // Opening the file again truncates it, so the new digest replaces the wrong one.
  std::ofstream(user / (std::string(kNetRuntimeLibrary) + ".sha256"))
      << FileSha256((user / kNetRuntimeLibrary).string());
  EXPECT_EQ(NetUpscalerRun(px.data(), px.size(), 16, 16, {}).size(), 16u * 256);
}

TEST_F(NeuralRuntime, NeuralUpscaleBlendsAreaAveragedModel) {
  REQUIRE_RUNTIME();
  Install(nullptr, "upscaler.onnx");
  const std::vector<uint32_t> px = Pixels(20, 20);
  const gfx::Image img = gfx::Image::MakeCopyBGRA(20, 20, px.data(), 80);
  const gfx::Image sharp = Upscale(img, 40, 40, TUpscaleMethod::umSharp, {}, {});
  const gfx::Image ai = Upscale(img, 40, 40, TUpscaleMethod::umAI, {}, {});
  ASSERT_TRUE(ai);
  // The model's 80 x 80 output, halved by area averaging: each 2 x 2 block of a
  // nearest x4 is one source value.
  for (int y = 0; y < 40; y += 3)
    for (int x = 0; x < 40; x += 7) {
      // The result is twice the source size, so output pixel (x, y) belongs to source pixel (x /
      // 2, y / 2).
      const uint32_t s = px[size_t(y / 2) * 20 + x / 2];
      // Byte 1 of a BGRA pixel is green, the same channel that s >> 8 yields below.
      const int sh = sharp.row(y)[x * 4 + 1];
      if (sh < 3 || sh > 252) continue;  // the sharp planes are blended before clamping
      const double model = std::lround((0.5 * ((s >> 8) & 255) / 255 + 0.25) * 255);
      // The result is the mean of both versions: with a source green of 100 the model gives 114,
      // and a sharp value of 100 then blends to 107. The tolerance covers rounding.
      EXPECT_NEAR(ai.row(y)[x * 4 + 1], (sharp.row(y)[x * 4 + 1] + model) / 2, 1.01)
          << x << "," << y;
    }
}

}  // namespace
