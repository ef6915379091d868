// The script editor's running side: Run and Cancel, step progress and the mini panel.
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "core/Dictionary.h"
#include "platform/Format.h"
#include "scripting/ScriptEditor.h"
#include "scripting/ScriptParser.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Splits a 0xAARRGGBB value into its channels and scales alpha to 0..1 with three decimals:
// 0x801F2937 becomes rgba(31,41,55,0.502).
QString Css(uint32_t argb) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg((argb >> 16) & 0xFF)
      .arg((argb >> 8) & 0xFF)
      .arg(argb & 0xFF)
      .arg(((argb >> 24) & 0xFF) / 255.0, 0, 'f', 3);
}

// Window size in mini mode. CreateMiniUI insets the panel by 12 pixels on each side, which leaves
// a panel of 320 by 112.
constexpr int kMiniW = 344, kMiniH = 136;
// Pixel widths of the two progress fills at 100 percent. The mini one equals the panel's 320 less
// 16 on either side.
constexpr float kBarW = 175, kMiniBarW = 288;

}  // namespace

void TFormScriptEditor::CreateMiniUI() {
  BtnMinimize = new QPushButton(QStringLiteral("Minimize"), BtnClose->parentWidget());
  BtnMinimize->setObjectName(QStringLiteral("BtnMinimize"));
  BtnMinimize->setProperty("styleLookup", QStringLiteral("ghostbuttonstyle"));
  BtnMinimize->setCursor(Qt::PointingHandCursor);
  // Sits exactly where BtnClose is, so the two must not be visible together. BtnRunClick and
  // FinishRun swap them.
  BtnMinimize->setGeometry(BtnClose->geometry());
  BtnMinimize->hide();
  connect(BtnMinimize, &QPushButton::clicked, this, &TFormScriptEditor::EnterMiniMode);

  MiniPanel = new QFrame(this);
  MiniPanel->setObjectName(QStringLiteral("MiniPanel"));
  // The 12-pixel margin leaves room for the shadow below, which reaches 3.5 + 8 = 11.5 pixels past
  // the panel's right and bottom edges.
  MiniPanel->setGeometry(12, 12, kMiniW - 24, kMiniH - 24);
  MiniPanel->hide();
  MiniPanel->installEventFilter(this);
  auto* shadow = new QGraphicsDropShadowEffect(MiniPanel);
  shadow->setOffset(3.5, 3.5);
  shadow->setBlurRadius(8);
  shadow->setColor(QColor(0, 0, 0, 178));
  MiniPanel->setGraphicsEffect(shadow);
  MiniStatus = new QLabel(QStringLiteral("Running..."), MiniPanel);
  MiniStatus->setObjectName(QStringLiteral("MiniStatus"));
  MiniStatus->setGeometry(16, 12, 288, 20);
  // Mouse events pass through the label to MiniPanel, where the event filter installed above
  // receives them.
  MiniStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
  MiniProgressFill = new QFrame(MiniPanel);
  MiniProgressFill->setObjectName(QStringLiteral("MiniProgressFill"));
  MiniProgressFill->setGeometry(16, 38, 0, 16);
  MiniProgressFill->setAttribute(Qt::WA_TransparentForMouseEvents);
  MiniCancel = new QPushButton(QStringLiteral("Cancel"), MiniPanel);
  MiniCancel->setObjectName(QStringLiteral("MiniCancel"));
  MiniCancel->setProperty("styleLookup", QStringLiteral("ghostbuttonstyle"));
  MiniCancel->setCursor(Qt::PointingHandCursor);
  MiniCancel->setGeometry(16, 66, 140, 34);
  MiniRestore = new QPushButton(QStringLiteral("Restore"), MiniPanel);
  MiniRestore->setObjectName(QStringLiteral("MiniRestore"));
  MiniRestore->setProperty("styleLookup", QStringLiteral("primarybuttonstyle"));
  MiniRestore->setCursor(Qt::PointingHandCursor);
  MiniRestore->setGeometry(164, 66, 140, 34);
  connect(MiniCancel, &QPushButton::clicked, this, &TFormScriptEditor::btnCancelClick);
  connect(MiniRestore, &QPushButton::clicked, this, &TFormScriptEditor::ExitMiniMode);
}

