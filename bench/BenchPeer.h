#pragma once
// Peer programs on the benchmark photograph: the picture written once as a file, the
// program run directly (no shell) once per iteration and timed as the iteration.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace bench {

// The picture as a PPM file in the temporary folder, named by tag and this process.
inline QString PeerInput(const QImage& picture, const QString& tag) {
  const QString path =
      QDir::temp().filePath(QStringLiteral("mq_bench_%1_%2.ppm").arg(tag).arg(getpid()));
  picture.convertToFormat(QImage::Format_RGB888).save(path, "PPM");
  return path;
}

inline QString PeerOutput(const QString& tag) {
  return QDir::temp().filePath(QStringLiteral("mq_bench_%1_%2_out.ppm").arg(tag).arg(getpid()));
}

// Skips the benchmark when the program is missing or fails.
inline void RunPeer(benchmark::State& state, const QString& program, const QStringList& args,
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  if (QStandardPaths::findExecutable(program).isEmpty()) {
    state.SkipWithError(
        (program + " is not installed (tools/setup-bench)").toStdString().c_str());
    return;
  }
  for (auto _ : state) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      state.SkipWithError((program + " failed").toStdString().c_str());
      return;
    }
  }
}

}  // namespace bench
