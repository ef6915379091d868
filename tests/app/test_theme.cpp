/*
 * Covers the theme from single colours up to finished windows: the mapping between dark and light,
 * the saved choice, and the look of the program's controls and Qt's stock boxes. ThemeMode is a
 * global, 0 for dark and 1 for light, that the colour helpers read, so the tests that change it
 * put it back to 0. The expected box colours come from the same mapping functions that the first
 * tests pin to fixed values. Modal boxes are examined from a timer, because opening one blocks the
 * caller.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/Splash.h"
#include "app/Theme.h"
#include "app/ThemeStyle.h"
#include "core/Settings.h"
#include "effectpanel/PanelSwitch.h"
#include "effectpanel/ParamPanel.h"
#include "shell_test_support.h"
#include "window_test_support.h"
#include "workspace/FileDialogs.h"

namespace {

TEST(ThemeColors, LightColoursOfThePairs) {
  // The "light colour used" column: the light bases dimmed in single precision.
  const uint32_t expected[14] = {0xD1D4DA, 0xCBD0D7, 0xC6CBD3, 0xE5E5E5, 0xDEE1E4,
                                 0xF1F2F2, 0xDCDEE1, 0xD9DCE0, 0xC6CCD3, 0x8B96A6,
                                 0xA9B2BD, 0xC1C9D3, 0xCBD1D8, 0x8593A6};
  for (int i = 0; i < 14; ++i)
    EXPECT_EQ(ThemeLightOf(ThemeColorPairs[i]), expected[i]) << "pair " << i + 1;
  // Channels are multiplied by 0.9 and rounded to nearest: 232 gives 208.8 and so 209 (D1), 236
  // gives 212.4 and so 212 (D4), 242 gives 217.8 and so 218 (DA). DimColor gives the same channels
  // but keeps the alpha.
  EXPECT_EQ(ScaleColor(0xFFE8ECF2, 0.9f), 0xD1D4DAu);  // alpha of the result is 0
  EXPECT_EQ(DimColor(0x80E8ECF2), 0x80D1D4DAu);
}

// The lookup uses the colour without its alpha and then puts the alpha back. White and black swap
// when partly transparent, while the fully opaque and fully transparent cases listed here stay as
// they are.
TEST(ThemeColors, MapThemeColor) {
  struct Case {
    uint32_t in;
    bool toLight;
    uint32_t out;
  } cases[] = {
      {0xFF314158, true, 0xFFF1F2F2},  // table, alpha kept
      {0x40111827, true, 0x40D1D4DA},
      {0x80FFFFFF, true, 0x80000000},  // translucent white -> black
      {0xFFFFFFFF, true, 0xFFFFFFFF},  // opaque white stays
      {0x00FFFFFF, true, 0x00FFFFFF},
      {0xFF123456, true, 0xFF123456},  // no pair
      {0xFFF1F2F2, false, 0xFF314158},
      {0x80000000, false, 0x80FFFFFF},
      {0xFF000000, false, 0xFF000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapThemeColor(c.in, c.toLight), c.out) << std::hex << c.in << " " << c.toLight;
}

// Towards light, a near-neutral colour falls into a luma band: 195 and up becomes 2A3744, 140 to
// 194 becomes 7A8699, and lower values stay. A wide spread between channels marks a real colour,
// which is left alone. Towards dark, the two theme greys turn into D5D5D5 and B5B5B5, and C8C8C8
// stays.
TEST(ThemeColors, MapThemeGrey) {
  struct Case {
    uint32_t in;
    bool toLight;
    uint32_t out;
  } cases[] = {
      {0xFFC8C8C8, true, 0xFF2A3744},  // luma 200
      {0xFFA0A0A0, true, 0xFF7A8699},  // luma 160
      {0xFF8C8C8C, true, 0xFF7A8699},  // luma 140, lower bound
      {0xFF8B8B8B, true, 0xFF8B8B8B},  // luma 139 stays
      {0xFFC3C3C3, true, 0xFF2A3744},  // luma 195
      {0xFFC2C2C2, true, 0xFF7A8699},  // luma 194
      {0xFFFF0000, true, 0xFFFF0000},  // spread 255
      {0x00C8C8C8, true, 0x00C8C8C8},  // no alpha
      {0x80D5D5D5, true, 0x802A3744},  {0xFF2A3744, false, 0xFFD5D5D5},
      {0x407A8699, false, 0x40B5B5B5}, {0xFFC8C8C8, false, 0xFFC8C8C8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapThemeGrey(c.in, c.toLight), c.out) << std::hex << c.in << " " << c.toLight;
}

TEST(ThemeColors, DarkLightDarkRoundTrip) {
  // The way back works only while no two pairs share a light colour. Some are very close, such as
  // C6CBD3 and C6CCD3, so a changed base or dimming factor could make two of them meet.
  for (const TThemeColorPair& p : ThemeColorPairs) {
    const uint32_t dark = 0xFF000000 | p.Dark;
    EXPECT_EQ(MapThemeColor(MapThemeColor(dark, true), false), dark) << std::hex << dark;
  }
  for (uint32_t g : {0xFFD5D5D5u, 0xFFB5B5B5u})
    EXPECT_EQ(MapThemeGrey(MapThemeGrey(g, true), false), g) << std::hex << g;
  // Other greys collapse onto the theme's greys.
  EXPECT_EQ(MapThemeGrey(0xFF999999, true), 0xFF7A8699u);
  // 0x99 is 153, in the middle band, so it becomes 7A8699 and returns as B5B5B5. The mapping loses
  // the original grey, which therefore cannot be recovered from a mapped colour.
  EXPECT_EQ(MapThemeGrey(MapThemeGrey(0xFF999999, true), false), 0xFFB5B5B5u);
}

TEST(ThemeColors, ThemeDependentHelpers) {
  ThemeMode = 1;
  // The same dark colour has two light forms: D1D4DA when used as a surface, and F1F2F2 through
  // ThemeColor.
  EXPECT_EQ(ThemeSurfaceColor(0xF0314158), 0xF0D1D4DAu);
  EXPECT_EQ(ThemeColor(0xFF314158), 0xFFF1F2F2u);
  EXPECT_EQ(ThemeStyleResourceName(), "SORVANE_LIGHT");
  ThemeMode = 0;
  EXPECT_EQ(ThemeSurfaceColor(0xF0314158), 0xF0314158u);
  EXPECT_EQ(ThemeGrey(0xFFC8C8C8), 0xFFC8C8C8u);
  EXPECT_EQ(ThemeStyleResourceName(), "SORVANE_DARK");
}

TEST(ThemePersistence, KeyThenThemeFile) {
  shell_test::TempFolders folders;
  struct Case {
    const char* key;       // nullptr: no key
    const char* themeTxt;  // nullptr: no file
    uint8_t mode;
  } cases[] = {
      {"light", nullptr, 1}, {"  LiGhT \t", nullptr, 1}, {"dark", nullptr, 0},
      {"sepia", nullptr, 0}, {nullptr, nullptr, 0},      {nullptr, " Light\r\n", 1},
      {"dark", "light", 0},  {nullptr, "dark", 0},
  };
  // A settings key wins over theme.txt, even when the key says dark and the file says light. The
  // file counts only when there is no key. Blanks and letter case are ignored, and an unknown word
  // such as sepia means dark.
  for (const Case& c : cases) {
    std::error_code ec;
    std::filesystem::remove(folders.Settings(), ec);
    std::filesystem::remove(folders.Documents / "Marquevellin" / "theme.txt", ec);
    // Reset after the files are removed, so that settings held from the previous case cannot
    // answer for this one.
    ResetSettingsStore();
    if (c.key) shell_test::WriteBytes(folders.Settings(), std::string("theme=") + c.key + "\r\n");
    if (c.themeTxt)
      shell_test::WriteBytes(folders.Documents / "Marquevellin" / "theme.txt", c.themeTxt);
    // 7 is no valid mode, so the check fails unless LoadTheme sets the mode itself, even where
    // dark is expected.
    ThemeMode = 7;
    LoadTheme();
    EXPECT_EQ(ThemeMode, c.mode) << (c.key ? c.key : "<none>") << " / "
                                 << (c.themeTxt ? c.themeTxt : "<none>");
  }
  ThemeMode = 0;
}

TEST(ThemePersistence, AfterASwitchTheFileIsNoLongerRead) {
  shell_test::TempFolders folders;
  shell_test::WriteBytes(folders.Documents / "Marquevellin" / "theme.txt", "light");
  LoadTheme();
  EXPECT_EQ(ThemeMode, 1);
  ThemeMode = 0;  // the switch to dark saves at once
  SaveTheme();
  // theme.txt still says light at this point. The second load gives dark because the saved key now
  // takes precedence.
  EXPECT_EQ(GetSetting("theme", ""), "dark");
  LoadTheme();
  EXPECT_EQ(ThemeMode, 0);
}

}  // namespace

namespace {

// Contrast ratio of the lightest to the darkest pixel of a control's rendering.
double Contrast(QWidget* w) {
  const QImage img = w->grab().toImage();
  // The limits start reversed so that the first pixel sets both. The ratio runs from 1 for a
  // single flat colour to 1.05 / 0.05 = 21 for black and white.
  double lo = 1, hi = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      const double l = (0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF());
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
  return (hi + 0.05) / (lo + 0.05);
}

class ThemeWindow : public shell_test::MainWindowTest {};

// The left panel's button and an off switch stay readable after a switch of theme.
TEST_F(ThemeWindow, ButtonsAndOffSwitchesReadInBothThemes) {
  form->InitializationTimerTimer();
  TPanelSwitch* off = form->FParamPanel->AngularSwitch;
  ASSERT_FALSE(off->IsOn());
  // Light comes twice, so the switch back from light to dark is followed by another one and
  // lasting damage to a colour would show.
  for (uint8_t mode : {1, 0, 1}) {
    form->ApplyTheme(mode);
    EXPECT_GT(Contrast(form->DefaultImageButton), 2.0) << int(mode);
    // The off track differs from the panel around it.
    QWidget* host = off->parentWidget();
    // The grab starts 8 pixels left of the switch, so x = 2 is bare panel and 6 pixels from the
    // right edge is inside the switch. A switch 40 wide gives an image 48 wide, sampled at 2 and
    // 42.
    const QImage around = host->grab(off->geometry().adjusted(-8, 0, 0, 0)).toImage();
    const QColor track = around.pixelColor(around.width() - 6, around.height() / 2);
    const QColor panel = around.pixelColor(2, around.height() / 2);
    EXPECT_GT(std::abs(track.lightness() - panel.lightness()), 12) << int(mode);
  }
  form->ApplyTheme(0);
}

// Runs check on the modal box that the call opens, then closes the box.
template <typename Box>
bool CheckModal(const std::function<void()>& open, const std::function<void(Box*)>& check) {
  bool seen = false;
  // Queued before open is called, since open blocks in the box's own event loop, where this
  // callback then runs. Rejecting the box ends that loop and lets open return. The result stays
  // false if no box of the wanted type is active.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<Box*>(QApplication::activeModalWidget());
    if (!box) return;
    seen = true;
    // Qt may put off applying style, font and palette until a widget is shown, so polishing is
    // forced before the check reads them.
    box->ensurePolished();
    for (QWidget* w : box->template findChildren<QWidget*>()) w->ensurePolished();
    check(box);
    box->reject();
  });
  open();
  return seen;
}

// Qt's own boxes take the window's font at its text size and the theme's colours, with
// room for their texts and columns.
TEST_F(ThemeWindow, StockBoxesTakeTheProgramsFontAndTheme) {
  // Without handlers ShowMessage opens a real QMessageBox, which this test needs.
  SetMessageHandler(nullptr);
  SetQuestionHandler(nullptr);
  const QString family = QApplication::font().family();
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(int(mode));
    form->ApplyTheme(mode);
    const bool light = mode == 1;
    const QColor surface = ToQColor(MapThemeColor(0xFF1F2937, light));
    const QColor text = ToQColor(MapThemeGrey(0xFFD5D5D5, light));
    const QColor field = ToQColor(MapThemeColor(0xFF111827, light));
    EXPECT_TRUE(CheckModal<QMessageBox>(
        [] { ShowMessage("The picture could not be read."); },
        [&](QMessageBox* box) {
          EXPECT_EQ(box->palette().color(QPalette::Window), surface);
          auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
          // A failed assertion returns from this lambda only, so CheckModal still rejects the box
          // and the test goes on. The object name belongs to Qt's own label.
          ASSERT_NE(label, nullptr);
          EXPECT_EQ(label->font().family(), family);
          EXPECT_EQ(label->font().pixelSize(), kDialogFontPixels);
          EXPECT_EQ(label->palette().color(QPalette::WindowText), text);
          EXPECT_GE(label->minimumWidth(), 320);
          for (QPushButton* b : box->findChildren<QPushButton*>())
            EXPECT_EQ(b->font().pixelSize(), kDialogFontPixels);
        }));
    EXPECT_TRUE(CheckModal<QFileDialog>(
        [&] {
          TFileDialogRequest rq;
          rq.Title = "Open";
          rq.InitialDir = QDir::tempPath().toStdString();
          rq.Filter = "Pictures|*.png;*.jpg";
          RunOpenDialog(rq, form.get());
        },
        [&](QFileDialog* dlg) {
          EXPECT_TRUE(dlg->testOption(QFileDialog::DontUseNativeDialog));
          EXPECT_EQ(dlg->palette().color(QPalette::Window), surface);
          auto* tree = dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
          ASSERT_NE(tree, nullptr);
          EXPECT_EQ(tree->font().family(), family);
          EXPECT_EQ(tree->font().pixelSize(), kDialogFontPixels);
          EXPECT_EQ(tree->palette().color(QPalette::Base), field);
          // Column widths are settled during layout, so the dialog is shown and its events are
          // processed before they are measured.
          dlg->show();
          QCoreApplication::processEvents();
          // No column cut: the names take the room left by the others.
          QHeaderView* header = tree->header();
          for (int c = 1; c < header->count(); ++c)
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
          EXPECT_GT(header->sectionSize(0), header->sectionSize(1));
          auto* places = dlg->findChild<QWidget*>(QStringLiteral("sidebar"));
          ASSERT_NE(places, nullptr);
          EXPECT_GE(places->width(), kFileDialogPlacesWidth);
        }));
  }
  form->ApplyTheme(0);
}

}  // namespace

namespace {

// Windows and dialogs made after the start take the program's font.
TEST(ProgramFont, LaterWindowsUseTheProgramFont) {
  const QFont before = QApplication::font();
  ApplyInterFontToAllForms();
  if (!QFontDatabase::families().contains(QStringLiteral("Inter")))
    GTEST_SKIP() << "the Inter font is not installed";
  QWidget later;
  EXPECT_EQ(later.font().family(), QStringLiteral("Inter"));
  QApplication::setFont(before);
}

}  // namespace