// Runs on each entry to mini mode, so a theme changed since the last run is picked up.
void TFormScriptEditor::ColorMiniPanel() {
  if (!MiniPanel) return;
  const bool light = owner_.LightTheme();
  const uint32_t fill = light ? owner_.DimColor(0xFFE8ECF2) : 0xFF1F2937;
  const uint32_t text = light ? 0xFF1E2A38 : 0xFFFFFFFF;
  MiniPanel->setStyleSheet(
      QStringLiteral("#MiniPanel{background:%1;border-radius:8px;}").arg(Css(fill)));
  MiniStatus->setStyleSheet(QStringLiteral("color:%1;").arg(Css(text)));
}

// Checks the script, locks the editor and then hands the raw text to OnRunScript. The commands
// parsed here serve just to find errors before anything is locked, and they are dropped
// afterwards.
void TFormScriptEditor::BtnRunClick() {
  if (FRunning) return;
  const std::string text = MemoScript->toPlainText().toStdString();
  if (MemoScript->document()->isEmpty()) {
    SetStatusText(TranslateText("Script is empty"));
    return;
  }
  std::vector<TScriptCommand> commands;
  std::vector<std::string> errors;
  if (!ParseScript(SplitScriptLines(text), commands, errors)) {
    SetStatus(TranslateText("Parse errors found"), kErrorRed);
    std::string msg = TranslateText("Script errors:") + "\r\n\r\n";
    // Lists at most five errors and counts the rest: eight errors give five lines and "... and 3
    // more errors".
    for (size_t i = 0; i < errors.size() && i < 5; ++i) msg += errors[i] + "\r\n";
    if (errors.size() > 5)
      msg += plat::Format(TranslateText("... and %d more errors"), int(errors.size() - 5));
    owner_.ShowMessage(msg);
    return;
  }
  owner_.CenterImageInPaintBox();
  // Has to be set before EnterMiniMode, which returns at once when no run is active.
  FRunning = true;
  StopCubeAnimation();
  BtnRun->setEnabled(false);
  BtnRun->hide();
  btnCancel->show();
  BtnOpen->setEnabled(false);
  BtnSave->setEnabled(false);
  BtnClose->setEnabled(false);
  BtnClose->hide();
  BtnMinimize->show();
  MemoScript->setReadOnly(true);
  ProgressFill->show();
  FProgStep = FProgTotal = 0;
  FProgShown = 0;
  SetProgressWidth(0);
  SetStatus(TranslateText("Running..."), kStatusGrey);
  EnterMiniMode();
  // Comes last, so that a handler which finishes at once and calls FinishRun finds the running
  // state already in place to undo.
  if (OnRunScript) OnRunScript(this, text);
}

// Serves both Cancel buttons. It just raises the owner's cancel flag; the window stays in its
// running state until FinishRun is called.
void TFormScriptEditor::btnCancelClick() {
  if (FRunning) owner_.SetCancel(true);
}

// Steps count from 1, and the bar shows the steps already finished: on entering step 3 of 4 it
// stands at 50 percent.
void TFormScriptEditor::UpdateProgress(int step, int total, const std::string& stepName) {
  FProgStep = step;
  FProgTotal = total;
  if (total > 0) {
    FProgShown = float(step - 1) / float(total) * 100.0f;
    SetProgressWidth(FProgShown);
  }
  const std::string text = plat::Format("%d/%d: %s", step, total, stepName.c_str());
  SetStatusText(text);
  if (FMiniMode) MiniStatus->setText(Q(text));
}

