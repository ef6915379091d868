/*
 * Keeps a strip of thumbnails for pictures saved to the history, newest first, and lets the user
 * inspect them or bring them back. items_ and thumbs_ run in parallel, and a thumbnail's index
 * leads to its picture, while vector stamps and SVG paths are keyed by image ID. Thumbnails pass
 * hover, menu and drag events to the gallery, which shows the magnifier and tooltip or hands the
 * picture to the host. Bringing a picture back sets it on the host first and then records a
 * history step.
 */
#include "workspace/HistoryGallery.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QEnterEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

#include "core/Dictionary.h"
#include "platform/Clock.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Sampling.h"
#include "platform/gfx/Surface.h"
#include "workspace/CanvasView.h"
#include "workspace/GalleryMagnifier.h"
#include "workspace/GalleryTooltip.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

bool FourByte(const gfx::Image& img) {
  return img.colorType() == gfx::ColorType::BGRA_8888 ||
         img.colorType() == gfx::ColorType::RGBA_8888;
}

}  // namespace

// Compares random pixels, not all of them: true is certain, while false for two distinct images of
// equal size means that no sample differed. Two empty images count as equal, an empty and a filled
// one as different.
bool ImagesDiffer(const gfx::Image& a, const gfx::Image& b, int n) {
  if (!a && !b) return false;
  if (!a || !b) return true;
  if (a.uniqueID() == b.uniqueID()) return false;
  const int w = a.width(), h = a.height();
  if (w != b.width() || h != b.height()) return true;
  if (w <= 0 || h <= 0) return false;
  // 64-bit, since 50000 x 50000 pixels would overflow an int. The sample count is at least 1 and
  // at most the pixel count, so a 10 x 10 picture gets 100 draws even when n is 1000, and
  // positions may repeat.
  const int64_t total = int64_t(w) * h;
  const int64_t samples = std::min<int64_t>(std::max(n, 1), total);
  // Seeds a xorshift generator from the image IDs and the size, so the same pair is sampled at the
  // same places each time.
  uint32_t x = uint32_t(a.uniqueID()) ^ uint32_t(b.uniqueID()) ^ (uint32_t(w) * 73856093u) ^
               (uint32_t(h) * 19349663u);
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  // Words can be compared directly when both images share one four-byte layout and alpha type and
  // expose their pixels. Otherwise each sample goes through getPMColor, which gives both sides a
  // common form.
  const bool raw = FourByte(a) && FourByte(b) && a.colorType() == b.colorType() &&
                   a.alphaType() == b.alphaType() && a.pixels() && b.pixels() &&
                   a.rowBytes() >= size_t(w) * 4 && b.rowBytes() >= size_t(w) * 4;
  for (int64_t i = 0; i < samples; ++i) {
    const int col = int(next() % uint32_t(w));
    const int row = int(next() % uint32_t(h));
    if (raw) {
      if (a.row32(row)[col] != b.row32(row)[col]) return true;
    } else if (a.getPMColor(col, row) != b.getPMColor(col, row)) {
      return true;
    }
  }
  return false;
}

// Opens the menu upwards with its lower edge at the pointer: a 60 px high menu at y 700 starts at
// 640. Near the right edge it shifts left, so in a 1000 px client a 150 px wide menu asked for at
// x 950 lands at 850.
QPoint GalleryMenuPlace(QPoint p, QSize client, QSize menu) {
  const int x = std::clamp(p.x(), 0, std::max(0, client.width() - menu.width()));
  return {x, std::max(p.y() - menu.height(), 0)};
}

// --- the gallery ---

