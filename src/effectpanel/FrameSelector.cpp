/*
 * Lets the user pick a picture frame, margin colour, margin size and inner shadow, previews them
 * around the displayed image and hands the result to the host. LoadFrames builds the tiles from
 * the host's frames and restores the stored choice; SelectThumbnail then sets the picture and
 * aperture that RenderPreview draws from. Changes to the inputs go through RefreshPreview, with
 * typing delayed by a timer. FLoadingFrames and FInteractionStopped turn the handlers off during a
 * rebuild and once the panel is closing. The buttons that end the panel store the choice, stop
 * interaction and queue the close, in that order.
 */
#include "effectpanel/FrameSelector.h"

#include <QColorDialog>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/SharedRaster.h"
#include "platform/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/NinePatch.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"
#include "workspace/FramePicture.h"

namespace {

// The step exceeds the tile by the 10-pixel gap. Thumbnails are made at twice the tile's side and
// scaled down when painted.
constexpr int kTile = 120, kTileStep = 130, kThumbSize = 240, kPreviewBox = 200;
const gfx::SamplingOptions kMitchell{gfx::CubicResampler::Mitchell()};

QString Tr(const char* text) { return QString::fromStdString(TranslateText(text)); }

QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y, int w, int h) {
  auto* l = new QLabel(Tr(text), parent);
  l->setGeometry(x, y, w, h);
  l->setStyleSheet(QStringLiteral("color: #D5D5D5; font-size: 14px;"));
  return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, QRect r) {
  auto* b = new QPushButton(Tr(text), parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(r);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

// One gallery tile: black, the frame's picture fitted, its name along the bottom and
// the selection outline.
class TFrameTile : public QWidget {
 public:
  // Thumb is what the tile paints; Full is the unscaled picture used for the preview and for
  // applying. The owner is a plain pointer, and the panel deletes its tiles before it reloads
  // them.
  TFrameTile(TFrameSelector* owner, QWidget* parent, std::string name, gfx::Image thumb,
             gfx::Image full, bool matOnly)
      : QWidget(parent),
        Name(std::move(name)),
        Thumb(std::move(thumb)),
        Full(std::move(full)),
        MatOnly(matOnly),
        owner_(owner) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
  }
  std::string Name;
  gfx::Image Thumb, Full;
  bool MatOnly = false;
  bool Selected = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (Thumb) {
      // The smaller ratio fits the whole picture in: a 240 by 160 thumbnail is scaled by 0.5 to
      // 120 by 80 and leaves 20 pixels of black above and below.
      const double k = std::min(double(width()) / Thumb.width(), double(height()) / Thumb.height());
      const QSizeF s(Thumb.width() * k, Thumb.height() * k);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s),
                  Thumb.toQImage());
    }
    p.setPen(Qt::white);
    p.drawText(QRect(0, height() - 20, width(), 20), Qt::AlignCenter, QString::fromStdString(Name));
    if (Selected) {
      p.setPen(QPen(QColor::fromRgba(0xFF1E90FF), 3));
      // Half the pen width is taken off each side, so the 3-pixel outline is not cut at the tile's
      // edge.
      p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
  }
  void mousePressEvent(QMouseEvent*) override { owner_->SelectThumbnail(this); }

 private:
  TFrameSelector* owner_;
};

class TFramePreviewBox : public QWidget {
 public:
  TFramePreviewBox(TFrameSelector* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The picture is rendered anew on each paint, so calling update() on the box is enough to show
    // changed settings.
    const gfx::Image shown = owner_->RenderPreview(width(), height());
    if (shown) p.drawImage(QPoint(0, 0), shown.toQImage());
  }

 private:
  TFrameSelector* owner_;
};

// --- picture helpers ---

bool IsBorderlessFrame(const gfx::Image& frame) {
  // Only the middle row and column are examined. If no pixel there has an alpha above 200, the
  // frame has no bars of its own and counts as margin only. A picture that cannot be read gives
  // false.
  TFrameMiddle m;
  if (!ReadFrameMiddle(frame, m)) return false;
  const auto visible = [](uint32_t p) { return (p >> 24) > 200; };
  return std::none_of(m.Row.begin(), m.Row.end(), visible) &&
         std::none_of(m.Column.begin(), m.Column.end(), visible);
}

