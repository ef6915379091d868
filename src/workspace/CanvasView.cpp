/*
 * Turns wheel, button and drag input into the canvas's zoom and pan, and asks for redraws through
 * env_. pan_ is the picture's top left in paint-box units, valid for a picture of layoutW_ x
 * layoutH_. Zoom steps run through ZoomAt, where one timer spaces out redraws and another ends the
 * gesture; drags run StartPan, PanMove, EndPan, and the recorded samples then feed a glide. The
 * two exclude each other: starting a pan ends the zoom gesture, and a zoom stops the glide.
 */
#include "workspace/CanvasView.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/Clock.h"

namespace {
// Longest pause between zoom steps of one direction that still count as a streak.
constexpr double kStreakGapMs = 700;
constexpr double kReleaseWindowMs = 350;
// In paint-box units per millisecond: slower releases do not glide, faster ones are held to the
// maximum.
constexpr double kMinGlideSpeed = 0.05, kMaxGlideSpeed = 1.5;
constexpr double kNoTime = -1;  // an empty pan sample, no movement yet

float ClampZoom(float z) {
  return std::max(TCanvasView::kMinZoom, std::min(TCanvasView::kMaxZoom, z));
}
double Length(QPointF p) { return std::hypot(p.x(), p.y()); }
}  // namespace

// zoom_ and pan_ are references to the caller's variables, which must outlive the view and may
// also change from outside.
TCanvasView::TCanvasView(float& zoom, QPointF& pan, TCanvasViewEnv env)
    : zoom_(zoom), pan_(pan), env_(std::move(env)) {
  sampleT_.fill(kNoTime);
  panMoveTick_ = kNoTime;
  // Without LiveTimers no QTimer exists; the debounceOn_ and coalesceOn_ flags still keep the
  // state, and the timer methods have to be called by hand.
  if (env_.LiveTimers) {
    debounce_ = std::make_unique<QTimer>();
    debounce_->setSingleShot(true);
    debounce_->setInterval(60);
    QObject::connect(debounce_.get(), &QTimer::timeout, debounce_.get(),
                     [this] { ZoomDebounceTimerTimer(); });
    coalesce_ = std::make_unique<QTimer>();
    coalesce_->setInterval(16);
    QObject::connect(coalesce_.get(), &QTimer::timeout, coalesce_.get(),
                     [this] { ZoomCoalesceTimerTimer(); });
  }
}

TCanvasView::~TCanvasView() = default;

double TCanvasView::Now() const { return env_.NowMs ? env_.NowMs() : plat::HighResCounter() / 1e6; }

bool TCanvasView::HasPicture() const { return env_.Result && static_cast<bool>(env_.Result()); }

gfx::ISize TCanvasView::PictureSize() const {
  const gfx::Image r = env_.Result ? env_.Result() : gfx::Image();
  return r ? r.dimensions() : gfx::ISize{};
}

void TCanvasView::Redraw() {
  if (env_.Redraw) env_.Redraw();
}

QString TCanvasView::ZoomText() const {
  return QString::number(static_cast<int>(std::nearbyint(double(zoom_) * 100.0))) + "%";
}

void TCanvasView::Label() {
  if (env_.ZoomLabel) env_.ZoomLabel(ZoomText());
}

void TCanvasView::SetViewport(QPointF pos, QSizeF size) {
  viewportPos_ = pos;
  viewportSize_ = size;
  // The paint box only grows here; UpdatePaintBoxSize is what shrinks it again.
  if (paintBox_.width() < size.width() || paintBox_.height() < size.height())
    paintBox_ = paintBox_.expandedTo(size);
}

bool TCanvasView::Gliding() const { return glideOn_; }

// --- geometry ---

QRectF TCanvasView::ImageScreenRect() const {
  const gfx::ISize s = PictureSize();
  if (s.isEmpty()) return {};
  const double w = s.width * double(zoom_), h = s.height * double(zoom_);
  // pan_ was set for a picture of another size, so it is ignored and the picture is centred in the
  // viewport until a layout call adopts the new size.
  if (s.width != layoutW_ || s.height != layoutH_)
    return {viewportPos_.x() + (viewportSize_.width() - w) / 2,
            viewportPos_.y() + (viewportSize_.height() - h) / 2, w, h};
  return {pan_.x(), pan_.y(), w, h};
}

