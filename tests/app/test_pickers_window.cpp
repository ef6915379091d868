// The main window's LUT, Truchet tile and palette reference choices: what the pickers
// set, what the effects read from them, and the full reset.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/TruchetSelector.h"
#include "brushes/Repository.h"
#include "core/EffectOptions.h"
#include "effectpanel/ColorPanel.h"
#include "effectpanel/ContourColorWindow.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/LUTSelector.h"
#include "effectpanel/ParamPanel.h"
#include "effectpanel/PickerWindows.h"
#include "effectpanel/TextureSelector.h"
#include "effects/photolab/FastTexture.h"
#include "effects/photolab/LUT.h"
#include "effects/photolab/PaletteTransferEffect.h"
#include "effects/stylize/Truchet.h"
#include "effects/stylize/TruchetChoice.h"
#include "effects/stylize/TruchetEffect.h"
#include "platform/MainThread.h"
#include "platform/gfx/Surface.h"
#include "shell_test_support.h"
#include "workspace/FileDialogs.h"

namespace {

// Writes the text of the smallest cube table, two points per axis, with red changing fastest as
// the format asks. Inverted, the first line "0 0 0" becomes "1 1 1" and the last one the reverse.
std::string Cube(bool invert) {
  std::string s = "LUT_3D_SIZE 2\n";
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) {
        auto v = [&](int c) { return std::to_string(invert ? 1 - c : c); };
        s += v(r) + " " + v(g) + " " + v(b) + "\n";
      }
  return s;
}

std::vector<uint8_t> B(const std::string& s) { return {s.begin(), s.end()}; }

// A picture whose red grows to the right, green downwards and blue falls to the right. The
// channels are joined without clamping, so the size must stay small: at 24 by 16 red ends at 135,
// green at 100 and blue at 131, but from column 48 on red would spill into alpha.
gfx::Image Gradient(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = 0xFF000000u | uint32_t(20 + 5 * x) << 16 | uint32_t(40 + 4 * y) << 8 |
                              uint32_t(200 - 3 * x);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Saves a picture with colour a on the left half and b on the right and returns its path. The
// check is an EXPECT because the fatal ASSERT form cannot be used in a function that returns a
// value.
std::string SavePng(const QTemporaryDir& dir, const char* name, int w, int h, QColor a, QColor b) {
  QImage q(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) q.setPixelColor(x, y, x < w / 2 ? a : b);
  const QString path = dir.filePath(name);
  EXPECT_TRUE(q.save(path));
  return path.toStdString();
}

// Runs a window over a small gradient picture with its own set of built-in tables. The tests set a
// choice through a picker and then call the effect directly with Run, so a change in the output
// comes from the choice and not from the window's way of running effects.
class PickersWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageHandler([this](const std::string& m) { Messages.push_back(m); });
    form = std::make_unique<MainWindow>();
    form->SetSleep([](int) {});
    form->InitializationTimerTimer();
    form->FEffectLists->SetAvailability([](int) { return true; });
    // One entry is no table and must be left out, and the two tables differ in the case of their
    // extension, which must not matter.
    form->FEmbeddedLUTs = [] {
      return std::vector<TEmbeddedLUTEntry>{{"notes.txt", B("x")},
                                            {"luts/Identity.cube", B(Cube(false))},
                                            {"luts/Invert.CUBE", B(Cube(true))}};
    };
    picture = Gradient(24, 16);
    // Shown picture and source are the same, so a difference from picture seen later was made by
    // the test.
    form->SetVOdImage(picture);
    form->SetVOdSourceImage(picture);
  }
  void TearDown() override {
    // Empties the main-thread queue before the window goes, since queued calls may still refer to
    // it.
    while (plat::PumpMainThread(0) > 0) {
    }
    form.reset();
    SetMessageHandler(nullptr);
    SetOpenDialogHandler(nullptr);
    SetQuestionHandler(nullptr);
  }
  // The photo-lab list's item of a code, clicked.
  void Click(int code) {
    // The items of list 3 follow the codes from 400 on, so 404 is item 4.
    form->FEffectLists->ListBoxItemClick(3, code - 400);
    ASSERT_EQ(form->SelectedEffectNumber, code);
  }
  void AnswerOpen(const std::string& file) {
    // The path is copied into the handler, which is called after this method has returned. The
    // requests pile up in one list even when a later call replaces the handler.
    SetOpenDialogHandler([this, file](const TFileDialogRequest& rq) {
      Requests.push_back(rq);
      return std::optional<TFileDialogAnswer>(TFileDialogAnswer{file, 1});
    });
  }
  // Calls the effect on the test's own thread with the parameters the window stores for that code,
  // and returns the result without touching the shown picture.
  gfx::Image Run(void (*effect)(const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool),
                 int code) {
    const TParameters p = form->PanelParams(ParameterSlot(code));
    auto dst = gfx::Surface::MakeRaster(picture.width(), picture.height());
    effect(picture, *dst, p.Value(1), p.Value(2), p.Value(3), p.Value(4), p.Value(5), false);
    return dst->makeImageSnapshot();
  }

  shell_test::TempFolders folders;
  std::vector<std::string> Messages;
  std::vector<TFileDialogRequest> Requests;
  std::unique_ptr<MainWindow> form;
  gfx::Image picture;
};

