/*
 * Keeps the window's controls, the shared TTextTool and the canvas in step while a text and a
 * watermark are placed. A changed control runs Refresh, which copies the settings into tool_ and
 * asks for a redraw through RedrawCanvas; DrawCanvasOverlays then paints from tool_. Canvas mouse
 * events and arrow keys go through gestures_, which works on the same tool_, so the controls are
 * read before a press or a nudge. Applying commits tool_ into the host's result, cancelling ends
 * the overlays, and both hide the window through Close.
 */
#include "workspace/TextWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "core/Dictionary.h"
#include "platform/gfx/Codec.h"
#include "workspace/CanvasView.h"
#include "workspace/FileDialogs.h"
#include "workspace/ScreenPipette.h"
#include "workspace/WorkspaceHost.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(TranslateText(text)); }

QPushButton* Button(QWidget* parent, const char* name, int x, int y, int w) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(x, y, w, 32);
  b->setProperty("styleLookup", QStringLiteral("mybuttonstyle"));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

TTextWindow::TTextWindow(QWidget* parent, IWorkspaceHost& host, TTextTool& tool)
    : TFloatingPanel(parent), host_(host), tool_(tool) {
  setObjectName(QStringLiteral("TextWindow"));
  resize(400, 270);
  CloseBtn = new QPushButton(QStringLiteral("×"), this);
  CloseBtn->setObjectName(QStringLiteral("TextCloseBtn"));
  CloseBtn->setGeometry(366, 8, 26, 26);
  CloseBtn->setCursor(Qt::PointingHandCursor);
  CloseBtn->setStyleSheet(QStringLiteral(
      "QPushButton { background: transparent; color: white; border: none; border-radius: 6px;"
      " font-size: 18px; } QPushButton:hover { background: rgba(255,255,255,40); }"));
  connect(CloseBtn, &QPushButton::clicked, this, [this] { CancelTextButtonClick(); });

  TextToolEdit = new QLineEdit(this);
  TextToolEdit->setObjectName(QStringLiteral("TextToolEdit"));
  TextToolEdit->setGeometry(16, 40, 368, 40);
  QFont big = TextToolEdit->font();
  big.setPixelSize(22);
  TextToolEdit->setFont(big);
  TextToolEdit->setAlignment(Qt::AlignCenter);
  // textEdited fires for the user's typing only, so clearing the box from code leaves KeyMoveWm as
  // it is, while textChanged below fires for both.
  connect(TextToolEdit, &QLineEdit::textEdited, this, [this] { gestures_.KeyMoveWm = false; });
  connect(TextToolEdit, &QLineEdit::textChanged, this, [this] { Refresh(); });
  TextToolEdit->installEventFilter(this);

  FontListBox = new QFontComboBox(this);
  FontListBox->setObjectName(QStringLiteral("FontListBox"));
  FontListBox->setGeometry(16, 92, 200, 28);
  connect(FontListBox, &QFontComboBox::currentFontChanged, this, [this] { Refresh(); });
  NumberBox1 = new QSpinBox(this);
  NumberBox1->setObjectName(QStringLiteral("NumberBox1"));
  NumberBox1->setRange(4, 500);
  // Set before the signal is connected: Refresh also reads Bold, Italic and ShadowCheckBox, and
  // those are still null at this point.
  NumberBox1->setValue(24);
  NumberBox1->setGeometry(224, 92, 70, 28);
  connect(NumberBox1, &QSpinBox::valueChanged, this, [this] { Refresh(); });
  Bold = new QToolButton(this);
  Bold->setObjectName(QStringLiteral("Bold"));
  Bold->setText(QStringLiteral("B"));
  Italic = new QToolButton(this);
  Italic->setObjectName(QStringLiteral("Italic"));
  Italic->setText(QStringLiteral("I"));
  for (QToolButton* b : {Bold, Italic}) {
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QToolButton::toggled, this, [this] { Refresh(); });
  }
  QFont f = Bold->font();
  f.setBold(true);
  Bold->setFont(f);
  f.setBold(false);
  f.setItalic(true);
  Italic->setFont(f);
  Bold->setGeometry(302, 92, 28, 28);
  Italic->setGeometry(334, 92, 28, 28);

  FontColor = Button(this, "FontColor", 16, 132, 120);
  connect(FontColor, &QPushButton::clicked, this, [this] {
    uint32_t c = tool_.Text.Color;
    if (ChooseColor && ChooseColor(c)) {
      tool_.Text.Color = c;
      ShowColour();
      Refresh();
    }
  });
  ShadowCheckBox = new QCheckBox(this);
  ShadowCheckBox->setObjectName(QStringLiteral("ShadowCheckBox"));
  // Takes a colour from the screen; the text keeps its own opacity.
  FTextPipette = new TPipetteButton(
      this, 25, [this] { return tool_.Text.Color; },
      [this](uint32_t c) {
        // With a text colour of 0xBFFFFFFF and a picked 0xFF102030 the result is 0xBF102030.
        tool_.Text.Color = (tool_.Text.Color & 0xFF000000u) | (c & 0x00FFFFFFu);
        ShowColour();
        Refresh();
      });
  FTextPipette->move(144, 135);
  FTextPipette->SetColors(0xFFD5D5D5, 0xFF545F72);
  ShadowCheckBox->setGeometry(186, 136, 198, 24);
  ShadowCheckBox->setChecked(true);
  connect(ShadowCheckBox, &QCheckBox::toggled, this, [this] { Refresh(); });
  LoadWatermarkBtn = Button(this, "LoadWatermarkBtn", 16, 176, 368);
  connect(LoadWatermarkBtn, &QPushButton::clicked, this, [this] { LoadWatermarkBtnClick(); });
  CancelTextButton = Button(this, "CancelTextButton", 16, 222, 140);
  connect(CancelTextButton, &QPushButton::clicked, this, [this] { CancelTextButtonClick(); });
  ApplyTextButton = Button(this, "ApplyTextButton", 164, 222, 220);
  connect(ApplyTextButton, &QPushButton::clicked, this, [this] { ApplyTextButtonClick(); });
  ShowColour();
  Retranslate();
  hide();
}