// Finds the opening by walking from the centre outwards until a pixel with an alpha above 200 is
// met, and returns it as fractions of the picture's size. A frame 1000 wide, opaque up to x 99 and
// again from x 900, gives 0.099 and 0.9.
gfx::Rect MeasureAperture(const gfx::Image& frame) {
  TFrameMiddle m;
  // The full rectangle stands for a frame without bars, so an unreadable picture adds no width to
  // the preview.
  if (!ReadFrameMiddle(frame, m)) return gfx::Rect::MakeLTRB(0, 0, 1, 1);
  const auto visible = [](uint32_t p) { return (p >> 24) > 200; };
  const int w = frame.width(), h = frame.height(), cx = w / 2, cy = h / 2;
  // These defaults stay where no opaque pixel is met, so a margin-only frame gives 0, 0, 1, 1 and
  // its bars come out 0 wide.
  int left = 0, right = w, top = 0, bottom = h;
  for (int x = cx; x >= 0; --x)
    if (visible(m.Row[size_t(x)])) {
      left = x;
      break;
    }
  for (int x = cx; x < w; ++x)
    if (visible(m.Row[size_t(x)])) {
      right = x;
      break;
    }
  for (int y = cy; y >= 0; --y)
    if (visible(m.Column[size_t(y)])) {
      top = y;
      break;
    }
  for (int y = cy; y < h; ++y)
    if (visible(m.Column[size_t(y)])) {
      bottom = y;
      break;
    }
  return gfx::Rect::MakeLTRB(float(left) / w, float(top) / h, float(right) / w, float(bottom) / h);
}

gfx::Image MakeScaledThumb(const gfx::Image& picture, int size) {
  if (!picture || picture.width() <= 0 || picture.height() <= 0) return {};
  const double c = double(size) / std::max(picture.width(), picture.height());
  // Small pictures are returned as they are and never enlarged.
  if (c >= 1) return picture;
  // 1200 by 800 at size 240 becomes 240 by 160. The minimum of 1 matters for very thin pictures:
  // 5000 by 5 would round to a height of 0.
  const int w = std::max(1, int(std::nearbyint(picture.width() * c)));
  const int h = std::max(1, int(std::nearbyint(picture.height() * c)));
  auto s = gfx::Surface::MakeRaster(w, h);
  if (!s) return {};
  s->canvas()->clear(gfx::kColorTransparent);
  s->canvas()->drawImageRect(picture, gfx::Rect::MakeWH(float(w), float(h)), kMitchell);
  return s->makeImageSnapshot();
}

// --- the panel ---

