/*
 * Runs the resize dialog: four linked number boxes, a method list and a progress display.
 * TResizeSizes does the arithmetic without widgets; TResizeFrame loads the boxes into it, lets it
 * sync and writes the outcome back, with FUpdating raised so that those writes don't start another
 * round. Edits arrive by valueChanged, by a short timer after typing or by Enter, and all end in
 * SyncSizeBoxes. SetInitialSize has to come first, because percentages and aspect ratio refer to
 * the starting size. OK reports the pixel size through OnConfirm, and the first ShowProgress makes
 * the frame busy for good.
 */
#include "workspace/Resize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/Dictionary.h"
#include "core/Settings.h"

// --- the boxes ---

int TResizeSizes::SizeBoxValue(double v) {
  // In the default rounding mode nearbyint sends halves to the even number: 2.5 gives 2 and 3.5
  // gives 4.
  return int(std::clamp(std::nearbyint(v), 0.0, double(kMaxSize)));
}

int TResizeSizes::PercentBoxValue(double v) {
  return int(std::clamp(std::nearbyint(v), 0.0, double(kMaxPercent)));
}

// Sets the reference for all later percentages; 1600 x 900 gives an aspect of about 1.78. A height
// below 1 would divide by zero, so the aspect is then 1.
void TResizeSizes::SetInitialSize(int w, int h) {
  StartW = w;
  StartH = h;
  Aspect = h < 1 ? 1.0f : float(w) / float(h);
  Width = SizeBoxValue(w);
  Height = SizeBoxValue(h);
  WidthPct = HeightPct = 100;
}

// With the lock on, any edit is first turned into a width w, and all boxes follow from it.
// Starting at 1600 x 900, a height of 450 gives w = 800 and 50 percent in both percent boxes. With
// the lock off, only the pixel or percent partner on the same axis changes.
void TResizeSizes::Sync(TResizeBox changed, double value) {
  if (Lock) {
    double w;
    switch (changed) {
      case TResizeBox::Width:
        w = value;
        break;
      case TResizeBox::Height:
        w = value * Aspect;
        break;
      case TResizeBox::WidthPercent:
        w = value / 100 * StartW;
        break;
      case TResizeBox::HeightPercent:
        w = StartH * value / 100 * Aspect;
        break;
      default:
        return;
    }
    // The largest width at which neither side exceeds kMaxSize. For a 900 x 1600 start the aspect
    // is 0.5625, so the width stops at 11250, where the height reaches 20000.
    const double maxW = std::min(double(kMaxSize), double(kMaxSize) * Aspect);
    const bool clamped = w > maxW;
    if (clamped) w = maxW;
    // The percentage is capped at kMaxPercent for display only and doesn't limit the size: from a
    // width of 10, asking for 500 is 5000 percent, and the box shows 1000.
    const double p = StartW < 1 ? 100 : w / StartW * 100;
    auto set = [&](TResizeBox box, int& field, int v) {
      if (box != changed || clamped) field = v;
    };
    set(TResizeBox::Width, Width, SizeBoxValue(w));
    set(TResizeBox::Height, Height, SizeBoxValue(w / Aspect));
    set(TResizeBox::WidthPercent, WidthPct, PercentBoxValue(p));
    set(TResizeBox::HeightPercent, HeightPct, PercentBoxValue(p));
    return;
  }
  switch (changed) {
    case TResizeBox::Width:
      // Without a starting width there is no percentage to work out, so the percent box keeps its
      // value.
      if (StartW > 0) WidthPct = PercentBoxValue(value / StartW * 100);
      break;
    case TResizeBox::WidthPercent:
      Width = SizeBoxValue(value / 100 * StartW);
      break;
    case TResizeBox::Height:
      if (StartH > 0) HeightPct = PercentBoxValue(value / StartH * 100);
      break;
    case TResizeBox::HeightPercent:
      Height = SizeBoxValue(StartH * value / 100);
      break;
    default:
      break;
  }
}

