#pragma once
// The program run with --silent in a fresh home folder, and the small test photograph
// the headless tests render.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace headlesstest {

// The exit code; -1 when the program did not end within two minutes, -2 when it
// crashed.
inline int RunSilent(const QTemporaryDir& home, const QStringList& args) {
  QProcess proc;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_DOCUMENTS_DIR", home.filePath("Documents"));
  env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  proc.setProcessEnvironment(env);
  proc.setWorkingDirectory(home.path());
  proc.start(QStringLiteral(MQ_PROGRAM), args);
  if (!proc.waitForFinished(120000)) return -1;
  return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -2;
}

// 240 x 180: a colour ramp with a dark ellipse and, when asked, a light rectangle.
inline QImage TestPhoto(bool lightRect) {
  QImage photo(240, 180, QImage::Format_RGB32);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x)
      photo.setPixel(x, y, qRgb(60 + x * 3 / 4, 90 + y / 2, 200 - x / 2));
  QPainter p(&photo);
  p.setBrush(QColor(30, 30, 40));
  p.drawEllipse(40, 40, 80, 90);
  if (lightRect) p.fillRect(150, 50, 60, 80, QColor(240, 235, 230));
  return photo;
}

// Renders the test photograph (with the light rectangle) with the effect's default
// sliders in a fresh home folder; status receives the status line. The result, or a
// null image when the run failed.
inline QImage RenderTestPhoto(int code, QString& status) {
  QTemporaryDir home;
  if (!home.isValid()) return {};
  QDir(home.path()).mkpath("Documents");
  const QString in = home.filePath("photo.png"), out = home.filePath("out.png");
  if (!TestPhoto(true).save(in)) return {};
  const int rc =
      RunSilent(home, {"--silent", in, out, "-1", "-1", "-1", "-1", "-1", QString::number(code)});
  QFile file(home.filePath("silent_status.txt"));
  if (file.open(QIODevice::ReadOnly)) status = QString::fromUtf8(file.readAll());
  if (rc != 0) return {};
  return QImage(out).convertToFormat(QImage::Format_ARGB32);
}

}  // namespace headlesstest