TFrameSelector::TFrameSelector(IFrameSelectorHost& host, QWidget* parent)
    : QWidget(parent), host_(host) {
  setObjectName(QStringLiteral("TFrameSelector"));
  resize(753, 529);
  setFocusPolicy(Qt::StrongFocus);

  FPreviewTimer = new QTimer(this);
  FPreviewTimer->setInterval(500);
  // Fires once, half a second after the last keystroke, because NumberBox1KeyUp restarts it each
  // time.
  FPreviewTimer->setSingleShot(true);
  connect(FPreviewTimer, &QTimer::timeout, this, [this] { PreviewTimerTimer(); });

  auto* label1 = MakeLabel(this, "Click on your chosen frame", 40, 20, 410, 17);
  label1->setAlignment(Qt::AlignCenter);

  auto* rectangle2 = new QWidget(this);
  Rectangle2 = rectangle2;
  rectangle2->setObjectName(QStringLiteral("Rectangle2"));
  rectangle2->setGeometry(40, 60, 410, 260);
  rectangle2->setAttribute(Qt::WA_StyledBackground);
  ScrollBoxFrames = new QScrollArea(rectangle2);
  ScrollBoxFrames->setObjectName(QStringLiteral("ScrollBoxFrames"));
  ScrollBoxFrames->setGeometry(0, 0, 410, 260);
  ScrollBoxFrames->setFrameShape(QFrame::NoFrame);
  ScrollBoxFrames->setStyleSheet(QStringLiteral("background: transparent;"));
  ScrollBoxFrames->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBoxFrames->setFocusPolicy(Qt::StrongFocus);
  ScrollBoxFrames->installEventFilter(this);
  // Made without a parent because setWidget hands it to the scroll area.
  FlowLayoutFrames = new QWidget();
  FlowLayoutFrames->setObjectName(QStringLiteral("FlowLayoutFrames"));
  FlowLayoutFrames->resize(410, 0);
  ScrollBoxFrames->setWidget(FlowLayoutFrames);
  // The container keeps the size LoadFrames gives it; a resizable widget would be fitted to the
  // viewport by the scroll area.
  ScrollBoxFrames->setWidgetResizable(false);

  MakeLabel(this, "margin color", 43, 343, 140, 20);
  ComboColorBox1 = new QToolButton(this);
  ComboColorBox1->setObjectName(QStringLiteral("ComboColorBox1"));
  ComboColorBox1->setGeometry(42, 368, 110, 22);
  ComboColorBox1->setCursor(Qt::PointingHandCursor);
  connect(ComboColorBox1, &QToolButton::clicked, this, [this] {
    if (FInteractionStopped || FLoadingFrames) return;
    const QColor c = QColorDialog::getColor(QColor::fromRgba(FMarginColor), this, QString(),
                                            QColorDialog::ShowAlphaChannel);
    // A cancelled dialog returns an invalid colour, and the old one stays. The alpha is kept, so
    // the margin may be translucent.
    if (c.isValid()) SetMarginColor(c.rgba());
  });

  MakeLabel(this, "margin size", 195, 343, 130, 20);
  NumberBox1 = new QLineEdit(this);
  NumberBox1->setObjectName(QStringLiteral("NumberBox1"));
  NumberBox1->setGeometry(195, 368, 78, 22);
  NumberBox1->setText(QStringLiteral("150"));
  connect(NumberBox1, &QLineEdit::textEdited, this, [this] { NumberBox1KeyUp(); });
  // Enter or leaving the box commits the number and redraws at once, without waiting for the
  // timer.
  connect(NumberBox1, &QLineEdit::editingFinished, this, [this] {
    CommitMargin();
    RefreshPreview();
  });

  MakeLabel(this, "inner shadow", 335, 343, 115, 20);
  TrackBarShadow = new QSlider(Qt::Horizontal, this);
  TrackBarShadow->setObjectName(QStringLiteral("TrackBarShadow"));
  TrackBarShadow->setGeometry(335, 369, 115, 20);
  TrackBarShadow->setRange(0, 100);
  // Set before the signal is connected, because RefreshPreview needs the preview box, which is
  // created further down.
  TrackBarShadow->setValue(25);
  connect(TrackBarShadow, &QSlider::valueChanged, this, [this] { RefreshPreview(); });

  auto* rectangle3 = new QWidget(this);
  rectangle3->setObjectName(QStringLiteral("Rectangle3"));
  rectangle3->setGeometry(498, 84, 210, 210);
  rectangle3->setStyleSheet(
      QStringLiteral("#Rectangle3 { background: #D3D3D3; border-radius: 15px; }"));
  pbPreviewFrame = new TFramePreviewBox(this, rectangle3);
  pbPreviewFrame->setGeometry(5, 5, kPreviewBox, kPreviewBox);

  auto* button2 = MakeButton(this, "Button2", "Cancel", QRect(498, 350, 210, 40));
  connect(button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  auto* button1 = MakeButton(this, "Button1", "Apply frame", QRect(498, 405, 210, 96));
  // Sends the button's key presses through eventFilter first, so that Esc can close the panel from
  // there.
  button1->installEventFilter(this);
  Button1 = button1;
  connect(button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  auto* load = MakeButton(this, "BtnLoadCustom", "Load custom frame", QRect(40, 405, 410, 40));
  connect(load, &QPushButton::clicked, this, [this] { BtnLoadCustomClick(); });
  auto* brush = MakeButton(this, "BtnApplyBrushstrokeFrame", "Apply brushstrokes frame",
                           QRect(40, 461, 410, 40));
  connect(brush, &QPushButton::clicked, this, [this] { BtnApplyBrushstrokeFrameClick(); });
  auto* close = MakeButton(this, "CloseBtn", "\u00D7", QRect(715, 12, 26, 26));
  CloseBtn = close;
  close->setFlat(true);
  connect(close, &QPushButton::clicked, this, [this] { Button2Click(); });
  setTabOrder(ScrollBoxFrames, ComboColorBox1);

  // These calls come last because they use the widgets made above: the theme styles Rectangle2 and
  // the cross, the colour refreshes the preview box, and LoadFrames reads and sets the margin and
  // shadow inputs.
  SetLightTheme(false);
  SetMarginColor(0xFFFFFFFF);
  LoadFrames();
}

void TFrameSelector::SetLightTheme(bool light) {
  Rectangle2->setStyleSheet(
      QStringLiteral("#Rectangle2 { background: %1; border-radius: 15px; }")
          .arg(light ? QStringLiteral("#D9E0EA") : QStringLiteral("#314158")));
  // The panel itself stays dark in both themes, so the cross stays white.
  CloseBtn->setStyleSheet(
      QStringLiteral("QPushButton { color: white; font-size: 18px; border: none; border-radius: "
                     "6px; }"
                     "QPushButton:hover { background: #FF0000; }"));
}

TFrameSelector::~TFrameSelector() {
  DebugLog("Frame.Selector: destroy");
  StopInteraction();
}

void TFrameSelector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFF111827));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}

