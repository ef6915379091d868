/*
 * Runs the texture gallery, its strength and scale boxes and a preview that can be panned and
 * zoomed. LoadTextures turns the shared item list into tiles and restores the choice kept by the
 * host; SelectTile then takes the tile's picture into FSelectedBitmap and derives the height table
 * and mean that DrawPreview lays over the displayed picture. Mouse, wheel and number edits change
 * view_ or the boxes and lead to RefreshPreview, which queues a repaint. Both ways out of the
 * panel store the choice first and then ask the host to close.
 */
#include "effectpanel/TextureSelector.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Dictionary.h"
#include "effects/photolab/FastTexture.h"
#include "platform/gfx/Codec.h"
#include "workspace/FileDialogs.h"

namespace {

// Three tiles, two gaps of 10 and two margins of 5 take 360 + 20 + 10 = 390 pixels, which fits the
// 410 pixel gallery. LoadTextures computes its height from the pitch, so these numbers and the
// grid's margins must change together.
constexpr int kTileSize = 120, kTilePitch = 130, kColumns = 3;

// A gallery tile: the texture repeated at its own size across the tile.
class TTextureTile : public QWidget {
 public:
  TTextureTile(const gfx::Image& picture, std::function<void()> click, QWidget* parent)
      : QWidget(parent), click_(std::move(click)) {
    setFixedSize(kTileSize, kTileSize);
    setCursor(Qt::PointingHandCursor);
    pattern_ = QPixmap::fromImage(picture.toQImage());
  }
  void SetSelected(bool on) {
    selected_ = on;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The brush starts at the tile's top-left corner: a picture smaller than 120 pixels repeats, a
    // larger one shows just its top-left part.
    p.fillRect(rect(), QBrush(pattern_));
    if (selected_) {
      p.setPen(QPen(QColor(0xFF, 0xA5, 0x00), 3));
      // The pen is centred on the outline, so the rectangle is shrunk to 117 pixels and the 3
      // pixel stroke brings it back to 120; otherwise the frame would be cut off at the tile's
      // edge.
      p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    // The callback runs inside the tile's own handler, so it must not delete the tile: SelectTile
    // may be called here, LoadTextures may not.
    if (e->button() == Qt::LeftButton && click_) click_();
  }

 private:
  std::function<void()> click_;
  QPixmap pattern_;
  bool selected_ = false;
};

}  // namespace

// Passes its events on to the panel, which holds the pan, zoom and drag state. It is a friend of
// the panel because DrawPreview is private.
class TTexturePreviewBox : public QWidget {
 public:
  TTexturePreviewBox(TFrameTextureSelector& panel, QWidget* parent)
      : QWidget(parent), panel_(panel) {
    // Without tracking, move events come just while a button is held, which is enough for
    // dragging.
    setMouseTracking(false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    panel_.DrawPreview(p, QRectF(rect()));
  }
  void mousePressEvent(QMouseEvent* e) override {
    panel_.PreviewMouseDown(e->button(), e->position());
  }
  void mouseMoveEvent(QMouseEvent* e) override { panel_.PreviewMouseMove(e->position()); }
  void mouseReleaseEvent(QMouseEvent* e) override { panel_.PreviewMouseUp(e->button()); }
  void wheelEvent(QWheelEvent* e) override {
    panel_.PreviewMouseWheel(e->angleDelta().y(), e->modifiers());
    e->accept();
  }

 private:
  TFrameTextureSelector& panel_;
};

// Keeps references to host and items, so both must outlive the panel. The number boxes get their
// ranges and defaults before their signals are connected, so setting them up starts no preview
// timer.
TFrameTextureSelector::TFrameTextureSelector(ITextureSelectorHost& host,
                                             std::vector<TTextureItem>& items, QWidget* parent)
    : QWidget(parent), host_(host), items_(items) {
  setObjectName("FrameTextureSelector");
  setFixedSize(742, 500);
  setFocusPolicy(Qt::StrongFocus);

  TitleLabel = new QLabel(QString::fromStdString("Click on your chosen texture"), this);
  TitleLabel->setObjectName("TitleLabel");
  TitleLabel->setGeometry(40, 20, 410, 17);
  TitleLabel->setAlignment(Qt::AlignCenter);

  ScrollBoxTextures = new QScrollArea(this);
  ScrollBoxTextures->setObjectName("ScrollBoxTextures");
  ScrollBoxTextures->setGeometry(40, 60, 410, 260);
  ScrollBoxTextures->setFocusPolicy(Qt::StrongFocus);
  ScrollBoxTextures->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  flow_ = new QWidget;
  flow_->setObjectName("FlowLayoutTextures");
  grid_ = new QGridLayout(flow_);
  grid_->setContentsMargins(5, 5, 5, 5);
  grid_->setSpacing(kTilePitch - kTileSize);
  grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ScrollBoxTextures->setWidget(flow_);
  // The scroll area leaves its content's size alone, so LoadTextures has to set the size of flow_
  // itself.
  ScrollBoxTextures->setWidgetResizable(false);
  ScrollBoxTextures->installEventFilter(this);

  auto label = [this](const char* name, const char* text, int x, int y) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(name);
    l->setGeometry(x, y, 97, 17);
    l->setAlignment(Qt::AlignCenter);
  };
  label("Label3", "scale", 40, 355);
  NumberBoxScale = new QDoubleSpinBox(this);
  NumberBoxScale->setObjectName("NumberBoxScale");
  NumberBoxScale->setGeometry(40, 380, 97, 22);
  NumberBoxScale->setRange(0.1, 10.0);
  NumberBoxScale->setDecimals(2);
  NumberBoxScale->setSingleStep(0.1);
  NumberBoxScale->setValue(1.0);
  label("Label1", "strength", 40, 418);
  NumberBoxStrength = new QSpinBox(this);
  NumberBoxStrength->setObjectName("NumberBoxStrength");
  NumberBoxStrength->setGeometry(40, 442, 97, 22);
  NumberBoxStrength->setRange(0, 100);
  NumberBoxStrength->setValue(50);