THistoryGallery::THistoryGallery(IWorkspaceHost& host, QWidget* flow, TGalleryEnv env)
    : host_(host), flow_(flow), env_(std::move(env)) {
  menu_ = new QMenu(flow_);
  menu_->setObjectName(QStringLiteral("GalleryContextMenu"));
  // The order of the two actions matters: RefreshGalleryHints renames them by position. Their
  // handlers read contextIndex_ when triggered, not now.
  QAction* result = menu_->addAction(Q(TranslateText("Set as Result")));
  result->setObjectName(QStringLiteral("FGalleryMenuSetResult"));
  QAction* source = menu_->addAction(Q(TranslateText("Set as Source")));
  source->setObjectName(QStringLiteral("FGalleryMenuSetSource"));
  QObject::connect(result, &QAction::triggered, flow_,
                   [this] { GallerySetAsResult(contextIndex_); });
  QObject::connect(source, &QAction::triggered, flow_,
                   [this] { GallerySetAsSource(contextIndex_); });
  flow_->resize(0, flow_->height());
  hoverTimer_ = new QTimer(flow_);
  hoverTimer_->setObjectName(QStringLiteral("FGalleryHoverTimer"));
  hoverTimer_->setInterval(200);
  QObject::connect(hoverTimer_, &QTimer::timeout, flow_, [this] { GalleryHoverTimerTimer(); });
}

// The pop-up and the tooltip are children of the window, not of flow_, so they are deleted here.
// flow_ must still exist at this point, because it is the parent of the thumbnails and would have
// deleted them itself, leaving thumbs_ with dangling pointers.
THistoryGallery::~THistoryGallery() {
  delete popup_.data();
  delete tooltip_.data();
  for (TGalleryThumbnail* t : thumbs_) delete t;
  delete menu_;
}

void THistoryGallery::HistoryImageSaved(const gfx::Image& display, const gfx::Image& source,
                                        bool isSourceChange) {
  // The source goes in first, so a differing display picture ends up in front of it. When the two
  // match in 1000 samples, the source thumbnail stands for both.
  if (isSourceChange) {
    if (source) AddThumbnailToGallery(source, true, host_.SourceFileName());
    // A freshly loaded picture is shown once.
    if (display && ImagesDiffer(source, display, 1000))
      AddThumbnailToGallery(display, false, std::string());
  } else if (display) {
    AddThumbnailToGallery(display, false, std::string());
  }
}

void THistoryGallery::AddThumbnailToGallery(const gfx::Image& image, bool isSource,
                                            const std::string& fileName) {
  if (!image) return;
  // Existing thumbnails move up by one to stay in step with items_, where the new picture takes
  // position 0.
  for (TGalleryThumbnail* t : thumbs_) t->SetIndex(t->Index() + 1);
  items_.insert(items_.begin(), image);
  // Remembers which vector generation produced this picture, so that GallerySetAsResult can bring
  // it back later.
  if (env_.VectorOutputImage && env_.CurrentVectorStamp && image == env_.VectorOutputImage())
    vectStamps_[image.uniqueID()] = env_.CurrentVectorStamp();

  auto* thumb = new TGalleryThumbnail(flow_, *this, isSource);
  thumb->setObjectName(QStringLiteral("GalleryThumb%1").arg(image.uniqueID()));
  if (env_.ThemeColor) thumb->Fill = env_.ThemeColor(0xFF111827);
  std::string name;
  if (!fileName.empty()) {
    const QFileInfo info(Q(fileName));
    name = info.fileName().toStdString();
    if (info.suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0)
      svgFiles_[image.uniqueID()] = fileName;
  } else {
    name = isSource ? "Source image" : "Marquevellin image";
  }
  // Keeps the untranslated name, from which RefreshGalleryHints builds the text again after a
  // language change.
  shortNames_[thumb] = name;
  thumb->SetTagString(Q(TooltipText(name, image)));
  thumb->setVisible(expanded_);
  thumbs_.insert(thumbs_.begin(), thumb);
  LayoutThumbnails();
}

