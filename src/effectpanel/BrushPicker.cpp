/*
 * Loads brush files into a scrolling grid of thumbnails and hands the ticked ones to OnPicked.
 * LoadFiles runs the loader, whose progress callback adds cells and pumps the event queue, so
 * clicks and keys can arrive in the middle of a load; FLoading makes the handlers ignore them or
 * turn a cancel into a stop request. FBrushes, FCells and FBoxes share one index until ClickOK
 * reduces FBrushes to the ticked ones. Closing goes through a queued call, so the host acts after
 * the current handler has returned.
 */
#include "effectpanel/BrushPicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "brushes/BrushFiles.h"
#include "brushes/Repository.h"
#include "core/Dictionary.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/gfx/Codec.h"

namespace {

constexpr int kColumns = 6;
// A pitch of 108 leaves 8 between cells of 100. A full row takes 5 * 108 + 100 = 640, which leaves
// 48 on both sides of the 736 wide content.
constexpr int kPitch = 108;
constexpr int kCellSize = 100;

QString Tr(const char* text) { return QString::fromStdString(TranslateText(text)); }

QLabel* MakeLabel(QWidget* parent, const QString& text, QRect r, int px) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(r);
  l->setStyleSheet(QStringLiteral("color: #D5D5D5; font-family: Inter; font-size: %1px;").arg(px));
  return l;
}

// A brush thumbnail: its picture fitted with its aspect kept, white paint on the cell.
class TBrushCell : public QWidget {
 public:
  // The picture is converted once here, so a repaint only has to scale it.
  TBrushCell(const gfx::Image& brush, QWidget* parent) : QWidget(parent), image_(brush.toQImage()) {
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFF2A3648));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const QRectF box = QRectF(rect()).adjusted(8, 8, -8, -8);
    if (image_.isNull()) return;
    // The inner box is 84 x 84. A 200 x 100 brush is scaled to 84 x 42 and centred, so its top
    // lies at 50 - 21 = 29.
    const QSizeF s = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2,
                        s.width(), s.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A release outside the cell doesn't count, so a press can be abandoned by dragging off.
    // OnClick is tested because calling an empty std::function throws.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
      OnClick();
  }

 private:
  QImage image_;
};

}  // namespace

TFrameBrushPicker::TFrameBrushPicker(IBrushPickerHost& host, QWidget* parent)
    : QWidget(parent), host_(host) {
  setObjectName(QStringLiteral("TFrameBrushPicker"));
  resize(832, 500);
  setFocusPolicy(Qt::StrongFocus);
  MakeLabel(this, Tr("Select brushes"), QRect(40, 20, 752, 17), 14);

  FCloseBtn = new QPushButton(QStringLiteral("\u00D7"), this);
  FCloseBtn->setObjectName(QStringLiteral("FCloseBtn"));
  FCloseBtn->setGeometry(794, 12, 26, 26);
  FCloseBtn->setFlat(true);
  FCloseBtn->setCursor(Qt::PointingHandCursor);
  connect(FCloseBtn, &QPushButton::clicked, this, [this] { ClickCancel(); });

  FPanel = new QWidget(this);
  FPanel->setObjectName(QStringLiteral("FPanel"));
  FPanel->setGeometry(40, 50, 752, 350);
  FPanel->setAttribute(Qt::WA_StyledBackground);
  FPanel->setStyleSheet(QStringLiteral("#FPanel { background: #314158; border-radius: 15px; }"));

  FCountLabel = MakeLabel(
      this,
      QString::fromStdString(plat::Format(TranslateText("Loading brushes... %d (Esc to stop)"), 0)),
      QRect(40, 406, 752, 17), 13);

  struct TButtonSpec {
    const char* caption;
    int x, w;
    const char* style;
  };
  const TButtonSpec specs[] = {{"Select all", 40, 150, "ghostbuttonstyle"},
                               {"Select none", 200, 150, "ghostbuttonstyle"},
                               {"Save PNGs", 360, 160, "ghostbuttonstyle"},
                               {"Cancel", 542, 120, "ghostbuttonstyle"},
                               {"OK", 672, 120, "primarybuttonstyle"}};
  // The order of the specs fixes the FButtons indices wired up below. The buttons stay hidden
  // until LoadFiles has brushes to choose from.
  for (const TButtonSpec& s : specs) {
    auto* b = new QPushButton(Tr(s.caption), this);
    b->setGeometry(s.x, 430, s.w, 47);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("styleLookup", QString::fromLatin1(s.style));
    b->hide();
    FButtons.push_back(b);
  }
  connect(FButtons[0], &QPushButton::clicked, this, [this] { SelectAll(true); });
  connect(FButtons[1], &QPushButton::clicked, this, [this] { SelectAll(false); });
  FSaveBtn = FButtons[2];
  connect(FSaveBtn, &QPushButton::clicked, this, [this] { ClickSave(); });
  connect(FButtons[3], &QPushButton::clicked, this, [this] { ClickCancel(); });
  FOKBtn = FButtons[4];
  connect(FOKBtn, &QPushButton::clicked, this, [this] { ClickOK(); });
  AfterShow();
}

