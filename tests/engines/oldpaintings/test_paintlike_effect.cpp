// The PaintLike effect routine and PLPaint: slider settings, the selection's checks,
// the cached atlas, transparency and reproducibility on small pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "core/WorkerTeam.h"
#include "engines/oldpaintings/PaintLike.h"
#include "engines/oldpaintings/PaintLikeAtlas.h"
#include "engines/oldpaintings/PaintLikeEffect.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"

namespace fs = std::filesystem;

namespace {

// A small painting of short diagonal strokes; variant changes the palette.
gfx::Image Painting(int w, int h, int variant) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // stroke runs from 0 to 4 and sets the tone; ridge, between 0.7 and 1, adds fine relief
      // across it.
      const int stroke = ((x + 2 * y) / 7 + (x / 11) * 3) % 5;
      const double ridge = 0.85 + 0.15 * std::sin((x - y) * 1.9);
      const uint32_t r = uint32_t((90 + 30 * stroke + 40 * variant) * ridge);
      const uint32_t g = uint32_t((60 + 25 * ((stroke + variant) % 5)) * ridge);
      const uint32_t b = uint32_t((40 + 50 * ((stroke * 3) % 4)) * ridge);
      // Red can come to 290 (stroke 4, variant 2); without the cap its ninth bit would be lost in
      // the alpha byte, leaving 34.
      px[size_t(y) * w + x] =
          0xFF000000u | std::min(r, 255u) << 16 | std::min(g, 255u) << 8 | std::min(b, 255u);
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

gfx::Image Photo(int w, int h, bool holes = false) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < h * h / 9;
      uint32_t c = disc ? 0xFFC85A3Cu
                        : 0xFF000000u | uint32_t(20 + 200 * x / w) << 16 |
                              uint32_t(30 + 180 * y / h) << 8 | 150u;
      if (holes && x < w / 4) c = 0u;  // transparent (premultiplied)
      px[size_t(y) * w + x] = c;
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Gives each test a directory for its paintings and a way to run PLPaint and read the result back.
class PaintLikeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running side by side out of each other's files.
    dir_ = fs::temp_directory_path() /
           ("paintlike_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The selection and the processor count outlast a test, so both are reset; the error_code
    // overload keeps a failed delete from throwing.
    SetPaintLikePaths("");
    SetOPProcessorCountForTest(0);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, int w, int h, int variant) {
    const std::string p = (dir_ / name).string();
    gfx::EncodeImageFile(Painting(w, h, variant), QString::fromStdString(p));
    return p;
  }
  std::vector<uint32_t> Paint(const gfx::Image& src, const TPLSettings& s) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    PLPaint(src, *dst, s, nullptr);
    std::vector<uint32_t> px(size_t(src.width()) * src.height());
    dst->readPixels(gfx::ImageInfo::MakeBGRA(src.width(), src.height(), gfx::AlphaType::Unpremul),
                    px.data(), size_t(src.width()) * 4);
    return px;
  }
  fs::path dir_;
};

// Returns an empty text when nothing is thrown, so a call that wrongly succeeds fails the
// comparison with the expected message.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(PaintLikeSettings, SlidersGiveTheSettings) {
  // At p1 = 0, 50 and 100 the scale is 1, 2 and 4, and at 100 the work size is halved too. A
  // higher p3 lowers piece and latitude together. The last row is out of range on both sliders and
  // must give the values of 50.
  struct Case {
    int p1, p3;
    float scale;
    int workLong;
    float piece, latitude;
  } cases[] = {
      {50, 50, 2, 2000, 1, 0.75f}, {0, 50, 1, 2000, 1, 0.75f},   {100, 50, 4, 1000, 1, 0.75f},
      {50, 0, 2, 2000, 2, 1.5f},   {50, 100, 2, 2000, 0.25f, 0}, {-1, 101, 2, 2000, 1, 0.75f},
  };
  for (const Case& c : cases) {
    const TPLSettings s = PaintLikeSliderSettings(c.p1, 20, c.p3, 30, 50);
    EXPECT_FLOAT_EQ(s.Scale, c.scale) << c.p1;
    EXPECT_EQ(s.WorkLong, c.workLong) << c.p1;
    EXPECT_FLOAT_EQ(s.Piece, c.piece) << c.p3;
    EXPECT_FLOAT_EQ(s.Latitude, c.latitude) << c.p3;
  }
  // With all five sliders out of range, these fallback values must come out.
  const TPLSettings d = PaintLikeSliderSettings(-1, -1, -1, -1, -1);
  EXPECT_FLOAT_EQ(d.Tones, 0.2f);
  EXPECT_FLOAT_EQ(d.Variety, 1.5f);
  EXPECT_FLOAT_EQ(d.Detail, 1.0f);
}

