#pragma once
// The full-screen view: one picture alone on a white screen, fitted inside a 50 px
// margin with a soft shadow, until a click or a key release.
#include <QWidget>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Sampling.h"

class TFullScreenForm : public QWidget {
 public:
  static constexpr float kMargin = 50;

  // Keeps the picture (shared, not copied); sized to the primary screen, or
  // 1024 x 768 without one, at (0, 0), borderless and maximised.
  static TFullScreenForm* CreateWithImage(QWidget* owner, gfx::Image picture);

  // Where the picture lies on a view of the given size.
  gfx::Rect DestRect(float width, float height) const;
  // The copy drawn for a destination of target device pixels; builds the cache.
  gfx::Image ScaledCopy(int targetW, int targetH);
  const gfx::Image& CachedCopy() const { return cached_; }
  // Draws the view of the given size (device scale applied by the caller's canvas).
  void Draw(gfx::Canvas& canvas, float width, float height, float deviceScale);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  TFullScreenForm(QWidget* owner, gfx::Image picture);
  gfx::Image picture_, cached_;
  gfx::SamplingOptions sampling_;
};

// Shows the picture full screen on bounds (the display that holds the main window),
// modally, and frees the view when it closes.
void ShowFullScreenModal(QWidget* owner, const gfx::Image& picture, const QRect& bounds);
