/*
 * Blends one picture over another and runs the dialog that previews and applies the blend. A
 * change of mode or amount leads to UpdateCombinePreview, which builds small pairs at once and
 * large ones on a worker thread. StoreBuiltPreview keeps each preview together with the settings
 * it was built from, and Apply goes through only when those match the current settings. The
 * worker's queued step checks a shared pointer that the frame's destructor clears, so a late
 * result does not touch a closed frame. The remembered globals carry mode and amount over to the
 * next frame.
 */
#include "workspace/CombineImages.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/SharedRaster.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/Threads.h"
#include "platform/gfx/Blenders.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"
#include "workspace/CanvasView.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

// An index into the mode list that SetImages fills: 0 Normal, 1 Multiply, 2 Darken, 3 Lighten.
int RememberedCombineMode = 0;
float RememberedCombineAmount = 0.5f;
// The frame constructed last; its destructor resets this to null.
TCombineFrame* ActiveCombineFrame = nullptr;

void ResetCombineSettings() {
  RememberedCombineMode = 0;
  RememberedCombineAmount = 0.5f;
}

// Lays the blend over the base with the centres of their kept content rectangles together, on an
// output large enough for both pictures. It also runs on a worker thread, so it takes everything
// from its parameters. For a 1000x800 base and a 400x1000 blend, both kept whole, dx is 300 and dy
// is -100. The output is then 1000x1000, with the base at (0, 100) and the blend at (300, 0).
gfx::Image BuildCombinedImage(const gfx::Image& base, const gfx::Image& blend, float amount,
                              gfx::BlendMode mode, bool lum, bool lighten, gfx::IRect& content) {
  content = {};
  if (!base || !blend) return {};
  const gfx::IRect rb = KeptContentRect(base), rl = KeptContentRect(blend);
  const int dx = (rb.left + rb.width() / 2) - (rl.left + rl.width() / 2);
  const int dy = (rb.top + rb.height() / 2) - (rl.top + rl.height() / 2);
  // A negative offset means the blend sticks out to the left of or above the base; subtracting it
  // moves both pictures so that the output starts at 0.
  const int mx = std::min(dx, 0), my = std::min(dy, 0);
  const int w = std::max(base.width(), blend.width() + dx) - mx;
  const int h = std::max(base.height(), blend.height() + dy) - my;
  auto surface = gfx::Surface::MakeRaster(w, h);
  if (!surface) return {};
  const gfx::PixelMap map = surface->pixelMap();
  if (!map.addr) return {};
  gfx::Paint paint;
  // The luminance blender is given the amount itself, so the paint's alpha is set only for the
  // plain blend modes.
  if (lum) {
    paint.setBlender(gfx::MakeLumBlender(amount, lighten));
  } else {
    paint.setBlendMode(mode);
    paint.setAlphaf(amount);
  }
  // Bands of rows drawn at once, each through its own canvas on the output's rows.
  constexpr int kBandRows = 128;
  // Rounds up so that a short last band is included: 300 rows give 3 bands, of 128, 128 and 44
  // rows.
  const int bands = (h + kBandRows - 1) / kBandRows;
  plat::ParallelFor(0, bands, [&](int b) {
    const int y0 = b * kBandRows, rows = std::min(kBandRows, h - y0);
    // Each band wraps its own rows of the output's memory. Bands do not overlap, so they can be
    // drawn in parallel without locks.
    auto band = gfx::Surface::MakeRasterDirect(
        gfx::ImageInfo::MakeBGRA(w, rows),
        static_cast<uint8_t*>(map.addr) + size_t(y0) * map.rowBytes, map.rowBytes);
    if (!band) return;
    gfx::Canvas* c = band->canvas();
    // Subtracting y0 turns output rows into band rows; whatever falls outside the band is clipped.
    c->drawImage(base, float(-mx), float(-my - y0));
    c->drawImage(blend, float(dx - mx), float(dy - my - y0), gfx::SamplingOptions(), &paint);
  });
  // Reported only when the base's kept rectangle is smaller than its picture, and moved into
  // output coordinates. An empty rectangle means there is nothing to record.
  if (rb != base.bounds()) content = rb.makeOffset(-mx, -my);
  return surface->makeImageSnapshot();
}

// --- the preview box ---

