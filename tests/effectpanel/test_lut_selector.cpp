// The LUT selector: its list, the choice it hands over, the cube reading of its
// preview and the tetrahedral mapping.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <cmath>

#include "effectpanel/LUTSelector.h"
#include "platform/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"
#include "workspace/FileDialogs.h"

namespace {

// Writes a cube file as text, with the entry at each grid point being its own coordinates or one
// minus them. Red is the innermost loop because the format lists red fastest. n must be at least
// 2, since the step divides by n - 1. std::to_string prints six decimals, and the cases below rely
// on that when they cut and replace text.
std::string Cube(int n, bool invert, const std::string& head = "") {
  std::string s = head + "LUT_3D_SIZE " + std::to_string(n) + "\n";
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        auto v = [&](int c) {
          const double x = double(c) / (n - 1);
          return std::to_string(invert ? 1 - x : x);
        };
        s += v(r) + " " + v(g) + " " + v(b) + "\n";
      }
  return s;
}

std::vector<uint8_t> B(const std::string& s) { return {s.begin(), s.end()}; }

gfx::Image Pixels(std::vector<uint32_t> px) {
  return gfx::Image::MakeCopyBGRA(int(px.size()), 1, px.data(), px.size() * 4);
}

TEST(CubeParse, Cases) {
  // Size 0 marks text that must be refused. The cuts count on the exact output of Cube: substr(14)
  // drops the 14 characters of the size line with its line break, and cutting at the last 1.0
  // leaves the eighth entry with two of its three numbers.
  const struct {
    std::string Text;
    int Size;
  } cases[] = {
      {Cube(2, false), 2},
      {"\xEF\xBB\xBF" + Cube(2, false), 2},
      {"TITLE \"x\"\n# note\nFOO 1 2 3\n" + Cube(2, false), 2},
      {"LUT_3D_SIZE 1\n0 0 0\n", 0},
      {"LUT_3D_SIZE 300\n", 0},
      {"LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 0},
      {"LUT_3D_SIZE\t2\n" + Cube(2, false).substr(14), 0},  // a tab does not end the keyword
      {"0.5 0.5 0.5\n" + Cube(2, false), 2},                // data before the size is ignored
      {Cube(2, false).substr(0, Cube(2, false).rfind("1.0")), 0},  // one entry too few
      {Cube(2, false) + "0.3 0.3 0.3\n", 2},                       // extra entries are ignored
      {"", 0},
  };
  for (const auto& c : cases) {
    TCubeLut lut;
    EXPECT_EQ(ParseCubeLUT(B(c.Text), lut), c.Size > 0) << c.Text.substr(0, 30);
    EXPECT_EQ(lut.Size, c.Size) << c.Text.substr(0, 30);
  }

  TCubeLut lut;
  ASSERT_TRUE(
      ParseCubeLUT(B("DOMAIN_MIN 0.1 0.2\nDOMAIN_MAX 0.5 0.5 0.5\n" + Cube(2, false)), lut));
  EXPECT_FLOAT_EQ(lut.DomainMin.R, 0);  // two values: the default minimum stays
  EXPECT_FLOAT_EQ(lut.DomainMax.G, 0.5f);
  // A comma is no decimal separator: the value reads as 0.
  std::string comma = Cube(2, true);
  // The search hits the first entry, and the eight characters replaced are its red value. Red then
  // reads as 0 while green keeps its 1, so the bad number neither fails the file nor shifts the
  // values after it.
  comma.replace(comma.find("1.000000 1.000000 1.000000"), 8, "0,500000");
  ASSERT_TRUE(ParseCubeLUT(B(comma), lut));
  EXPECT_FLOAT_EQ(lut.Table[0].R, 0);
  EXPECT_FLOAT_EQ(lut.Table[0].G, 1);
}

TEST(CubeMap, IdentityInvertAndAlpha) {
  TCubeLut identity, invert;
  ASSERT_TRUE(ParseCubeLUT(B(Cube(2, false)), identity));
  ASSERT_TRUE(ParseCubeLUT(B(Cube(2, true)), invert));
  const gfx::Image src = Pixels({0xFF204080u, 0xFFFFFFFFu, 0x00000000u, 0x80402010u});
  const gfx::Image same = MapLUTToImage(src, identity, 100);
  ASSERT_TRUE(same);
  EXPECT_EQ(same.row32(0)[0], 0xFF204080u);
  EXPECT_EQ(same.row32(0)[1], 0xFFFFFFFFu);
  const gfx::Image inv = MapLUTToImage(src, invert, 100);
  EXPECT_EQ(inv.row32(0)[0], 0xFFDFBF7Fu);
  EXPECT_EQ(inv.row32(0)[2], 0u);  // transparent: copied
  // Half transparent: unpremultiplied (0x40 -> 127), inverted (128), premultiplied (64).
  EXPECT_EQ(inv.row32(0)[3] >> 24, 0x80u);
  EXPECT_EQ((inv.row32(0)[3] >> 16) & 0xFF, 128u * 128 / 255);
  // Intensity 50: the rounded mean; 0: the input.
  const gfx::Image half = MapLUTToImage(src, invert, 50);
  EXPECT_EQ((half.row32(0)[0] >> 16) & 0xFF, 0x80u);  // (0x20 + 0xDF) / 2 = 127.5 -> 128
  EXPECT_EQ(MapLUTToImage(src, invert, 0).row32(0)[0], 0xFF204080u);
  EXPECT_FALSE(MapLUTToImage(gfx::Image(), identity, 100));
  EXPECT_FALSE(MapLUTToImage(src, TCubeLut(), 100));
}

TEST(CubeMap, NarrowDomainReachesLastLayer) {
  TCubeLut lut;
  ASSERT_TRUE(ParseCubeLUT(B("DOMAIN_MAX 0.5 0.5 0.5\n" + Cube(2, false)), lut));
  // 0xC0 is about 0.75, beyond the domain's maximum of 0.5. Scaled to the domain it would be about
  // 1.5, so it has to stop at the last grid layer, which is white, and not index past the table.
  const gfx::Image out = MapLUTToImage(Pixels({0xFFC0C0C0u}), lut, 100);
  EXPECT_EQ(out.row32(0)[0], 0xFFFFFFFFu);
}

TEST(CubeMap, DomainTooNarrowForAFiniteScaleIsAStep) {
  // 1 / (1e-45 - 0) is infinite in float; a channel at the domain's minimum gave NaN.
  TCubeLut lut;
  ASSERT_TRUE(
      ParseCubeLUT(B("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1e-45 1e-45 1e-45\n" + Cube(2, false)), lut));
  const gfx::Image out = MapLUTToImage(Pixels({0xFF000000u, 0xFF800080u}), lut, 100);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.row32(0)[0], 0xFF000000u);
  // In so narrow a domain no byte value falls between the first and the last layer: channels at 0
  // stay 0, and 0x80 jumps to 0xFF.
  EXPECT_EQ(out.row32(0)[1], 0xFFFF00FFu);
}