TEST(PaintLikeSettings, SizesFollowTheWholePictureAndCapTheScale) {
  TPLSettings s = PaintLikeSliderSettings(50, 20, 50, 30, 50);
  // The long side is reduced to 2000, the short one in proportion: 3000 * 2000 / 4000 = 1500.
  const TPLSizes full = PLSizes(4000, 3000, s, 4000);
  EXPECT_EQ(full.Ww, 2000);
  EXPECT_EQ(full.Hw, 1500);
  EXPECT_DOUBLE_EQ(full.WorkScale, 1.0);
  EXPECT_EQ(full.PaintLong, 4000);
  // With RefLong set, the sizes follow the whole picture, not the 800 wide crop: 800 * 2000 / 4000
  // = 400. K must match, or the crop would be painted at another scale than the full picture.
  s.RefLong = 4000;  // a preview crop of the same picture
  const TPLSizes crop = PLSizes(800, 600, s, 4000);
  EXPECT_DOUBLE_EQ(crop.K, full.K);
  EXPECT_EQ(crop.PaintLong, full.PaintLong);
  EXPECT_EQ(crop.Ww, 400);
  // Paintings much smaller than the photo cap the scale at 2.5 M / RefL.
  const TPLSizes small = PLSizes(4000, 3000, PaintLikeSliderSettings(50, 20, 50, 30, 50), 400);
  EXPECT_DOUBLE_EQ(small.ScaleP, 0.5);
  // The work long side never exceeds the picture's own.
  EXPECT_EQ(PLSizes(300, 200, TPLSettings(), 0).Ww, 300);
}

TEST_F(PaintLikeRun, SelectionsAreChecked) {
  const std::string a = Write("a.png", 40, 30, 0);
  const gfx::Image src = Photo(32, 32);
  auto dst = gfx::Surface::MakeRaster(32, 32);
  std::string many = a;
  // 255 more after the first make 256 entries, one above the limit.
  for (int i = 1; i < 256; ++i) many += "|" + a;
  SetPaintLikePaths(many);
  EXPECT_EQ(Message([&] { PLPaint(src, *dst, TPLSettings(), nullptr); }),
            "PaintLike: pick 1 to 255 paintings");
  // An empty entry in the middle or at the end is an error like a file that does not exist; it is
  // not skipped.
  for (const std::string& sel : {a + "||" + a, a + "|", a + "|" + (dir_ / "none.png").string()}) {
    SetPaintLikePaths(sel);
    EXPECT_EQ(Message([&] { PaintLike(src, *dst, -1, -1, -1, -1, -1, false); }),
              "A PaintLike painting is missing: pick again with the PaintLike test button.")
        << sel;
  }
  SetPaintLikePaths("");
  EXPECT_EQ(Message([&] { PLPaint(src, *dst, TPLSettings(), nullptr); }),
            "PaintLike: no painting picked");
}

TEST_F(PaintLikeRun, AtlasIsReusedUntilAFileChanges) {
  const std::string a = Write("a.png", 60, 40, 0), b = Write("b.png", 50, 70, 1);
  SetPaintLikePaths(a + "|" + b);
  TPLSettings s = PaintLikeSliderSettings(-1, -1, -1, -1, -1);
  s.Seed = 3;
  const gfx::Image src = Photo(64, 48);
  Paint(src, s);
  // A reference to the shared atlas, which later runs rebuild in place, so the key is copied
  // before it is compared.
  U_PaintLike::TPaintingAtlas& atlas = U_PaintLike::PLAtlas();
  const std::string key = atlas.AtlasKey;
  ASSERT_FALSE(key.empty());
  // Two pieces of different heights, one gap column between them.
  ASSERT_EQ(atlas.PieceRects.size(), 2u);
  EXPECT_EQ(atlas.AtlasW, atlas.PieceRects[1].Right);
  EXPECT_EQ(atlas.PieceRects[1].Left, atlas.PieceRects[0].Right + 1);
  const auto& r0 = atlas.PieceRects[0];
  // The first painting is the shorter one, so the bottom atlas row below it belongs to no piece;
  // 255 marks such cells.
  EXPECT_EQ(atlas.AtlasOwner[size_t(atlas.AtlasH - 1) * atlas.AtlasW + r0.Left], 255);
  // An unchanged buffer address, together with the key, tells reuse from a rebuild.
  const float* planes = atlas.AtlasFeat.data();
  Paint(src, s);
  EXPECT_EQ(atlas.AtlasKey, key);
  EXPECT_EQ(atlas.AtlasFeat.data(), planes);  // not rebuilt
  // Only the time stamp moves, not the content, so the key has to take in the modification time.
  // Five seconds is more than coarse file times round away.
  fs::last_write_time(b, fs::last_write_time(b) + std::chrono::seconds(5));
  Paint(src, s);
  EXPECT_NE(atlas.AtlasKey, key);
  // Another order is another atlas.
  const std::string touched = atlas.AtlasKey;
  SetPaintLikePaths(b + "|" + a);
  Paint(src, s);
  EXPECT_NE(atlas.AtlasKey, touched);
}