TEST_F(PickersWindow, SelectingLUTsTheFirstTimeTakesTheFirstBuiltInTable) {
  // Turned off so that finding it on after the click proves the selection started a preview.
  form->SetPreviewTimerEnabled(false);
  Click(404);
  EXPECT_EQ(form->FLUTName, "Identity");
  EXPECT_EQ(form->FLUTData, B(Cube(false)));
  EXPECT_TRUE(form->FLUTFilePath.empty());
  EXPECT_TRUE(form->PreviewTimerEnabled());
  EXPECT_TRUE(form->FPickerWindows->LoadLUTsWindow->isVisibleTo(form.get()));
  EXPECT_FALSE(form->FPickerWindows->LoadPaletteWindow->isVisibleTo(form.get()));

  // The selector frame lists the built-in tables; its choice reaches the effect.
  const gfx::Image identity = Run(ApplyLUT, 404);
  // The selector is laid over the window, which has to be shown before the button is clicked.
  form->show();
  form->FPickerWindows->SelectLUTButton->click();
  auto* frame = dynamic_cast<TFrameLUTSelector*>(form->ActiveOverlayFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->ItemNames(), (std::vector<std::string>{"Identity", "Invert"}));
  EXPECT_EQ(frame->ChosenName(), "Identity");
  frame->SelectItem(1);
  frame->BtnApplyClick();
  EXPECT_EQ(form->FLUTName, "Invert");
  EXPECT_EQ(form->FLUTData, B(Cube(true)));
  // The result changes with no parameter touched, so the effect has read the new table.
  EXPECT_NE(Run(ApplyLUT, 404).getPMColor(3, 3), identity.getPMColor(3, 3));
  // The frame goes away while events are processed. The limit of 20 rounds turns a frame that
  // stays into a failed check instead of an endless loop.
  for (int i = 0; i < 20 && form->ActiveOverlayFrame(); ++i) QCoreApplication::processEvents();
  EXPECT_EQ(form->ActiveOverlayFrame(), nullptr);

  // A file from disk: its path is kept, its bytes dropped.
  QTemporaryDir dir;
  const QString file = dir.filePath("Teal.cube");
  {
    // The inner block closes the file, so its bytes are on disk before the selector opens it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Cube(false).c_str());
  }
  form->FPickerWindows->SelectLUTButton->click();
  frame = dynamic_cast<TFrameLUTSelector*>(form->ActiveOverlayFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->ChosenName(), "Invert");
  SetOpenFilesDialogHandler(
      [&](const TFileDialogRequest&) { return std::vector<std::string>{file.toStdString()}; });
  frame->BtnLoadDiskClick();
  // Removed here because the handler refers to the local file name, and TearDown does not clear
  // this handler.
  SetOpenFilesDialogHandler(nullptr);
  frame->BtnApplyClick();
  EXPECT_EQ(form->FLUTName, "Teal");
  EXPECT_EQ(form->FLUTFilePath, file.toStdString());
  EXPECT_TRUE(form->FLUTData.empty());
  for (int i = 0; i < 20 && form->ActiveOverlayFrame(); ++i) QCoreApplication::processEvents();
  // Leaves the effect and comes back: the first built-in table is taken only when nothing has been
  // chosen yet.
  form->FEffectLists->SelectEffectByNumber(300);
  Click(404);
  EXPECT_EQ(form->FLUTFilePath, file.toStdString());  // the chosen file stays
  EXPECT_EQ(form->FLUTName, "Teal");

  // The selector's data replaces the file.
  form->OnLUTApplied("Mine", B(Cube(true)), "");
  // A table is held either as a path or as bytes. Bytes given with an empty path must clear the
  // old path, or the two would disagree.
  EXPECT_TRUE(form->FLUTFilePath.empty());
  EXPECT_EQ(form->FLUTData, B(Cube(true)));
}

