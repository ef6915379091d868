// The built-in LUT look-ups, the palette reference's loading and box, and the picker
// windows below the parameter panel.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <stdexcept>

#include "effectpanel/EmbeddedLUTs.h"
#include "effectpanel/PaletteReference.h"
#include "effectpanel/PickerWindows.h"
#include "effects/photolab/LUT.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace {

std::vector<uint8_t> B(const std::string& s) { return {s.begin(), s.end()}; }

// The entries are captured by value, so the returned function still has them after the argument is
// gone.
TEmbeddedLUTArchive Archive(std::vector<TEmbeddedLUTEntry> entries) {
  return [entries] { return entries; };
}

TEST(EmbeddedLUTs, EntryNames) {
  const struct {
    const char* Entry;
    const char* Base;
    const char* Ext;
  } cases[] = {
      {"Warm.cube", "Warm", ".cube"},        {"luts/Film/Cold.CUBE", "Cold", ".cube"},
      {"a\\b/Mixed.Cube", "Mixed", ".cube"}, {"readme", "readme", ""},
      {"dir.v2/notes.txt", "notes", ".txt"}, {"two.dots.cube", "two.dots", ".cube"},
  };
  // Both kinds of slash end a folder, and the last dot after them starts the extension. The dot in
  // "dir.v2" therefore doesn't count, while "two.dots.cube" keeps its first dot. The extension
  // keeps its dot and its case.
  for (const auto& c : cases) {
    EXPECT_EQ(EmbeddedLUTBaseName(c.Entry), c.Base) << c.Entry;
    EXPECT_EQ(EmbeddedLUTExtension(c.Entry), c.Ext) << c.Entry;
  }
}

TEST(EmbeddedLUTs, FirstAndByNameSkipOtherEntries) {
  const TEmbeddedLUTArchive archive = Archive({{"luts/", {}},
                                               {"luts/readme.txt", B("text")},
                                               {"luts/Teal Orange.CUBE", B("teal")},
                                               {"luts/Warm.cube", B("warm")},
                                               {"other/warm.cube", B("second warm")}});
  // The folder entry and the text file come earlier but are passed over; ".CUBE" counts as a table
  // because the extension is compared without case.
  const auto first = FirstEmbeddedLUT(archive);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Name, "Teal Orange");
  EXPECT_EQ(first->Data, B("teal"));

  // Two entries match this name when case is ignored. The earlier one wins, which the data
  // confirms.
  const auto warm = FindEmbeddedLUT(archive, "WARM");
  ASSERT_TRUE(warm);
  EXPECT_EQ(warm->Name, "Warm");  // the entry's own spelling
  EXPECT_EQ(warm->Data, B("warm"));
  // An entry of this name exists, but its extension is not that of a table.
  EXPECT_FALSE(FindEmbeddedLUT(archive, "readme"));
  EXPECT_FALSE(FindEmbeddedLUT(archive, "Cold"));
}

TEST(EmbeddedLUTs, FailingOrEmptyArchivesGiveNothing) {
  // The return type is spelled out because a lambda that only throws would otherwise be deduced as
  // returning void. Both look-ups must turn the exception into an empty result.
  const TEmbeddedLUTArchive broken = []() -> std::vector<TEmbeddedLUTEntry> {
    throw std::runtime_error("damaged");
  };
  EXPECT_FALSE(FirstEmbeddedLUT(broken));
  EXPECT_FALSE(FindEmbeddedLUT(broken, "Warm"));
  EXPECT_FALSE(FirstEmbeddedLUT(TEmbeddedLUTArchive()));
  EXPECT_FALSE(FirstEmbeddedLUT(Archive({{"a.txt", B("x")}})));
}

TEST(EmbeddedLUTs, TheProgramsArchiveStartsWithTheEffectsOwnTable) {
  const auto first = FirstEmbeddedLUT(BuiltInLUTArchive);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Name, "WarmFilm");
  const TLUTSource own = BuiltInLUT();
  ASSERT_TRUE(own.Data);
  // The bytes are compared as well as the name, so the archive's first entry and the effect's own
  // table cannot drift apart unnoticed.
  EXPECT_EQ(first->Data, *own.Data);
  for (const char* name : {"coolmatte", "SILVERMONO"}) {
    const auto lut = FindEmbeddedLUT(BuiltInLUTArchive, name);
    ASSERT_TRUE(lut) << name;
    // Parsing the bytes shows that the entry holds a usable table of size 17, beyond being found
    // by name in a different case.
    EXPECT_EQ(LoadCubeFromBytes(lut->Data.data(), lut->Data.size()).Size, 17) << name;
  }
}

