// The main bar's toolbar, the tools column, the caption-row icons and the windows they
// open, clicked as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <cstdlib>
#include <memory>

#include "app/Controls.h"
#include "app/MainWindow.h"
#include "app/MainWindowMaskBrush.h"
#include "app/Theme.h"
#include "app/WorkspaceBridge.h"
#include "brushes/Repository.h"
#include "effectpanel/ParamPanel.h"
#include "effectpanel/ProgressPanel.h"
#include "window_test_support.h"
#include "workspace/CanvasView.h"
#include "workspace/CropTool.h"
#include "workspace/FileDialogs.h"
#include "workspace/FineRotateWindow.h"
#include "workspace/ImageHistory.h"
#include "workspace/OpenPicture.h"
#include "workspace/PrintWindow.h"
#include "workspace/TextWindow.h"

namespace {

class Toolbar : public shell_test::MainWindowTest {
 protected:
  Toolbar() : MainWindowTest(1400, 900) {}
  void SetUp() override {
    MainWindowTest::SetUp();
    form->InitializationTimerTimer();
    // Set again after the initialization step, so the tests start from 1400 x 900 whatever that
    // step did to the geometry.
    form->setGeometry(0, 0, 1400, 900);
  }
  // The dialog handlers may hold references to locals of the finished test, so they are dropped
  // here. The theme is a global and would otherwise carry over into the next test.
  void TearDown() override {
    SetSaveDialogHandler(nullptr);
    SetOpenDialogHandler(nullptr);
    ThemeMode = 0;
    MainWindowTest::TearDown();
  }
  void Open(const char* name = "photo.png", QRgb colour = 0xFF336699) {
    form->Workspace()->Opener().LoadLargeImage(Png(name, 60, 40, colour));
  }
  // A button without an icon gives 0, which has no alpha and so cannot match the opaque colours
  // that the tests expect.
  uint32_t IconColour(QWidget* button) const {
    auto* icon = button->findChild<TSvgIcon*>();
    return icon ? icon->OverrideColor() : 0;
  }
  QPushButton* Tool(const char* name) const {
    return form->findChild<QPushButton*>(QLatin1String(name));
  }
};

TEST_F(Toolbar, UndoAndRedoFollowTheHistoryInBothThemes) {
  Open("a.png");
  EXPECT_FALSE(form->SpeedButton5->isEnabled());
  EXPECT_FALSE(form->SpeedButton6->isEnabled());
  Open("b.png", 0xFF993366);
  // The first picture gives nothing to undo. Opening a second one adds a step, so undo becomes
  // available while redo stays disabled.
  ASSERT_TRUE(form->SpeedButton5->isEnabled());
  EXPECT_EQ(IconColour(form->SpeedButton5), 0xFFD5D5D5u);
  EXPECT_EQ(IconColour(form->SpeedButton6), form->DisabledIconColor(true));
  ClickOn(form->SpeedButton5);
  // Both files are filled with one colour, so a single pixel tells which picture is current:
  // 336699 for a.png and 993366 for b.png.
  EXPECT_EQ(form->VOdImage().getPMColor(1, 1), 0xFF336699u);
  EXPECT_FALSE(form->SpeedButton5->isEnabled());
  ASSERT_TRUE(form->SpeedButton6->isEnabled());
  // Switched while undo is disabled and redo is enabled, so one change of theme checks the icon
  // colour of both states.
  form->ApplyTheme(1);
  EXPECT_EQ(IconColour(form->SpeedButton5), 0xFF5F6B7Au);  // disabled, light theme
  EXPECT_EQ(IconColour(form->SpeedButton6), MapThemeGrey(0xFFD5D5D5, true));
  ClickOn(form->SpeedButton6);
  EXPECT_EQ(form->VOdImage().getPMColor(1, 1), 0xFF993366u);
  form->ApplyTheme(0);
}

TEST_F(Toolbar, EveryBarButtonTakesTheClickAndTheThemeSwitchFlips) {
  Open();
  for (QToolButton* b : form->FBarButtons) {
    // HitAt tells which widget would receive the click, so a control lying on top of the button is
    // caught even if the button itself is visible.
    EXPECT_EQ(HitAt(b), b) << b->objectName().toStdString();
    EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    // No bar button lies under another control of the bar.
    for (QWidget* other :
         {static_cast<QWidget*>(form->FSLogo), static_cast<QWidget*>(form->bnMainMenu),
          static_cast<QWidget*>(form->SpeedButton23)})
      EXPECT_FALSE(b->geometry().intersects(other->geometry())) << b->objectName().toStdString();
  }
  ClickOn(form->ThemeButton);
  EXPECT_EQ(ThemeMode, 1);
  ClickOn(form->ThemeButton);
  EXPECT_EQ(ThemeMode, 0);
  // Zoom in, out and back to 100 %.
  TCanvasView* view = form->Workspace()->View();
  const float before = view->Zoom();
  ClickOn(form->SpeedButton12);
  EXPECT_GT(view->Zoom(), before);
  ClickOn(form->SpeedButton11);
  EXPECT_FLOAT_EQ(view->Zoom(), 1.0f);
  // A right click on 100 % fits the picture to the view.
  emit form->SpeedButton11->customContextMenuRequested(QPoint(5, 5));
  // A 60 x 40 picture is far smaller than the view, so fitting it must move the zoom away from 1.
  EXPECT_NE(view->Zoom(), 1.0f);
  ClickOn(form->SpeedButton24);
  EXPECT_TRUE(view->SplitOn());
  EXPECT_TRUE(form->SpeedButton24->toolTip().contains("off"));
}

// The progress bar and its pause button run between the toolbar and the zoom group.
TEST_F(Toolbar, ProgressBarCoversNoControlOfTheBar) {
  Open();
  QWidget* bar = form->ProgressBarRect;
  form->FProgressPanel->UpdateProgressBar(100);
  // The rectangle is built from the target width at 100 percent instead of the bar's current
  // width, so the check covers the longest bar. The comparisons below need the controls to share
  // one parent, because geometry is relative to it.
  const QRect full(bar->x(), bar->y(), int(form->FProgressPanel->TargetWidth()), bar->height());
  // Guards against a bar so short that it would pass the overlap checks without proving anything.
  ASSERT_GT(full.width(), 100);
  for (QToolButton* b : form->FBarButtons)
    EXPECT_FALSE(full.intersects(b->geometry())) << b->objectName().toStdString();
  EXPECT_FALSE(full.intersects(form->FSLogo->geometry()));
  EXPECT_FALSE(full.intersects(form->bnMainMenu->geometry()));
  EXPECT_FALSE(full.intersects(form->FZoomLabel->geometry()));
  form->FProgressPanel->UpdateProgressBar(101);
}

TEST_F(Toolbar, ToolsNeedAPictureAndOpenTheirWindows) {
  EXPECT_FALSE(Tool("Label5")->isEnabled());
  Open();
  for (QPushButton* b : form->FToolEntries) EXPECT_EQ(HitAt(b), b) << b->objectName().toStdString();

  ClickOn(Tool("Label5"));
  EXPECT_TRUE(form->Workspace()->CropTool().Active());
  // The same entry switches the crop tool off again, so it is no longer active when the next tools
  // are tried.
  ClickOn(Tool("Label5"));
  EXPECT_FALSE(form->Workspace()->CropTool().Active());

  for (const char* name : {"Label6", "Label10", "Label21"}) {
    ClickOn(Tool(name));
    EXPECT_NE(form->ActiveOverlayFrame(), nullptr) << name;
    form->CloseOverlay();
    // The overlay may still be active right after CloseOverlay, so events are pumped until it is
    // gone. Otherwise the next tool could be judged by the frame of the one before.
    ASSERT_TRUE(PumpUntil([&] { return !form->ActiveOverlayFrame(); })) << name;
  }

  ClickOn(Tool("LabelFineRotate"));
  ASSERT_NE(form->Workspace()->FineRotateWindow(), nullptr);
  EXPECT_TRUE(form->Workspace()->FineRotateWindow()->isVisible());
  form->Workspace()->FineRotateWindow()->FineRotateCancelButtonClick();

  ClickOn(Tool("Label9"));
  ASSERT_NE(form->TextToolWindow(), nullptr);
  EXPECT_TRUE(form->TextToolWindow()->isVisible());
}

TEST_F(Toolbar, TextToolCommitsOneHistoryStep) {
  Open();
  // Counted after the picture is opened, because opening can add a history step of its own.
  const int steps = form->FHistory->Count();
  form->Label9Click();
  auto* w = static_cast<TTextWindow*>(form->TextToolWindow());
  ASSERT_TRUE(w && w->isVisible());
  w->TextToolEdit->setText(QStringLiteral("Hi"));
  w->NumberBox1->setValue(30);
  const gfx::Image before = form->VOdImage();
  ClickOn(w->ApplyTextButton);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(form->FHistory->Count(), steps + 1);
  EXPECT_FALSE(form->VOdImage() == before);
  EXPECT_TRUE(w->TextToolEdit->text().isEmpty());
  // Cancel leaves the picture alone.
  form->Label9Click();
  w->TextToolEdit->setText(QStringLiteral("Gone"));
  // Escape must close the window and drop the text, so the count stays at the one step added by
  // the earlier apply.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(form->FHistory->Count(), steps + 1);
}

// A drag on the text on the canvas moves it; a drag elsewhere is the canvas's.
TEST_F(Toolbar, TextOnTheCanvasMovesWithTheMouse) {
  Open();
  form->Label9Click();
  auto* w = static_cast<TTextWindow*>(form->TextToolWindow());
  w->TextToolEdit->setText(QStringLiteral("Move me"));
  TTextTool& tool = form->Workspace()->TextTool();
  ASSERT_TRUE(tool.Text.Active);
  TCanvasView* view = form->Workspace()->View();
  const gfx::Rect box = TextImageRect(tool.Text);
  const QPointF o = view->ImageOrigin();
  const float z = view->Zoom();
  // Image coordinates become canvas coordinates as origin plus position times zoom. With an origin
  // of (100, 50), a zoom of 2 and a centre of (30, 20), the point is (160, 90).
  const QPointF on(o.x() + box.centerX() * z, o.y() + box.centerY() * z);
  const gfx::Point before = tool.Text.Pos;
  // The first argument is 0 for a press, 1 for a move and 2 for a release. The result tells
  // whether the text took the event, and false leaves it to the canvas.
  EXPECT_FALSE(w->CanvasMouse(0, QPointF(-500, -500)));
  ASSERT_TRUE(w->CanvasMouse(0, on));
  EXPECT_TRUE(w->CanvasMouse(1, on + QPointF(20, 0)));
  EXPECT_TRUE(w->CanvasMouse(1, on + QPointF(20, 10)));
  EXPECT_TRUE(w->CanvasMouse(2, on + QPointF(20, 10)));
  // The drag ended with the release before, so a second release no longer belongs to the text.
  EXPECT_FALSE(w->CanvasMouse(2, on + QPointF(20, 10)));
  // Mouse distances are divided by the zoom, so 20 pixels at zoom 2 move the text by 10 image
  // pixels. Moves count from the point of the press: adding up the two moves would give 40 / z
  // instead.
  EXPECT_NEAR(tool.Text.Pos.x - before.x, 20 / z, 1e-3);
  EXPECT_NEAR(tool.Text.Pos.y - before.y, 10 / z, 1e-3);
}

// The arrows move a text picked on the canvas; while its field has the focus they do not.
TEST_F(Toolbar, ArrowKeysNudgeThePickedText) {
  Open();
  form->Label9Click();
  auto* w = static_cast<TTextWindow*>(form->TextToolWindow());
  w->TextToolEdit->setText(QStringLiteral("Nudge"));
  QApplication::setActiveWindow(form.get());
  w->TextToolEdit->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), w->TextToolEdit);
  TTextTool& tool = form->Workspace()->TextTool();
  TCanvasView* view = form->Workspace()->View();
  // One screen pixel measured in image pixels, but at least one whole pixel. A zoom of 0.25 gives
  // 4, while a zoom of 4 gives 0.25, which rounds to 0 and is raised to 1.
  const float step = std::max(1.0f, std::round(1 / view->Zoom()));
  const gfx::Point start = tool.Text.Pos;
  Key(Qt::Key_Right);
  EXPECT_EQ(tool.Text.Pos, start);
  const gfx::Rect box = TextImageRect(tool.Text);
  const QPointF o = view->ImageOrigin();
  const QPointF on(o.x() + box.centerX() * view->Zoom(), o.y() + box.centerY() * view->Zoom());
  // A press and release at the same spot picks the text without moving it, so start remains the
  // right base for the checks below.
  ASSERT_TRUE(w->CanvasMouse(0, on));
  w->CanvasMouse(2, on);
  Key(Qt::Key_Right);
  EXPECT_EQ(tool.Text.Pos.x, start.x + step);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(tool.Text.Pos.y, start.y + 10 * step);
  // Saves a picture of the window only when the variable names a file. The angle changes after the
  // last check, so it cannot affect the results.
  if (const char* shot = std::getenv("MQ_TEXT_SHOT")) {
    // The text in its handle frame, turned a little.
    tool.Text.Angle = -12;
    form->grab().save(QString::fromLocal8Bit(shot));
  }
}

