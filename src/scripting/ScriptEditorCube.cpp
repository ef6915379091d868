// The script editor's idle cube over the script memo.
#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>

#include "core/DebugLog.h"
#include "platform/Clock.h"
#include "scripting/ScriptEditor.h"

namespace {

// Draws an edge-only cube that glides over the script memo while the editor is idle. A 50 ms timer
// hands the tick count to CubeTimerTimer, which advances the shared FPhases and moves the box; the
// repaint then reads the same phases through a reference. InitializeCubePreview has to set
// FCubeReady first, since starting and ticking both return early without it. Stopping needs no
// such preparation, as it checks both pointers.
class TCubeBox : public QWidget {
 public:
  TCubeBox(QWidget* parent, const TEditorCubePhases& phases) : QWidget(parent), phases_(phases) {
    setObjectName(QStringLiteral("FCubePaintBox"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(0, 0, 160, 160);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (width() < 2 || height() < 2) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto edges = CubeEdges(phases_, width() / 2.0f, height() / 2.0f);
    const uint32_t base = CubeBaseColor(phases_.Color);
    // The wide, faint stroke goes down first as a glow and the 2-pixel line over it; in the other
    // order the glow would tint the cube's sharp edges.
    for (const auto& [width, alpha] : {std::pair{7.0, 0.24f}, std::pair{2.0, 1.0f}})
      for (const TCubeEdge& e : edges) {
        QPen pen(QColor::fromRgba(CubeEdgeColor(base, e.Depth, alpha)), width);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(e.X0, e.Y0), QPointF(e.X1, e.Y1));
      }
  }

 private:
  const TEditorCubePhases& phases_;
};

const char* YesNo(bool b) { return b ? "True" : "False"; }

}  // namespace

// May run again: the box and timer are created once, and later calls only reset the phases and the
// last tick.
void TFormScriptEditor::InitializeCubePreview() {
  FCubeReady = false;
  DebugLog("SE.InitializeCubePreview: enter");
  try {
    if (!FCubePaintBox) {
      FCubePaintBox = new TCubeBox(MemoScript->viewport(), FPhases);
      FCubePaintBox->hide();
    }
    if (!FCubeTimer) {
      FCubeTimer = new QTimer(this);
      FCubeTimer->setInterval(50);
      connect(FCubeTimer, &QTimer::timeout, this, [this] { CubeTimerTimer(plat::TickCount32()); });
    }
    FPhases = {};
    FAnimLastMs = 0;
    FCubeReady = FCubePaintBox && FCubeTimer;
    DebugLogFmt("SE.InitializeCubePreview: done (ready=%s)", YesNo(FCubeReady));
  } catch (const std::exception& e) {
    FCubeReady = false;
    DebugLogException("SE.InitializeCubePreview", e);
    if (FCubeTimer) FCubeTimer->stop();
    if (FCubePaintBox) FCubePaintBox->hide();
    DebugLog("SE.InitializeCubePreview: disabled after initialization exception");
  }
}

bool TFormScriptEditor::CubeRunning() const { return FCubeTimer && FCubeTimer->isActive(); }

void TFormScriptEditor::StartCubeAnimation() {
  DebugLogFmt("SE.StartCubeAnimation: enter (ready=%s)", YesNo(FCubeReady));
  if (FClosing || FRunning || !FCubeReady) return;
  // Drops the tick from before the pause, so the next step is not measured from it.
  FAnimLastMs = 0;
  FCubePaintBox->show();
  FCubePaintBox->update();
  FCubeTimer->start();
  DebugLog("SE.StartCubeAnimation: timer enabled, paintbox visible");
}

void TFormScriptEditor::StopCubeAnimation() {
  if (FCubeTimer) FCubeTimer->stop();
  if (FCubePaintBox) FCubePaintBox->hide();
}

void TFormScriptEditor::CubeTimerTimer(uint32_t nowMs) {
  if (FClosing || !FCubeReady) return;
  // An inactive window only hides the cube. The timer goes on, so the first tick after
  // reactivation shows it again without a new start.
  if (!isActiveWindow()) {
    FAnimLastMs = 0;
    FCubePaintBox->hide();
    return;
  }
  FCubePaintBox->show();
  const float dt = CubeFrameSeconds(FAnimLastMs, nowMs);
  FAnimLastMs = nowMs;
  AdvanceCubePhases(FPhases, dt);
  QWidget* memo = MemoScript->viewport();
  // The span given to CubeGlide is the free room: a viewport 600 wide leaves 600 - 160 = 440.
  FCubePaintBox->move(
      int(CubeGlide(FPhases.PosX, float(memo->width() - FCubePaintBox->width()))),
      int(CubeGlide(FPhases.PosY, float(memo->height() - FCubePaintBox->height()))));
  FCubePaintBox->update();
}