// Three line breaks make four lines, the count GalleryTooltipHeight takes from the line feeds. The
// first line ends at the carriage return, where that function stops measuring the name.
std::string THistoryGallery::TooltipText(const std::string& shortName,
                                         const gfx::Image& image) const {
  return TranslateText(shortName) + "\r\n" + std::to_string(image.width()) + " × " +
         std::to_string(image.height()) + " px\r\n" +
         TranslateText("Right-click: set as source or result") + "\r\n" +
         TranslateText("Drag & drop: blend with current");
}

void THistoryGallery::LayoutThumbnails() {
  int x = 0;
  for (TGalleryThumbnail* t : thumbs_) {
    t->setGeometry(x + 2, 4, kThumbSize, kThumbSize);
    x += kThumbPitch;
  }
  // The strip is as wide as its thumbnails need, and an empty gallery has width 0.
  flow_->resize(int(thumbs_.size()) * kThumbPitch, flow_->height());
}

bool THistoryGallery::GalleryHolds(const gfx::Image& image) const {
  return image && std::find(items_.begin(), items_.end(), image) != items_.end();
}

// Returns 0 for an empty image or one without a recorded stamp.
int THistoryGallery::GalleryVectStamp(const gfx::Image& image) const {
  auto it = image ? vectStamps_.find(image.uniqueID()) : vectStamps_.end();
  return it == vectStamps_.end() ? 0 : it->second;
}

// A picture that came from an SVG file is read again while the file exists. If there is no loader
// or the reading fails, the stored picture serves instead, so the result may be a different image
// from items_[index]. A bad index gives an empty image.
gfx::Image THistoryGallery::GalleryResultImage(int index) const {
  if (index < 0 || index >= Count()) return {};
  const gfx::Image& image = items_[size_t(index)];
  auto it = svgFiles_.find(image.uniqueID());
  if (it != svgFiles_.end() && env_.LoadSvgFile && QFileInfo::exists(Q(it->second)))
    if (gfx::Image reread = env_.LoadSvgFile(it->second)) return reread;
  return image;
}

void THistoryGallery::RefreshGalleryHints() {
  for (TGalleryThumbnail* t : thumbs_) {
    auto it = shortNames_.find(t);
    if (it == shortNames_.end() || t->Index() < 0 || t->Index() >= Count()) continue;
    t->SetTagString(Q(TooltipText(it->second, items_[size_t(t->Index())])));
  }
  menu_->actions()[0]->setText(Q(TranslateText("Set as Result")));
  menu_->actions()[1]->setText(Q(TranslateText("Set as Source")));
}

// Menu and hover state refer to pictures by index, so they are ended before the lists are emptied.
void THistoryGallery::Reset() {
  menu_->hide();
  EndHover();
  contextIndex_ = -1;
  items_.clear();
  shortNames_.clear();
  svgFiles_.clear();
  vectStamps_.clear();
  for (TGalleryThumbnail* t : thumbs_) delete t;
  thumbs_.clear();
  flow_->resize(0, flow_->height());
}

// Collapsing hides the thumbnails but keeps them and their pictures. Ones added meanwhile start
// hidden, because AddThumbnailToGallery applies expanded_ too.
void THistoryGallery::SetExpanded(bool expanded) {
  expanded_ = expanded;
  for (TGalleryThumbnail* t : thumbs_) {
    t->setVisible(expanded);
    if (expanded) t->update();
  }
}

std::vector<TGalleryThumbnail*> THistoryGallery::Thumbnails() const { return thumbs_; }

void THistoryGallery::ShowContextMenu(int index, const QPoint& globalPos) {
  EndHover();
  // Set before popup(), which returns at once; the chosen action reads the index later. The
  // position is clamped in window coordinates and then turned back into global ones.
  contextIndex_ = index;
  QWidget* form = flow_->window();
  const QPoint place =
      GalleryMenuPlace(form->mapFromGlobal(globalPos), form->size(), menu_->sizeHint());
  menu_->popup(form->mapToGlobal(place));
}