TEST_F(Toolbar, PrintToPdfThroughTheWindow) {
  // At the smallest size the window still lies over everything.
  form->setGeometry(0, 0, form->minimumWidth(), form->minimumHeight());
  const std::string pdf = (Folders.Root / "page.pdf").string();
  // Answers the save request with a fixed path, so no dialog opens and the test can go through the
  // print button to the end.
  SetSaveDialogHandler([&pdf](const TFileDialogRequest&) {
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{pdf, 1});
  });
  ClickOn(form->SpeedButton7);
  EXPECT_EQ(form->PrintWindow(), nullptr);  // nothing to print yet
  Open();
  Key(Qt::Key_P, Qt::ControlModifier);
  auto* w = static_cast<TPrintWindow*>(form->PrintWindow());
  ASSERT_TRUE(w && w->isVisible());
  ASSERT_TRUE(w->PdfChosen());
  ASSERT_EQ(HitAt(w->bnPrint)->objectName().toStdString(), "bnPrint");
  ClickOn(w->bnPrint);
  EXPECT_FALSE(w->isVisible());
  QFile f(QString::fromStdString(pdf));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // A PDF file begins with this marker, so the check shows that a document was written and not
  // just an empty file.
  EXPECT_TRUE(f.read(5).startsWith("%PDF"));
}