void TTextWindow::Retranslate() {
  TextToolEdit->setPlaceholderText(Tr("Enter your text here"));
  FontColor->setText(Tr("Colour"));
  ShadowCheckBox->setText(Tr("Drop shadow"));
  LoadWatermarkBtn->setText(Tr("Load watermark..."));
  CancelTextButton->setText(Tr("Cancel"));
  ApplyTextButton->setText(Tr("Apply text/watermark"));
  Bold->setToolTip(Tr("Bold"));
  Italic->setToolTip(Tr("Italic"));
}

void TTextWindow::ShowColour() {
  const QColor c = QColor::fromRgba(tool_.Text.Color);
  FontColor->setStyleSheet(
      QStringLiteral("QPushButton { border-bottom: 3px solid %1; }").arg(c.name()));
}

// While an effect runs or without a result the call does nothing, not even close the window. Text
// left in the box by an earlier cancel becomes an overlay again through the final Refresh.
void TTextWindow::Label9Click() {
  if (host_.IsEffectRunning() || !host_.ResultImage()) return;
  if (isVisible()) {
    CancelTextButtonClick();
    return;
  }
  raise();
  show();
  TextToolEdit->setFocus();
  Refresh();
}

// The colour is not read here, because the colour handlers write it into the overlay directly.
// Font, size and style are stored before the position is worked out, since centring depends on
// them.
void TTextWindow::ReadControls() {
  TTextOverlay& t = tool_.Text;
  const gfx::Image result = host_.ResultImage();
  // Taken before Active can change below, so only the call that turns the overlay on places it.
  const bool fresh = !t.Active;
  t.Text = TextToolEdit->text().toStdString();
  t.FontName = FontListBox->currentFont().family().toStdString();
  t.FontSize = float(NumberBox1->value());
  t.Style.Weight = Bold->isChecked() ? 700 : 400;
  t.Style.Slant = Italic->isChecked() ? gfx::FontSlant::Italic : gfx::FontSlant::Upright;
  t.Shadow = ShadowCheckBox->isChecked();
  // Active is only switched on here, not off. Emptying the box and typing again therefore keeps
  // the text's place and angle; after DeleteText the next letter starts a new, centred overlay.
  if (!t.Text.empty()) t.Active = true;
  if (fresh && t.Active && result) {
    // A new text starts on the middle of what the canvas shows.
    t.Angle = 0;
    t.Alpha = 1;
    TCanvasView* view = host_.View();
    if (view) {
      const QSizeF box = view->PaintBoxSize();
      const QPointF origin = view->ImageOrigin();
      t.Pos = CentredTextPos(t, gfx::Point{float(box.width() / 2), float(box.height() / 2)},
                             gfx::Point{float(origin.x()), float(origin.y())}, view->Zoom());
    } else {
      t.Pos = CentredTextPos(t, gfx::Point{0, 0}, gfx::Point{0, 0}, 0);
    }
  }
}