QPointF TCanvasView::ImageOrigin() const {
  return HasPicture() ? ImageScreenRect().topLeft() : pan_;
}

void TCanvasView::UpdatePaintBoxSize() {
  const gfx::ISize s = PictureSize();
  if (s.isEmpty()) return;
  // With a 1000x800 picture at zoom 2 and a 900x700 viewport, the paint box becomes 2000x1600 and
  // viewportPos_.x() is held to 0..1100.
  const double w = std::floor(s.width * double(zoom_)), h = std::floor(s.height * double(zoom_));
  paintBox_ = QSizeF(std::max(w, viewportSize_.width()), std::max(h, viewportSize_.height()));
  viewportPos_.setX(std::clamp(viewportPos_.x(), 0.0, std::max(0.0, w - viewportSize_.width())));
  viewportPos_.setY(std::clamp(viewportPos_.y(), 0.0, std::max(0.0, h - viewportSize_.height())));
}

void TCanvasView::CenterImageInPaintBox() {
  const gfx::ISize s = PictureSize();
  if (s.isEmpty()) return;
  pan_ = QPointF((paintBox_.width() - s.width * double(zoom_)) / 2,
                 (paintBox_.height() - s.height * double(zoom_)) / 2);
  layoutW_ = s.width;
  layoutH_ = s.height;
  if (splitOn_) UpdateDivider();
  Redraw();
}

void TCanvasView::CalculateBestFitAndCenter() {
  const gfx::ISize s = PictureSize();
  if (s.isEmpty()) return;
  // The smaller ratio makes both sides fit: 2000x1000 in 800x600 gives min(0.4, 0.6) = 0.4, so
  // 800x400 with pan (0, 100).
  const float z = ClampZoom(static_cast<float>(
      std::min(viewportSize_.width() / s.width, viewportSize_.height() / s.height)));
  zoom_ = z;
  pan_ = QPointF((viewportSize_.width() - s.width * double(z)) / 2,
                 (viewportSize_.height() - s.height * double(z)) / 2);
  layoutW_ = s.width;
  layoutH_ = s.height;
  UpdatePaintBoxSize();
  Redraw();
  Label();
}

void TCanvasView::FullSizeAndCenter() {
  const gfx::ISize s = PictureSize();
  if (s.isEmpty()) return;
  zoom_ = 1.0f;
  pan_ =
      QPointF((viewportSize_.width() - s.width) / 2.0, (viewportSize_.height() - s.height) / 2.0);
  layoutW_ = s.width;
  layoutH_ = s.height;
  UpdatePaintBoxSize();
  Redraw();
  Label();
}

void TCanvasView::RedrawAndSyncBrushFrame() { Redraw(); }

// --- zoom ---

float TCanvasView::NextZoomStep(float zoom, int direction) {
  const double now = Now();
  // Turning round or pausing starts again at 12%. Steps in a streak grow to 15%, 18% and then stay
  // at 20%.
  if (direction != inputDirection_ || now - inputLastTick_ > kStreakGapMs)
    inputStreak_ = 1;
  else
    ++inputStreak_;
  inputDirection_ = direction;
  inputLastTick_ = now;
  static constexpr float kSteps[] = {0.12f, 0.15f, 0.18f, 0.2f};
  const float s = kSteps[std::min(inputStreak_, 4) - 1];
  // Zooming out divides by the same factor, so one step in and one step out cancel.
  return direction > 0 ? zoom * (1 + s) : zoom / (1 + s);
}

// Restarts the timer, so the gesture ends 60 ms after the last step, not the first.
void TCanvasView::StartDebounce() {
  debounceOn_ = true;
  if (debounce_) debounce_->start();
}

void TCanvasView::StopTimers() {
  debounceOn_ = coalesceOn_ = false;
  if (debounce_) debounce_->stop();
  if (coalesce_) coalesce_->stop();
}