// Rebuilds the gallery from the host's frames and selects a tile again. Tile pointers from before
// the call are invalid afterwards.
void TFrameSelector::LoadFrames() {
  if (FInteractionStopped || FLoadingFrames) return;
  DebugLog("Frame.Selector: loading gallery");
  // While this is set, SelectThumbnail and RefreshPreview do nothing, so the half-built gallery is
  // not used.
  FLoadingFrames = true;
  FPreviewTimer->stop();
  // The selection and the margin-only tile point into FTiles, so they are cleared before the tiles
  // are deleted.
  FSelectedThumbnail = nullptr;
  FSelectedImage = {};
  FBorderlessThumb = nullptr;
  for (TFrameTile* t : FTiles) delete t;
  FTiles.clear();
  try {
    for (const TNamedFrame& item : host_.FrameItems()) {
      if (!item.Picture || item.Picture.width() <= 0 || item.Picture.height() <= 0) continue;
      if (IsBorderlessFrame(item.Picture)) {
        // A frame without bars gets a drawn thumbnail instead of its own picture, which has
        // nothing opaque along its middle lines.
        AddThumbnail(gfx::Image(), item.Picture, item.Name, true);
      } else {
        AddThumbnail(item.Picture, item.Picture, item.Name, false);
      }
    }
  } catch (const std::exception& e) {
    DebugLogException("Frame.Selector.LoadFrames", e);
  }
  const int cols = GalleryColumns();
  int rows = 0;
  for (size_t i = 0; i < FTiles.size(); ++i) {
    // With three columns, tile 4 lands in column 1, row 1, at (135, 135). Seven tiles make three
    // rows and a container 390 high.
    FTiles[i]->setGeometry(int(i % size_t(cols)) * kTileStep + 5,
                           int(i / size_t(cols)) * kTileStep + 5, kTile, kTile);
    // Children added to a parent that is already visible stay hidden until they are shown.
    FTiles[i]->show();
    rows = int(i / size_t(cols)) + 1;
  }
  if (!FTiles.empty()) FlowLayoutFrames->resize(FlowLayoutFrames->width(), rows * kTileStep);
  // Has to be cleared before RestoreChoice, because SelectThumbnail would otherwise return without
  // selecting a tile.
  FLoadingFrames = false;
  RefreshBorderlessThumbnail();
  RestoreChoice();
  DebugLog("Frame.Selector: gallery ready");
}

void TFrameSelector::AddThumbnail(const gfx::Image& tilePicture, const gfx::Image& full,
                                  const std::string& name, bool matOnly) {
  auto* tile = new TFrameTile(
      this, FlowLayoutFrames, name,
      matOnly ? MakeBorderlessFrameThumbnail() : MakeScaledThumb(tilePicture, kThumbSize), full,
      matOnly);
  FTiles.push_back(tile);
  // Remembered so the thumbnail can be redrawn when the margin or its colour changes.
  if (matOnly) FBorderlessThumb = tile;
}

