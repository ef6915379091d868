/*
 * Checks how brush masks are loaded and how brush sheets are cut into cells. LoadBrushMask takes
 * the alpha of a tip image, else of a file, else falls back to DefaultBrushCone; ExtractBrushCells
 * returns the 256 pixel cells that carry enough alpha. Sheet builds small test sheets, and the
 * last test uses the built-in ones.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "brushes/Repository.h"
#include "effects/painting/BrushCells.h"
#include "platform/gfx/Codec.h"

using painting::DefaultBrushCone;
using painting::ExtractBrushCells;
using painting::LoadBrushMask;
using painting::TBrushMask;

namespace {

gfx::Image Sheet(int w, int h, const std::vector<std::pair<int, uint8_t>>& cellAlpha) {
  std::vector<uint32_t> px(size_t(w) * h, 0);
  for (auto [cell, a] : cellAlpha) {
    // Cells count eight to a row: cell 12 is column 4, row 1, so its single pixel lies at (1124,
    // 356).
    const int x = (cell % 8) * 256 + 100, y = (cell / 8) * 256 + 100;
    px[size_t(y) * w + x] = uint32_t(a) << 24;
  }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

}  // namespace

TEST(BrushMask, Cone) {
  const TBrushMask m = DefaultBrushCone();
  ASSERT_EQ(m.Width, 32);
  ASSERT_EQ(m.Height, 32);
  EXPECT_EQ(m.Mask[16 * 32 + 16], 255);
  for (int k = 0; k < 32; ++k) {
    // Row 0 and column 0 lie 16 or more from the centre (16, 16), where the cone ends. Row 31 is
    // only 15 away at its nearest, so it is not checked.
    EXPECT_EQ(m.Mask[k], 0);
    EXPECT_EQ(m.Mask[size_t(k) * 32], 0);
  }
  // r = 8: (1 - 0.5) * 255 = 127.5, halves to even.
  EXPECT_EQ(m.Mask[16 * 32 + 24], 128);
  // r = 1: 255 * 15 / 16 = 239.06, stored as 239.
  EXPECT_EQ(m.Mask[16 * 32 + 15], uint8_t(std::nearbyint(255.0 * 15 / 16)));
}

TEST(BrushMask, SourcesInOrder) {
  // A tip image gives its alpha, colour bytes ignored.
  const gfx::Image& tip = Repository().PaintBrushSim2;
  TBrushMask m = LoadBrushMask(tip);
  EXPECT_EQ(m.Width, 54);
  EXPECT_EQ(m.Height, 56);
  EXPECT_EQ(m.Mask[28 * 54 + 27], tip.row32(28)[27] >> 24);

  // No tip and no file, a missing file, an empty decode: the cone.
  QTemporaryDir dir;
  const std::string broken = QDir(dir.path()).filePath("broken.png").toStdString();
  // The file must exist yet hold no image, so that the decode fails rather than the open.
  FILE* f = std::fopen(broken.c_str(), "wb");
  std::fputs("not a picture", f);
  std::fclose(f);
  for (const std::string& name : {std::string(), dir.path().toStdString() + "/none.png", broken}) {
    m = LoadBrushMask({}, name);
    EXPECT_EQ(m.Width, 32) << name;
    EXPECT_EQ(m.Mask, DefaultBrushCone().Mask) << name;
  }

  // A file's alpha when no tip is given.
  const uint32_t px[6] = {0x10000000u, 0x20FFFFFFu, 0, 0xFF000000u, 0x80808080u, 0x01010101u};
  const std::string file = QDir(dir.path()).filePath("tip.png").toStdString();
  // PNG stores alpha without loss, so the six values can be compared exactly.
  gfx::EncodeImageFile(gfx::Image::MakeCopyBGRA(3, 2, px, 12), QString::fromStdString(file));
  m = LoadBrushMask({}, file);
  EXPECT_EQ(m.Width, 3);
  EXPECT_EQ(m.Height, 2);
  EXPECT_EQ(m.Mask, (std::vector<uint8_t>{0x10, 0x20, 0, 0xFF, 0x80, 0x01}));
}

TEST(BrushCells, CellsWithAlphaInSheetOrder) {
  // 2048 x 512: 16 slots; cells 3 and 12 carry paint, cell 5 only alpha 10.
  std::vector<gfx::Image> cells =
      ExtractBrushCells(Sheet(2048, 512, {{12, 200}, {3, 11}, {5, 10}}));
  // Alpha 11 counts and alpha 10 does not. Cell 3 comes first although cell 12 was listed first.
  ASSERT_EQ(cells.size(), 2u);
  for (const gfx::Image& c : cells) EXPECT_EQ(c.dimensions(), (gfx::ISize{256, 256}));
  EXPECT_EQ(cells[0].row32(100)[100] >> 24, 11u);
  EXPECT_EQ(cells[1].row32(100)[100] >> 24, 200u);
  // A sheet narrower than a cell, or a partial row, yields only whole cells.
  EXPECT_TRUE(ExtractBrushCells(Sheet(255, 512, {})).empty());
  // 600 / 256 leaves two whole columns and 300 / 256 one whole row.
  EXPECT_EQ(ExtractBrushCells(Sheet(600, 300, {{0, 50}, {1, 50}, {2, 50}})).size(), 2u);
  EXPECT_TRUE(ExtractBrushCells({}).empty());
}

TEST(BrushCells, BuiltInSheets) {
  // These counts depend on the pictures themselves: editing a sheet or moving the alpha limit
  // changes them.
  EXPECT_EQ(ExtractBrushCells(Repository().PastelBrushes).size(), 13u);
  EXPECT_EQ(ExtractBrushCells(Repository().WatercolorBrushes).size(), 21u);
  EXPECT_EQ(ExtractBrushCells(Repository().DefaultBrushes).size(), 40u);
}