// Zooms so that the picture point under anchor stays where it is on the screen. The old rectangle
// and divider fraction must be read before zoom_ changes.
void TCanvasView::ZoomAt(float z, QPointF anchor) {
  if (zoom_ <= 0) return;
  StopPanInertia();
  z = ClampZoom(z);
  // Snaps to exactly 1, which multiplied steps would otherwise only come near.
  if (z > 0.995f && z < 1.005f) z = 1.0f;
  zoomDividerFrac_ = CaptureDividerFrac();
  const QRectF r = ImageScreenRect();
  const gfx::ISize s = PictureSize();
  // Adopts the origin now on screen, which differs from pan_ when the picture's size has changed
  // since the last layout.
  pan_ = r.topLeft();
  layoutW_ = s.width;
  layoutH_ = s.height;
  zoomTarget_ = z;
  const QPointF v = viewportPos_;
  zoomAnchor_ = anchor - v;
  // Anchor 300, picture left 100 and zoom 2 give image point 100; at zoom 3 the new left is 300 -
  // 100 * 3 = 0.
  zoomImagePoint_ = (anchor - r.topLeft()) / double(zoom_);
  debounceOn_ = false;
  if (debounce_) debounce_->stop();
  zooming_ = true;
  zoom_ = z;
  pan_ = v + zoomAnchor_ - zoomImagePoint_ * double(z);
  // Lets the end of the gesture tell whether something else has moved the zoom or pan since.
  zoomLastZoom_ = z;
  zoomLastPan_ = pan_;
  if (splitOn_) RestoreDividerFrac(zoomDividerFrac_);
  Label();
  // The first step draws at once. Steps that follow while the timer runs are only marked, and
  // share the redraw of the next tick.
  if (coalesceOn_) {
    redrawPending_ = true;
  } else {
    redrawPending_ = false;
    RedrawAndSyncBrushFrame();
    coalesceOn_ = true;
    if (coalesce_) coalesce_->start();
  }
  StartDebounce();
}

void TCanvasView::ZoomIn() {
  if (!HasPicture() || !(env_.Source && env_.Source())) return;
  ZoomAt(NextZoomStep(zoom_, +1),
         viewportPos_ + QPointF(viewportSize_.width() / 2, viewportSize_.height() / 2));
}

void TCanvasView::ZoomOut() {
  if (!HasPicture() || !(env_.Source && env_.Source())) return;
  ZoomAt(NextZoomStep(zoom_, -1),
         viewportPos_ + QPointF(viewportSize_.width() / 2, viewportSize_.height() / 2));
}

void TCanvasView::ZoomRepeatStep(int direction) {
  if (!HasPicture() || !(env_.Source && env_.Source())) return;
  const QPointF anchor =
      viewportPos_ + QPointF(viewportSize_.width() / 2, viewportSize_.height() / 2);
  const double now = Now();
  // A zero tick makes the first call a step of no length that just sets the clock.
  if (repeatTick_ == 0) repeatTick_ = now;
  // Growth follows the time passed, about 2.46 times per second. The 0.25 s cap limits one call to
  // about 25% after a stall.
  const double dt = std::clamp((now - repeatTick_) / 1000.0, 0.0, 0.25);
  repeatTick_ = now;
  const float factor = static_cast<float>(std::exp(0.9 * dt));
  ZoomAt(direction >= 1 ? zoom_ * factor : zoom_ / factor, anchor);
}

void TCanvasView::ZoomDebounceTimerTimer() {
  const bool unchanged = std::fabs(zoom_ - zoomLastZoom_) <= 1e-6f &&
                         std::fabs(pan_.x() - zoomLastPan_.x()) <= 0.001 &&
                         std::fabs(pan_.y() - zoomLastPan_.y()) <= 0.001;
  StopTimers();
  // zooming_ is cleared before the redraw, so the closing frame is drawn as an idle one.
  redrawPending_ = false;
  zooming_ = false;
  UpdatePaintBoxSize();
  // UpdatePaintBoxSize may have moved the viewport, so the pan is worked out again from the
  // anchor, unless someone changed it meanwhile.
  if (unchanged) pan_ = viewportPos_ + zoomAnchor_ - zoomImagePoint_ * double(zoom_);
  if (splitOn_) {
    if (unchanged)
      RestoreDividerFrac(zoomDividerFrac_);
    else
      UpdateDivider();
  }
  RedrawAndSyncBrushFrame();
}