TEST_F(PickersWindow, EmbeddedLUTsByNameIgnoreCase) {
  // Filled in beforehand to show that loading a built-in table clears it.
  form->FLUTFilePath = "/somewhere/a.cube";
  EXPECT_TRUE(form->LoadEmbeddedLUT("INVERT"));
  EXPECT_EQ(form->FLUTName, "Invert");
  EXPECT_EQ(form->FLUTData, B(Cube(true)));
  EXPECT_TRUE(form->FLUTFilePath.empty());
  // This name is in the archive but belongs to a text file, so it counts as not found, like the
  // unknown name after it. Neither failure disturbs the table in use.
  EXPECT_FALSE(form->LoadEmbeddedLUT("notes"));
  EXPECT_FALSE(form->LoadEmbeddedLUT("Sepia"));
  EXPECT_EQ(form->FLUTName, "Invert");

  // A damaged archive changes nothing.
  form->FEmbeddedLUTs = []() -> std::vector<TEmbeddedLUTEntry> { throw std::runtime_error("x"); };
  // The error is caught inside the call. The table in use stays, but the list is now empty, so the
  // same name can no longer be loaded.
  form->InitEmbeddedLUTs();
  EXPECT_EQ(form->FLUTName, "Invert");
  EXPECT_FALSE(form->LoadEmbeddedLUT("Invert"));
}

TEST_F(PickersWindow, TheLUTChoiceReachesTheEffect) {
  ASSERT_TRUE(form->LoadEmbeddedLUT("Identity"));
  const gfx::Image same = Run(ApplyLUT, 404);
  ASSERT_TRUE(form->LoadEmbeddedLUT("Invert"));
  const gfx::Image inverted = Run(ApplyLUT, 404);
  // Red at 3, 3 is 20 + 5 * 3 = 35 in the source, and a full inversion would make it 220. The test
  // asks only that it be higher than with the identity table.
  const uint32_t src = picture.getPMColor(3, 3), a = same.getPMColor(3, 3),
                 b = inverted.getPMColor(3, 3);
  EXPECT_NE(a, b);
  // Inverting turns a dark red into a light one.
  EXPECT_LT(int((src >> 16) & 0xFF), 128);
  EXPECT_GT(int((b >> 16) & 0xFF), int((a >> 16) & 0xFF));
}

TEST_F(PickersWindow, PaletteReferenceBuiltInOnFirstSelectionThenAFile) {
  Click(406);
  // An image without a path is the built-in reference.
  ASSERT_FALSE(form->FPaletteRefImage.isNull());
  EXPECT_TRUE(form->FPaletteRefPath.empty());
  // The window is 116 high while the reference box is shown; the full reset test sees it at 64
  // without the box.
  EXPECT_EQ(form->FPickerWindows->LoadPaletteWindow->height(), 116);
  EXPECT_TRUE(form->FPickerWindows->PaletteRefBox->isVisibleTo(form.get()));
  EXPECT_TRUE(form->FPickerWindows->LoadPaletteWindow->isVisibleTo(form.get()));

  QTemporaryDir dir;
  // Larger than the reference is kept: 800 by 400 comes down to 512 by 256, with the longer side
  // at 512 and the proportions unchanged.
  const std::string red = SavePng(dir, "red.png", 800, 400, QColor(220, 30, 30), QColor(90, 0, 0));
  AnswerOpen(red);
  form->SetPreviewTimerEnabled(false);
  form->FPickerWindows->SelectPaletteRefButton->click();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Title, "Select image file");
  EXPECT_EQ(Requests[0].Filter, "Image files|*.jpg;*.jpeg;*.png;*.bmp;*.webp|All files|*.*");
  EXPECT_EQ(form->FPaletteRefPath, red);
  EXPECT_EQ(form->FPaletteRefImage.width(), 512);
  EXPECT_EQ(form->FPaletteRefImage.height(), 256);
  EXPECT_TRUE(form->PreviewTimerEnabled());

  // An unreadable file: the message, and the reference stays; the dialog starts in its folder.
  const std::string junk = dir.filePath("junk.png").toStdString();
  {
    QFile f(QString::fromStdString(junk));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("junk");
  }
  // Replaces the dialog's answer; the requests keep counting, which is why the next check expects
  // two.
  AnswerOpen(junk);
  form->SelectPaletteRefButtonClick();
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[1].InitialDir, dir.path().toStdString());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Failed to load image: " + junk);
  // The path changes only after a file has been read, so the earlier reference is still in force.
  EXPECT_EQ(form->FPaletteRefPath, red);
}

