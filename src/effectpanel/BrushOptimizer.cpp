/*
 * Turns brush masks into brushes rotated to the angle that HullMinBoxAngle finds for their hull,
 * showing each one turning on the way. Run does everything in one call on the calling thread and
 * pumps events itself, which is how the Skip button and Escape get through. Both only set FSkip,
 * which ends the animation but not the computation. The brushes go to the done callback before the
 * overlay is asked to close.
 */
#include "effectpanel/BrushOptimizer.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <cmath>
#include <thread>

#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "engines/oldpaintings/OldPaintingsHull.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/Rounding.h"

namespace {

constexpr int kMaskSide = 256;
constexpr int kViewW = 496, kViewH = 240;

QString Tr(const char* text) { return QString::fromStdString(TranslateText(text)); }

int64_t Now() { return int64_t(plat::TickCount64()); }

}  // namespace

// Average alpha as a percentage, read from the fourth byte of each pixel. A 2 by 1 brush with
// alphas 255 and 0 gives 255 * 100 / 510 = 50. An empty brush returns 0, which avoids a division
// by zero.
int BrushFillPercent(const TOPBrush& b) {
  if (b.W <= 0 || b.H <= 0) return 0;
  uint64_t s = 0;
  for (size_t i = 3; i < b.Px.size(); i += 4) s += b.Px[i];
  return plat::RoundI(double(s) * 100.0 / (double(b.W) * 255.0 * double(b.H)));
}

TFrameBrushOptimizer::TFrameBrushOptimizer(IBrushOptimizerHost& host, QWidget* parent)
    : QWidget(parent), host_(host) {
  setObjectName(QStringLiteral("TFrameBrushOptimizer"));
  resize(600, 420);
  setFocusPolicy(Qt::StrongFocus);
  auto* title = new QLabel(Tr("Optimizing brushes"), this);
  title->setGeometry(44, 22, 512, 17);
  title->setStyleSheet(QStringLiteral("color: #D5D5D5; font-family: Inter; font-size: 14px;"));
  FCell = new QWidget(this);
  FCell->setObjectName(QStringLiteral("FCell"));
  FCell->setGeometry(44, 56, 512, 256);
  FCell->setAttribute(Qt::WA_StyledBackground);
  FCell->setStyleSheet(QStringLiteral("#FCell { background: #2A3648; border-radius: 8px; }"));
  FImage = new QLabel(FCell);
  FImage->setGeometry(8, 8, kViewW, kViewH);
  FImage->setAttribute(Qt::WA_TransparentForMouseEvents);
  FInfo = new QLabel(this);
  FInfo->setGeometry(44, 324, 512, 17);
  FInfo->setStyleSheet(QStringLiteral("color: #D5D5D5; font-family: Inter; font-size: 13px;"));
  FSkipBtn = new QPushButton(Tr("Skip"), this);
  FSkipBtn->setGeometry(436, 356, 120, 47);
  FSkipBtn->setCursor(Qt::PointingHandCursor);
  FSkipBtn->setProperty("styleLookup", QStringLiteral("ghostbuttonstyle"));
  connect(FSkipBtn, &QPushButton::clicked, this, [this] { FSkip = true; });
}

void TFrameBrushOptimizer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFF111827));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}

void TFrameBrushOptimizer::Display(const TOPBrush& b, int index, int count) {
  QImage view(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < kViewH; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(view.scanLine(y));
    // Nearest-neighbour scaling that stays inside the brush: with H = 120, the last view row 239
    // reads row 239 * 120 / 240 = 119.
    const int sy = y * b.H / kViewH;
    for (int x = 0; x < kViewW; ++x) {
      const uint8_t a = b.Px[(size_t(sy) * size_t(b.W) + size_t(x * b.W / kViewW)) * 4 + 3];
      // Copies the alpha into all four bytes, so 0x80 becomes 0x80808080: white at that opacity in
      // premultiplied form.
      row[x] = uint32_t(a) * 0x01010101u;
    }
  }
  FImage->setPixmap(QPixmap::fromImage(view));
  FInfo->setText(QString::fromStdString(
      plat::Format(TranslateText("Brush %d of %d: %d%% filled (Esc to skip)"), index + 1, count,
                   BrushFillPercent(b))));
}

// Events are handled at least once, even for a wait of 0 ms, and a skip ends the wait early. The 1
// ms sleep keeps the loop from occupying a core.
void TFrameBrushOptimizer::Wait(int ms) {
  const int64_t t = Now();
  do {
    QApplication::processEvents();
    if (Now() - t >= ms) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (!FSkip);
}

void TFrameBrushOptimizer::Run(const std::vector<std::vector<uint8_t>>& masks,
                               const std::function<void(const std::vector<TOPBrush>&)>& done) {
  // With the focus on the button, Space presses it, and an Escape it does not use travels up to
  // keyPressEvent.
  FSkipBtn->setFocus();
  host_.SetWaitCursor(true);
  const int64_t t0 = Now();
  std::vector<TOPBrush> result;
  const int n = int(masks.size());
  for (int i = 0; i < n; ++i) {
    const std::vector<uint8_t>& mask = masks[size_t(i)];
    // Masks under 256 * 256 = 65536 bytes and masks without a hull are dropped, so the result can
    // be shorter than the input and its indices need not match.
    if (mask.size() < size_t(kMaskSide) * kMaskSide) continue;
    const std::vector<gfx::Point> hull = OldBrushHull(mask.data(), kMaskSide, kMaskSide);
    if (hull.empty()) continue;
    const double best = HullMinBoxAngle(hull);
    if (!FSkip) {
      const int64_t t1 = Now();
      for (;;) {
        // The angle comes from elapsed time, half a turn in 200 ms: at 50 ms it is 50 * 180 / 200
        // = 45 degrees. Slow drawing therefore shows fewer frames instead of lengthening the
        // animation.
        const int d = int((Now() - t1) * 180 / 200);
        if (d >= 180 || FSkip) break;
        const float rad = float(d) * float(M_PI) / 180.0f;
        Display(RotateMaskToBrush(mask.data(), kMaskSide, kMaskSide, hull, rad), i, n);
        QApplication::processEvents();
      }
    }
    // Computed even after a skip, so skipping does not change the brushes delivered.
    TOPBrush final = RotateMaskToBrush(mask.data(), kMaskSide, kMaskSide, hull, best);
    if (!FSkip) {
      Display(final, i, n);
      Wait(80);
    }
    result.push_back(std::move(final));
  }
  host_.SetWaitCursor(false);
  DebugLog(
      plat::Format("Brush optimiser: %d brushes in %d ms", int(result.size()), int(Now() - t0)));
  // The vector is local to this call, so the callback must copy whatever it wants to keep.
  if (done) done(result);
  RequestClose();
}

// Returns true only for a key it used, which lets keyPressEvent pass the others to QWidget.
bool TFrameBrushOptimizer::DialogKey(int key, Qt::KeyboardModifiers) {
  if (key != Qt::Key_Escape) return false;
  FSkip = true;
  return true;
}

void TFrameBrushOptimizer::keyPressEvent(QKeyEvent* e) {
  if (DialogKey(e->key(), e->modifiers()))
    e->accept();
  else
    QWidget::keyPressEvent(e);
}

void TFrameBrushOptimizer::RequestClose() {
  // Closing is queued so that it happens after Run has returned, not while its frame is still on
  // the stack. If the widget is gone by then, self is null and the host is not touched.
  IBrushOptimizerHost* host = &host_;
  QPointer<TFrameBrushOptimizer> self(this);
  plat::ForceQueue([host, self] {
    if (self) host->CloseOverlay();
  });
}