void TCanvasView::EndZoomGesture() {
  // Read before StopTimers clears the flags. With no gesture running, the view is left as it is.
  const bool running = zooming_ || debounceOn_ || coalesceOn_;
  const bool unchanged = std::fabs(zoom_ - zoomLastZoom_) <= 1e-6f &&
                         std::fabs(pan_.x() - zoomLastPan_.x()) <= 0.001 &&
                         std::fabs(pan_.y() - zoomLastPan_.y()) <= 0.001;
  StopTimers();
  redrawPending_ = false;
  zooming_ = false;
  if (!running) return;
  UpdatePaintBoxSize();
  if (unchanged) pan_ = viewportPos_ + zoomAnchor_ - zoomImagePoint_ * double(zoom_);
  if (splitOn_) {
    if (unchanged)
      RestoreDividerFrac(zoomDividerFrac_);
    else
      UpdateDivider();
  }
  RedrawAndSyncBrushFrame();
  zoomLastZoom_ = zoom_;
  zoomLastPan_ = pan_;
}

void TCanvasView::ZoomCoalesceTimerTimer() {
  if (redrawPending_) {
    redrawPending_ = false;
    RedrawAndSyncBrushFrame();
  } else {
    // A tick with nothing pending stops the timer, so the next step draws at once again.
    coalesceOn_ = false;
    if (coalesce_) coalesce_->stop();
  }
}

// --- pan ---

void TCanvasView::PanBy(QPointF d) {
  pan_ += d;
  if (splitOn_) {
    // The divider travels with the picture, then UpdateDivider holds it to the visible part.
    dividerX_ += float(d.x());
    UpdateDivider();
  }
  Redraw();
}

void TCanvasView::CenterView() {
  if (!HasPicture()) return;
  // Must come first, as ending the gesture can still change pan_ and the viewport position.
  EndZoomGesture();
  StopPanInertia();
  const QRectF r = ImageScreenRect();
  const gfx::ISize s = PictureSize();
  pan_ = r.topLeft();
  layoutW_ = s.width;
  layoutH_ = s.height;
  PanBy(QPointF(viewportPos_.x() + (viewportSize_.width() - r.width()) / 2 - r.left(),
                viewportPos_.y() + (viewportSize_.height() - r.height()) / 2 - r.top()));
}

void TCanvasView::StopPanInertia() {
  glideOn_ = false;
  if (glide_) glide_->stop();
}

void TCanvasView::ResetPanSamples() {
  sampleT_.fill(kNoTime);
  sampleNext_ = 0;
  panMoveTick_ = kNoTime;
}

void TCanvasView::RecordPanSample(QPointF d) {
  const double now = Now();
  // A sample needs an earlier tick to measure its interval from; without one, only the tick is
  // set.
  if (panMoveTick_ != kNoTime) {
    sampleD_[sampleNext_] = d;
    sampleT_[sampleNext_] = now;
    sampleDt_[sampleNext_] = now - panMoveTick_;
    sampleNext_ = (sampleNext_ + 1) % kPanSamples;
  }
  panMoveTick_ = now;
}

void TCanvasView::StartPan(QPointF pointer) {
  EndZoomGesture();
  StopPanInertia();
  panning_ = true;
  lastMouse_ = pointer;
  ResetPanSamples();
  // Set after the reset, so that the first move already has a start time.
  panMoveTick_ = Now();
}

void TCanvasView::PanMove(QPointF pointer, bool leftHeld) {
  if (!panning_) return;
  // The button was released unseen: the drag stops without a glide.
  if (!leftHeld) {
    panning_ = false;
    lastMouse_ = pointer;
    ResetPanSamples();
    return;
  }
  const QPointF d = pointer - lastMouse_;
  lastMouse_ = pointer;
  RecordPanSample(d);
  PanBy(d);
}

void TCanvasView::EndPan(QPointF pointer) {
  if (!panning_) return;
  panning_ = false;
  const QPointF d = pointer - lastMouse_;
  lastMouse_ = pointer;
  // A release without movement adds no sample, so a rest before letting go counts as elapsed time
  // and lowers the speed.
  if (d != QPointF(0, 0)) {
    RecordPanSample(d);
    PanBy(d);
  }
  StartPanInertia();
}