TEST_F(PickersWindow, TheReferenceReachesThePaletteTransferAndItsSwatchesTheBox) {
  QTemporaryDir dir;
  ASSERT_TRUE(form->LoadPaletteReference(
      SavePng(dir, "warm.png", 64, 64, QColor(230, 120, 20), QColor(120, 20, 10))));
  const gfx::Image warm = Run(PaletteTransfer, 406);
  // The swatches found by the effect reach the window through the main-thread queue, so they are
  // there only after pumping.
  while (plat::PumpMainThread(0) > 0) {
  }
  EXPECT_FALSE(form->FPaletteSwatches.empty());
  const QImage box = form->FPickerWindows->PaletteRefBox->Render();
  // Three pixels from the right edge at half height lies inside the last swatch, so it is compared
  // with the last colour in the list.
  const QRgb swatch = box.pixel(box.width() - 3, box.height() / 2);
  EXPECT_EQ(qAlpha(swatch), 255);
  // Alpha is set on both sides so that only the colour is compared.
  EXPECT_EQ(swatch | 0xFF000000u, 0xFF000000u | form->FPaletteSwatches.back());

  ASSERT_TRUE(form->LoadPaletteReference(
      SavePng(dir, "cold.png", 64, 64, QColor(20, 80, 230), QColor(10, 160, 140))));
  EXPECT_TRUE(form->FPaletteSwatches.empty());  // a new reference forgets the palette
  const gfx::Image cold = Run(PaletteTransfer, 406);
  // The middle of the 24 by 16 picture, the same source pixel under both references.
  const uint32_t w = warm.getPMColor(12, 8), c = cold.getPMColor(12, 8);
  EXPECT_GT(int((w >> 16) & 0xFF), int((c >> 16) & 0xFF));  // warm is redder
  EXPECT_LT(int(w & 0xFF), int(c & 0xFF));                  // cold is bluer
}

TEST_F(PickersWindow, ChosenTilesReachTheTruchetEffect) {
  // Taken before a tile is chosen, as the result to compare with at the end.
  const gfx::Image first = Run(TruchetTiles, 504);
  form->FEffectLists->SelectEffectByNumber(504);
  EXPECT_TRUE(form->FPickerWindows->LoadTruchetWindow->isVisibleTo(form.get()));
  form->SetPreviewTimerEnabled(false);
  form->show();  // the tile selector lives in the shown window's overlay
  form->FPickerWindows->SelectTruchetButton->click();
  auto* frame = dynamic_cast<TFrameTruchetSelector*>(form->ActiveOverlayFrame());
  ASSERT_NE(frame, nullptr);

  // A file without tiles leaves the gallery.
  QTemporaryDir dir;
  const std::string empty = dir.filePath("empty.mqt").toStdString();
  QFile f(QString::fromStdString(empty));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Opened for writing and closed at once, which leaves a file of zero bytes.
  f.close();
  AnswerOpen(empty);
  frame->BtnLoadSetClick();
  EXPECT_EQ(Messages, std::vector<std::string>{"No tile set found in that file."});
  // Nothing was added to the built-in sets by the failed load.
  EXPECT_EQ(frame->TileSets().size(), size_t(frame->BuiltInCount()));

  frame->SelectTile(3);
  // Copied now, because the click below closes the frame that owns the set being worked on.
  const TTruchetTileSet chosen = frame->Working();
  frame->Button1Click();
  for (int i = 0; i < 50 && form->ActiveOverlayFrame(); ++i) QApplication::processEvents();
  EXPECT_EQ(form->ActiveOverlayFrame(), nullptr);
  EXPECT_TRUE(form->StoredTruchetValid);
  // The tiles are compared through their text lines.
  EXPECT_EQ(TruchetTileLine(form->StoredTruchetTile), TruchetTileLine(chosen));
  EXPECT_TRUE(form->PreviewTimerEnabled());
  ASSERT_NE(TruchetChoiceHost(), nullptr);
  // The window must also offer the tile through the host interface, not just keep it in its own
  // field.
  EXPECT_EQ(TruchetTileLine(TruchetChoiceHost()->StoredTruchetTile()), TruchetTileLine(chosen));
  const gfx::Image picked = Run(TruchetTiles, 504);
  bool differs = false;
  // One differing pixel is enough and ends both loops.
  for (int y = 0; y < picture.height() && !differs; ++y)
    for (int x = 0; x < picture.width() && !differs; ++x)
      differs = first.getPMColor(x, y) != picked.getPMColor(x, y);
  EXPECT_TRUE(differs);
}