class TCombinePreviewBox : public QWidget {
 public:
  TCombinePreviewBox(TCombineFrame* frame, QWidget* parent) : QWidget(parent), frame_(frame) {
    setCursor(Qt::SizeAllCursor);
    // With tracking off, moves arrive only while a button is held.
    setMouseTracking(false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 15, 15);
    p.setClipPath(clip);
    p.fillRect(rect(), QColor::fromRgba(frame_->FLightTheme ? 0xFFF7FAFD : 0xFF2A2A2A));
    if (!frame_->FBaseImage || !frame_->FBlendImage) return;
    // The base is shown while a mouse button asks for it, and also until the first preview has
    // been built.
    const gfx::Image& shown = frame_->FShowingSource || !frame_->FPreviewImage
                                  ? frame_->FBaseImage
                                  : frame_->FPreviewImage;
    const double z = frame_->FZoomFactor;
    // Drops smoothing for big pictures zoomed far out, to keep painting quick: 8000x4000 is
    // 32,000,000 pixels, so at zoom 0.4 it is drawn unsmoothed. The 64-bit product cannot overflow
    // on large sizes.
    const bool cheap = z < 0.5 && int64_t(shown.width()) * shown.height() > 30000000;
    p.setRenderHint(QPainter::SmoothPixmapTransform, !cheap);
    // FPanOffset is the picture's top left corner in box coordinates and is not scaled by the
    // zoom.
    const QRectF target(frame_->FPanOffset, QSizeF(shown.width() * z, shown.height() * z));
    p.drawImage(target, shown.toQImage());
  }
  void mousePressEvent(QMouseEvent* e) override {
    frame_->SkPaintBox1MouseDown(e->button(), e->position());
  }
  void mouseMoveEvent(QMouseEvent* e) override { frame_->SkPaintBox1MouseMove(e->position()); }
  void mouseReleaseEvent(QMouseEvent* e) override { frame_->SkPaintBox1MouseUp(e->button()); }
  void wheelEvent(QWheelEvent* e) override {
    frame_->SkPaintBox1MouseWheel(e->angleDelta().y(), e->position());
  }

 private:
  TCombineFrame* frame_;
};

// --- the frame ---

namespace {
QString T(const char* english) { return QString::fromStdString(TranslateText(english)); }
}  // namespace