TEST_F(PaintLikeRun, OnePaintingIsBroughtToThePaintSizeWithoutAGap) {
  SetPaintLikePaths(Write("a.png", 50, 40, 2));
  TPLSettings s = PaintLikeSliderSettings(-1, -1, -1, -1, -1);
  const gfx::Image src = Photo(64, 48);
  Paint(src, s);
  const U_PaintLike::TPaintingAtlas& atlas = U_PaintLike::PLAtlas();
  // 50 is the painting's longer side, from which the expected atlas width is worked out with the
  // same settings.
  const TPLSizes z = PLSizes(64, 48, s, 50);
  EXPECT_EQ(atlas.AtlasW, z.PaintLong);  // enlarged, and no gap column
  EXPECT_EQ(atlas.PieceRects[0].Right, atlas.AtlasW);
}

TEST_F(PaintLikeRun, AlphaIsKeptAndTheResultIsPainted) {
  SetPaintLikePaths(Write("a.png", 60, 50, 1));
  TPLSettings s = PaintLikeSliderSettings(-1, -1, -1, -1, -1);
  s.Seed = 11;
  const gfx::Image src = Photo(64, 48, true);
  const std::vector<uint32_t> px = Paint(src, s);
  int changed = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t a = px[size_t(y) * 64 + x] >> 24;
      EXPECT_EQ(a, x < 16 ? 0u : 255u);
      // getPMColor is premultiplied and px is not; they compare directly because alpha is 255 from
      // column 16 on. Over half of those 48 x 48 pixels must change.
      changed += x >= 16 && px[size_t(y) * 64 + x] != src.getPMColor(x, y);
    }
  EXPECT_GT(changed, 48 * 48 / 2);
}

TEST_F(PaintLikeRun, SameSeedSamePictureOnOneAndEightWorkers) {
  SetPaintLikePaths(Write("a.png", 90, 70, 0) + "|" + Write("b.png", 80, 80, 2));
  TPLSettings s = PaintLikeSliderSettings(40, 20, 60, 60, 50);  // over-use priced
  s.Seed = 12345;
  const gfx::Image src = Photo(120, 96);
  // Two processors stand for one worker and sixteen for eight; the pixels must not depend on how
  // the work is shared out.
  SetOPProcessorCountForTest(2);
  const std::vector<uint32_t> one = Paint(src, s);
  SetOPProcessorCountForTest(16);
  const std::vector<uint32_t> eight = Paint(src, s);
  EXPECT_EQ(one, eight);
}

TEST_F(PaintLikeRun, TooLargeAnAtlasIsRefusedNamingTheLimit) {
  const std::string a = Write("a.png", 400, 300, 0);
  // Enlarged to 6000, the 4:3 painting becomes 6000 x 4500, 27 million pixels; at 2400 it is 2400
  // x 1800, 4.3 million, and passes.
  const std::string msg =
      Message([&] { U_PaintLike::CheckAtlasBudget({a}, 6000, 8000); });  // enlarged
  EXPECT_NE(msg.find("at most 16 are allowed"), std::string::npos) << msg;
  EXPECT_NO_THROW(U_PaintLike::CheckAtlasBudget({a}, 2400, 8000));
}

TEST_F(PaintLikeRun, RunWithoutPartialPicturesGivesTheSamePicture) {
  SetPaintLikePaths(Write("a.png", 90, 70, 1));
  TPLSettings s = PaintLikeSliderSettings(50, 20, 50, 30, 50);
  s.Seed = 777;
  const gfx::Image src = Photo(120, 96);
  const std::vector<uint32_t> shown = Paint(src, s);
  // Whatever dst held before (a headless run never draws on it first) is not in the result.
  s.PartialPictures = false;
  auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
  // A half transparent red differs from the opaque photo in colour and alpha, so a trace of the
  // old surface would show.
  dst->canvas()->clear(0x80FF0000u);
  PLPaint(src, *dst, s, nullptr);
  std::vector<uint32_t> px(shown.size());
  dst->readPixels(gfx::ImageInfo::MakeBGRA(src.width(), src.height(), gfx::AlphaType::Unpremul),
                  px.data(), size_t(src.width()) * 4);
  EXPECT_EQ(px, shown);
}