TEST_F(Toolbar, CaptionIconsUndoASliderChangeAndSaveAndLoadParameters) {
  Open();
  QSlider* s = form->TrackBars[0];
  form->TrackBars[0]->setValue(10);
  // The timer's handler is called directly after each change, so the test need not wait and the
  // values 10 and 80 are handled separately.
  form->UpdatePreviewTimerTimer();
  s->setValue(80);
  form->UpdatePreviewTimerTimer();
  for (QToolButton* icon : form->FParamIcons) EXPECT_EQ(HitAt(icon), icon);
  ClickOn(form->FParamIcons[0]);
  EXPECT_EQ(s->value(), 10);
  ClickOn(form->FParamIcons[1]);
  EXPECT_EQ(s->value(), 80);

  const std::string file = (Folders.Root / "set.mqp").string();
  const auto answer = [&file](const TFileDialogRequest&) {
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{file, 1});
  };
  SetSaveDialogHandler(answer);
  SetOpenDialogHandler(answer);
  ClickOn(form->FParamIcons[3]);
  // A value different from the saved 80, so that loading the file has a visible effect.
  s->setValue(33);
  ClickOn(form->FParamIcons[2]);
  EXPECT_EQ(s->value(), 80);
}

TEST_F(Toolbar, DefaultImageOpensTheExampleAndManualBrushOpensTheFrame) {
  // The button sits in a scrolled panel and has to be in view before it can be clicked at its
  // position.
  form->PresentedScrollBox2->ensureWidgetVisible(form->DefaultImageButton);
  ClickOn(form->DefaultImageButton);
  ASSERT_TRUE(form->HasResultImage());
  EXPECT_EQ(form->VOdImage().dimensions(), Repository().DefaultImage.dimensions());
  // Result and source are equal because no effect has been applied. The example also leaves the
  // file name empty and the picture unmodified.
  EXPECT_TRUE(form->VOdImage() == form->VOdSourceImage());
  EXPECT_TRUE(form->FSourceFileName.empty());
  EXPECT_FALSE(form->FImageDirty);
  ASSERT_TRUE(form->Button3->isEnabled());
  form->Button3->click();
  EXPECT_TRUE(form->FManualBrushFrameOpen);
  form->MaskBrush().CloseManualBrushFrame();
  EXPECT_FALSE(form->FManualBrushFrameOpen);
}

}  // namespace