void THistoryGallery::GallerySetAsSource(int index) {
  menu_->hide();
  const gfx::Image result = host_.ResultImage();
  // Without a current result nothing happens, since the history step saved below pairs that result
  // with the new source. The stored picture is used here, not a re-read SVG.
  if (index < 0 || index >= Count() || !result) return;
  host_.SetSourcePicture(items_[size_t(index)]);
  if (TImageHistory* history = host_.History()) history->Save(result, host_.SourcePicture());
  host_.SourceImageChanged();
  if (TCanvasView* view = host_.View()) view->RedrawAndSyncBrushFrame();
}

void THistoryGallery::GallerySetAsResult(int index) {
  menu_->hide();
  if (index < 0 || index >= Count()) return;
  const gfx::Image picture = GalleryResultImage(index);
  if (!picture) return;
  host_.SetResultImage(picture);
  // Like a restored history step: a recorded vector generation comes back, any other
  // picture is no vector output. A re-read own SVG file already is the output.
  const bool isOutput = env_.VectorOutputImage && picture == env_.VectorOutputImage();
  // Any picture but the current vector output passes through here, with stamp 0 when no generation
  // was recorded for it.
  if (!isOutput) host_.RestoreVectorOutput(picture, GalleryVectStamp(picture));
  if (TCanvasView* view = host_.View()) {
    // The new result may differ in size from the old one, so the view is fitted again before the
    // redraw.
    view->CalculateBestFitAndCenter();
    if (env_.SplitViewChanged) env_.SplitViewChanged();
    view->RedrawAndSyncBrushFrame();
  }
  if (TImageHistory* history = host_.History()) history->Save(picture, host_.SourcePicture());
}

void THistoryGallery::GalleryDrop() {
  const int index = draggedIndex_;
  // Cleared first, so that every way out ends the drag; HoverThumbnail refuses to work while an
  // index is set.
  draggedIndex_ = -1;
  if (index < 0 || index >= Count()) return;
  // With a result present the drop offers a blend and changes nothing here itself. On an empty
  // workspace the picture becomes both source and result.
  if (host_.ResultImage()) {
    if (env_.ShowBlendDialog) env_.ShowBlendDialog(items_[size_t(index)]);
    return;
  }
  const gfx::Image picture = GalleryResultImage(index);
  if (!picture) return;
  host_.SetSourcePicture(picture);
  host_.SetResultImage(picture);
  if (TCanvasView* view = host_.View()) {
    view->CalculateBestFitAndCenter();
    view->RedrawAndSyncBrushFrame();
  }
  if (TImageHistory* history = host_.History()) history->Save(picture, picture);
  host_.SourceImageChanged();
}

// --- one thumbnail ---

// The magnifier pop-up: 440 x 440 over the window, not hit-testable.
class TMagnifierPopup : public QWidget {
 public:
  TMagnifierPopup(QWidget* parent, THistoryGallery& gallery, std::function<uint32_t()> ground)
      : QWidget(parent), gallery_(gallery), ground_(std::move(ground)) {
    setObjectName(QStringLiteral("FGalleryPopup"));
    // The lens can lie over the pointer, so mouse events must pass through it to the thumbnail
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(TGalleryMagnifier::kSize, TGalleryMagnifier::kSize);
    hide();
  }
  TGalleryMagnifier Lens;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int i = gallery_.MagnifierImageIndex();
    // The index is checked at each paint, since the gallery may have changed under an open pop-up.
    // An index out of range gives the lens an empty picture.
    const gfx::Image picture = i >= 0 && i < gallery_.Count() ? gallery_.Item(i) : gfx::Image();
    Lens.Draw(p, picture, gallery_.MagnifyPos(), width(), height(), ground_(),
              double(plat::TickCount64()) / 1000.0);
  }

 private:
  THistoryGallery& gallery_;
  std::function<uint32_t()> ground_;
};

QWidget* THistoryGallery::Magnifier() const { return popup_; }

