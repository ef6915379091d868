// The object-pack builder: tiling, pack names, the pictures it reads, and whole builds
// that either replace a pack or leave it as it was.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engines/oldpaintings/MCPackBuilder.h"
#include "engines/oldpaintings/MonteCarloPack.h"

namespace fs = std::filesystem;

namespace {

// Opened as binary so that the CRLF line ends of pack.ini reach the comparison unchanged.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Returns the message of a std::exception. A call that does not throw gives "no error", so a
// missing failure shows up as a readable mismatch instead of passing unnoticed.
std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// A small "painting": dabs of paint, rings of strokes and a flowing band.
QImage Painting(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(200, 180, 140));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The fixed seed repeats the same numbers on each run, so a build does not meet a new random
  // picture every time.
  QRandomGenerator rng(42);
  for (int k = 0; k < 260; ++k) {
    const QColor c =
        QColor::fromHsv(rng.bounded(360), 90 + rng.bounded(120), 90 + rng.bounded(150));
    p.setPen(QPen(c.darker(115), 1));
    p.setBrush(c);
    // Each dab is drawn around the origin, then moved and turned by the painter. Without save and
    // restore these transforms would add up from dab to dab and carry the later shapes away.
    p.save();
    p.translate(rng.bounded(w), rng.bounded(h));
    p.rotate(rng.bounded(180));
    p.drawEllipse(QRectF(-14, -5, 28, 10));
    p.restore();
  }
  for (int r = 8; r < 60; r += 7) {
    p.setPen(QPen(QColor::fromHsv((r * 9) % 360, 160, 220), 5));
    p.drawEllipse(QPointF(w * 0.3, h * 0.5), r, r);
  }
  for (int k = 0; k < 6; ++k) {
    QPainterPath path;
    path.moveTo(w * 0.55, h * 0.2 + k * 8);
    path.cubicTo(w * 0.7, h * 0.1 + k * 8, w * 0.8, h * 0.4 + k * 8, w * 0.95, h * 0.3 + k * 8);
    p.setPen(QPen(QColor(40 + 30 * k, 80, 160), 6));
    p.drawPath(path);
  }
  return img;
}

class PackBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("mq_mcbuild_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was broken off may have left its folder behind. The test's name in the path keeps
    // the tests of this fixture out of each other's files.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST(PackBuilderTiles, TilesAndHugePictures) {
  // A side of 3000 is still one tile; one pixel more makes two.
  EXPECT_EQ(PaintingTileRects(3000, 2000, true).size(), 1u);
  const auto two = PaintingTileRects(3001, 2000, true);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], gfx::IRect::MakeXYWH(0, 0, 2000, 2000));
  // The last tile is aligned to the far edge, 3001 - 2000 = 1001. The tiles keep their full width
  // and overlap by 999 pixels instead of leaving a narrow strip.
  EXPECT_EQ(two[1], gfx::IRect::MakeXYWH(1001, 0, 2000, 2000));
  EXPECT_EQ(PaintingTileRects(3001, 2000, false).size(), 1u);
  // Exactly 50,000,000 pixels is not yet huge; the limit itself is allowed.
  EXPECT_FALSE(IsHugePicture(10000, 5000));
  EXPECT_TRUE(IsHugePicture(3, 16666667));  // 50,000,001 pixels
  // 50,008,000 pixels, so the picture is split even though no tiling was asked for: 4 columns, and
  // 4 rows because 6251 is just over three tiles.
  EXPECT_EQ(PaintingTileRects(8000, 6251, false).size(), 16u);
}

TEST(PackBuilderTiles, PackNames) {
  for (const char* ok : {"Haverlund", "my pack", "a.b", "x-1"})
    EXPECT_TRUE(ValidPackName(ok)) << ok;
  // The name becomes a folder, so path separators, characters that Windows reserves, control
  // characters, and a dot or space at either end are refused. Inside the name, dots and spaces are
  // allowed.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", " a", "a ", ".a", "a.", "a:b", "a*", "a?b",
                          "a|b", "a\"b", "a<b", "a\tb"})
    EXPECT_FALSE(ValidPackName(bad)) << bad;
}

