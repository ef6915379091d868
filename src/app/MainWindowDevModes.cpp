// The developer test mode "-vectsvg picture out.svg [P1..P5] [dump folder] [undoredo]":
// once the picture is loaded, one full vectorize run, then its SVG (or a failure report)
// and the end of the program.
#include <QFileInfo>
#include <QTimer>
#include <cstdlib>
#include <fstream>

#include "app/MainWindow.h"
#include "core/DiagFolder.h"
#include "core/EffectRun.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorSvg.h"
#include "workspace/UndoCommands.h"

namespace {

// Falls back to def when the argument is missing or is not a whole number: " 40 " gives 40, while
// "12.5" gives def.
int ArgOr(const std::vector<std::string>& args, size_t i, int def) {
  if (i >= args.size()) return def;
  bool ok = false;
  const int v = QString::fromStdString(args[i]).trimmed().toInt(&ok);
  return ok ? v : def;
}

}  // namespace

void MainWindow::StartVectorizeCli() {
  FVectCliState = 0;
  FVectCliTicks = 0;
  FVectCliTimer = new QTimer(this);
  FVectCliTimer->setObjectName(QStringLiteral("FVectCliTimer"));
  FVectCliTimer->setInterval(200);
  connect(FVectCliTimer, &QTimer::timeout, this, [this] { VectCliTimerTick(); });
  FVectCliTimer->start();
}

void MainWindow::VectCliTimerTick() {
  // The limit covers loading and the run together: 900 ticks of 200 ms are about three minutes,
  // and the next tick ends with code 2.
  if (++FVectCliTicks > 900) {
    if (FHalt) FHalt(2);
    return;
  }
  const std::vector<std::string>& a = FArguments;
  // State 0 waits for the loaded picture and starts the run once; in state 1 each tick waits until
  // FCurrentEffectNumber is back at -1.
  if (FVectCliState == 0) {
    if (!VOdSourceImage() || FLoadPending) return;
    FVectCliState = 1;
    if (a.size() > 8) SetDiagFolder(TDiagDump::Vectorize, a[8]);
    const int defaults[5] = {24, 40, 50, 35, 55};
    int p[5];
    // P1 to P5 are a[3] to a[7], each with its own default: if only a[3] and a[4] are given, the
    // rest become 50, 35 and 55.
    for (int i = 0; i < 5; ++i) p[i] = ArgOr(a, 3 + i, defaults[i]);
    ProcessEffect(505, p[0], p[1], p[2], p[3], p[4], false);
    return;
  }
  if (FCurrentEffectNumber.load() != -1) return;
  FVectCliTimer->stop();
  try {
    if (a.size() > 9 &&
        QString::fromStdString(a[9]).compare(QLatin1String("undoredo"), Qt::CaseInsensitive) == 0) {
      UndoMIClick();
      RedoMIClick();
    }
    const TVectorResult& r = CurrentVector();
    const bool own = IsVectorizeOutput(VOdImage());
    // Regions or patches alone are not enough; the displayed picture must also be the vectorize
    // output, which matters after the undo and redo above.
    if ((!r.Regions.empty() || !r.Patches.empty()) && own) {
      WriteVectorizeSvg(a[2], true);
    } else {
      std::ofstream out(a[2] + ".FAILED.txt", std::ios::binary | std::ios::trunc);
      out << "regions=" << r.Regions.size() << " patches=" << r.Patches.size()
          << " identity=" << (own ? "True" : "False");
    }
  } catch (const std::exception& e) {
    AppException(e);
  }
  // Reached after an exception as well, because the handler above ends it.
  SetDiagFolder(TDiagDump::Vectorize, std::string());
  TerminateApplication();
}