TEST_F(PickersWindow, PickersDoNothingWhileAnEffectRuns) {
  int asked = 0;
  // Counts how often the dialog is asked for and answers as if cancelled.
  SetOpenDialogHandler([&](const TFileDialogRequest&) {
    ++asked;
    return std::optional<TFileDialogAnswer>();
  });
  // A number other than -1 makes the window count as busy; no effect is really started.
  form->FCurrentEffectNumber = 300;
  form->SelectLUTButtonClick();
  form->SelectTruchetButtonClick();
  EXPECT_EQ(form->ActiveOverlayFrame(), nullptr);
  form->SelectPaletteRefButtonClick();
  EXPECT_EQ(asked, 0);
  form->FCurrentEffectNumber = -1;
  // Once idle again the same click opens the dialog, which shows that the zero above came from the
  // busy state.
  form->SelectPaletteRefButtonClick();
  EXPECT_EQ(asked, 1);
}

TEST_F(PickersWindow, FullResetForgetsTheChoices) {
  ASSERT_TRUE(form->LoadPaletteReference(""));
  // Puts swatches in place by hand, so that the reset has a reference, a palette and a table to
  // forget.
  form->ShowPaletteSwatches({0x102030, 0x405060});
  form->LoadEmbeddedLUT("Invert");
  // The reset asks first, and a no would leave the choices in place.
  SetQuestionHandler([](const std::string&) { return true; });
  form->FullReset();
  EXPECT_TRUE(form->FPaletteRefImage.isNull());
  EXPECT_TRUE(form->FPaletteSwatches.empty());
  EXPECT_TRUE(form->FLUTName.empty());
  EXPECT_TRUE(form->FLUTData.empty());
  EXPECT_EQ(form->FPickerWindows->LoadPaletteWindow->height(), 64);
  EXPECT_FALSE(form->FPickerWindows->PaletteRefBox->isVisibleTo(form.get()));
}

}  // namespace

namespace {

// "Apply effect" notes the effect among the recent ones; pins survive a new window.
TEST_F(PickersWindow, FavouritesAndRecentEffectsLiveInTheSettings) {
  // Pins through two different calls, and both must land in the same list in the order they were
  // made.
  form->ToggleFavourite(300);
  form->ToggleFavouriteEffect(105);
  EXPECT_TRUE(form->IsFavouriteEffect(105));
  form->PanelNoteRecentEffect(404);
  // Destroys the old window before the new one is built, so the lists can come only from the
  // settings.
  form.reset();
  form = std::make_unique<MainWindow>();
  form->SetSleep([](int) {});
  // The start-up timer has not been run for this window, so the lists are already read when it is
  // constructed.
  EXPECT_EQ(form->FFavourites.Pinned, (std::vector<int>{300, 105}));
  EXPECT_EQ(form->FFavourites.Recent, std::vector<int>{404});
}

}  // namespace

namespace {

TEST_F(PickersWindow, TheContourSwitchOpensTheColourWindowBesideTheColumn) {
  form->resize(1400, 900);
  form->FEffectLists->SelectEffectByNumber(500);
  TContourColorWindow* w = form->ContourColorWindow;
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(form->PanelContourColorWindowVisible());
  form->FParamPanel->ContourSwitchClick();
  ASSERT_TRUE(form->PanelContourColorWindowVisible());
  // The colour window stands to the left of the right panel with a gap of 12 pixels.
  EXPECT_EQ(w->x(), form->RightPanelRect->x() - 12 - w->width());
  // Noted before the colour changes: a higher number afterwards means a new preview was asked for.
  const int before = form->PreviewGeneration();
  w->ContourColorPanel->AlphaTrackBar()->setValue(0);
  // With alpha at 0 the whole value is expected to be zero, colour bits included.
  EXPECT_EQ(form->FParamPanel->FContourColor, 0x00000000u);
  EXPECT_GT(form->PreviewGeneration(), before);
  // Choosing another effect closes the colour window without a second click on the switch.
  form->FEffectLists->SelectEffectByNumber(300);
  EXPECT_FALSE(form->PanelContourColorWindowVisible());
}

}  // namespace

