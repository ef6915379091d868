// Headless start-up: process start to exit for a 300 x 200 picture and an effect that
// reads no repository picture (Adjustments), and for an unknown code (start-up and
// settings only).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchPhoto.h"

namespace {

struct TStartupFiles {
  QTemporaryDir dir;
  QString input, output;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  TStartupFiles() {
    input = dir.filePath(QStringLiteral("in.jpg"));
    output = dir.filePath(QStringLiteral("out.jpg"));
    bench::Photo()
        .scaled(300, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(input, "JPEG", 90);
    // A settings folder of its own: no user settings, a fixed seed.
    QDir(dir.path()).mkpath(QStringLiteral("Documents/Marquevellin"));
    QFile f(dir.filePath(QStringLiteral("Documents/Marquevellin/settings.txt")));
    if (f.open(QIODevice::WriteOnly)) f.write("seed=12345\n");
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  }
};

void RunHeadless(benchmark::State& state, int code, bool succeeds) {
  static TStartupFiles files;
  const QStringList args = {
      QStringLiteral("--silent"), files.input, files.output, "-1", "-1", "-1", "-1", "-1",
      QString::number(code)};
  for (auto _ : state) {
    QProcess p;
    p.setProcessEnvironment(files.env);
    p.start(QStringLiteral(MQ_PROGRAM), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit ||
        (p.exitCode() == 0) != succeeds) {
      state.SkipWithError("the headless render failed");
      return;
    }
  }
}

void BM_StartupAdjustments300x200(benchmark::State& state) { RunHeadless(state, 401, true); }
void BM_StartupUnknownEffect(benchmark::State& state) { RunHeadless(state, 999, false); }

}  // namespace

BENCHMARK(BM_StartupAdjustments300x200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartupUnknownEffect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