TGalleryTooltip* THistoryGallery::Tooltip() const { return tooltip_; }

// Polls the pointer every 200 ms while the magnifier is open, which also catches cases without a
// usable leave event, such as another widget covering the thumbnail. The editor bounds are
// compared with the global cursor position, so they must be global too.
void THistoryGallery::GalleryHoverTimerTimer() {
  if (!popup_ || popup_->isHidden()) {
    hoverTimer_->stop();
    return;
  }
  const QPoint at = QCursor::pos();
  QWidget* under = QApplication::widgetAt(at);
  bool stay = hoverContainer_ && under == hoverContainer_.data();
  if (stay && env_.ScriptEditorBounds) {
    const QRect editor = env_.ScriptEditorBounds();
    if (!editor.isEmpty() && editor.contains(at)) stay = false;
  }
  if (!stay) {
    hoverTimer_->stop();
    EndHover();
  }
}

void THistoryGallery::HoverThumbnail(TGalleryThumbnail* thumb, QPointF pos) {
  if (!thumb || menu_->isVisible() || draggedIndex_ >= 0) return;
  QWidget* window = flow_->window();
  if (!popup_) {
    popup_ = new TMagnifierPopup(window, *this, [this] {
      return env_.ThemeColor ? env_.ThemeColor(0xFF111827) : 0xFF111827;
    });
  }
  // Fresh means that the lens was hidden or showed another thumbnail. It then starts at the
  // picture's centre and is placed once; later moves change the magnified spot but leave the
  // pop-up where it is.
  const bool fresh = popup_->isHidden() || popupIndex_ != thumb->Index();
  popupIndex_ = thumb->Index();
  magnifyPos_ = fresh ? QPointF(0.5, 0.5) : pos;
  if (fresh) {
    // Centred above the thumbnail, inside the window; below it when there is no room.
    const QRect t(thumb->mapTo(window, QPoint(0, 0)), thumb->size());
    const int size = TGalleryMagnifier::kSize;
    // In a 1000 px wide window, a 100 px thumbnail at x 900 asks for 900 + 50 - 220 = 730. That
    // would end at 1170, so x becomes 560.
    int x = t.left() + t.width() / 2 - size / 2;
    if (x < 0)
      x = 0;
    else if (x + size > window->width())
      x = window->width() - size;
    // A thumbnail at y 600 puts the lens at 600 - 440 - 10 = 150, while one at y 300 gives -150
    // and sends it below. QRect::bottom() is the last row inside, hence the extra 1.
    int y = t.top() - size - 10;
    if (y < 0) y = t.bottom() + 1 + 10;
    popup_->move(x, y);
    popup_->show();
    popup_->raise();
    hoverTimer_->start();
  }
  popup_->update();
  hoverContainer_ = thumb;
  if (!tooltip_) tooltip_ = new TGalleryTooltip(window, env_.ThemeColor, env_.ThemeGrey);
  const QPointF local(pos.x() * thumb->width(), pos.y() * thumb->height());
  tooltip_->ShowAt(thumb->TagString(), thumb->mapTo(window, local.toPoint()));
}

// May be called when nothing is shown. The timer is left running and stops itself at its next
// tick, when it finds the pop-up hidden. Resetting popupIndex_ makes the next hover a fresh one.
void THistoryGallery::EndHover() {
  if (popup_) popup_->hide();
  if (tooltip_) tooltip_->hide();
  hoverContainer_ = nullptr;
  popupIndex_ = -1;
}

TGalleryThumbnail::TGalleryThumbnail(QWidget* parent, THistoryGallery& gallery, bool isSource)
    : QWidget(parent), gallery_(gallery), isSource_(isSource) {
  setCursor(Qt::PointingHandCursor);
  // Without tracking, Qt sends move events only while a button is held, and the lens would not
  // follow a plain hover.
  setMouseTracking(true);
  resize(THistoryGallery::kThumbSize, THistoryGallery::kThumbSize);
}