  BtnLoadCustom = new QPushButton(QString::fromUtf8("Load custom texture"), this);
  BtnLoadCustom->setObjectName("BtnLoadCustom");
  BtnLoadCustom->setGeometry(168, 366, 282, 47);
  Button2 = new QPushButton(QString::fromUtf8("Cancel"), this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(168, 429, 282, 47);
  Button1 = new QPushButton(QString::fromUtf8("Apply texture"), this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(496, 366, 200, 110);
  CloseBtn = new QPushButton(QString::fromUtf8("\u2715"), this);
  CloseBtn->setObjectName("CloseBtn");
  CloseBtn->setGeometry(704, 12, 26, 26);
  CloseBtn->setFlat(true);

  pbPreviewTexture = new TTexturePreviewBox(*this, this);
  pbPreviewTexture->setObjectName("pbPreviewTexture");
  pbPreviewTexture->setGeometry(496, 88, 200, 200);

  FPreviewTimer = new QTimer(this);
  FPreviewTimer->setSingleShot(true);
  FPreviewTimer->setInterval(500);
  connect(FPreviewTimer, &QTimer::timeout, this, [this] { PreviewTimerTick(); });

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(BtnLoadCustom, &QPushButton::clicked, this, [this] { BtnLoadCustomClick(); });
  connect(NumberBoxScale, &QDoubleSpinBox::editingFinished, this, [this] { ControlChange(); });
  connect(NumberBoxStrength, &QSpinBox::editingFinished, this, [this] { ControlChange(); });
  // Typing refreshes after a pause; the arrows commit at once.
  connect(NumberBoxScale, &QDoubleSpinBox::textChanged, this, [this] { NumberBoxKeyUp(); });
  connect(NumberBoxStrength, &QSpinBox::textChanged, this, [this] { NumberBoxKeyUp(); });

  // Comes last because restoring and selecting a tile use the number boxes, the scroll area and
  // the preview box.
  LoadTextures();
}

TFrameTextureSelector::~TFrameTextureSelector() = default;

// Takes a tile index, not an item index. If item 1 has no picture, tileItems_ is {0, 2} and tile 1
// carries the name of item 2. An index out of range gives an empty name.
std::string TFrameTextureSelector::TileName(int index) const {
  if (index < 0 || index >= TileCount()) return {};
  return items_[size_t(tileItems_[size_t(index)])].Name;
}

// Rebuilds the gallery from items_ and ends with a tile selected whenever there is one. It deletes
// the old tiles at once, so pointers to them and tile indexes from before the call are no longer
// valid.
void TFrameTextureSelector::LoadTextures() {
  flow_->setUpdatesEnabled(false);
  for (QWidget* t : tiles_) delete t;
  tiles_.clear();
  tileItems_.clear();
  // Must be reset together with tiles_, or SelectTile would unmark a tile that no longer exists.
  selected_ = -1;
  FSelectedBitmap = gfx::Image();
  // With the bitmap just emptied, this clears the height table and the mean.
  BuildTextureGrey();
  for (size_t i = 0; i < items_.size(); ++i) {
    const gfx::Image& picture = items_[i].Picture;
    // Items without a usable picture get no tile, so tile and item numbers can drift apart;
    // tileItems_ records the link.
    if (!picture || picture.width() <= 0 || picture.height() <= 0) continue;
    const int index = int(tiles_.size());
    auto* tile = new TTextureTile(
        picture, [this, index] { SelectTile(index); }, flow_);
    grid_->addWidget(tile, index / kColumns, index % kColumns);
    tiles_.push_back(tile);
    tileItems_.push_back(int(i));
  }
  const int rows = (TileCount() + kColumns - 1) / kColumns;
  // Rows are rounded up: 7 tiles give (7 + 2) / 3 = 3 rows and 390 pixels. The margins of 5 + 5
  // stand in for the gap that the last row lacks, so rows x pitch is exact. An empty gallery keeps
  // a height of 1.
  flow_->setFixedSize(410, std::max(1, rows * kTilePitch));
  flow_->setUpdatesEnabled(true);
  RestoreChoice();
  // Nothing was restored: no valid stored choice, no stored name, or no tile of that name. The
  // second tile is then preferred to the first.
  if (selected_ < 0) {
    if (TileCount() >= 2)
      SelectTile(1);
    else if (TileCount() == 1)
      SelectTile(0);
  }
}

// Moves the selection and rebuilds what depends on it; an index out of range changes nothing. The
// casts hold because LoadTextures puts nothing but TTextureTile objects into tiles_.
void TFrameTextureSelector::SelectTile(int index) {
  if (index < 0 || index >= TileCount()) return;
  if (selected_ >= 0) static_cast<TTextureTile*>(tiles_[size_t(selected_)])->SetSelected(false);
  selected_ = index;
  static_cast<TTextureTile*>(tiles_[size_t(index)])->SetSelected(true);
  FSelectedBitmap = items_[size_t(tileItems_[size_t(index)])].Picture;
  // Reads FSelectedBitmap, so it has to follow the assignment above and precede the repaint.
  BuildTextureGrey();
  if (FSelectedBitmap) RefreshPreview();
}

// Keeps table and mean in step with FSelectedBitmap. Both are cleared first, so without a bitmap,
// or with one that yields no table, they stay empty and 0.
void TFrameTextureSelector::BuildTextureGrey() {
  FTexGray = THeightTable();
  FTexMean = 0;
  if (!FSelectedBitmap) return;
  int mean = 0;
  FTexGray = TextureToHeightTable(FSelectedBitmap, mean);
  FTexMean = FTexGray.Empty() ? 0 : mean;
}

// Strength and scale come back even if the stored texture is gone. The tile is found by name,
// ignoring case, and the first match wins; the stored number is not consulted, since it is a tile
// position that can shift when the list changes.
void TFrameTextureSelector::RestoreChoice() {
  const TStoredTextureChoice stored = host_.StoredTextureChoice();
  if (!stored.Valid) return;
  SetStrength(stored.Strength);
  SetScale(stored.Scale);
  if (stored.Name.empty()) return;
  const QString want = QString::fromStdString(stored.Name);
  for (int i = 0; i < TileCount(); ++i) {
    if (QString::fromStdString(TileName(i)).compare(want, Qt::CaseInsensitive) == 0) {
      SelectTile(i);
      ScrollBoxTextures->ensureWidgetVisible(tiles_[size_t(i)], 0, 0);
      return;
    }
  }
}

void TFrameTextureSelector::StoreChoice() {
  // Starts from the host's record, so with no tile selected the earlier name, number and bitmap
  // survive and just strength and scale are replaced.
  TStoredTextureChoice c = host_.StoredTextureChoice();
  c.Valid = true;
  if (selected_ >= 0) {
    const std::string name = TileName(selected_);
    if (!name.empty()) c.Name = name;
    c.Number = selected_;
    c.IsCustom = false;
  }
  c.Strength = float(NumberBoxStrength->value());
  c.Scale = float(NumberBoxScale->value());
  if (selected_ >= 0 && FSelectedBitmap) c.Bitmap = FSelectedBitmap.makeCopy();
  host_.StoreTextureChoice(c);
}

// Reads the text in the box, so a number still being typed counts. Text that does not parse, such
// as an empty box, falls back to the box's value. The box's own locale is used so that its decimal
// sign is understood.
float TFrameTextureSelector::StrengthValue() const {
  bool ok = false;
  const double v = NumberBoxStrength->locale().toDouble(NumberBoxStrength->cleanText(), &ok);
  return float(std::clamp(ok ? v : double(NumberBoxStrength->value()), 0.0, 100.0));
}

float TFrameTextureSelector::ScaleValue() const {
  bool ok = false;
  const double v = NumberBoxScale->locale().toDouble(NumberBoxScale->cleanText(), &ok);
  // The clamp matters while typing: the "0" on the way to "0.5" parses as 0 and becomes 0.1, so
  // the texture is never scaled to nothing.
  return float(std::clamp(ok ? v : NumberBoxScale->value(), 0.1, 10.0));
}

// Signals are blocked, so no preview timer starts and the caller has to refresh the preview.
// Halves go to the even number in the default rounding mode: 62.5 becomes 62. The box itself
// limits the result to 0..100.
void TFrameTextureSelector::SetStrength(float value) {
  const QSignalBlocker block(NumberBoxStrength);
  NumberBoxStrength->setValue(int(std::nearbyint(value)));
}

// Silent like SetStrength. The box keeps two decimals, so 1.331 is stored and read back as 1.33.
void TFrameTextureSelector::SetScale(float value) {
  const QSignalBlocker block(NumberBoxScale);
  NumberBoxScale->setValue(std::clamp(double(value), 0.1, 10.0));
}

// Stores, applies, then closes. The panel closes even when there is nothing to apply, and the
// callback is tested first because calling an empty std::function throws.
void TFrameTextureSelector::Button1Click() {
  StoreChoice();
  if (selected_ >= 0 && FSelectedBitmap && OnTextureSelected)
    OnTextureSelected(this, FSelectedBitmap, int(std::nearbyint(StrengthValue())), ScaleValue());
  host_.CloseTextureSelector();
}

// Serves Cancel, the close button and Escape. The choice is remembered here too; what is left out
// is the call to OnTextureSelected.
void TFrameTextureSelector::Button2Click() {
  StoreChoice();
  host_.CloseTextureSelector();
}

void TFrameTextureSelector::BtnLoadCustomClick() {
  TFileDialogRequest rq;
  rq.Title = TranslateText("Load custom texture");
  rq.Filter = TranslateText("Image files") + "|*.jpg;*.jpeg;*.png;*.bmp;*.webp;*.tif;*.tiff|" +
              TranslateText("All files") + "|*.*";
  const auto answer = RunOpenDialog(rq, this);
  if (!answer) return;
  const QString path = QString::fromStdString(answer->FileName);
  gfx::Image picture;
  try {
    picture = gfx::DecodeImageFile(path);
    // An empty picture is thrown as an error so that it takes the same message path as a failed
    // decode. In both cases items_ is still untouched.
    if (!picture || picture.width() <= 0 || picture.height() <= 0)
      throw std::runtime_error(TranslateText("Unsupported image format"));
  } catch (const std::exception& e) {
    host_.ShowTextureMessage(TranslateText("Error: ") + e.what());
    return;
  }
  // The name drops the last extension alone: "paper.old.png" becomes "paper.old".
  items_.push_back({QFileInfo(path).completeBaseName().toStdString(), picture.asPremulBGRA()});
  LoadTextures();
  // The new item was appended, so its tile is the last one. This overrides the tile that
  // LoadTextures has just restored or picked.
  SelectTile(TileCount() - 1);
}

// Redraws at once on a committed edit. It does not stop a running timer, which then asks for one
// more repaint.
void TFrameTextureSelector::ControlChange() { RefreshPreview(); }

// Restarting the timer joins quick edits: changes at 0, 200 and 400 ms give a single refresh at
// about 900 ms.
void TFrameTextureSelector::NumberBoxKeyUp() {
  FPreviewTimer->stop();
  FPreviewTimer->start();
}

bool TFrameTextureSelector::PreviewTimerActive() const { return FPreviewTimer->isActive(); }

void TFrameTextureSelector::PreviewTimerTick() {
  // The timer has already stopped when it fires by itself; this covers a direct call while it is
  // still running.
  FPreviewTimer->stop();
  RefreshPreview();
}

// Since update() merely queues a paint event, several calls can end in one paint. redraws_
// therefore counts requests, not paints.
void TFrameTextureSelector::RefreshPreview() {
  ++redraws_;
  pbPreviewTexture->update();
}

// Moves by one tile, or by a row of three, and clamps at both ends rather than wrapping. With 7
// tiles, down from tile 5 aims at 8 and lands on 6; up from tile 1 aims at -2 and lands on 0. With
// no selection it counts from tile 0.
void TFrameTextureSelector::NavigateGallery(int direction, bool vertical) {
  if (TileCount() == 0) return;
  const int step = vertical ? kColumns * direction : direction;
  const int from = selected_ < 0 ? 0 : selected_;
  const int to = std::clamp(from + step, 0, TileCount() - 1);
  if (to != selected_) SelectTile(to);
  ScrollBoxTextures->ensureWidgetVisible(tiles_[size_t(to)], 0, 0);
}

// Returns true when the key was used, and callers then stop it from going further. The modifiers
// are ignored, so Shift+Left acts like Left.
bool TFrameTextureSelector::DialogKey(int key, Qt::KeyboardModifiers) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Button1Click();
      return true;
    case Qt::Key_Escape:
      Button2Click();
      return true;
    case Qt::Key_Left:
      NavigateGallery(-1, false);
      return true;
    case Qt::Key_Right:
      NavigateGallery(1, false);
      return true;
    case Qt::Key_Up:
      NavigateGallery(-1, true);
      return true;
    case Qt::Key_Down:
      NavigateGallery(1, true);
      return true;
    default:
      return false;
  }
}

void TFrameTextureSelector::keyPressEvent(QKeyEvent* e) {
  if (DialogKey(e->key(), e->modifiers()))
    e->accept();
  else
    QWidget::keyPressEvent(e);
}

bool TFrameTextureSelector::eventFilter(QObject* watched, QEvent* e) {
  // The filter sees the key before the scroll area does, and returning true keeps an arrow from
  // scrolling as well. The event type is checked first because the cast to QKeyEvent depends on
  // it.
  if (watched == ScrollBoxTextures && e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (DialogKey(key->key(), key->modifiers())) {
      ScrollBoxTextures->setFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TFrameTextureSelector::PreviewMouseDown(Qt::MouseButton button, QPointF pos) {
  if (button != Qt::LeftButton) return;
  FIsPanning = true;
  FLastMousePos = pos;
  pbPreviewTexture->setCursor(Qt::SizeAllCursor);
}

void TFrameTextureSelector::PreviewMouseMove(QPointF pos) {
  if (!FIsPanning) return;
  // Pan is counted in box pixels, like the mouse position, so the picture follows the pointer at
  // any zoom: from (50, 50) to (58, 47) adds 8 to PanX and -3 to PanY.
  view_.PanX += float(pos.x() - FLastMousePos.x());
  view_.PanY += float(pos.y() - FLastMousePos.y());
  FLastMousePos = pos;
  RefreshPreview();
}

void TFrameTextureSelector::PreviewMouseUp(Qt::MouseButton button) {
  // Releasing another button during a drag does not end it.
  if (button != Qt::LeftButton) return;
  FIsPanning = false;
  pbPreviewTexture->unsetCursor();
}

void TFrameTextureSelector::PreviewMouseWheel(int delta, Qt::KeyboardModifiers modifiers) {
  const float f = ZoomTexturePreview(view_, delta, float(pbPreviewTexture->width()),
                                     float(pbPreviewTexture->height()));
  // With Ctrl the texture scale follows the factor the zoom really used, within 0.1 to 10.
  // SetScale sends no signal, so the refresh below is what shows the change.
  if (modifiers & Qt::ControlModifier) SetScale(std::clamp(ScaleValue() * f, 0.1f, 10.0f));
  RefreshPreview();
}

// Draws through the same DrawPreview as the widget. The transparent fill remains visible outside
// the rounded corners. Like a real paint, the first call with a picture also centres the view.
QImage TFrameTextureSelector::RenderPreview() const {
  QImage out(pbPreviewTexture->size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  DrawPreview(p, QRectF(QPointF(0, 0), QSizeF(pbPreviewTexture->size())));
  return out;
}

// Paints the grey rounded box, then the visible part of the picture with or without relief. The
// painter's state is saved at the top, so each early return has to restore it.
void TFrameTextureSelector::DrawPreview(QPainter& p, const QRectF& box) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath clip;
  clip.addRoundedRect(box, 16, 16);
  p.setClipPath(clip);
  p.fillRect(box, QColor(0xD3, 0xD3, 0xD3));
  auto status = [&](const std::string& text, const QColor& colour) {
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QPointF(box.left() + box.width() / 2 - 60, box.top() + box.height() / 2),
               QString::fromStdString(TranslateText(text)));
  };
  const gfx::Image picture = host_.DisplayedImage();
  if (!picture) {
    status("No image loaded", QColor(0xA9, 0xA9, 0xA9));
    p.restore();
    return;
  }
  auto* self = const_cast<TFrameTextureSelector*>(this);
  // The picture's size is not known until the host has one, so centring waits for the first draw
  // that gets this far and later draws keep the user's pan. A 300 x 100 picture in the 200 x 200
  // box starts at PanX -50 and PanY 50.
  if (FFirstDraw) {
    self->FFirstDraw = false;
    self->view_.PanX = float(box.width() - picture.width()) / 2;
    self->view_.PanY = float(box.height() - picture.height()) / 2;
  }
  const TTexturePreviewPart part = TexturePreviewPart(
      view_, float(box.width()), float(box.height()), picture.width(), picture.height());
  // The picture has been moved out of sight, so the grey background is all that remains.
  if (part.Empty()) {
    p.restore();
    return;
  }
  // part.Dest is relative to the box, hence the added left and top.
  const QRectF dest(box.left() + part.Dest.left, box.top() + part.Dest.top,
                    part.Dest.right - part.Dest.left, part.Dest.bottom - part.Dest.top);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  if (selected_ < 0 || !FSelectedBitmap) {
    const QRectF src(part.Source.left, part.Source.top, part.Source.right - part.Source.left,
                     part.Source.bottom - part.Source.top);
    p.drawImage(dest, picture.toQImage(), src);
    status("Select a texture", Qt::white);
    p.restore();
    return;
  }
  // A texture is chosen but gave no height table, so there is no relief to lay and the box stays
  // grey.
  if (FTexGray.Empty()) {
    p.restore();
    return;
  }
  // The part is rendered at picture resolution and the painter then scales it to dest. Strength is
  // rounded as in Button1Click, so the preview uses the same values that would be applied.
  const gfx::Image shown = RenderTexturePreviewPart(
      picture, part, FTexGray, FTexMean, int(std::nearbyint(StrengthValue())), ScaleValue());
  if (shown) p.drawImage(dest, shown.toQImage());
  p.restore();
}