namespace {

// The tool's choice is laid over the shown picture through the texture hooks and saved
// as a history step.
TEST_F(PickersWindow, TheChosenTextureIsLaidOverTheShownPicture) {
  int selectorOpened = 0;
  // Takes the place of the real selector and only counts, so the test can tell whether the click
  // got through.
  form->TextureSelectorFrame = [&](MainWindow&) { ++selectorOpened; };
  form->Label10Click();
  EXPECT_EQ(selectorOpened, 1);
  // While the window counts as busy, the click must not open the selector again.
  form->FCurrentEffectNumber = 300;
  form->Label10Click();
  EXPECT_EQ(selectorOpened, 1);
  form->FCurrentEffectNumber = -1;

  // The program's own overlay: a striped texture shifts the picture's colours.
  InstallTextureOverlay();
  std::vector<uint32_t> stripes(16 * 16);
  // Dividing by 16 gives the row, so rows 0 and 1 are dark, 2 and 3 light, and so on in bands of
  // two.
  for (size_t i = 0; i < stripes.size(); ++i)
    stripes[i] = (i / 16) % 4 < 2 ? 0xFF202020 : 0xFFE0E0E0;
  const gfx::Image texture = gfx::Image::MakeCopyBGRA(16, 16, stripes.data(), 16 * 4);
  const int steps = form->FHistory->Count();
  // Delivers the choice as the selector would: texture, strength 60 and scale 1.
  form->OnTextureSelectorFrameSelected(texture, 60, 1.0f);
  bool changed = false;
  for (int y = 0; y < picture.height() && !changed; ++y)
    for (int x = 0; x < picture.width() && !changed; ++x)
      changed = form->VOdImage().getPMColor(x, y) != picture.getPMColor(x, y);
  EXPECT_TRUE(changed);
  // The overlay is stored as a single step, so one undo would take it back.
  EXPECT_EQ(form->FHistory->Count(), steps + 1);
}

}  // namespace

namespace {

// The program's own texture selector: hosted over the window, its "Apply texture" lays
// the chosen texture over the picture with one history step and remembers the choice.
TEST_F(PickersWindow, TextureSelectorAppliesTheChosenTexture) {
  // Installs the overlay before the texture is applied, since the window lays it through these
  // hooks.
  InstallTextureOverlay();
  form->show();
  form->Label10Click();
  auto* panel = dynamic_cast<TFrameTextureSelector*>(form->ActiveOverlayFrame());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->TileCount(), TRepository::kTextureCount);
  // With no earlier choice stored, "Paper" is selected from the start, and the test applies it
  // without picking a tile.
  EXPECT_EQ(panel->TileName(panel->SelectedIndex()), "Paper");
  // The value comes back below as the stored strength, so it travels from the frame to the window
  // with the choice.
  panel->SetStrength(80);
  const int steps = form->FHistory->Count();
  panel->Button1Click();
  bool changed = false;
  for (int y = 0; y < picture.height() && !changed; ++y)
    for (int x = 0; x < picture.width() && !changed; ++x)
      changed = form->VOdImage().getPMColor(x, y) != picture.getPMColor(x, y);
  EXPECT_TRUE(changed);
  EXPECT_EQ(form->FHistory->Count(), steps + 1);
  // The flag says that the stored name, number, strength and bitmap below hold a real choice.
  EXPECT_TRUE(form->StoredTextureSettingsValid);
  EXPECT_EQ(form->StoredTextureName, "Paper");
  EXPECT_EQ(form->StoredTextureNumber, 1);
  EXPECT_DOUBLE_EQ(form->StoredTextureStrength(), 80.0);
  EXPECT_TRUE(form->StoredTextureBitmap());
  // The picture is already changed at this point; the frame itself needs a few rounds of events to
  // go away.
  for (int i = 0; i < 20 && form->ActiveOverlayFrame(); ++i) QCoreApplication::processEvents();
  EXPECT_EQ(form->ActiveOverlayFrame(), nullptr);
}

}  // namespace
