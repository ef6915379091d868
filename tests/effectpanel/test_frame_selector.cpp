/*
 * Tests the frame selector: its gallery, the margin, colour and shadow settings, the preview and
 * the ways of closing it. The selector takes its frames, picture and last choice from a host and
 * hands results back to it, so a fake host that records everything stands at both ends. Leaving
 * the dialog stores the choice at once, while the host's close call arrives later through the main
 * thread queue and has to be pumped. Frames are drawn in memory, with borders of known width, so
 * that openings and single pixels can be checked.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>

#include "effectpanel/FrameSelector.h"
#include "platform/MainThread.h"

namespace {

gfx::Image Solid(int w, int h, uint32_t argb) {
  // fill writes the value as a raw premultiplied pixel; for the opaque colours used here that
  // equals the plain ARGB value.
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(argb);
  return gfx::Image::FromQImage(q);
}

// Opaque black with a transparent window (l, t) - (w - r, h - b).
QImage BorderFrameQ(int w, int h, int l, int t, int r, int b) {
  QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
  q.fill(0xFF000000);
  QPainter p(&q);
  // Clear mode is what makes the hole. Painting transparent in the normal mode would leave the
  // black untouched.
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.fillRect(l, t, w - l - r, h - t - b, Qt::transparent);
  return q;
}
gfx::Image BorderFrame(int w, int h, int l, int t, int r, int b) {
  return gfx::Image::FromQImage(BorderFrameQ(w, h, l, t, r, b));
}

class Host : public IFrameSelectorHost {
 public:
  gfx::Image DisplayedImage() const override { return displayed; }
  TFrameChoice StoredFrameChoice() const override { return choice; }
  // The stored choice is what StoredFrameChoice returns, so a second selector on the same host
  // starts from what the first one left.
  void StoreFrameChoice(const TFrameChoice& c) override { choice = c; }
  std::vector<TNamedFrame> FrameItems() const override { return items; }
  void AddCustomFrame(const std::string& name, const gfx::Image& p) override {
    items.push_back({name, p});
  }
  std::string ChooseFrameFile(const std::string& f) override {
    filter = f;
    return file;
  }
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void CloseOverlay() override { ++closes; }
  void AddBrushstrokesFrame(gfx::Color c, int w, int b) override {
    brushColor = c;
    brushWidth = w;
    brushSize = b;
  }
  gfx::Image displayed;
  TFrameChoice choice;
  std::vector<TNamedFrame> items;
  std::string file, filter;
  std::vector<std::string> messages;
  int closes = 0, brushWidth = -1, brushSize = -1;
  gfx::Color brushColor = 0;
};

class FrameSelector : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widths run from 61 to 67, so a picture's width tells which frame it is. The eighth item has
    // no picture and must not get a tile.
    for (int i = 1; i <= 7; ++i)
      host.items.push_back({std::to_string(i), BorderFrame(60 + i, 60, 10, 10, 10, 10)});
    host.items.push_back({"empty", gfx::Image()});
    host.displayed = Solid(40, 30, 0xFF00FF00);
  }
  // Closing is posted to the main thread, so closes is only meaningful after a few rounds of the
  // queue.
  void Pump() {
    for (int i = 0; i < 5; ++i) plat::PumpMainThread(1);
  }
  Host host;
};

}  // namespace

TEST_F(FrameSelector, GalleryHoldsTheUsableFramesAndSelectsTheFirst) {
  TFrameSelector f(host);
  ASSERT_EQ(f.TileCount(), 7);  // the empty item is skipped
  EXPECT_EQ(f.TileName(0), "1");
  EXPECT_EQ(f.TileName(6), "7");
  EXPECT_EQ(f.SelectedIndex(), 0);
  EXPECT_EQ(f.GalleryColumns(), 3);
  EXPECT_EQ(f.MarginValue(), 150.0);
  EXPECT_EQ(f.MarginColor(), 0xFFFFFFFFu);
  EXPECT_EQ(f.Shadow(), 25);
  EXPECT_EQ(f.TilePicture(0).width(), 61);  // small pictures are kept as they are

  // Arrows: Down moves a row, no wrap-around at the ends.
  f.NavigateGallery(1, true);
  EXPECT_EQ(f.SelectedIndex(), 3);
  f.NavigateGallery(1, true);
  EXPECT_EQ(f.SelectedIndex(), 6);
  f.NavigateGallery(1, true);
  EXPECT_EQ(f.SelectedIndex(), 6);
  f.NavigateGallery(1, false);
  EXPECT_EQ(f.SelectedIndex(), 6);
  f.NavigateGallery(-1, false);
  EXPECT_EQ(f.SelectedIndex(), 5);

  // With no frames left the index becomes -1, and the preview must still work, showing only its
  // plain background.
  host.items.clear();
  f.LoadFrames();
  EXPECT_EQ(f.TileCount(), 0);
  EXPECT_EQ(f.SelectedIndex(), -1);
  EXPECT_EQ(f.RenderPreview(20, 20).getPMColor(10, 10), 0xFFD3D3D3u);
}

TEST_F(FrameSelector, ChoiceIsStoredOnCancelAndRestoredByName) {
  {
    TFrameSelector f(host);
    f.NavigateGallery(1, false);
    f.NavigateGallery(1, false);
    f.SetMarginText("40");
    f.SetMarginColor(0xFF102030);
    f.SetShadow(70);
    // Escape stores the choice as well, so cancelling does not lose the settings. It also marks
    // the selector as stopped, which makes the following clicks and keys do nothing.
    EXPECT_TRUE(f.DialogKey(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(f.Stopped());
    // Once stopped nothing acts again.
    f.Button1Click();
    f.NavigateGallery(1, false);
    EXPECT_EQ(f.SelectedIndex(), 2);
    Pump();
    EXPECT_EQ(host.closes, 1);
  }
  EXPECT_TRUE(host.choice.Valid);
  EXPECT_EQ(host.choice.Name, "3");
  // Number counts from 0, so frame "3" is stored as 2.
  EXPECT_EQ(host.choice.Number, 2);
  EXPECT_EQ(host.choice.Size, 40.0f);
  EXPECT_EQ(host.choice.Color, 0xFF102030u);
  EXPECT_EQ(host.choice.Shadow, 70);

  host.items[2].Name = "Gold";
  // Differs from the item's name only in letter case, which must still find it.
  host.choice.Name = "gOLD";
  {
    TFrameSelector f(host);
    EXPECT_EQ(f.SelectedIndex(), 2);
    EXPECT_EQ(f.MarginValue(), 40.0);
    EXPECT_EQ(f.MarginColor(), 0xFF102030u);
    EXPECT_EQ(f.Shadow(), 70);
  }
  // An unknown name falls back to the first tile even though the stored number is still 2; the
  // other settings are kept.
  host.choice.Name = "gone";
  TFrameSelector f(host);
  EXPECT_EQ(f.SelectedIndex(), 0);
  EXPECT_EQ(f.Shadow(), 70);
}

TEST_F(FrameSelector, ApplyHandsTheFrameAndTheRoundedMargin) {
  TFrameSelector f(host);
  int calls = 0, margin = -1;
  gfx::Image given;
  f.OnFrameSelected = [&](TFrameSelector* sender, const gfx::Image& frame, int m, gfx::Color c) {
    EXPECT_EQ(sender, &f);
    EXPECT_EQ(c, 0xFFFFFFFFu);
    EXPECT_TRUE(host.choice.Valid);  // stored before the handler runs
    given = frame;
    margin = m;
    ++calls;
    // The exception must neither escape from the key handling nor prevent the close. The second
    // Button1Click may not call the handler again either.
    throw std::runtime_error("handler failure");
  };
  // Typed but not committed, yet MarginValue already reads it. Handing it over needs a whole
  // number, and 12.5 becomes 12, not 13.
  f.NumberBox1->setText(QStringLiteral("12.5"));
  EXPECT_DOUBLE_EQ(f.MarginValue(), 12.5);
  EXPECT_TRUE(f.DialogKey(Qt::Key_Return, Qt::NoModifier));
  f.Button1Click();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(margin, 12);
  EXPECT_EQ(given.width(), 61);
  Pump();
  EXPECT_EQ(host.closes, 1);  // closed also after the handler failed
}

TEST_F(FrameSelector, BrushstrokesFrameUsesTheCommittedMargin) {
  TFrameSelector f(host);
  // Only this value is committed. Unreadable text falls back to it, while readable numbers are
  // limited to 0 to 2500. The setText calls commit nothing, so the last "abc" yields 33 again and
  // not 2500.
  f.SetMarginText("33");
  f.NumberBox1->setText(QStringLiteral("abc"));
  EXPECT_EQ(f.MarginValue(), 33.0);
  f.NumberBox1->setText(QStringLiteral("-4"));
  EXPECT_EQ(f.MarginValue(), 0.0);
  f.NumberBox1->setText(QStringLiteral("99999"));
  EXPECT_EQ(f.MarginValue(), 2500.0);
  f.NumberBox1->setText(QStringLiteral("abc"));
  f.BtnApplyBrushstrokeFrameClick();
  EXPECT_EQ(host.brushWidth, 33);
  EXPECT_EQ(host.brushSize, 40);
  EXPECT_EQ(host.brushColor, 0xFFFFFFFFu);
  Pump();
  EXPECT_EQ(host.closes, 1);
}

TEST_F(FrameSelector, PreviewLaysOutPictureMarginAndFrame) {
  // The border is 10 of 100 pixels: its last pixel on the left is 9, giving 0.09, and its first on
  // the right is 90, giving 0.9.
  host.items = {{"f", BorderFrame(100, 100, 10, 10, 10, 10)}};
  host.displayed = Solid(160, 160, 0xFF0000FF);
  TFrameSelector f(host);
  // The opening starts at the last frame pixel on the left, at the first on the right.
  EXPECT_FLOAT_EQ(f.ApertureRect().left, 0.09f);
  EXPECT_FLOAT_EQ(f.ApertureRect().right, 0.9f);
  f.SetMarginText("10");
  f.SetShadow(0);
  // 160 + 20 + 9 + 10 = 199 wide: the preview is at about scale 1.
  const gfx::Image p = f.RenderPreview(200, 200);
  EXPECT_EQ(p.getPMColor(5, 5), 0xFF000000u);      // frame
  EXPECT_EQ(p.getPMColor(15, 100), 0xFFFFFFFFu);   // margin
  EXPECT_EQ(p.getPMColor(100, 100), 0xFF0000FFu);  // picture
  // Without a picture a 1000 x 1000 grey stand-in.
  host.displayed = {};
  EXPECT_EQ(f.RenderPreview(200, 200).getPMColor(100, 100), 0xFF808080u);
}

TEST_F(FrameSelector, MatOnlyFramesAndTheirTile) {
  QImage q(50, 50, QImage::Format_ARGB32_Premultiplied);
  q.fill(Qt::transparent);
  // One opaque pixel keeps the frame from being empty. As the middle row and column stay clear,
  // the frame counts as borderless and its opening is the whole area, whereas a solid picture has
  // no opening and collapses to the centre point.
  q.setPixel(0, 0, 0xFF000000);  // off the middle row and column
  const gfx::Image mat = gfx::Image::FromQImage(q);
  EXPECT_TRUE(IsBorderlessFrame(mat));
  EXPECT_FALSE(IsBorderlessFrame(BorderFrame(50, 50, 5, 5, 5, 5)));
  EXPECT_FALSE(IsBorderlessFrame(gfx::Image()));
  EXPECT_EQ(MeasureAperture(mat), gfx::Rect::MakeLTRB(0, 0, 1, 1));
  EXPECT_EQ(MeasureAperture(Solid(10, 10, 0xFF000000)),
            gfx::Rect::MakeLTRB(0.5f, 0.5f, 0.5f, 0.5f));

  host.items = {{"mat", mat}};
  host.displayed = Solid(100, 100, 0xFF00FF00);
  TFrameSelector f(host);
  ASSERT_TRUE(f.TileIsMatOnly(0));
  // On the 240 pixel tile 50 / 200 gives a band of 60 pixels. Pixel 30 lies inside it and shows
  // the margin colour; pixel 120 is in the transparent middle.
  f.SetMarginText("50");  // 50 / 200 of the tile on each side
  f.SetMarginColor(0xFFFF0000);
  const gfx::Image tile = f.TilePicture(0);
  ASSERT_EQ(tile.width(), 240);
  EXPECT_EQ(tile.getPMColor(30, 120), 0xFFFF0000u);
  EXPECT_EQ(tile.getPMColor(120, 120) >> 24, 0u);
}

TEST_F(FrameSelector, CustomFrameFiles) {
  QTemporaryDir dir;
  const QString good = dir.filePath(QStringLiteral("My.Frame.png"));
  ASSERT_TRUE(BorderFrameQ(80, 80, 8, 8, 8, 8).save(good));
  const QString bad = dir.filePath(QStringLiteral("broken.png"));
  {
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name ends in .png but the content is no picture, so it is the decoding that has to fail
    // and be reported. The gallery must stay as it was.
    file.write("not a picture");
  }
  TFrameSelector f(host);
  host.file = bad.toStdString();
  f.BtnLoadCustomClick();
  ASSERT_EQ(host.messages.size(), 1u);
  // rfind with start 0 can only match at the beginning, so this tests the prefix.
  EXPECT_EQ(host.messages[0].rfind("Error: ", 0), 0u);
  EXPECT_EQ(f.TileCount(), 7);
  host.file = dir.filePath(QStringLiteral("missing.png")).toStdString();
  f.BtnLoadCustomClick();
  EXPECT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.filter, "Image files|*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.tiff;*.webp|All files|*.*");

  host.file = good.toStdString();
  f.BtnLoadCustomClick();
  ASSERT_EQ(f.TileCount(), 8);
  // Only the last extension is removed, so the dot inside the name stays. The new frame goes to
  // the end of the gallery and is selected.
  EXPECT_EQ(f.TileName(7), "My.Frame");
  EXPECT_EQ(f.SelectedIndex(), 7);
  // Cancelled dialog: nothing changes.
  host.file.clear();
  f.BtnLoadCustomClick();
  EXPECT_EQ(f.TileCount(), 8);
}