TEST(CubeMap, EntriesFarOutsideTheUnitRangeClampToBytes) {
  TCubeLut lut;
  // All eight entries are the same, so the result does not depend on the input pixel: 1e7 becomes
  // 255, -1e7 becomes 0 and 0.5 rounds to 0x80.
  ASSERT_TRUE(ParseCubeLUT(B(std::string("LUT_3D_SIZE 2\n") +
                             "1e7 -1e7 0.5\n1e7 -1e7 0.5\n1e7 -1e7 0.5\n1e7 -1e7 0.5\n"
                             "1e7 -1e7 0.5\n1e7 -1e7 0.5\n1e7 -1e7 0.5\n1e7 -1e7 0.5\n"),
                           lut));
  const gfx::Image out = MapLUTToImage(Pixels({0xFF808080u}), lut, 100);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.row32(0)[0], 0xFFFF0080u);
}

// Yields four entries, of which two become list items: the folder and the text file are passed
// over, and .CUBE counts as well as .cube. Warm is the identity and Cool the inversion, so the
// pixels of a preview show which of them was mapped.
TEmbeddedLUTArchive Archive() {
  return [] {
    return std::vector<TEmbeddedLUTEntry>{{"luts/", {}},
                                          {"luts/Warm.cube", B(Cube(2, false))},
                                          {"luts/Cool.CUBE", B(Cube(2, true))},
                                          {"luts/readme.txt", B("x")}};
  };
}

// Pumps the main thread up to 200 times until a preview exists. It returns at once if one is
// already there, so it cannot tell a new preview from the one before it.
bool WaitForPreview(const TFrameLUTSelector& frame) {
  for (int i = 0; i < 200 && !frame.PreviewImage(); ++i) plat::PumpMainThread(10);
  return bool(frame.PreviewImage());
}

struct TFrameFixture : ::testing::Test {
  int closes = 0;
  std::unique_ptr<TFrameLUTSelector> frame =
      std::make_unique<TFrameLUTSelector>(Archive(), [this] { ++closes; });
  gfx::Image picture = Pixels({0xFF204080u, 0xFF808080u});
};

TEST_F(TFrameFixture, ListsBuiltInAndKeepsCurrentChoice) {
  frame->Initialize(picture, "Cool", B("bytes"), "");
  EXPECT_EQ(frame->ItemNames(), (std::vector<std::string>{"Warm", "Cool"}));
  EXPECT_EQ(frame->ChosenName(), "Cool");
  // The name matches a built-in item, yet the bytes handed to Initialize are kept in place of the
  // archive's table.
  EXPECT_EQ(frame->ChosenData(), B("bytes"));
  EXPECT_TRUE(frame->PreviewTimerActive());
}

TEST_F(TFrameFixture, MissingFileFallsBackToFirstBuiltIn) {
  std::string name, path;
  std::vector<uint8_t> data;
  frame->OnLUTApplied = [&](const std::string& n, const std::vector<uint8_t>& d,
                            const std::string& p) {
    name = n;
    data = d;
    path = p;
  };
  frame->Initialize(picture, "Gone", {}, "/nonexistent/Gone.cube");
  EXPECT_TRUE(frame->DialogKey(Qt::Key_Return, {}));
  EXPECT_EQ(name, "Warm");
  EXPECT_EQ(data, B(Cube(2, false)));
  EXPECT_EQ(path, "");
  QCoreApplication::processEvents();
  EXPECT_EQ(closes, 1);
}