void TTextWindow::Refresh() {
  ReadControls();
  Redraw();
}

void TTextWindow::Redraw() {
  if (RedrawCanvas) RedrawCanvas();
}

// Hiding comes before Redraw because DrawCanvasOverlays draws nothing for a hidden window, which
// is what takes the overlays off the canvas.
void TTextWindow::Close() {
  hide();
  gestures_.Release();
  Redraw();
}

TOverlayView TTextWindow::OverlayView() const {
  TOverlayView v;
  TCanvasView* view = host_.View();
  if (!view) return v;
  v.Zoom = view->Zoom();
  const QPointF o = view->ImageOrigin();
  v.Origin = {float(o.x()), float(o.y())};
  const QPointF at = view->ViewportPos();
  const QSizeF size = view->ViewportSize();
  v.Viewport =
      gfx::Rect::MakeXYWH(float(at.x()), float(at.y()), float(size.width()), float(size.height()));
  if (const gfx::Image result = host_.ResultImage()) v.ResultWidth = result.width();
  return v;
}

void TTextWindow::DrawCanvasOverlays(gfx::Canvas& canvas, const gfx::Rect& dest) {
  if (!isVisible()) return;
  TOverlayView v = OverlayView();
  v.Viewport = dest;
  gestures_.Draw(canvas, tool_, v);
}

void TTextWindow::DeleteText() {
  tool_.Text.Active = false;
  tool_.Text.Text.clear();
  const QSignalBlocker block(TextToolEdit);
  TextToolEdit->clear();
  Redraw();
}

void TTextWindow::DeleteWatermark() {
  tool_.Wm.Active = false;
  tool_.Wm.Image = {};
  // The memory goes too, otherwise the next click on the load button would bring the deleted
  // picture back instead of opening the file dialog.
  tool_.WmLast = {};
  Redraw();
}

// Reads the controls a last time, closes the window and then commits. The box is cleared only when
// a history step was recorded; otherwise the typed text is still there on reopening.
void TTextWindow::ApplyTextButtonClick() {
  ReadControls();
  Close();
  if (tool_.CommitText(host_)) TextToolEdit->clear();
}

void TTextWindow::CancelTextButtonClick() {
  tool_.Cancel(host_.ResultImage());
  Close();
}

// With no active watermark but a remembered one, the click brings that back without a dialog;
// while one is active, the dialog opens to replace it. A cancelled dialog or an unreadable file
// leaves tool_.Wm unchanged.
void TTextWindow::LoadWatermarkBtnClick() {
  const gfx::Image result = host_.ResultImage();
  if (!result) return;
  if (!tool_.Wm.Active && tool_.WmLast.Image) {
    tool_.Wm = RestoreWatermark(tool_.WmLast, result.width(), result.height());
    gestures_.KeyMoveWm = true;
    Refresh();
    return;
  }
  TFileDialogRequest request;
  request.Title = TranslateText("Select image file");
  request.Filter = TranslateText("Image files") + "|*.png;*.jpg;*.jpeg;*.bmp;*.webp|" +
                   TranslateText("All files") + "|*.*";
  const std::optional<TFileDialogAnswer> answer = RunOpenDialog(request, parentWidget());
  if (!answer) return;
  const gfx::Image decoded = gfx::DecodeImageFile(QString::fromStdString(answer->FileName));
  if (!decoded) {
    host_.ShowMessage(TranslateText("Failed to load image: ") + answer->FileName);
    return;
  }
  // Trimmed first, so that the size limit and the centring apply to the visible pixels. A result
  // 1921 pixels wide is centred at 960.5.
  tool_.Wm = PlaceLoadedWatermark(TrimTransparentBorder(decoded), result.width(),
                                  gfx::Point{result.width() / 2.0f, result.height() / 2.0f});
  gestures_.KeyMoveWm = true;
  Refresh();
}