gfx::Image Solid(int w, int h, uint32_t argb) {
  std::vector<uint32_t> px(size_t(w) * h, argb);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

TEST(PaletteReference, ScaledToTheLongSide) {
  const struct {
    int W, H, EW, EH;
  } cases[] = {{4000, 3000, 512, 384},
               {300, 200, 300, 200},
               {3000, 4000, 384, 512},
               {2000, 1, 512, 1},
               {512, 512, 512, 512}};
  // The longer side is brought down to 512 and the other follows: 4000 x 3000 becomes 512 x 384. A
  // picture already within the limit is not enlarged, and 2000 x 1 keeps a height of 1 although 1
  // x 0.256 would round to nothing.
  for (const auto& c : cases) {
    const gfx::Image out = ScalePaletteReference(Solid(c.W, c.H, 0xFF336699));
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.width(), c.EW) << c.W << "x" << c.H;
    EXPECT_EQ(out.height(), c.EH) << c.W << "x" << c.H;
  }
  EXPECT_TRUE(ScalePaletteReference(gfx::Image()).isNull());
}

TEST(PaletteReference, LoadsFilesAndTheBuiltInPicture) {
  QTemporaryDir dir;
  const QString png = dir.filePath("ref.png");
  QImage q(600, 300, QImage::Format_ARGB32);
  q.fill(QColor(200, 40, 30));
  ASSERT_TRUE(q.save(png));
  const gfx::Image ref = LoadPaletteReferenceImage(png.toStdString());
  ASSERT_FALSE(ref.isNull());
  EXPECT_EQ(ref.width(), 512);
  EXPECT_EQ(ref.height(), 256);
  // The picture is one flat colour, so scaling from 600 x 300 leaves it as it was: 200, 40, 30 is
  // C8, 28, 1E in hex, with full alpha.
  EXPECT_EQ(ref.getPMColor(100, 100), 0xFFC8281Eu);

  const QString junk = dir.filePath("junk.jpg");
  {
    // The inner block closes the file, which writes out its content before the loader opens it.
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
  }
  // A file that can't be decoded and a path that doesn't exist both give a null image instead of
  // an exception.
  EXPECT_TRUE(LoadPaletteReferenceImage(junk.toStdString()).isNull());
  EXPECT_TRUE(LoadPaletteReferenceImage(dir.filePath("missing.png").toStdString()).isNull());

  // An empty path selects the built-in picture, which obeys the same limit of 512.
  const gfx::Image builtIn = LoadPaletteReferenceImage("");
  ASSERT_FALSE(builtIn.isNull());
  EXPECT_LE(std::max(builtIn.width(), builtIn.height()), 512);
}

uint32_t At(const gfx::Image& img, int x, int y) { return img.getPMColor(x, y); }