// Adds the progress within the current step to the finished steps. With step 3 of 4 at 50 percent,
// share is 25 and value is 50 + 12.5 = 62.5. Calls before the first step or with a percent outside
// 0..100 are ignored.
void TFormScriptEditor::UpdateStepFraction(float percent) {
  if (FProgTotal <= 0 || FProgStep <= 0 || percent < 0 || percent > 100) return;
  const float share = 100.0f / float(FProgTotal);
  const float value = float(FProgStep - 1) * share + share * percent / 100.0f;
  // Moves the bar forward only, so an effect that restarts its own percentage does not pull it
  // back.
  if (value > FProgShown) {
    FProgShown = value;
    SetProgressWidth(value);
  }
}

// Keeps both bars in step, whichever is visible: 62.5 percent gives 109 pixels in the editor and
// 180 in the mini panel.
void TFormScriptEditor::SetProgressWidth(float percent) {
  const float p = std::clamp(percent, 0.0f, 100.0f);
  ProgressFill->resize(int(std::lround(p * kBarW / 100)), ProgressFill->height());
  MiniProgressFill->resize(int(std::lround(p * kMiniBarW / 100)), MiniProgressFill->height());
}

// Undoes what BtnRunClick locked. An empty error means success; other text is translated and shown
// in red.
void TFormScriptEditor::FinishRun(const std::string& error) {
  FRunning = false;
  ExitMiniMode();
  StartCubeAnimation();
  BtnRun->setEnabled(true);
  BtnRun->show();
  btnCancel->hide();
  BtnOpen->setEnabled(true);
  BtnSave->setEnabled(true);
  BtnClose->setEnabled(true);
  BtnMinimize->hide();
  BtnClose->show();
  MemoScript->setReadOnly(false);
  ProgressFill->hide();
  // With the total at zero, a late UpdateStepFraction call returns early and cannot move the
  // cleared bar.
  FProgStep = FProgTotal = 0;
  FProgShown = 0;
  SetProgressWidth(0);
  if (!error.empty())
    SetStatus(TranslateText(error), kErrorRed);
  else
    SetStatus(TranslateText("Script completed successfully"), kSuccessGreen);
  owner_.CenterImageInPaintBox();
}

// Shrinks the window to the mini panel during a run. The size and left edge are saved first,
// because ApplyWindowBounds overwrites them.
void TFormScriptEditor::EnterMiniMode() {
  if (FMiniMode || !FRunning) return;
  FMiniMode = true;
  FSavedW = float(width());
  FSavedH = float(height());
  FSavedLeft = x();
  ColorMiniPanel();
  MiniStatus->setText(LblStatus->toolTip());
  BackgroundRect->hide();
  BackgroundRectShadow->hide();
  MiniPanel->show();
  MiniPanel->raise();
  const int savedW = int(std::lround(FSavedW));
  // Centres the small window over the old width and keeps the top: left 100 and width 1000 give
  // 100 + (1000 - 344) / 2 = 428.
  ApplyWindowBounds(FSavedLeft + (savedW - kMiniW) / 2, y(), kMiniW, kMiniH);
}

// Restores the saved left edge and size but keeps the current top, so a vertical move made in mini
// mode survives and a horizontal one does not.
void TFormScriptEditor::ExitMiniMode() {
  if (!FMiniMode) return;
  FMiniMode = false;
  MiniPanel->hide();
  BackgroundRectShadow->show();
  BackgroundRect->show();
  ApplyWindowBounds(FSavedLeft, y(), int(std::lround(FSavedW)), int(std::lround(FSavedH)));
}

// The translucent window is hidden from repaints while its size changes, so that it
// never shows at the old size in the new place.
void TFormScriptEditor::ApplyWindowBounds(int left, int top, int width, int height) {
  // Puts back the earlier setting instead of plain true, so a caller that had already turned
  // updates off keeps them off.
  const bool updates = updatesEnabled();
  setUpdatesEnabled(false);
  setGeometry(left, top, width, height);
  setUpdatesEnabled(updates);
}
