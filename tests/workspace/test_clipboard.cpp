/*
 * Tests copy, paste and file drop with the application's clipboard and a FakeHost. The fixture's
 * callbacks take the place of opening a file and rendering SVG and record what they are given, so
 * a test can tell which way a paste went: a recorded file name, a recorded SVG text or a new
 * picture in the host. The clipboard is shared by the whole program, so the fixture empties it
 * before each of its tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <cstring>
#include <vector>

#include "workspace/Clipboard.h"
#include "workspace/UndoCommands.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

// Each channel changes in its own way with x and y, so a flip, a shift or swapped channels would
// alter the bytes.
gfx::Image Pattern(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = x == 0 ? 0x80 : 0xFF;  // one half-transparent column
      // Scales the channel by alpha, as premultiplied pixels need: green 53 at alpha 128 is stored
      // as 53 * 128 / 255 = 26.
      auto c = [a](uint32_t v) { return v * a / 255; };
      px[size_t(y) * w + x] =
          a << 24 | c((x * 37) & 0xFF) << 16 | c((y * 53) & 0xFF) << 8 | c((x * 7 + y * 11) & 0xFF);
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Compares only width * 4 bytes of each row, so padding at row ends has no effect. Two empty
// images count as different, which makes a failed paste show.
bool SamePixels(const gfx::Image& a, const gfx::Image& b) {
  if (!a || !b || a.dimensions() != b.dimensions()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

// The caller owns the result: the tests either give it to the clipboard, which takes ownership, or
// hold it in a unique_ptr.
QMimeData* Files(const QStringList& names) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& n : names) urls << QUrl::fromLocalFile(n);
  data->setUrls(urls);
  return data;
}

class Clipboard : public ::testing::Test {
 protected:
  Clipboard() {
    TClipboardEnv env;
    env.OpenFile = [this](const std::string& f) { opened.push_back(f); };
    env.LoadSvgText = [this](const std::string& text) {
      svgTexts.push_back(text);
      // Empty until a test sets svgPicture, which is how SVG that cannot be rendered is played.
      return svgPicture;
    };
    commands = std::make_unique<TClipboardCommands>(host, std::move(env));
    QApplication::clipboard()->clear();
  }
  // A file of that name in the host's temporary folder.
  QString MakeFile(const QString& name) {
    const QString path = host.documents.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return path;
  }
  // Saves the pair at once, so a test that calls this starts with one history step, a state that
  // undo can return to.
  void Load(const gfx::Image& result, const gfx::Image& source) {
    host.result = result;
    host.source = source;
    host.history->Save(result, source);
  }

  FakeHost host;
  std::unique_ptr<TClipboardCommands> commands;
  std::vector<std::string> opened, svgTexts;
  gfx::Image svgPicture;
};

TEST_F(Clipboard, CopyAndPasteRoundTripWithOneUndoStep) {
  const gfx::Image before = Solid(20, 10, 0xFF336699);
  Load(before, before);
  const gfx::Image picture = Pattern(13, 7);
  // Set without a history step, so the undo below must go back to the 20 x 10 picture and not to
  // this one.
  host.result = picture;
  host.fileName = "/somewhere/photo.jpg";
  commands->SpeedButton3Click();
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasImage());

  const int steps = host.history->Count();
  commands->SpeedButton4Click();
  ASSERT_TRUE(host.result && host.source);
  EXPECT_TRUE(SamePixels(host.result, picture));
  EXPECT_TRUE(SamePixels(host.source, picture));
  EXPECT_FALSE(host.result == host.source);  // two reads, two pictures
  EXPECT_TRUE(host.fileName.empty());
  EXPECT_EQ(host.history->Count(), steps + 1);
  EXPECT_EQ(host.sourceChanges, 1);

  TUndoCommands undo(host, false);
  undo.SpeedButton5Click();
  // Undo may finish on a worker, so the test pumps until no load is pending and no worker is left.
  ASSERT_TRUE(host.PumpUntil([&] { return !host.loadPending && host.workers == 0; }));
  // The history may hand back its JPEG copies.
  ASSERT_TRUE(host.result && host.source);
  EXPECT_EQ(host.result.dimensions(), before.dimensions());
  EXPECT_EQ(host.source.dimensions(), before.dimensions());
  EXPECT_NEAR(int(host.result.getPMColor(5, 5) & 0xFF), 0x99, 4);
}

TEST_F(Clipboard, NothingToPasteOrBusyLeavesThePictures) {
  const gfx::Image before = Solid(20, 10, 0xFF336699);
  Load(before, before);
  commands->SpeedButton4Click();  // empty clipboard
  EXPECT_TRUE(host.result == before);
  QApplication::clipboard()->setText(QStringLiteral("just text"));
  commands->SpeedButton4Click();
  EXPECT_TRUE(host.result == before);
  // While an effect runs paste does nothing.
  commands->CopyVODImageToClipboard(Pattern(5, 5));
  // The clipboard holds a usable picture by now, so only the running effect can stop this paste.
  host.effectRunning = true;
  commands->SpeedButton4Click();
  EXPECT_TRUE(host.result == before);
  EXPECT_EQ(host.history->Count(), 1);
  // Copying nothing keeps the clipboard.
  commands->CopyVODImageToClipboard({});
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasImage());
}

TEST_F(Clipboard, SvgTextWinsOverTheBitmap) {
  auto* data = new QMimeData;
  data->setText(QStringLiteral("<?xml version=\"1.0\"?><svg width=\"4\" height=\"4\"></svg>"));
  // copy() gives the clipboard pixels of its own, independent of the temporary image made here.
  data->setImageData(Pattern(6, 6).toQImage().copy());
  QApplication::clipboard()->setMimeData(data);
  // Not renderable: no picture, the bitmap is not tried.
  commands->SpeedButton4Click();
  EXPECT_FALSE(host.result);
  ASSERT_EQ(svgTexts.size(), 1u);
  EXPECT_NE(svgTexts[0].find("<svg"), std::string::npos);
  svgPicture = Solid(4, 4, 0xFF00FF00);
  commands->SpeedButton4Click();
  ASSERT_TRUE(host.result);
  EXPECT_EQ(host.result.width(), 4);
  // "<SVG" is not SVG text.
  data = new QMimeData;
  data->setText(QStringLiteral("<SVG>"));
  data->setImageData(Pattern(6, 6).toQImage().copy());
  QApplication::clipboard()->setMimeData(data);
  commands->SpeedButton4Click();
  // Six pixels wide means the bitmap was used: the test for <svg is case-sensitive.
  EXPECT_EQ(host.result.width(), 6);
}

TEST_F(Clipboard, PaletteBitmapPastesWithItsColours) {
  QImage indexed(3, 2, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  indexed.fill(0);
  // Index 0 is red and index 1 is blue, so the right colours show that the table was applied and
  // the raw indices were not taken as pixel values.
  indexed.setPixel(1, 1, 1);
  QApplication::clipboard()->setImage(indexed);
  commands->SpeedButton4Click();
  ASSERT_TRUE(host.result);
  EXPECT_EQ(host.result.getPMColor(0, 0), 0xFFFF0000u);
  EXPECT_EQ(host.result.getPMColor(1, 1), 0xFF0000FFu);
}

TEST_F(Clipboard, CopiedFileOpensThroughTheOpenRoad) {
  const QString png = MakeFile("copied.png");
  QApplication::clipboard()->setMimeData(Files({png}));
  EXPECT_EQ(TClipboardCommands::ClipboardFileName(), png.toStdString());
  commands->SpeedButton4Click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], png.toStdString());
  // A copied ".gif" is not opened by paste, nor a file that is gone.
  opened.clear();
  QApplication::clipboard()->setMimeData(Files({MakeFile("anim.gif")}));
  commands->SpeedButton4Click();
  // Here the extension is fine and only the file is absent; the .gif above exists and is refused
  // for its extension.
  QApplication::clipboard()->setMimeData(Files({host.documents.filePath("gone.png")}));
  commands->SpeedButton4Click();
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(host.result);
}

TEST_F(Clipboard, DropOpensTheFirstAcceptedFile) {
  const QString txt = MakeFile("notes.txt"), png = MakeFile("b.png"), jpg = MakeFile("c.JPG");
  std::unique_ptr<QMimeData> drag(Files({txt, png, jpg}));
  EXPECT_TRUE(commands->DropZoneRectDragOver(drag.get()));
  commands->DropZoneRectDragDrop(drag.get());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], png.toStdString());
  // A drop takes ".gif" and upper-case extensions; a missing file is passed over.
  opened.clear();
  drag.reset(Files({host.documents.filePath("missing.png"), MakeFile("d.GIF")}));
  commands->DropZoneRectDragDrop(drag.get());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("d.GIF"), std::string::npos);
  // Nothing accepted: no copy operation, nothing opened.
  opened.clear();
  drag.reset(Files({txt}));
  EXPECT_FALSE(commands->DropZoneRectDragOver(drag.get()));
  commands->DropZoneRectDragDrop(drag.get());
  auto* text = new QMimeData;
  // Plain text that names a picture is not a list of files, so the drag is not accepted.
  text->setText(QStringLiteral("b.png"));
  drag.reset(text);
  EXPECT_FALSE(commands->DropZoneRectDragOver(drag.get()));
  EXPECT_TRUE(opened.empty());
  // The open road itself refuses nothing: a drop while an effect runs opens.
  host.effectRunning = true;
  drag.reset(Files({png}));
  commands->DropZoneRectDragDrop(drag.get());
  EXPECT_EQ(opened.size(), 1u);
}

TEST(ClipboardLists, DropAndPasteExtensions) {
  // Only .gif differs between the two lists. The last rows show that a dot is needed, that a
  // folder's .png does not count and that only the final extension decides.
  struct Case {
    const char* name;
    bool drop, paste;
  } cases[] = {{"a.jpg", true, true},      {"a.JPEG", true, true}, {"a.png", true, true},
               {"a.bmp", true, true},      {"a.gif", true, false}, {"a.tif", true, true},
               {"a.tiff", true, true},     {"a.webp", true, true}, {"a.avif", true, true},
               {"a.heic", true, true},     {"a.HEIF", true, true}, {"a.svg", true, true},
               {"a.txt", false, false},    {"png", false, false},  {"dir.png/file", false, false},
               {"a.png.txt", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsDropImageFile(c.name), c.drop) << c.name;
    EXPECT_EQ(IsBatchImageFile(c.name), c.paste) << c.name;
  }
}

}  // namespace