bool TTextWindow::CanvasMouse(int kind, QPointF pos, bool shift) {
  if (!isVisible()) return false;
  const TOverlayView v = OverlayView();
  if (!(v.Zoom > 0)) return false;
  const gfx::Point p{float(pos.x()), float(pos.y())};
  if (kind == 0) {
    ReadControls();
    gestures_.FocusNow = QApplication::focusWidget();
    switch (gestures_.Press(tool_, v, p)) {
      case TOverlayAction::None:
        return false;
      case TOverlayAction::DeleteText:
        DeleteText();
        return true;
      case TOverlayAction::DeleteWatermark:
        DeleteWatermark();
        return true;
      case TOverlayAction::Apply:
        // This hides the window, so the matching button release finds it invisible and is not
        // taken.
        ApplyTextButtonClick();
        return true;
      case TOverlayAction::Taken:
        Redraw();
        return true;
    }
    return false;
  }
  if (kind == 1) {
    const bool gesture = gestures_.Running();
    Qt::CursorShape cursor = Qt::ArrowCursor;
    const bool taken = gestures_.Move(tool_, v, p, shift, cursor);
    if (gesture) {
      // A corner drag sets the size box to the new size.
      const QSignalBlocker block(NumberBox1);
      // Unblocked, setValue would run ReadControls and write the rounded size back in mid-drag:
      // 31.6 would become 32. As it is, the overlay keeps 31.6 until the controls are next read.
      NumberBox1->setValue(int(std::lround(tool_.Text.FontSize)));
      Redraw();
      return true;
    }
    if (SetCanvasCursor) SetCanvasCursor(cursor);
    return taken;
  }
  // Asked before Release ends the drag; only a button release that ended one counts as taken.
  const bool gesture = gestures_.Running();
  gestures_.Release();
  if (gesture) {
    if (SetCanvasCursor) SetCanvasCursor(Qt::ArrowCursor);
    Redraw();
  }
  return gesture;
}

bool TTextWindow::CanvasDoubleClick(QPointF pos) {
  if (!isVisible()) return false;
  if (!gestures_.DoubleClick(tool_, OverlayView(), {float(pos.x()), float(pos.y())})) return false;
  Redraw();
  return true;
}

// Settles who owns the arrow keys before moving anything. While OverlayKeys is set and the focus
// is still on OverlayKeysFocus, the overlay gets them at once; otherwise the flag is dropped and
// the focused widget decides.
bool TTextWindow::NudgeOverlay(int key, bool fast) {
  if (!isVisible()) return false;
  QWidget* focus = QApplication::focusWidget();
  if (!(gestures_.OverlayKeys && focus == gestures_.OverlayKeysFocus)) {
    gestures_.OverlayKeys = false;
    // The parents are searched because the focus can lie on an inner widget, such as a spin box's
    // line edit. An input control keeps the arrows for itself; the text box gives them up only
    // when it is empty.
    for (QWidget* w = focus; w; w = w->parentWidget()) {
      if (w == TextToolEdit) {
        if (!TextToolEdit->text().isEmpty()) return false;
        // Skips the QLineEdit test below, which would refuse the empty text box as well.
        continue;
      }
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
          qobject_cast<QComboBox*>(w) || qobject_cast<QListView*>(w))
        return false;
    }
  }
  ReadControls();
  if (!gestures_.Nudge(tool_, OverlayView(), key, fast)) return false;
  Redraw();
  return true;
}

// A click into the text box takes the arrows from the overlay; the event still goes on to the base
// class.
bool TTextWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == TextToolEdit && e->type() == QEvent::MouseButtonPress)
    gestures_.OverlayKeys = false;
  return TFloatingPanel::eventFilter(watched, e);
}

void TTextWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    ApplyTextButtonClick();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    CancelTextButtonClick();
    return;
  }
  QWidget::keyPressEvent(e);
}