// Draws a margin in the current colour with a window in the proportions of the displayed image.
gfx::Image TFrameSelector::MakeBorderlessFrameThumbnail() const {
  auto s = gfx::Surface::MakeRaster(kThumbSize, kThumbSize);
  if (!s) return {};
  gfx::Canvas* c = s->canvas();
  c->clear(gfx::kColorTransparent);
  const float side = float(kThumbSize);
  c->drawRect(gfx::Rect::MakeWH(side, side), gfx::Paint(FMarginColor));
  const double m = MarginValue();
  const gfx::Image shown = host_.DisplayedImage();
  // Without a displayed image a 1 by 1 picture is assumed, so a larger margin covers nearly the
  // whole tile.
  const double w = shown ? shown.width() : 1, h = shown ? shown.height() : 1;
  // The margin as a share of the total size: 150 around a 1200 by 900 image is 150/1500 = 0.1
  // across and 150/1200 = 0.125 down, so the window runs from 24 to 216 and from 30 to 210.
  const double fx = m > 0 ? m / (w + 2 * m) : 0, fy = m > 0 ? m / (h + 2 * m) : 0;
  const gfx::Rect window = gfx::Rect::MakeLTRB(float(fx * side), float(fy * side),
                                               float(side - fx * side), float(side - fy * side));
  if (!window.isEmpty()) {
    gfx::Paint clear;
    // Clear erases the margin colour back to transparent, so the tile's black background shows in
    // the window.
    clear.setBlendMode(gfx::BlendMode::Clear);
    c->drawRect(window, clear);
  }
  gfx::Paint line(0xFFA9A9A9);
  line.setStyle(gfx::PaintStyle::Stroke);
  line.setStrokeWidth(2);
  // The outline is 2 wide and drawn 1 in from the edge, so it lies wholly within the picture.
  c->drawRect(gfx::Rect::MakeLTRB(1, 1, side - 1, side - 1), line);
  if (!window.isEmpty()) c->drawRect(window, line);
  return s->makeImageSnapshot();
}

void TFrameSelector::RefreshBorderlessThumbnail() {
  if (!FBorderlessThumb) return;
  FBorderlessThumb->Thumb = MakeBorderlessFrameThumbnail();
  FBorderlessThumb->update();
}

int TFrameSelector::GalleryColumns() const {
  const int w = FlowLayoutFrames->width();
  // Never returns 0, because LoadFrames divides by it. A container 410 wide holds three columns.
  return w < kTileStep ? 1 : std::max(1, w / kTileStep);
}

int TFrameSelector::SelectedIndex() const {
  const auto it = std::find(FTiles.begin(), FTiles.end(), FSelectedThumbnail);
  // Gives -1 when nothing is selected, since a null pointer matches no tile.
  return it == FTiles.end() ? -1 : int(it - FTiles.begin());
}

std::string TFrameSelector::TileName(int i) const {
  return i >= 0 && i < TileCount() ? FTiles[size_t(i)]->Name : std::string();
}

bool TFrameSelector::TileIsMatOnly(int i) const {
  return i >= 0 && i < TileCount() && FTiles[size_t(i)]->MatOnly;
}

gfx::Image TFrameSelector::TilePicture(int i) const {
  return i >= 0 && i < TileCount() ? FTiles[size_t(i)]->Thumb : gfx::Image();
}

void TFrameSelector::SelectThumbnail(TFrameTile* tile) {
  if (FInteractionStopped || FLoadingFrames || !tile) return;
  // The old tile is unmarked before the new one is marked, which keeps one outline at a time and
  // also works when the same tile is clicked again.
  if (FSelectedThumbnail) {
    FSelectedThumbnail->Selected = false;
    FSelectedThumbnail->update();
  }
  FSelectedThumbnail = tile;
  tile->Selected = true;
  tile->update();
  FSelectedImage = tile->Full ? tile->Full : tile->Thumb;
  // Measured once per selection, so repainting the preview does not scan the frame again.
  FApertureRect = MeasureAperture(FSelectedImage);
  RefreshPreview();
}

void TFrameSelector::NavigateGallery(int direction, bool vertical) {
  if (FInteractionStopped || FLoadingFrames || FTiles.empty()) return;
  const int current = SelectedIndex();
  // Moves by one tile, or by a whole row when vertical. With nothing selected the first tile is
  // taken. There is no wrap-around: from tile 5 of 7 in three columns, down would be 8 and is
  // ignored.
  const int target = current < 0 ? 0 : current + direction * (vertical ? GalleryColumns() : 1);
  if (target < 0 || target >= TileCount()) return;
  SelectThumbnail(FTiles[size_t(target)]);
  ScrollIntoView(FTiles[size_t(target)]);
}

