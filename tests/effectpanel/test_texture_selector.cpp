// The texture selector: its gallery, the remembered choice, the preview's pan and zoom
// and the relief laid over the visible part.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cmath>

#include "effectpanel/TextureSelector.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"
#include "workspace/FileDialogs.h"

namespace {

gfx::Image Solid(int w, int h, uint32_t argb) {
  auto s = gfx::Surface::MakeRaster(w, h);
  s->canvas()->clear(argb);
  return s->makeImageSnapshot();
}

// A texture of two grey columns per row: 0 on even, 200 on odd columns.
gfx::Image Stripes(int w, int h) {
  auto s = gfx::Surface::MakeRaster(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row32(y)[x] = (x % 2) ? 0xFFC8C8C8u : 0xFF000000u;
  return s->makeImageSnapshot();
}

// Stored is both what a panel reads when it is built and what it writes when it closes, so one
// host can carry a choice from one panel to the next.
struct THost : ITextureSelectorHost {
  gfx::Image Picture = Solid(40, 30, 0xFF808080);
  TStoredTextureChoice Stored;
  int Closes = 0;
  std::vector<std::string> Messages;
  gfx::Image DisplayedImage() const override { return Picture; }
  TStoredTextureChoice StoredTextureChoice() const override { return Stored; }
  void StoreTextureChoice(const TStoredTextureChoice& c) override { Stored = c; }
  void CloseTextureSelector() override { ++Closes; }
  void ShowTextureMessage(const std::string& text) override { Messages.push_back(text); }
};

// Six items fill two gallery rows of three. The position in this list is the tile number used in
// the tests.
std::vector<TTextureItem> BuiltIn() {
  std::vector<TTextureItem> items;
  for (const char* name : {"Canvas", "Paper", "Impasto", "watercolor", "cardboard", "fabric"})
    items.push_back({name, Stripes(8, 8)});
  return items;
}

TEST(TextureSelector, GalleryDefaultsToSecondTile) {
  const struct {
    int Items;
    int Selected;
  } cases[] = {{6, 1}, {2, 1}, {1, 0}, {0, -1}};
  // The second tile is the default, the first one if it is alone, and -1 if there is none; without
  // a tile the grey table must be empty as well.
  for (const auto& c : cases) {
    THost host;
    auto items = BuiltIn();
    items.resize(size_t(c.Items));
    TFrameTextureSelector panel(host, items);
    EXPECT_EQ(panel.TileCount(), c.Items);
    EXPECT_EQ(panel.SelectedIndex(), c.Selected) << c.Items;
    EXPECT_EQ(panel.TextureGrey().Empty(), c.Selected < 0);
  }
  THost host;
  auto items = BuiltIn();
  TFrameTextureSelector panel(host, items);
  EXPECT_EQ(panel.TileName(panel.SelectedIndex()), "Paper");
}

TEST(TextureSelector, ArrowsWalkTheGallery) {
  THost host;
  auto items = BuiltIn();
  TFrameTextureSelector panel(host, items);
  // Left and right move by 1, up and down by 3, and the result is held within 0 to 5. From 5, Down
  // would reach 8 and stays at 5; from 1, Up would reach -2 and goes to 0.
  const struct {
    int Key;
    int Selected;
  } steps[] = {{Qt::Key_Right, 2}, {Qt::Key_Down, 5}, {Qt::Key_Down, 5}, {Qt::Key_Left, 4},
               {Qt::Key_Up, 1},    {Qt::Key_Up, 0},   {Qt::Key_Left, 0}};
  for (const auto& s : steps) {
    QKeyEvent press(QEvent::KeyPress, s.Key, Qt::NoModifier);
    // sendEvent delivers the key at once, so neither focus nor a running event loop is needed.
    QCoreApplication::sendEvent(panel.ScrollBoxTextures, &press);
    EXPECT_EQ(panel.SelectedIndex(), s.Selected) << s.Key;
  }
}

TEST(TextureSelector, SkipsItemsWithoutPicture) {
  THost host;
  std::vector<TTextureItem> items = {{"a", gfx::Image()}, {"b", Stripes(4, 4)}};
  TFrameTextureSelector panel(host, items);
  // Tiles are numbered after the items without a picture are dropped: tile 0 is the second item
  // here.
  EXPECT_EQ(panel.TileCount(), 1);
  EXPECT_EQ(panel.TileName(0), "b");
}

TEST(TextureSelector, RestoresStoredChoice) {
  THost host;
  host.Stored.Valid = true;
  host.Stored.Name = "CARDBOARD";
  host.Stored.Strength = 70;
  host.Stored.Scale = 2.5f;
  auto items = BuiltIn();
  TFrameTextureSelector panel(host, items);
  // The stored name is compared without case, so "CARDBOARD" finds the fifth item.
  EXPECT_EQ(panel.SelectedIndex(), 4);
  EXPECT_FLOAT_EQ(panel.StrengthValue(), 70);
  EXPECT_FLOAT_EQ(panel.ScaleValue(), 2.5f);

  // A name that is no longer in the gallery falls back to the default tile, but the stored
  // strength is still used.
  host.Stored.Name = "gone";
  TFrameTextureSelector other(host, items);
  EXPECT_EQ(other.SelectedIndex(), 1);
  EXPECT_FLOAT_EQ(other.StrengthValue(), 70);
}

TEST(TextureSelector, CancelRemembersAndCloses) {
  THost host;
  auto items = BuiltIn();
  TFrameTextureSelector panel(host, items);
  panel.SelectTile(2);
  panel.SetStrength(30);
  panel.SetScale(0.5f);
  int handed = 0;
  panel.OnTextureSelected = [&](QWidget*, const gfx::Image&, int, float) { ++handed; };
  // Cancelling skips the callback but still stores tile, strength and scale, then closes the panel
  // once.
  panel.Button2Click();
  EXPECT_EQ(handed, 0);
  EXPECT_EQ(host.Closes, 1);
  EXPECT_TRUE(host.Stored.Valid);
  EXPECT_EQ(host.Stored.Name, "Impasto");
  EXPECT_EQ(host.Stored.Number, 2);
  EXPECT_FLOAT_EQ(host.Stored.Strength, 30);
  EXPECT_FLOAT_EQ(host.Stored.Scale, 0.5f);
  // The picture is stored along with the name and number; its width of 8 is that of the built-in
  // stripes.
  ASSERT_TRUE(host.Stored.Bitmap);
  EXPECT_EQ(host.Stored.Bitmap.width(), 8);
}

TEST(TextureSelector, ApplyHandsTextureOver) {
  THost host;
  auto items = BuiltIn();
  TFrameTextureSelector panel(host, items);
  panel.SetStrength(62);
  int strength = -1;
  gfx::Image texture;
  panel.OnTextureSelected = [&](QWidget*, const gfx::Image& t, int s, float) {
    texture = t;
    strength = s;
  };
  // Return does what the apply button does: it hands over the picture of the default tile, item 1,
  // and closes the panel.
  EXPECT_TRUE(panel.DialogKey(Qt::Key_Return, {}));
  EXPECT_EQ(strength, 62);
  EXPECT_TRUE(texture == items[1].Picture);
  EXPECT_EQ(host.Closes, 1);

  // Nothing to hand over without a tile; the panel still closes.
  std::vector<TTextureItem> none;
  TFrameTextureSelector empty(host, none);
  strength = -1;
  empty.OnTextureSelected = [&](QWidget*, const gfx::Image&, int s, float) { strength = s; };
  // The callback is set, so the untouched -1 shows that it was not called; the close count still
  // goes from 1 to 2.
  empty.Button1Click();
  EXPECT_EQ(strength, -1);
  EXPECT_EQ(host.Closes, 2);
}

TEST(TextureSelector, CustomTextureJoinsTheList) {
  QTemporaryDir dir;
  const QString good = dir.filePath("linen.png"), bad = dir.filePath("broken.png");
  ASSERT_TRUE(Stripes(6, 6).toQImage().save(good));
  {
    // The block closes the file so that its content is on disk before the panel tries to read it.
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
  }
  THost host;
  auto items = BuiltIn();
  TFrameTextureSelector panel(host, items);
  QString next = good;
  // The handler reads next by reference, so changing that variable is enough to make the second
  // click pick the broken file.
  SetOpenDialogHandler([&](const TFileDialogRequest&) {
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{next.toStdString()});
  });
  panel.BtnLoadCustomClick();
  EXPECT_EQ(panel.TileCount(), 7);
  EXPECT_EQ(panel.SelectedIndex(), 6);
  EXPECT_EQ(panel.TileName(6), "linen");
  // The new texture is added to the caller's own list, not to a private one, so it is still there
  // after the panel is gone. Its name is the file name without the extension.
  EXPECT_EQ(items.size(), 7u);

  next = bad;
  panel.BtnLoadCustomClick();
  // The handler is set outside the panel and refers to a local variable, so it must be taken out
  // before the test returns.
  SetOpenDialogHandler(nullptr);
  EXPECT_EQ(panel.TileCount(), 7);
  ASSERT_EQ(host.Messages.size(), 1u);
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(host.Messages[0].rfind("Error: ", 0), 0u);
}

TEST(TextureSelector, TypingRefreshesAfterPause) {
  THost host;
  auto items = BuiltIn();
  TFrameTextureSelector panel(host, items);
  // A typed value arms the timer; its tick then stops the timer and redraws exactly once.
  panel.NumberBoxStrength->setValue(20);
  EXPECT_TRUE(panel.PreviewTimerActive());
  const int before = panel.PreviewRedraws();
  panel.PreviewTimerTick();
  EXPECT_FALSE(panel.PreviewTimerActive());
  EXPECT_EQ(panel.PreviewRedraws(), before + 1);
}

TEST(TexturePreview, WheelZoomKeepsCentreAndLimits) {
  TTexturePreviewView v;
  v.PanX = -30;
  v.PanY = 10;
  // The picture point under the middle of the 200 x 200 box: at zoom 1 it is 130, 90. To keep it
  // there at 1.61, PanX has to become 100 - 130 x 1.61, about -109.
  const float cx = (100 - v.PanX) / v.Zoom, cy = (100 - v.PanY) / v.Zoom;
  for (int i = 0; i < 5; ++i) ZoomTexturePreview(v, 120, 200, 200);
  EXPECT_NEAR(v.Zoom, std::pow(1.1f, 5.0f), 1e-4);
  EXPECT_NEAR((100 - v.PanX) / v.Zoom, cx, 1e-3);
  EXPECT_NEAR((100 - v.PanY) / v.Zoom, cy, 1e-3);
  // The steps would lead far past the limits in both directions, so the zoom must stop at 5 and at
  // 0.1.
  for (int i = 0; i < 40; ++i) ZoomTexturePreview(v, 120, 200, 200);
  EXPECT_FLOAT_EQ(v.Zoom, 5.0f);
  for (int i = 0; i < 80; ++i) ZoomTexturePreview(v, -120, 200, 200);
  EXPECT_FLOAT_EQ(v.Zoom, 0.1f);
}

TEST(TexturePreview, CtrlWheelScalesTexture) {
  THost host;
  auto items = BuiltIn();
  TFrameTextureSelector panel(host, items);
  panel.SetScale(9.5f);
  // With Ctrl the wheel changes the texture's scale: 9.5 x 1.1 = 10.45 is cut to the limit of 10.
  // Without Ctrl the scale stays as it is, and the Ctrl step back gives 10 / 1.1, about 9.09.
  panel.PreviewMouseWheel(120, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(panel.ScaleValue(), 10.0f);
  panel.PreviewMouseWheel(-120, Qt::NoModifier);
  EXPECT_FLOAT_EQ(panel.ScaleValue(), 10.0f);
  panel.PreviewMouseWheel(-120, Qt::ControlModifier);
  EXPECT_NEAR(panel.ScaleValue(), 10.0f / 1.1f, 0.01);
}

TEST(TexturePreview, VisiblePart) {
  TTexturePreviewView v;  // a 40 x 30 picture centred in the 200 box
  // Centring leaves (200 - 40) / 2 = 80 at the side and (200 - 30) / 2 = 85 above, so the lower
  // edge is at 85 + 30 = 115.
  v.PanX = 80;
  v.PanY = 85;
  TTexturePreviewPart p = TexturePreviewPart(v, 200, 200, 40, 30);
  EXPECT_EQ(p.Width, 40);
  EXPECT_EQ(p.Height, 30);
  EXPECT_FLOAT_EQ(p.Dest.left, 80);
  EXPECT_FLOAT_EQ(p.Dest.bottom, 115);
  v.PanX = 500;  // panned out of sight
  EXPECT_TRUE(TexturePreviewPart(v, 200, 200, 40, 30).Empty());
}

TEST(TexturePreview, PreviewDrawsPictureCentred) {
  THost host;
  auto items = BuiltIn();
  TFrameTextureSelector panel(host, items);
  // Strength 0 switches the relief off, so the picture's own grey can be compared exactly.
  panel.SetStrength(0);
  QImage shown = panel.RenderPreview();
  EXPECT_EQ(shown.pixel(100, 100), 0xFF808080u);  // the picture, unchanged at strength 0
  EXPECT_EQ(shown.pixel(100, 30), 0xFFD3D3D3u);   // background above it
  panel.PreviewMouseDown(Qt::LeftButton, {0, 0});
  // The drag adds its full 300 px to the centred 80. The pan is not limited, so the picture leaves
  // the box and its middle shows the background.
  panel.PreviewMouseMove({300, 0});
  panel.PreviewMouseUp(Qt::LeftButton);
  EXPECT_FLOAT_EQ(panel.PreviewView().PanX, 380);
  EXPECT_EQ(panel.RenderPreview().pixel(100, 100), 0xFFD3D3D3u);
}

TEST(TexturePreview, ReliefFollowsTextureAndScale) {
  THeightTable t;
  t.Rows = 1;
  t.Cols = 2;
  t.Heights = {0, 200};
  // A pixel changes by (mean - height) x strength / 100, so low spots get lighter. On grey 128,
  // height 0 gives 228 and height 200 gives 28; half the strength gives 178 and 78. Scale 2
  // stretches the two columns to four, with 128 in between. Scale 0.1 would shrink the tile to
  // nothing, so it stays one pixel, of height 0.
  const int mean = 100;
  const struct {
    int Strength;
    float Scale;
    std::vector<int> Expect;  // blue of the first six pixels
  } cases[] = {
      {0, 1.0f, {128, 128, 128, 128, 128, 128}},
      {100, 1.0f, {228, 28, 228, 28, 228, 28}},
      {50, 1.0f, {178, 78, 178, 78, 178, 78}},
      {100, 2.0f, {228, 128, 28, 128, 228, 128}},   // every second pixel between the two
      {100, 0.1f, {228, 228, 228, 228, 228, 228}},  // 1 x 1 tiles
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> px(6, 0xFF808080u);
    // The row is 6 pixels of 4 bytes, hence the stride of 24.
    LayPreviewRelief(reinterpret_cast<uint8_t*>(px.data()), 24, 6, 1, t, mean, c.Strength, c.Scale);
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(int(px[size_t(x)] & 0xFF), c.Expect[size_t(x)])
          << c.Strength << " " << c.Scale << " x " << x;
  }
  std::vector<uint32_t> clear = {0u, 0x80404040u};  // transparent stays; colour stays in alpha
  // With mean 0 the second pixel lies under height 200, which pushes its 0x40 below zero. It stops
  // at 0 instead of wrapping round, and its alpha of 0x80 is kept.
  LayPreviewRelief(reinterpret_cast<uint8_t*>(clear.data()), 8, 2, 1, t, 0, 100, 1.0f);
  EXPECT_EQ(clear[0], 0u);
  EXPECT_EQ(clear[1], 0x80000000u);
}

}  // namespace