TEST(PaletteReference, BoxShowsTheThumbnailAndEqualSwatches) {
  // The thumbnail is a square of the box height, 42, followed by a gap of 8. The swatches share
  // what is left: 198 - 50 = 148, about 24.7 each.
  const int W = 198, H = 42;
  auto s = gfx::Surface::MakeRaster(W, H);
  s->canvas()->clear(gfx::kColorTransparent);
  const std::vector<uint32_t> sw = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
  // The reference's centre is red, its sides blue: only the central square is shown.
  std::vector<uint32_t> px(300 * 100, 0xFF0000FF);
  for (int y = 0; y < 100; ++y)
    for (int x = 100; x < 200; ++x) px[size_t(y) * 300 + x] = 0xFFFF0000;
  const gfx::Image ref = gfx::Image::MakeCopyBGRA(300, 100, px.data(), 300 * 4);
  DrawPaletteRefBox(*s->canvas(), gfx::Rect::MakeWH(W, H), ref, sw);
  const gfx::Image out = s->makeImageSnapshot();
  EXPECT_EQ(At(out, H / 2, H / 2), 0xFFFF0000u);
  EXPECT_EQ(At(out, H + 4, H / 2), 0u);  // the gap
  // Each swatch is sampled at its middle, the first near x = 62, to stay clear of the edges. The
  // swatch values carry no alpha, so the expected pixel adds it.
  const float strip = float(W - (H + 8)), w = strip / 6;
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(At(out, int(H + 8 + (i + 0.5f) * w), H / 2), 0xFF000000u | sw[size_t(i)]) << i;
  EXPECT_EQ(At(out, 0, 0), 0u);  // rounded corner

  s->canvas()->clear(gfx::kColorTransparent);
  DrawPaletteRefBox(*s->canvas(), gfx::Rect::MakeWH(W, H), gfx::Image(), sw);
  // x = 178 lies inside the last swatch, so a zero there means no strip was drawn. The box needs
  // both a picture and swatches; either one missing leaves this spot transparent.
  EXPECT_EQ(At(s->makeImageSnapshot(), W - 20, H / 2), 0u);
  DrawPaletteRefBox(*s->canvas(), gfx::Rect::MakeWH(W, H), ref, {});
  EXPECT_EQ(At(s->makeImageSnapshot(), W - 20, H / 2), 0u);
}

TEST(PickerWindows, EachShownOnlyForItsEffect) {
  QWidget parent;
  TPickerWindows p(&parent);
  EXPECT_EQ(p.SelectLUTButton->text(), "Select LUT...");
  EXPECT_EQ(p.SelectTruchetButton->text(), "Select tiles...");
  EXPECT_EQ(p.SelectPaletteRefButton->text(), "Reference image...");
  const struct {
    int Code;
    bool Lut, Truchet, Palette, PaintLike;
  } cases[] = {{404, true, false, false, false},
               {504, false, true, false, false},
               {406, false, false, true, false},
               {701, false, false, false, true},
               {300, false, false, false, false}};
  // One object goes through the codes in turn, so each Sync also has to hide the window of the
  // code before it. The last code, 300, has no window and hides the four checked here. isVisibleTo
  // is used because the parent itself is never shown, which would make isVisible false throughout.
  for (const auto& c : cases) {
    p.Sync(c.Code, 9, 500);
    EXPECT_EQ(p.LoadLUTsWindow->isVisibleTo(&parent), c.Lut) << c.Code;
    EXPECT_EQ(p.LoadTruchetWindow->isVisibleTo(&parent), c.Truchet) << c.Code;
    EXPECT_EQ(p.LoadPaletteWindow->isVisibleTo(&parent), c.Palette) << c.Code;
    EXPECT_EQ(p.PaintLikeWindow->isVisibleTo(&parent), c.PaintLike) << c.Code;
  }
  EXPECT_EQ(p.PaintLikeTestButton->text(), "PaintLike test");
  EXPECT_EQ(p.PaintLikeTestButton->objectName(), "PaintLikeTestButton");
  // The left and top come from Sync's last two arguments, and the geometry holds although the
  // window is hidden by now.
  EXPECT_EQ(p.LoadPaletteWindow->geometry(), QRect(9, 500, 225, 64));

  int clicks = 0;
  p.SelectPaletteRefClicked = [&] { ++clicks; };
  p.SelectPaletteRefButton->click();
  EXPECT_EQ(clicks, 1);

  p.ShowPaletteReference(Solid(40, 20, 0xFF808080), {0x112233});
  // The window grows by 52, from 64 to 116, to make room for the box, and a null picture takes it
  // back to 64.
  EXPECT_EQ(p.LoadPaletteWindow->height(), 116);
  EXPECT_TRUE(p.PaletteRefBox->isVisibleTo(p.LoadPaletteWindow));
  // A single swatch fills the whole strip, so x = 190 falls in it; 0x112233 comes out opaque.
  EXPECT_EQ(p.PaletteRefBox->Render().pixel(190, 20), 0xFF112233u);
  p.ShowPaletteReference(gfx::Image(), {});
  EXPECT_EQ(p.LoadPaletteWindow->height(), 64);
  EXPECT_FALSE(p.PaletteRefBox->isVisibleTo(p.LoadPaletteWindow));
}

}  // namespace