void TFrameSelector::ScrollIntoView(TFrameTile* tile) {
  QScrollBar* bar = ScrollBoxFrames->verticalScrollBar();
  const int v = bar->value(), h = ScrollBoxFrames->viewport()->height();
  int top = v;
  if (tile->y() < v)
    top = tile->y();
  else if (tile->geometry().bottom() + 1 > v + h)
    top = tile->geometry().bottom() + 1 - h;
  top = std::clamp(top, 0, std::max(0, FlowLayoutFrames->height() - h));
  if (top != v) bar->setValue(top);
}

double TFrameSelector::MarginValue() const {
  // The box holds 0 to 2500 whatever is typed.
  bool ok = false;
  const double v = QLocale().toDouble(NumberBox1->text(), &ok);
  // Text above the range is limited here while the box keeps showing it: 3000 counts as 2500. Text
  // that is no finite number falls back to the last committed margin, so the preview keeps working
  // while the box is empty.
  return ok && std::isfinite(v) ? std::clamp(v, 0.0, 2500.0) : double(FMarginCommitted);
}

// Keeps the margin as a whole number within 0 to 2500. Unreadable text leaves the previous value,
// which MarginValue then falls back to.
void TFrameSelector::CommitMargin() {
  bool ok = false;
  const double v = QLocale().toDouble(NumberBox1->text(), &ok);
  if (ok && std::isfinite(v)) FMarginCommitted = int(std::clamp(std::nearbyint(v), 0.0, 2500.0));
}

void TFrameSelector::SetMarginText(const QString& text) {
  NumberBox1->setText(text);
  // setText emits neither signal connected to the box, so committing and redrawing are done here
  // by hand.
  CommitMargin();
  RefreshPreview();
}

void TFrameSelector::SetMarginColor(gfx::Color c) {
  FMarginColor = c;
  ComboColorBox1->setStyleSheet(
      QStringLiteral(
          "QToolButton { background: %1; border: 1px solid #A9A9A9; border-radius: 3px; }")
          .arg(QColor::fromRgba(c).name(QColor::HexArgb)));
  RefreshPreview();
}

int TFrameSelector::Shadow() const { return TrackBarShadow->value(); }
void TFrameSelector::SetShadow(int value) { TrackBarShadow->setValue(value); }

void TFrameSelector::NumberBox1KeyUp() {
  // Stopping first restarts the half second with each edit, so a run of keystrokes leads to a
  // single redraw.
  FPreviewTimer->stop();
  if (!FInteractionStopped && !FLoadingFrames) FPreviewTimer->start();
}

void TFrameSelector::PreviewTimerTimer() {
  FPreviewTimer->stop();
  RefreshPreview();
}

void TFrameSelector::RefreshPreview() {
  if (FInteractionStopped || FLoadingFrames) return;
  // Only schedules a repaint; RenderPreview runs later from the box's paint event.
  pbPreviewFrame->update();
  // The margin-only tile shows the current margin and colour, so it has to follow the same changes
  // as the preview.
  RefreshBorderlessThumbnail();
}