// Builds the controls only; SetImages must follow before there is anything to preview. The slider
// gets its first value before the signals are connected, so no handler runs during construction.
TCombineFrame::TCombineFrame(IWorkspaceHost& host, QWidget* parent)
    : QWidget(parent), host_(host), alive_(std::make_shared<TCombineFrame*>(this)) {
  ActiveCombineFrame = this;
  setObjectName(QStringLiteral("Frame4"));
  setFixedSize(1200, 816);
  auto* title = new QLabel(QStringLiteral("Combine images"), this);
  title->setGeometry(31, 16, 600, 40);
  SkPaintBox1 = new TCombinePreviewBox(this, this);
  SkPaintBox1->setObjectName(QStringLiteral("SkPaintBox1"));
  SkPaintBox1->setGeometry(31, 64, 1138, 600);
  auto* amountText = new QLabel(QStringLiteral("Blend amount"), this);
  amountText->setGeometry(31, 684, 160, 28);
  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
  TrackBar1->setRange(0, 100);
  TrackBar1->setValue(50);
  TrackBar1->setGeometry(200, 684, 400, 28);
  Label4 = new QLabel(QStringLiteral("50%"), this);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setGeometry(612, 684, 60, 28);
  auto* modeText = new QLabel(QStringLiteral("Blend mode"), this);
  modeText->setGeometry(31, 724, 160, 28);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(200, 724, 200, 28);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(929, 760, 112, 36);
  Button1 = new QPushButton(QStringLiteral("Apply"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(1057, 760, 112, 36);
  // A repeating timer used as a single shot: ReadBlendAmount stops it on each tick.
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(TrackBar1, &QSlider::sliderMoved, this, [this](int v) { TrackBar1Tracking(v); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

TCombineFrame::~TCombineFrame() {
  *alive_ = nullptr;
  // A newer frame may already have taken this pointer, and must not be cleared by an older one
  // going away.
  if (ActiveCombineFrame == this) ActiveCombineFrame = nullptr;
}

// Restores the remembered settings with the controls' signals blocked, so that filling the list
// and moving the slider do not start builds of their own. One explicit ComboBox1Change then
// applies the mode and builds once.
void TCombineFrame::SetImages(const gfx::Image& base, const gfx::Image& blend) {
  FBaseImage = base;
  FBlendImage = blend;
  FBlendAmount = RememberedCombineAmount;
  FBlendMode = gfx::BlendMode::SrcOver;
  FUseLumBlend = false;
  {
    const QSignalBlocker quiet(TrackBar1);
    TrackBar1->setRange(0, 100);
    // Rounds because the float product can land just below the whole percent, which truncation
    // would lower by one.
    TrackBar1->setValue(int(std::nearbyint(FBlendAmount * 100)));
  }
  {
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->clear();
    for (const char* item : {"Normal", "Multiply", "Darken", "Lighten"})
      ComboBox1->addItem(T(item));
    // A remembered index outside the four entries falls back to Normal.
    ComboBox1->setCurrentIndex(
        RememberedCombineMode >= 0 && RememberedCombineMode < 4 ? RememberedCombineMode : 0);
  }
  ComboBox1Change();
  // A small pair has been built by now and can be centred. A large one is still on the worker, so
  // centring waits until its size is known.
  if (FBuiltValid)
    CenterPreview();
  else
    FCenterPending = true;
}

void TCombineFrame::ComboBox1Change() {
  const int index = ComboBox1->currentIndex();
  // The index is -1 when nothing is selected; keeping it would overwrite the remembered mode.
  if (index < 0) return;
  RememberedCombineMode = index;
  // Darken and Lighten go through the luminance blender, and FLumLighten tells them apart.
  // FBlendMode is then SrcOver and plays no part in the drawing.
  FUseLumBlend = index >= 2;
  FLumLighten = index == 3;
  FBlendMode = index == 1 ? gfx::BlendMode::Multiply : gfx::BlendMode::SrcOver;
  UpdateCombinePreview();
}

// Follows the drag at once with the label alone, while the picture waits for the timer. The
// interval stays at 250 ms from the first drag on; before that, key or wheel changes wait the
// constructor's 1000 ms.
void TCombineFrame::TrackBar1Tracking(int value) {
  Timer1->setInterval(250);
  Label4->setText(QStringLiteral("%1%").arg(value));
}

void TCombineFrame::TrackBar1Change() {
  // Calling start() on a running timer would begin its wait again, so a tick already pending is
  // left alone.
  if (!Timer1->isActive()) Timer1->start();
}

// Takes over the slider's value and cancels the pending tick. Button1Click calls it too, so an
// amount still waiting for the timer is not missed by Apply.
void TCombineFrame::ReadBlendAmount() {
  Timer1->stop();
  FBlendAmount = TrackBar1->value() / 100.0f;
  RememberedCombineAmount = FBlendAmount;
}

void TCombineFrame::Timer1Timer() {
  ReadBlendAmount();
  UpdateCombinePreview();
}

// Counts both pictures together, in 64 bits, because a single 50000x50000 picture already exceeds
// the int range.
bool TCombineFrame::IsLargeCombine() const {
  const int64_t pixels = (FBaseImage ? int64_t(FBaseImage.width()) * FBaseImage.height() : 0) +
                         (FBlendImage ? int64_t(FBlendImage.width()) * FBlendImage.height() : 0);
  return pixels > FLargePixels;
}

// Comparing floats exactly works here because the built amount is a copy of the setting, not a
// recalculation. The lighten flag counts only with the luminance blender, since the other modes do
// not use it.
bool TCombineFrame::BuiltMatchesSettings() const {
  return FBuiltValid && FPreviewImage && FBuiltAmount == FBlendAmount && FBuiltMode == FBlendMode &&
         FBuiltLum == FUseLumBlend && (!FUseLumBlend || FBuiltLighten == FLumLighten);
}

void TCombineFrame::ShowAmountLabel() {
  Label4->setText(QStringLiteral("%1%").arg(int(std::nearbyint(FBlendAmount * 100))));
}

// The settings come in as parameters because the fields may have changed while a worker was
// building.
void TCombineFrame::StoreBuiltPreview(const gfx::Image& preview, const gfx::IRect& content,
                                      float amount, gfx::BlendMode mode, bool lum, bool lighten) {
  FPreviewImage = preview;
  FResultContent = content;
  FBuiltValid = true;
  FBuiltAmount = amount;
  FBuiltMode = mode;
  FBuiltLum = lum;
  FBuiltLighten = lighten;
}

// A small pair is rebuilt on every call. A large pair starts a worker only if none is running; a
// change made during a build is picked up when that build ends.
void TCombineFrame::UpdateCombinePreview() {
  if (!IsLargeCombine()) {
    gfx::IRect content;
    const gfx::Image built = BuildCombinedImage(FBaseImage, FBlendImage, FBlendAmount, FBlendMode,
                                                FUseLumBlend, FLumLighten, content);
    // A failed build leaves the earlier preview and its recorded settings in place.
    if (built) {
      StoreBuiltPreview(built, content, FBlendAmount, FBlendMode, FUseLumBlend, FLumLighten);
      if (FCenterPending) {
        FCenterPending = false;
        CenterPreview();
      }
    }
    SkPaintBox1->update();
  } else if (!FBuilding && !BuiltMatchesSettings()) {
    StartBuild();
  }
  ShowAmountLabel();
}

// Runs one large build. Callers make sure none is under way, and FBuilding stays set until the
// queued step below has run on the main thread.
void TCombineFrame::StartBuild() {
  FBuilding = true;
  setCursor(Qt::WaitCursor);
  // The worker gets copies taken here, so later changes to the frame's fields cannot mix into a
  // running build.
  const gfx::Image base = FBaseImage, blend = FBlendImage;
  const float amount = FBlendAmount;
  const gfx::BlendMode mode = FBlendMode;
  const bool lum = FUseLumBlend, lighten = FLumLighten;
  host_.BeginBackgroundWorker();
  // Captured apart from the frame because the host is still needed after the frame is gone.
  IWorkspaceHost* host = &host_;
  std::shared_ptr<TCombineFrame*> alive = alive_;
  plat::StartAnonymousThread([=] {
    gfx::Image built;
    gfx::IRect content;
    // An exception must not leave the thread: the queued step would never run, and FBuilding and
    // the host's worker count would stay set.
    try {
      built = BuildCombinedImage(base, blend, amount, mode, lum, lighten, content);
    } catch (...) {
      built = {};
    }
    plat::Queue([=] {
      // Comes before the check on the frame, so that each begin gets its end even when the frame
      // has closed meanwhile.
      host->EndBackgroundWorker();
      TCombineFrame* self = *alive;
      if (!self || self != ActiveCombineFrame) return;
      self->FBuilding = false;
      self->unsetCursor();
      if (!built) {
        // Without a picture there is nothing to apply, so the waiting Apply is dropped and the
        // frame stays open.
        self->FApplyPending = false;
        return;
      }
      self->StoreBuiltPreview(built, content, amount, mode, lum, lighten);
      self->SkPaintBox1->update();
      if (self->FCenterPending) {
        self->FCenterPending = false;
        self->CenterPreview();
      }
      // If the amount went from 0.5 to 0.7 during the build, the 0.5 preview is shown and a build
      // at 0.7 starts. FApplyPending survives this, so a waiting Apply takes the picture that
      // matches.
      if (self->BuiltMatchesSettings()) {
        if (self->FApplyPending) self->FinishApply();
      } else {
        self->StartBuild();
      }
    });
  });
}

void TCombineFrame::CenterPreview() {
  if (!FPreviewImage) return;
  // The offset goes negative for a picture larger than the box: a width of 2138 in a box of 1138
  // gives -500, cutting both sides equally.
  FPanOffset = QPointF((SkPaintBox1->width() - FPreviewImage.width()) / 2.0,
                       (SkPaintBox1->height() - FPreviewImage.height()) / 2.0);
  SkPaintBox1->update();
}

void TCombineFrame::Button1Click() {
  // Once applied, the queued install closes the frame: a second Enter adds no step.
  if (FApplyPending || FApplied) return;
  ReadBlendAmount();
  // Small pairs are finished when this returns and are applied right away. For large ones a worker
  // is now running, and its queued step completes the Apply.
  if (!BuiltMatchesSettings()) UpdateCombinePreview();
  if (!FBuilding && BuiltMatchesSettings())
    FinishApply();
  else if (FBuilding)
    FApplyPending = true;
}

void TCombineFrame::FinishApply() {
  FApplyPending = false;
  const gfx::Image combined = FPreviewImage;
  if (!combined) return;
  // Not reset afterwards, so this frame can install only one result.
  FApplied = true;
  if (!FResultContent.isEmpty()) KeepContentRect(combined, FResultContent);
  // Vector results are not built: the combination is always a raster result.
  IWorkspaceHost* host = &host_;
  // Captures the host and the picture but not the frame, which may be gone by the time this runs.
  // The overlay closes last, after the result, its history step and the redraw.
  plat::ForceQueue([host, combined] {
    if (host->IsBeingDestroyed()) return;
    host->SetResultImage(combined);
    if (TImageHistory* history = host->History()) history->Save(combined, host->SourcePicture());
    if (TCanvasView* view = host->View()) view->RedrawAndSyncBrushFrame();
    host->CloseOverlay();
  });
}

void TCombineFrame::Button2Click() {
  IWorkspaceHost* host = &host_;
  // Queued so that the frame is not closed from inside its own button's click handler. A build
  // still running is not cancelled; its result is discarded once the frame has been destroyed.
  plat::ForceQueue([host] { host->CloseOverlay(); });
}

void TCombineFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFF111827));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}

// True tells the caller that the key has been used. Key_Enter is the one on the numeric keypad.
bool TCombineFrame::DialogKey(int key, Qt::KeyboardModifiers) {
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

// The left button pans and shows the base at the same time; the right button only shows the base.
void TCombineFrame::SkPaintBox1MouseDown(Qt::MouseButton button, QPointF pos) {
  if (button == Qt::LeftButton) {
    FIsPanning = true;
    FLastMousePos = pos;
    FShowingSource = true;
  } else if (button == Qt::RightButton) {
    FShowingSource = true;
  }
  SkPaintBox1->update();
}

void TCombineFrame::SkPaintBox1MouseMove(QPointF pos) {
  if (!FIsPanning) return;
  FPanOffset += pos - FLastMousePos;
  // Moving the reference point each time makes every move add only its own step to the offset.
  FLastMousePos = pos;
  SkPaintBox1->update();
}

void TCombineFrame::SkPaintBox1MouseUp(Qt::MouseButton button) {
  if (button == Qt::LeftButton) FIsPanning = false;
  if (button == Qt::LeftButton || button == Qt::RightButton) FShowingSource = false;
  SkPaintBox1->update();
}

// Zooms by about 10 % a notch within 0.1 to 10. From zoom 1 with no offset, a notch up at (100,
// 100) gives zoom 1.1 and offset (-10, -10), since 100 - 100 * 1.1 = -10. At a limit the zoom and
// offset stay as they are.
void TCombineFrame::SkPaintBox1MouseWheel(int delta, QPointF pos) {
  const float old = FZoomFactor;
  const float z = std::clamp(delta > 0 ? old * 1.1f : old * 0.9090909f, 0.1f, 10.0f);
  // The picture point under the pointer stays in place.
  const QPointF picture = (pos - FPanOffset) / old;
  FZoomFactor = z;
  FPanOffset = pos - picture * z;
  SkPaintBox1->update();
}

// --- opening ---

void TCombineTool::ShowCombineImagesFrame(const gfx::Image& blend) {
  // The base is the current result, so combining again builds on the previous combination.
  const gfx::Image base = host_.ResultImage();
  if (!base) {
    host_.ShowMessage(TranslateText("No base image loaded."));
    return;
  }
  if (!blend) {
    host_.ShowMessage(TranslateText("No blend image selected."));
    return;
  }
  // A running effect writes the result it was started on.
  if (host_.OverlayShowing() || host_.IsEffectRunning()) return;
  auto* frame = new TCombineFrame(host_);
  frame->FLightTheme = LightTheme;
  // May already start a worker before the frame is shown; the constructor has made this the active
  // frame, so the result will be accepted.
  frame->SetImages(base, blend);
  host_.ShowToolFrame(frame);
}

void TCombineTool::CombineMIClick() {
  host_.CloseMainMenu();
  // Lays the source over the current result: Normal at 50 % brings the source halfway back over an
  // effect.
  ShowCombineImagesFrame(host_.SourcePicture());
}