// A hook that is empty until the add-on code assigns to the returned reference, so callers test it
// before calling.
std::function<bool()>& UpscalerAddOnReady() {
  static std::function<bool()> f;
  return f;
}

std::function<void()>& OfferUpscalerAddOn() {
  static std::function<void()> f;
  return f;
}

// Index 1 and any unknown index give "sharp". The constructor compares the stored setting with
// these same words, so both places must change together.
const char* UpscaleMethodKey(int index) {
  switch (index) {
    case 0:
      return "smooth";
    case 2:
      return "ai";
    default:
      return "sharp";
  }
}

// --- the frame ---

namespace {

QString T(const char* english) { return QString::fromStdString(TranslateText(english)); }

QSpinBox* MakeBox(QWidget* parent, const char* name, int max, QRect r) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setRange(0, max);
  box->setButtonSymbols(QAbstractSpinBox::NoButtons);
  // Typed digits count through the edit timer, not on every key.
  box->setKeyboardTracking(false);
  box->setGeometry(r);
  return box;
}

QLabel* MakeText(QWidget* parent, const QString& text, QRect r) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(r);
  return l;
}

}  // namespace

TResizeFrame::TResizeFrame(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Frame2"));
  setFixedSize(342, 219);
  // The object name is how ShowProgress finds this label to copy its text colour.
  MakeText(this, QStringLiteral("Width"), {24, 48, 70, 24})->setObjectName("LabelWidth");
  MakeText(this, QStringLiteral("Height"), {24, 82, 70, 24});
  NumberBox1 = MakeBox(this, "NumberBox1", TResizeSizes::kMaxSize, {100, 48, 100, 26});
  NumberBox3 = MakeBox(this, "NumberBox3", TResizeSizes::kMaxPercent, {216, 48, 70, 26});
  NumberBox2 = MakeBox(this, "NumberBox2", TResizeSizes::kMaxSize, {100, 82, 100, 26});
  NumberBox4 = MakeBox(this, "NumberBox4", TResizeSizes::kMaxPercent, {216, 82, 70, 26});
  MakeText(this, QStringLiteral("%"), {292, 48, 20, 26});
  MakeText(this, QStringLiteral("%"), {292, 82, 20, 26});
  MakeText(this, QStringLiteral("Enlarge"), {24, 116, 70, 24});
  MethodCombo = new QComboBox(this);
  MethodCombo->setObjectName(QStringLiteral("MethodCombo"));
  MethodCombo->setGeometry(100, 116, 186, 26);
  chkLockAspectRatio = new QCheckBox(QStringLiteral("Lock Aspect Ratio"), this);
  chkLockAspectRatio->setObjectName(QStringLiteral("chkLockAspectRatio"));
  chkLockAspectRatio->setGeometry(24, 148, 200, 24);
  // Set before toggled is connected, so it starts no sync; it must agree with the initial value of
  // TResizeSizes::Lock.
  chkLockAspectRatio->setChecked(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setGeometry(128, 180, 96, 28);
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(232, 180, 96, 28);
  CloseButton = new QPushButton(QStringLiteral("\u00D7"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  CloseButton->setFlat(true);
  CloseButton->setFocusPolicy(Qt::NoFocus);
  CloseButton->setGeometry(342 - 26 - 8, 8, 26, 26);
  // Red under the pointer.
  CloseButton->setStyleSheet(QStringLiteral(
      "QPushButton { border: none; border-radius: 6px; background: transparent; color: #FFFFFF; }"
      "QPushButton:hover { background: #FF0000; color: #FFFFFF; }"));
  ProgressText = MakeText(this, QString(), {24, 148, 294, 24});
  ProgressText->hide();
  ProgressTrack = new QWidget(this);
  ProgressTrack->setGeometry((342 - 252) / 2, 178, 252, 8);
  ProgressTrack->hide();
  // A child of the track, so it appears and disappears with it and needs no hide() of its own.
  ProgressFill = new QWidget(ProgressTrack);
  ProgressFill->setGeometry(0, 0, 0, 8);

  FTimer = new QTimer(this);
  // Each key release restarts the 120 ms, so the other boxes follow once typing pauses, not after
  // every digit.
  FTimer->setSingleShot(true);
  FTimer->setInterval(120);
  connect(FTimer, &QTimer::timeout, this, [this] { EditTimerTick(); });
  for (QSpinBox* box : {NumberBox1, NumberBox2, NumberBox3, NumberBox4}) {
    box->installEventFilter(this);
    connect(box, &QSpinBox::valueChanged, this,
            [this, box](int v) { SyncSizeBoxes(BoxKind(box), v); });
  }

  MethodCombo->addItem(T("Smooth"));
  MethodCombo->addItem(T("Sharp"));
  MethodCombo->addItem(T("Best (slow)"));
  MethodCombo->setCurrentIndex(1);
  const std::string stored = GetSetting("upscalemethod", "sharp");
  if (stored == "smooth") MethodCombo->setCurrentIndex(0);
  // A stored "ai" counts only while the add-on is ready. Otherwise Sharp stays selected, and the
  // setting is left alone until OK stores the choice shown.
  if (stored == "ai" && UpscalerAddOnReady() && UpscalerAddOnReady()())
    MethodCombo->setCurrentIndex(2);
  // "Best (slow)" without its add-on offers it; still missing afterwards: back to Sharp.
  connect(MethodCombo, &QComboBox::activated, this, [this](int i) {
    if (i != 2 || (UpscalerAddOnReady() && UpscalerAddOnReady()())) return;
    if (OfferUpscalerAddOn()) OfferUpscalerAddOn()();
    if (!(UpscalerAddOnReady() && UpscalerAddOnReady()())) MethodCombo->setCurrentIndex(1);
  });
  MethodCombo->setToolTip(
      T("Smooth: soft, fast. Sharp: crisper edges, slower. Best: the cleanest "
        "outlines, slowest; needs a free add-on."));

  connect(chkLockAspectRatio, &QCheckBox::toggled, this, [this](bool on) {
    FSizes.Lock = on;
    // Locking takes the width as the truth: from a 1600 x 900 start, boxes at 800 x 900 become 800
    // x 450.
    if (on) SyncSizeBoxes(TResizeBox::Width, NumberBox1->value());
  });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  // Row by row, each pixel box followed by its percent box. focusNextPrevChild walks this same
  // list.
  FTabControls = {NumberBox1,  NumberBox3,         NumberBox2,   NumberBox4,
                  MethodCombo, chkLockAspectRatio, CancelButton, OKButton};
  for (size_t i = 1; i < FTabControls.size(); ++i)
    setTabOrder(FTabControls[i - 1], FTabControls[i]);
}

TResizeBox TResizeFrame::BoxKind(const QObject* box) const {
  if (box == NumberBox1) return TResizeBox::Width;
  if (box == NumberBox2) return TResizeBox::Height;
  if (box == NumberBox3) return TResizeBox::WidthPercent;
  if (box == NumberBox4) return TResizeBox::HeightPercent;
  return TResizeBox::Other;
}

void TResizeFrame::ReadBoxes() {
  FSizes.Width = NumberBox1->value();
  FSizes.Height = NumberBox2->value();
  FSizes.WidthPct = NumberBox3->value();
  FSizes.HeightPct = NumberBox4->value();
}

// Since keyboard tracking is off, a box being typed in still reports its old value(), and calling
// setValue with that would wipe out the typed digits.
void TResizeFrame::WriteBoxes(TResizeBox changed, const TResizeSizes& before) {
  auto put = [&](QSpinBox* box, int v, int old) {
    // The box being typed in keeps its text unless its value was rewritten.
    if (BoxKind(box) == changed && v == old) return;
    box->setValue(v);
  };
  put(NumberBox1, FSizes.Width, before.Width);
  put(NumberBox2, FSizes.Height, before.Height);
  put(NumberBox3, FSizes.WidthPct, before.WidthPct);
  put(NumberBox4, FSizes.HeightPct, before.HeightPct);
}

// The guard stops recursion, because setValue in WriteBoxes emits valueChanged, which is connected
// to this method. The boxes are read first so that Sync starts from what they hold now.
void TResizeFrame::SyncSizeBoxes(TResizeBox changed, double value) {
  if (FUpdating) return;
  FUpdating = true;
  ReadBoxes();
  const TResizeSizes before = FSizes;
  FSizes.Sync(changed, value);
  WriteBoxes(changed, before);
  FUpdating = false;
}

void TResizeFrame::SetInitialSize(int w, int h) {
  // Without the flag and with the lock off, writing NumberBox1 would reload FSizes from the old
  // boxes, and NumberBox2 would keep its old height.
  FUpdating = true;
  FSizes.SetInitialSize(w, h);
  NumberBox1->setValue(FSizes.Width);
  NumberBox2->setValue(FSizes.Height);
  NumberBox3->setValue(100);
  NumberBox4->setValue(100);
  FUpdating = false;
}

void TResizeFrame::FocusPercentBox() {
  NumberBox3->setFocus();
  // Selecting waits for the next event loop pass, after the focus change is handled, so the first
  // typed digit replaces the 100. With the box as context, the call is dropped if the box is gone.
  QTimer::singleShot(0, NumberBox3, [box = NumberBox3] { box->selectAll(); });
}

// Only listens: the event goes on to the box as usual. On release the key's effect is already in
// the text.
bool TResizeFrame::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyRelease && BoxKind(watched) != TResizeBox::Other) {
    FLastEditedBox = static_cast<QSpinBox*>(watched);
    FTimer->start();
  }
  return QWidget::eventFilter(watched, e);
}

void TResizeFrame::EditTimerTick() {
  FTimer->stop();
  if (!FLastEditedBox) return;
  bool ok = false;
  const double v = FLastEditedBox->cleanText().toDouble(&ok);
  // Empty or unreadable text is ignored, so a box cleared for retyping doesn't set the others to
  // 0.
  if (ok) SyncSizeBoxes(BoxKind(FLastEditedBox), v);
}

// Takes over digits that the edit timer hasn't handled yet. If a height of 450 is typed and Enter
// pressed at once, the width must follow before OKButtonClick reads the boxes. The flag mutes
// setValue's signal, so there is a single sync, made with the typed value.
void TResizeFrame::CommitFocusedBox() {
  for (QSpinBox* box : {NumberBox1, NumberBox2, NumberBox3, NumberBox4}) {
    if (!box->hasFocus()) continue;
    bool ok = false;
    const double v = box->cleanText().toDouble(&ok);
    if (!ok) return;
    FUpdating = true;
    box->setValue(int(std::nearbyint(v)));
    FUpdating = false;
    SyncSizeBoxes(BoxKind(box), v);
    return;
  }
}

// The list index is cast directly, so the order of the entries must match TUpscaleMethod.
TUpscaleMethod TResizeFrame::Method() const {
  const int i = MethodCombo->currentIndex();
  return i < 0 ? TUpscaleMethod::umSmooth : static_cast<TUpscaleMethod>(i);
}

// The method is remembered on OK only, so cancelling leaves the setting as it was. Busy isn't set
// here but by the first ShowProgress.
void TResizeFrame::OKButtonClick() {
  if (FBusy) return;
  SetSetting("upscalemethod", UpscaleMethodKey(std::max(0, MethodCombo->currentIndex())));
  if (OnConfirm) OnConfirm(this, NumberBox1->value(), NumberBox2->value());
}

// While busy the same button means stop. It is disabled before OnStop runs, so a second click or
// Escape can't ask again.
void TResizeFrame::CancelButtonClick() {
  if (FBusy) {
    if (CancelButton->isEnabled() && OnStop) {
      CancelButton->setEnabled(false);
      OnStop();
    }
    return;
  }
  if (OnCancel) OnCancel();
}

// While busy every key is swallowed and Escape asks for a stop. Otherwise Enter confirms, unless
// Cancel has the focus, in which case it cancels.
bool TResizeFrame::DialogKey(int key, Qt::KeyboardModifiers) {
  if (FBusy) {
    if (key == Qt::Key_Escape) CancelButtonClick();
    return true;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (CancelButton->hasFocus()) {
      CancelButtonClick();
    } else {
      CommitFocusedBox();
      OKButtonClick();
    }
    return true;
  }
  if (key == Qt::Key_Escape) {
    CancelButtonClick();
    return true;
  }
  return false;
}

void TResizeFrame::keyPressEvent(QKeyEvent* e) {
  if (!DialogKey(e->key(), e->modifiers())) QWidget::keyPressEvent(e);
}

// Keeps Tab inside the frame and wraps at both ends. With 8 controls, forward from 7 gives 8 % 8 =
// 0 and back from 0 gives 7 % 8 = 7. Returning true while busy leaves the focus where it is.
bool TResizeFrame::focusNextPrevChild(bool next) {
  if (FBusy) return true;
  QWidget* f = focusWidget();
  // A spin box's line edit stands for the box.
  while (f && f != this &&
         std::find(FTabControls.begin(), FTabControls.end(), f) == FTabControls.end())
    f = f->parentWidget();
  const auto it = std::find(FTabControls.begin(), FTabControls.end(), f);
  const int n = int(FTabControls.size());
  int i;
  if (it == FTabControls.end())
    i = next ? 0 : n - 1;
  else
    i = (int(it - FTabControls.begin()) + (next ? 1 : n - 1)) % n;
  FTabControls[size_t(i)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void TResizeFrame::ShowProgress(int percent) {
  // The layout changes on the first call only. Nothing in the class resets FBusy, so another
  // resize needs a new frame.
  if (!FBusy) {
    FBusy = true;
    OKButton->hide();
    CloseButton->hide();
    chkLockAspectRatio->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{NumberBox1, NumberBox2, NumberBox3,
                                                      NumberBox4, MethodCombo})
      w->setEnabled(false);
    const QRect track = ProgressTrack->geometry();
    CancelButton->resize(OKButton->width(), CancelButton->height());
    // Centres the button across the frame and between the track's end and the frame's bottom: x =
    // (342 - 96) / 2 = 123 and y = (178 + 8 + 219 - 28) / 2 = 188.
    CancelButton->move((width() - CancelButton->width()) / 2,
                       (track.y() + track.height() + height() - CancelButton->height()) / 2);
    auto* widthLabel = findChild<QLabel*>(QStringLiteral("LabelWidth"));
    const QColor fg = (widthLabel ? widthLabel : static_cast<QWidget*>(this))
                          ->palette()
                          .color(QPalette::WindowText);
    QColor dim = fg;
    dim.setAlpha(0x30);
    ProgressText->setStyleSheet(QStringLiteral("color: %1").arg(fg.name(QColor::HexArgb)));
    ProgressFill->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px").arg(fg.name(QColor::HexArgb)));
    ProgressTrack->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px").arg(dim.name(QColor::HexArgb)));
    ProgressText->show();
    ProgressTrack->show();
  }
  const int p = std::clamp(percent, 0, 100);
  ProgressFill->resize(ProgressTrack->width() * p / 100, ProgressTrack->height());
  // The dictionary text is in printf style and filled in by hand: 40 gives "Resizing: 40%".
  ProgressText->setText(QString::fromStdString(TranslateText("Resizing: %d%%"))
                            .replace("%d", QString::number(p))
                            .replace("%%", "%"));
}

void TResizeFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFF111827));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}