// Draws the whole composition in picture pixels and lets the canvas scale it into the box. Without
// a selected frame the result is the plain background.
gfx::Image TFrameSelector::RenderPreview(int width, int height) const {
  auto s = gfx::Surface::MakeRaster(width, height);
  if (!s) return {};
  gfx::Canvas* c = s->canvas();
  c->clear(0xFFD3D3D3);
  if (!FSelectedThumbnail || !FSelectedImage) return s->makeImageSnapshot();
  const gfx::Image shown = host_.DisplayedImage();
  const bool hasPicture = shown && shown.width() > 0 && shown.height() > 0;
  // With no displayed image a grey 1000 by 1000 square takes its place.
  const double W = hasPicture ? shown.width() : 1000, H = hasPicture ? shown.height() : 1000;
  const double m = MarginValue();
  const int FW = FSelectedImage.width(), FH = FSelectedImage.height();
  // L, T, R and B are the widths of the frame's bars in its own pixels, taken from the aperture's
  // fractions.
  const int L = int(std::nearbyint(FApertureRect.left * FW));
  const int T = int(std::nearbyint(FApertureRect.top * FH));
  const int R = FW - int(std::nearbyint(FApertureRect.right * FW));
  const int B = FH - int(std::nearbyint(FApertureRect.bottom * FH));
  // The bars and both margins are added to the picture: 1200 by 900 with a margin of 150 and bars
  // of 100 makes 1700 by 1400.
  const double TW = W + 2 * m + L + R, TH = H + 2 * m + T + B;
  if (TW <= 0 || TH <= 0) return s->makeImageSnapshot();
  // The tighter side decides. For 1700 by 1400 in a box of 200 that is 200/1700, about 0.118, and
  // the result is then centred vertically with about 18 pixels above and below.
  const double k = std::min(width / TW, height / TH);
  c->save();
  c->translate(float((width - TW * k) / 2), float((height - TH * k) / 2));
  c->scale(float(k), float(k));
  gfx::Paint mat(FMarginColor);
  mat.setAntiAlias(true);
  // The margin colour fills the whole opening, the picture's area included; the picture is drawn
  // over it, inset by m.
  c->drawRect(gfx::Rect::MakeLTRB(float(L), float(T), float(L + 2 * m + W), float(T + 2 * m + H)),
              mat);
  const gfx::Rect picture =
      gfx::Rect::MakeLTRB(float(L + m), float(T + m), float(L + m + W), float(T + m + H));
  if (!picture.isEmpty()) {
    if (hasPicture)
      c->drawImageRect(shown, picture, kMitchell);
    else
      c->drawRect(picture, gfx::Paint(0xFF808080));
    // Drawn after the picture so that it darkens it, and before the frame so that the bars stay on
    // top.
    DrawFrameShadow(c, picture, float(Shadow()));
  }
  // The corners outside the centre rectangle keep their size while the sides stretch, so one frame
  // picture fits any proportions without distorting its corners.
  gfx::DrawImageNine(*c, FSelectedImage, gfx::IRect::MakeLTRB(L, T, FW - R, FH - B),
                     gfx::Rect::MakeWH(float(TW), float(TH)));
  c->restore();
  return s->makeImageSnapshot();
}

void TFrameSelector::StoreChoice() {
  // Starts from the stored choice, so without a selected tile the earlier name and number are
  // kept.
  TFrameChoice c = host_.StoredFrameChoice();
  c.Valid = true;
  if (FSelectedThumbnail) {
    if (!FSelectedThumbnail->Name.empty()) c.Name = FSelectedThumbnail->Name;
    c.Number = SelectedIndex();
    c.IsCustom = false;
  }
  // The size is stored unrounded, although applying a frame rounds it to whole pixels.
  c.Size = float(MarginValue());
  c.Color = FMarginColor;
  c.Shadow = Shadow();
  host_.StoreFrameChoice(c);
}

void TFrameSelector::RestoreChoice() {
  const TFrameChoice c = host_.StoredFrameChoice();
  TFrameTile* chosen = nullptr;
  if (c.Valid) {
    // Seven significant digits suit a float, so 12.5 comes back as 12.5. The default locale is the
    // one MarginValue reads with, so the decimal sign matches.
    NumberBox1->setText(QLocale().toString(double(c.Size), 'g', 7));
    CommitMargin();
    SetMarginColor(c.Color);
    SetShadow(c.Shadow);
    if (!c.Name.empty()) {
      const QString wanted = QString::fromStdString(c.Name);
      // Matched by name without regard to case, and the first match wins. The stored number is not
      // consulted, so a gallery in another order still finds the frame.
      for (TFrameTile* t : FTiles)
        if (QString::fromStdString(t->Name).compare(wanted, Qt::CaseInsensitive) == 0) {
          chosen = t;
          break;
        }
    }
  }
  if (chosen) {
    SelectThumbnail(chosen);
    ScrollBoxFrames->verticalScrollBar()->setValue(chosen->y());
  } else if (!FTiles.empty()) {
    SelectThumbnail(FTiles.front());
    ScrollBoxFrames->verticalScrollBar()->setValue(0);
  }
}

void TFrameSelector::StopInteraction() {
  // Set before the panel goes away: the handlers that test it return at once, so no click, key or
  // late timer changes anything more.
  FInteractionStopped = true;
  if (FPreviewTimer) FPreviewTimer->stop();
}

void TFrameSelector::QueueClose() {
  // The host may live only as long as the panel.
  IFrameSelectorHost* host = &host_;
  QPointer<TFrameSelector> self(this);
  // Queued so that the host closes the panel after the current click or key handler has returned,
  // not while it is still running. The guarded pointer turns null if the panel is destroyed
  // earlier, and then nothing is called.
  plat::ForceQueue([host, self] {
    if (self) host->CloseOverlay();
  });
}