void TGalleryThumbnail::SetTagString(const QString& text) { tag_ = text; }

void TGalleryThumbnail::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 15, 15);
  p.setClipPath(clip);
  p.fillRect(rect(), QColor::fromRgba(Fill));
  if (!gallery_.Expanded() || index_ < 0 || index_ >= gallery_.Count()) return;
  const gfx::Image& image = gallery_.Item(index_);
  if (!image || image.width() <= 0 || image.height() <= 0) return;
  const double dpr = devicePixelRatioF();
  // Renders in device pixels: a 100 px wide widget at a ratio of 1.5 gets a 150 px surface.
  // Setting the same ratio on the image below draws it at its logical size again.
  const int bw = std::max(1, int(width() * dpr)), bh = std::max(1, int(height() * dpr));
  // The smaller ratio fits the whole picture: 200 x 100 in a 100 x 100 box gives 0.5, so it is
  // drawn 100 x 50 with 25 px of ground above and below.
  const double s = std::min(double(bw) / image.width(), double(bh) / image.height());
  const float dw = float(image.width() * s), dh = float(image.height() * s);
  std::shared_ptr<gfx::Surface> surface = gfx::Surface::MakeRaster(bw, bh);
  if (!surface) return;
  surface->canvas()->drawImageRect(image,
                                   gfx::Rect::MakeWH(float(image.width()), float(image.height())),
                                   gfx::Rect::MakeXYWH((bw - dw) / 2, (bh - dh) / 2, dw, dh),
                                   gfx::SamplingOptions(gfx::CubicResampler::Mitchell()), nullptr);
  QImage img = surface->qimageView();
  img.setDevicePixelRatio(dpr);
  p.drawImage(QPointF(0, 0), img);
  if (isSource_) {
    p.setClipping(false);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(QColor::fromRgba(0xFF87CEFA));
    p.drawEllipse(QRectF(width() / 2.0 - 5, 2, 10, 10));
  }
}

// Turns a widget position into 0..1 on each axis. The clamp covers positions outside the widget,
// and the max avoids dividing by zero.
QPointF ThumbPos(const QWidget* w, QPointF at) {
  return QPointF(std::clamp(at.x() / std::max(1, w->width()), 0.0, 1.0),
                 std::clamp(at.y() / std::max(1, w->height()), 0.0, 1.0));
}

void TGalleryThumbnail::enterEvent(QEnterEvent* e) {
  gallery_.HoverThumbnail(this, ThumbPos(this, e->position()));
}

void TGalleryThumbnail::mouseMoveEvent(QMouseEvent* e) {
  gallery_.HoverThumbnail(this, ThumbPos(this, e->position()));
}

void TGalleryThumbnail::leaveEvent(QEvent*) {
  // A child under the pointer is still the thumbnail.
  if (rect().contains(mapFromGlobal(QCursor::pos()))) return;
  gallery_.EndHover();
}

// The release of a click on a thumbnail is the thumbnail's, not the strip's.
void TGalleryThumbnail::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

void TGalleryThumbnail::mousePressEvent(QMouseEvent* e) {
  // Hover ends before either action, so the lens and tooltip are not left over the menu or the
  // drag.
  gallery_.EndHover();
  if (e->button() == Qt::RightButton) {
    gallery_.ShowContextMenu(index_, e->globalPosition().toPoint());
    e->accept();
    return;
  }
  if (e->button() == Qt::LeftButton) {
    // The index is handed over before exec(), which blocks until the drag ends. GalleryDrop works
    // from that index, not from the number in the mime data.
    gallery_.BeginThumbnailDrag(index_);
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-marquevellin-gallery"), QByteArray::number(index_));
    drag->setMimeData(data);
    drag->setPixmap(grab());
    drag->exec(Qt::CopyAction);
    // A drag that ended anywhere but on the canvas is over too.
    gallery_.EndThumbnailDrag();
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}