TEST_F(TFrameFixture, PreviewMapsTheChosenTableAndCachesTheParse) {
  frame->Initialize(picture, "Warm", {}, "");
  frame->SelectItem(1);
  EXPECT_EQ(frame->ChosenName(), "Cool");
  frame->OnPreviewTimer();
  ASSERT_TRUE(WaitForPreview(*frame));
  frame->ShowSource(true);  // the right button shows the plain thumbnail
  EXPECT_TRUE(frame->SourceThumb() == picture);
  frame->ShowSource(false);
  frame->SelectItem(0);
  frame->OnPreviewTimer();  // a preview overtaken by the next one is dropped
  frame->SelectItem(1);
  frame->OnPreviewTimer();
  EXPECT_EQ(frame->PreviewGeneration(), 3);
  // The earlier preview may still be in place, so WaitForPreview could return too early; a fixed
  // number of pumps gives the results time to arrive. The pixel then has to be Cool's and not
  // Warm's.
  for (int i = 0; i < 20; ++i) plat::PumpMainThread(10);
  EXPECT_EQ(frame->PreviewImage().row32(0)[0], 0xFFDFBF7Fu);
  // The calls so far previewed Cool, Warm and Cool, which fits one parse for each change of table.
  // Another call with the table unchanged must leave the count at 3.
  frame->OnPreviewTimer();
  EXPECT_EQ(frame->Parses(), 3);  // Warm, Cool, and no new parse for Cool again
}

TEST_F(TFrameFixture, OneDimensionalFileHasNoPreviewButCanBeChosen) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Flat.cube");
  {
    // The file object has a block of its own so that it is closed, and its text written out,
    // before the selector reads the path.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  }
  frame->Initialize(picture, "Warm", {}, "");
  // The handler answers in place of the dialog and captures the local path by reference, so it is
  // taken out again right after the click.
  SetOpenFilesDialogHandler(
      [&](const TFileDialogRequest&) { return std::vector<std::string>{path.toStdString()}; });
  frame->BtnLoadDiskClick();
  SetOpenFilesDialogHandler(nullptr);
  EXPECT_EQ(frame->ChosenName(), "Flat");
  EXPECT_EQ(frame->ChosenPath(), path.toStdString());
  frame->OnPreviewTimer();
  EXPECT_FALSE(frame->PreviewImage());
}

}  // namespace

namespace {

// A zip is read once per run: a second load adds nothing, a new frame lists its LUTs.
TEST_F(TFrameFixture, ZipLUTsAreKeptForTheRun) {
  const std::string zip = std::string(MQ_SOURCE_DIR) + "/resources/luts/Luts.zip";
  SetOpenFilesDialogHandler(
      [&](const TFileDialogRequest&) { return std::vector<std::string>{zip}; });
  frame->Initialize(picture, "Warm", {}, "");
  const size_t before = frame->ItemNames().size();
  frame->BtnLoadDiskClick();
  const size_t added = frame->ItemNames().size() - before;
  EXPECT_GT(added, 0u);
  // This holds only while no earlier test in the same process has loaded a zip, because the list
  // outlives the frame.
  EXPECT_EQ(LoadedZipLUTs().size(), added);
  EXPECT_EQ(frame->ChosenName(), LoadedZipLUTs().back().Name);
  EXPECT_EQ(frame->ChosenData(), LoadedZipLUTs().back().Data);
  EXPECT_TRUE(frame->ChosenPath().empty());
  // Moving to Warm first makes it visible if the second load selects the zip's last LUT again.
  frame->SelectItem(0);
  frame->BtnLoadDiskClick();  // all known: nothing new, the choice stays
  SetOpenFilesDialogHandler(nullptr);
  EXPECT_EQ(frame->ItemNames().size(), before + added);
  EXPECT_EQ(frame->ChosenName(), "Warm");

  TFrameLUTSelector again(Archive(), {});
  again.Initialize(picture, "Warm", {}, "");
  EXPECT_EQ(again.ItemNames().size(), before + added);
}

// The selector lays its own panel under its controls: they do not float on what is behind.
TEST(LUTSelectorLook, PanelBehindTheControls) {
  TFrameLUTSelector frame(Archive(), {});
  QPalette pal = frame.palette();
  pal.setColor(QPalette::Window, QColor(0x1E2A3C));
  frame.setPalette(pal);
  QImage shot(frame.size(), QImage::Format_ARGB32_Premultiplied);
  shot.fill(Qt::transparent);
  // DrawChildren without DrawWindowBackground leaves out the frame's own background. The image
  // starts transparent, so an opaque pixel between the buttons must come from a child widget.
  frame.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
  const QColor blank = shot.pixelColor(390, 640);  // between the buttons
  EXPECT_EQ(blank.alpha(), 255);
  EXPECT_EQ(blank.rgb() & 0xFFFFFF, 0x1E2A3Cu);
}

}  // namespace