TEST_F(PackBuilder, ReadsTheDialogsFormatsAndRefusesOthers) {
  const QImage img = Painting(120, 80);
  for (const char* ext : {"tif", "bmp", "png", "jpg", "webp"}) {
    const fs::path p = root / (std::string("p.") + ext);
    ASSERT_TRUE(img.save(QString::fromStdString(p.string()))) << ext;
    const auto tiles = LoadPaintingTiles(p.string(), false);
    ASSERT_EQ(tiles.size(), 1u) << ext;
    EXPECT_EQ(tiles[0].width(), 120) << ext;
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // loader opens it.
  std::ofstream(root / "notes.txt") << "not a picture";
  // The message carries the file name only, without its folder.
  EXPECT_EQ(ErrorOf([&] { LoadPaintingTiles((root / "notes.txt").string(), false); }),
            "notes.txt is not a picture");
  // Left unfilled, since only the width of 3001 matters for the number of tiles.
  const QImage wide(3001, 40, QImage::Format_RGB32);
  ASSERT_TRUE(wide.save(QString::fromStdString((root / "wide.png").string())));
  EXPECT_EQ(LoadPaintingTiles((root / "wide.png").string(), true).size(), 2u);
}

TEST_F(PackBuilder, BuildsAPackAndReplacesTheOldOneOnlyWhenComplete) {
  const fs::path dir = root / "objectpacks" / "mine";
  fs::create_directories(dir);
  // The old pack: its settings, one object picture, and a file that is not part of the pack. Each
  // kind is checked on its own after the failed and the successful builds.
  std::ofstream(dir / "pack.ini") << "[Pack]\r\nTitle=old\r\n";
  std::ofstream(dir / "old0001.png") << "x";
  std::ofstream(dir / "notes.txt") << "kept";

  // A failed build leaves the pack as it was.
  std::ofstream(root / "bad.jpg") << "broken";
  EXPECT_EQ(ErrorOf([&] {
              BuildObjectPack({(root / "bad.jpg").string()}, dir.string(), "new", 30, true, false,
                              {});
            }),
            "bad.jpg is not a picture");
  // A readable picture without any texture, so this build fails later than the broken one, when no
  // object has been found. An empty list of paintings ends with the same message.
  const QImage flat = [] {
    QImage f(200, 120, QImage::Format_RGB32);
    f.fill(QColor(90, 90, 90));
    return f;
  }();
  ASSERT_TRUE(flat.save(QString::fromStdString((root / "flat.png").string())));
  EXPECT_EQ(ErrorOf([&] {
              BuildObjectPack({(root / "flat.png").string()}, dir.string(), "new", 30, true, false,
                              {});
            }),
            "MonteCarlo: no object found in these paintings");
  EXPECT_EQ(ErrorOf([&] { BuildObjectPack({}, dir.string(), "new", 30, true, false, {}); }),
            "MonteCarlo: no object found in these paintings");
  // Checked after three failures in a row: neither the settings nor the old picture may be touched
  // before a build has succeeded.
  EXPECT_EQ(ReadAll(dir / "pack.ini"), "[Pack]\r\nTitle=old\r\n");
  EXPECT_TRUE(fs::exists(dir / "old0001.png"));

  ASSERT_TRUE(Painting(600, 400).save(QString::fromStdString((root / "painting.png").string())));
  std::vector<int> percents;
  BuildObjectPack({(root / "painting.png").string()}, dir.string(), "Mine", 20, true, false,
                  [&](int p) { percents.push_back(p); });
  ASSERT_FALSE(percents.empty());
  for (int p : percents) EXPECT_LT(p, 100);
  EXPECT_EQ(percents.back(), 99);  // one file, one tile: 100 * 100 div 101
  EXPECT_EQ(ReadAll(dir / "pack.ini"),
            "[Pack]\r\nTitle=Mine\r\nZoomMin=280\r\nZoomMax=450\r\nReflect=1\r\n");
  // A successful build removes the old pictures, so that they cannot mix with the new objects, but
  // leaves other files alone.
  EXPECT_FALSE(fs::exists(dir / "old0001.png"));
  EXPECT_EQ(ReadAll(dir / "notes.txt"), "kept");
  int pngs = 0;
  for (const auto& e : fs::directory_iterator(dir)) pngs += e.path().extension() == ".png";
  EXPECT_GT(pngs, 0);
  // The requested 20 is an upper limit; a small painting may yield fewer.
  EXPECT_LE(pngs, 20);
  // No working folder may remain beside the pack, after the failed builds either.
  for (const auto& e : fs::directory_iterator(dir.parent_path()))
    EXPECT_EQ(e.path().filename(), "mine") << "left over: " << e.path();
  const auto pack = LoadPack((dir / "pack.ini").string());
  // The loader must accept what the builder wrote, with one object per picture. ZoomMin is stored
  // in thousandths, so 280 reads back as 0.28.
  EXPECT_EQ(int(pack->Objects.size()), pngs);
  EXPECT_FLOAT_EQ(pack->ZoomMin, 0.28f);
}

TEST_F(PackBuilder, LooseModeWritesGrainAndNoSwirls) {
  ASSERT_TRUE(Painting(600, 400).save(QString::fromStdString((root / "painting.png").string())));
  // Not created beforehand, so the builder has to make the folder itself.
  const fs::path dir = root / "loose";
  BuildObjectPack({(root / "painting.png").string()}, dir.string(), "Loose", 50, false, false, {});
  const std::string ini = ReadAll(dir / "pack.ini");
  // rfind with position 0 matches only at the start of the text. The figures after "; relief " are
  // left out of the comparison.
  EXPECT_EQ(ini.rfind("[Pack]\r\nTitle=Loose\r\nZoomMin=140\r\nZoomMax=450\r\nReflect=1\r\nGrain="
                      "1\r\n; relief ",
                      0),
            0u)
      << ini;
  int bands = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The same prefix test turned round: a result of 0 would mean that the name begins with
    // "swirl".
    EXPECT_NE(name.rfind("swirl", 0), 0u) << name;
    bands += name.rfind("band", 0) == 0;
  }
  EXPECT_LE(bands, 6);  // Round(0.12 x 50)
}

}  // namespace
