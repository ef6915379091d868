/*
 * Shows one picture centred on a white, borderless window and blocks the caller until that window
 * is gone. Painting goes through an off-screen surface in device pixels: DestRect places the
 * picture, ScaledCopy supplies a reduced copy of matching size, and Draw puts it down with its
 * shadow. The copy is cached, so repaints at an unchanged size skip the reduction. A click or key
 * release closes the window, whose destruction ends the modal loop.
 */
#include "app/FullScreenForm.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

gfx::Image Resampled(const gfx::Image& from, int w, int h) {
  auto surface = gfx::Surface::MakeRaster(w, h);
  // An empty image signals failure; ScaledCopy then falls back to the full picture.
  if (!surface) return {};
  surface->clear(0);
  surface->canvas()->drawImageRect(from, gfx::Rect::MakeWH(float(w), float(h)),
                                   gfx::SamplingOptions::Linear());
  return surface->makeImageSnapshot();
}
}  // namespace

TFullScreenForm::TFullScreenForm(QWidget* owner, gfx::Image picture)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint),
      picture_(std::move(picture)),
      sampling_(gfx::SamplingOptions::High()) {
  setObjectName(QStringLiteral("FullScreenForm"));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
}

TFullScreenForm* TFullScreenForm::CreateWithImage(QWidget* owner, gfx::Image picture) {
  auto* form = new TFullScreenForm(owner, std::move(picture));
  QSize size(1024, 768);
  if (QScreen* screen = QGuiApplication::primaryScreen()) size = screen->size();
  form->setGeometry(0, 0, size.width(), size.height());
  form->setWindowState(Qt::WindowMaximized);
  form->setFocus();
  return form;
}

gfx::Rect TFullScreenForm::DestRect(float width, float height) const {
  if (!picture_) return {};
  const double aw = width - 2 * kMargin, ah = height - 2 * kMargin;
  // The smaller ratio keeps the whole picture inside the margins, and small pictures are enlarged.
  // For 2000 x 1000 on a 1024 x 768 view, the ratios are 0.462 and 0.668, giving 924 x 462 at (50,
  // 153). A view under 100 units gives a negative size, which Draw turns away.
  const double s = std::min(aw / picture_.width(), ah / picture_.height());
  const double w = picture_.width() * s, h = picture_.height() * s;
  return gfx::Rect::MakeXYWH(float(width / 2.0 - w / 2), float(height / 2.0 - h / 2), float(w),
                             float(h));
}

gfx::Image TFullScreenForm::ScaledCopy(int targetW, int targetH) {
  if (targetW <= 0 || targetH <= 0) return picture_;
  if (picture_.width() <= targetW && picture_.height() <= targetH) return picture_;
  if (cached_ && cached_.width() == targetW && cached_.height() == targetH) return cached_;
  gfx::Image stage = picture_;
  // Linear sampling reads only neighbouring pixels, so one large reduction would skip detail;
  // halving first avoids that. From 4000 x 3000 to 900 x 675 the stages are 2000 x 1500 and 1000 x
  // 750, then the final size.
  while (stage.width() >= 2 * targetW && stage.height() >= 2 * targetH) {
    const int w = std::max(targetW, stage.width() / 2), h = std::max(targetH, stage.height() / 2);
    gfx::Image half = Resampled(stage, w, h);
    if (!half) return picture_;
    stage = half;
  }
  gfx::Image copy = Resampled(stage, targetW, targetH);
  if (!copy) return picture_;
  // One size is kept at a time. The size is a sufficient key because picture_ does not change
  // after construction.
  cached_ = copy;
  return cached_;
}

void TFullScreenForm::Draw(gfx::Canvas& canvas, float width, float height, float deviceScale) {
  canvas.clear(0xFFFFFFFF);
  if (!picture_) return;
  const gfx::Rect dest = DestRect(width, height);
  if (!(dest.width() > 0) || !(dest.height() > 0)) return;
  gfx::Paint paint;
  paint.setImageFilter(gfx::MakeDropShadowImageFilter(0, 15, 20, 20, 0x60000000, false));
  const float scale = deviceScale > 0 ? deviceScale : 1.0f;
  // The copy is sized in device pixels while dest stays in view units: at scale 2, a 924 x 462
  // destination asks for 1848 x 924.
  const gfx::Image copy =
      ScaledCopy(RoundEven(dest.width() * scale), RoundEven(dest.height() * scale));
  canvas.drawImageRect(copy, gfx::Rect::Make(copy.dimensions()), dest, sampling_, &paint,
                       gfx::SrcRectConstraint::Fast);
}

void TFullScreenForm::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  const int bw = std::max(1, int(std::lrint(width() * dpr)));
  const int bh = std::max(1, int(std::lrint(height() * dpr)));
  auto surface = gfx::Surface::MakeRaster(bw, bh);
  if (!surface) return;
  gfx::Canvas* c = surface->canvas();
  c->scale(float(dpr), float(dpr));
  Draw(*c, float(width()), float(height()), float(dpr));
  QImage img = surface->qimageView();
  // Without the ratio Qt would draw the device-pixel image at one unit per pixel, too large on a
  // scaled display.
  img.setDevicePixelRatio(dpr);
  QPainter(this).drawImage(QPointF(0, 0), img);
}

void TFullScreenForm::mouseReleaseEvent(QMouseEvent* e) {
  // Dragging off the view before letting go leaves it open.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) close();
}

void TFullScreenForm::keyReleaseEvent(QKeyEvent*) { close(); }

void ShowFullScreenModal(QWidget* owner, const gfx::Image& picture, const QRect& bounds) {
  QPointer<TFullScreenForm> form = TFullScreenForm::CreateWithImage(owner, picture);
  form->setGeometry(bounds);
  // close() must delete the form, not just hide it, because the loop below ends on destroyed.
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  QObject::connect(form.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
  form->show();
  form->activateWindow();
  form->setFocus();
  loop.exec();
}