void TFrameSelector::Button1Click() {
  if (FInteractionStopped || FLoadingFrames) return;
  // Stored before the callback runs, so the settings are kept even if applying throws.
  StoreChoice();
  if (FSelectedThumbnail && FSelectedImage) {
    const int margin = int(std::nearbyint(MarginValue()));
    if (OnFrameSelected) {
      // Stopped before the callback, so a second click or Enter that arrives while it works cannot
      // apply the frame twice.
      StopInteraction();
      DebugLog("Frame.Selector: applying; scrolling and preview timer stopped");
      // A local image object, so the argument does not depend on the selection staying unchanged
      // during the callback.
      const gfx::Image frame = FSelectedImage;
      try {
        OnFrameSelected(this, frame, margin, FMarginColor);
      } catch (const std::exception& e) {
        DebugLogException("Frame.Selector.Apply", e);
      }
      // Reached after a failure too: the exception is logged and the panel closes all the same.
      QueueClose();
    }
    return;
  }
  // Without a usable frame there is nothing to apply, and the panel just closes.
  StopInteraction();
  QueueClose();
}

void TFrameSelector::BtnApplyBrushstrokeFrameClick() {
  if (FInteractionStopped || FLoadingFrames) return;
  StoreChoice();
  // Uses the committed margin, which is already a whole number in range. No selected tile is
  // needed.
  const int width = FMarginCommitted;
  const int brushSize = std::clamp(40, 10, 200);
  const gfx::Color color = FMarginColor;
  StopInteraction();
  try {
    host_.AddBrushstrokesFrame(color, width, brushSize);
  } catch (const std::exception& e) {
    DebugLogException("Frame.Selector.Brushstrokes", e);
  }
  QueueClose();
}

void TFrameSelector::Button2Click() {
  if (FInteractionStopped || FLoadingFrames) return;
  // Cancelling stores the settings too, so they are there when the panel is opened again; only the
  // applying is left out. The cross and Esc also come here.
  StoreChoice();
  StopInteraction();
  QueueClose();
}

void TFrameSelector::BtnLoadCustomClick() {
  if (FInteractionStopped || FLoadingFrames) return;
  // Descriptions and patterns alternate, separated by bars, with the patterns of one entry
  // separated by semicolons.
  const std::string filter = TranslateText("Image files") +
                             "|*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.tiff;*.webp|" +
                             TranslateText("All files") + "|*.*";
  const std::string path = host_.ChooseFrameFile(filter);
  // An empty path means that no file was chosen.
  if (path.empty()) return;
  try {
    const QString file = QString::fromStdString(path);
    const gfx::Image picture = gfx::DecodeImageFile(file);
    // Thrown into the catch below, so an unreadable picture and a failure in the host lead to the
    // same message.
    if (!picture || picture.width() <= 0 || picture.height() <= 0)
      throw std::runtime_error("Could not read the picture \"" + path + "\".");
    // Only the last suffix is dropped, so "my.frame.png" is named "my.frame".
    host_.AddCustomFrame(QFileInfo(file).completeBaseName().toStdString(), picture);
    // The host now holds the new frame, and the gallery is rebuilt from its list. That reload
    // selects the stored choice, so the last tile, where the added frame is expected, is selected
    // afterwards.
    LoadFrames();
    if (!FTiles.empty()) {
      SelectThumbnail(FTiles.back());
      ScrollIntoView(FTiles.back());
    }
  } catch (const std::exception& e) {
    host_.ShowMessage(TranslateText("Error: ") + e.what());
  }
}

// Returns true when the key was used. Once interaction has stopped, or during loading, it returns
// false and the key takes its normal way.
bool TFrameSelector::DialogKey(int key, Qt::KeyboardModifiers) {
  if (FInteractionStopped || FLoadingFrames) return false;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    Button1Click();
    return true;
  }
  if (key == Qt::Key_Escape) {
    Button2Click();
    return true;
  }
  return false;
}

void TFrameSelector::keyPressEvent(QKeyEvent* e) {
  if (DialogKey(e->key(), e->modifiers()))
    e->accept();
  else
    QWidget::keyPressEvent(e);
}

bool TFrameSelector::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    // On "Apply frame" only Esc is the panel's; Enter presses the button itself.
    if (watched == Button1 ? key == Qt::Key_Escape
                           : watched == ScrollBoxFrames && DialogKey(key, Qt::NoModifier)) {
      if (watched == Button1) Button2Click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}