TFrameBrushPicker::~TFrameBrushPicker() = default;

// The constructor calls this before there are any cells, so there it only styles the close button;
// a later call also repaints the cells.
void TFrameBrushPicker::AfterShow() {
  for (QWidget* c : FCells) c->update();
  const QString cross = host_.LightTheme() ? QStringLiteral("#2A3744") : QStringLiteral("white");
  FCloseBtn->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; font-size: 18px; border: none; border-radius: 6px; "
                     "background: transparent; }"
                     "QPushButton:hover { background: #FF0000; color: white; }")
          .arg(cross));
}

void TFrameBrushPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFF111827));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}

void TFrameBrushPicker::LoadFiles(const std::vector<std::string>& files) {
  FBrushes.clear();
  FScroll = new QScrollArea(FPanel);
  FScroll->setGeometry(8, 8, 752 - 16, 350 - 16);
  FScroll->setFrameShape(QFrame::NoFrame);
  FScroll->setStyleSheet(QStringLiteral("background: transparent;"));
  FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FContent = new QWidget();
  FContent->resize(736, 0);
  FScroll->setWidget(FContent);
  FScroll->setWidgetResizable(false);
  FScroll->show();

  // Must be set before the loader starts, because Progress lets events through and the handlers
  // rely on this flag.
  FLoading = true;
  host_.SetWaitCursor(true);
  FLastDisplay = -1;
  // The destructor restores the cursor and clears FLoading even when the loader throws. The block
  // around it has to end before UpdateCount is called, which returns at once while FLoading is
  // set.
  struct TCleanup {
    TFrameBrushPicker* self;
    ~TCleanup() {
      self->host_.SetWaitCursor(false);
      self->FLoading = false;
    }
  };
  {
    TCleanup cleanup{this};
    LoadBrushBitmaps(files, FBrushes, [this](int n) { return Progress(n); });
  }
  // Progress skips calls that come too soon after a refresh, so the last brushes may not have
  // cells yet.
  AddMissingCells();
  if (!FBrushes.empty()) {
    // Progress kept the newest row in view; the choice starts at the top.
    FScroll->verticalScrollBar()->setValue(0);
    for (QPushButton* b : FButtons) b->show();
    UpdateCount();
    FOKBtn->setFocus();
  } else {
    // The message is left out when the repository's flag says an error was already shown. The
    // frame closes in both cases.
    if (!Repository().BrushErrorShown)
      host_.ShowMessage(TranslateText("Error loading custom brushes"));
    RequestClose();
  }
}

// Refreshes on the first call, as FLastDisplay is -1, and then only when more than 99 ticks have
// passed: after a refresh at 1000, a call at 1099 does nothing and one at 1100 refreshes. The
// result is false once a stop has been requested, whether or not this call refreshed.
bool TFrameBrushPicker::Progress(int count) {
  const int64_t now = int64_t(plat::TickCount64());
  if (FLastDisplay < 0 || now - FLastDisplay > 99) {
    AddMissingCells();
    FScroll->verticalScrollBar()->setValue(
        std::max(0, FContent->height() - FScroll->viewport()->height()));
    FCountLabel->setText(QString::fromStdString(
        plat::Format(TranslateText("Loading brushes... %d (Esc to stop)"), count)));
    // Esc and the close button are handled in here. ClickCancel then sets FStopRequested, which
    // the return below sees in the same call.
    QApplication::processEvents();
    FLastDisplay = now;
  }
  return !FStopRequested;
}

void TFrameBrushPicker::AddMissingCells() {
  // Starting at the number of existing cells makes repeated calls cheap: each adds only what
  // FBrushes has gained.
  for (size_t i = FCells.size(); i < FBrushes.size(); ++i) {
    auto* cell = new TBrushCell(FBrushes[i], FContent);
    // Brush 7 goes to column 1, row 1: x = 48 + 108 = 156, y = 108.
    cell->setGeometry(48 + kPitch * int(i % kColumns), kPitch * int(i / kColumns), kCellSize,
                      kCellSize);
    auto* box = new QCheckBox(cell);
    box->setGeometry(4, 4, 22, 22);
    // Ticked before the signal is connected, so creating a cell doesn't run the handler, which
    // needs the cell to be in FCells.
    box->setChecked(true);
    box->setCursor(Qt::PointingHandCursor);
    const int index = int(i);
    connect(box, &QCheckBox::toggled, this, [this, index](bool on) {
      QWidget* c = FCells[size_t(index)];
      if (on) {
        // The widget owns its effect and deletes the old one when it is replaced, so a null effect
        // both undims the cell and frees the dimming.
        c->setGraphicsEffect(nullptr);
      } else {
        auto* dim = new QGraphicsOpacityEffect(c);
        dim->setOpacity(0.35);
        c->setGraphicsEffect(dim);
      }
      // Does nothing during a load; LoadFiles brings the count up to date afterwards.
      UpdateCount();
    });
    cell->OnClick = [this, index] {
      if (FLoading) return;
      FBoxes[size_t(index)]->toggle();
    };
    cell->show();
    FCells.push_back(cell);
    FBoxes.push_back(box);
    // The height ends with the last row's cells, with no gap below: 7 brushes give 108 + 100 =
    // 208.
    FContent->resize(736, kPitch * int(i / kColumns) + kCellSize);
  }
}