// Goes back from the newest sample, averages over the growing span up to the release, and keeps
// the fastest average. Released 10 ms after the last sample, 10 units in 10 ms and before that 35
// in 10 ms give 10/20 = 0.5, then 45/30 = 1.5.
QPointF TCanvasView::PanReleaseVelocity() const {
  if (panMoveTick_ == kNoTime) return {};
  double acc = Now() - panMoveTick_;
  if (acc > kReleaseWindowMs) return {};
  QPointF sum, best;
  int slot = (sampleNext_ + kPanSamples - 1) % kPanSamples;
  for (int n = 0; n < kPanSamples; ++n, slot = (slot + kPanSamples - 1) % kPanSamples) {
    if (sampleT_[slot] == kNoTime) break;
    if (n > 0 && acc + sampleDt_[slot] > kReleaseWindowMs) break;
    acc += sampleDt_[slot];
    sum += sampleD_[slot];
    if (acc > 0) {
      const QPointF v = sum / acc;
      if (Length(v) > Length(best)) best = v;
    }
  }
  return best;
}

void TCanvasView::StartPanInertia() {
  QPointF v = PanReleaseVelocity();
  const double speed = Length(v);
  if (speed < kMinGlideSpeed || !HasPicture()) {
    StopPanInertia();
    return;
  }
  // Scales both axes alike, so the direction is kept.
  if (speed > kMaxGlideSpeed) v *= kMaxGlideSpeed / speed;
  if (env_.LiveTimers && !glide_) {
    glide_ = std::make_unique<QTimer>();
    glide_->setInterval(15);
    QObject::connect(glide_.get(), &QTimer::timeout, glide_.get(),
                     [this] { PanInertiaTimerTimer(); });
  }
  glideV0_ = v;
  glideDone_ = QPointF();
  glideStart_ = Now();
  glideOn_ = true;
  if (glide_) glide_->start();
}

void TCanvasView::PanInertiaTimerTimer() {
  if (!glideOn_) return;
  const double t = std::min(1.0, (Now() - glideStart_) / 1000.0);
  // Cubic ease-out over one second. Its slope at the start is 3, so dividing by 3 below makes the
  // glide begin at the release speed; at 1.5 it covers 500 units.
  const double e = 1 - std::pow(1 - t, 3);
  const QPointF total = glideV0_ * (1000.0 * e / 3.0);
  // Moves by the difference from the distance already covered, so late or uneven ticks lose
  // nothing.
  PanBy(total - glideDone_);
  glideDone_ = total;
  const QRectF box(0, 0, paintBox_.width(), paintBox_.height());
  if (t >= 1 || !ImageScreenRect().intersects(box)) StopPanInertia();
}

// --- mouse ---

void TCanvasView::MouseDown(Qt::MouseButton button, QPointF pos) {
  if (button == Qt::MiddleButton) {
    CenterView();
    return;
  }
  if (!HasPicture()) return;
  if (button == Qt::LeftButton) {
    StartPan(pos);
  } else if (button == Qt::RightButton) {
    rightPreview_ = true;
    Redraw();
  }
}

void TCanvasView::MouseMove(QPointF pos, Qt::MouseButtons held) {
  if (panning_) PanMove(pos, held.testFlag(Qt::LeftButton));
}

void TCanvasView::MouseUp(Qt::MouseButton button, QPointF pos) {
  if (button == Qt::LeftButton && panning_) {
    EndPan(pos);
  } else if (button == Qt::RightButton && rightPreview_) {
    rightPreview_ = false;
    Redraw();
  }
}

void TCanvasView::MouseWheel(int delta, QPointF pos) {
  if (!HasPicture() || !(env_.Source && env_.Source())) return;
  // A wheel step during a drag drops the drag and its samples, so the release that follows starts
  // no glide.
  if (panning_) {
    panning_ = false;
    ResetPanSamples();
  }
  ZoomAt(NextZoomStep(zoom_, delta < 1 ? -1 : +1), pos);
}