int TFrameBrushPicker::TickedCount() const {
  int n = 0;
  for (const QCheckBox* b : FBoxes) n += b->isChecked() ? 1 : 0;
  return n;
}

void TFrameBrushPicker::SetTicked(int index, bool ticked) {
  FBoxes[size_t(index)]->setChecked(ticked);
}

QWidget* TFrameBrushPicker::Cell(int index) const { return FCells[size_t(index)]; }

void TFrameBrushPicker::UpdateCount() {
  // During a load the label belongs to the progress text and the buttons aren't in use yet.
  if (FLoading) return;
  const int ticked = TickedCount();
  FCountLabel->setText(QString::fromStdString(
      plat::Format(TranslateText("%d of %d brushes selected"), ticked, int(FBoxes.size()))));
  FOKBtn->setEnabled(ticked > 0);
  FSaveBtn->setEnabled(ticked > 0);
}

void TFrameBrushPicker::SelectAll(bool ticked) {
  if (FLoading) return;
  // The toggled signal comes only from boxes whose state changes, and each of these updates the
  // dimming and the count.
  for (QCheckBox* b : FBoxes) b->setChecked(ticked);
}

void TFrameBrushPicker::ClickOK() {
  // DialogKey calls this directly for Enter, past the button, so the disabled state has to be
  // tested here as well.
  if (FLoading || !FOKBtn->isEnabled()) return;
  std::vector<gfx::Image> kept;
  for (size_t i = 0; i < FBrushes.size(); ++i)
    if (FBoxes[i]->isChecked()) kept.push_back(FBrushes[i]);
  // OnPicked receives a reference to this member, so a receiver that needs the brushes after the
  // frame has gone must copy them.
  FBrushes = std::move(kept);
  if (OnPicked) OnPicked(this, FBrushes);
  RequestClose();
}

void TFrameBrushPicker::ClickCancel() {
  // During a load the first cancel only asks for a stop. LoadFiles then carries on with the
  // brushes it already has, and a further cancel closes the frame.
  if (FLoading) {
    FStopRequested = true;
    return;
  }
  RequestClose();
}

void TFrameBrushPicker::ClickSave() {
  if (FLoading || !FSaveBtn->isEnabled()) return;
  const std::string folder = host_.ChooseFolder(TranslateText("Select a folder for the PNG files"));
  if (folder.empty()) return;
  int k = 0;
  {
    host_.SetWaitCursor(true);
    // Restores the cursor at the end of the block, before the message appears, and also if an
    // exception leaves the loop.
    struct TRestore {
      IBrushPickerHost& host;
      ~TRestore() { host.SetWaitCursor(false); }
    } restore{host_};
    for (size_t i = 0; i < FBrushes.size(); ++i) {
      if (!FBoxes[i]->isChecked()) continue;
      // The number counts ticked brushes, not grid places: with places 0 and 4 ticked the names
      // are brush_001.png and brush_002.png.
      const QString path =
          QDir(QString::fromStdString(folder))
              .filePath(QString::fromStdString(plat::Format("brush_%.3d.png", ++k)));
      FBrushes[i].toQImage().save(path, "PNG");
    }
  }
  host_.ShowMessage(plat::Format(TranslateText("%d brushes saved"), k));
}

// Enter and Esc count as handled even when the click they stand for is ignored; other keys are
// left to the caller.
bool TFrameBrushPicker::DialogKey(int key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    ClickOK();
    return true;
  }
  if (key == Qt::Key_Escape) {
    ClickCancel();
    return true;
  }
  return false;
}

void TFrameBrushPicker::keyPressEvent(QKeyEvent* e) {
  if (DialogKey(e->key(), e->modifiers()))
    e->accept();
  else
    QWidget::keyPressEvent(e);
}

void TFrameBrushPicker::RequestClose() {
  IBrushPickerHost* host = &host_;
  // QPointer turns null when the frame is destroyed, so a queued call that runs after that doesn't
  // ask the host to close anything.
  QPointer<TFrameBrushPicker> self(this);
  plat::ForceQueue([host, self] {
    if (self) host->CloseOverlay();
  });
}
