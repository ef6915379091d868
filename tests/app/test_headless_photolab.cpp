// The headless render of the photo-lab looks changes the picture and keeps its size.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

namespace {

int RunSilent(const QTemporaryDir& home, const QStringList& args) {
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

}  // namespace

TEST(HeadlessPhotoLab, LooksChangeThePicture) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  QImage photo(240, 180, QImage::Format_RGB32);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x)
      photo.setPixel(x, y, qRgb(60 + x * 3 / 4, 90 + y / 2, 200 - x / 2));
  {
    QPainter p(&photo);
    p.setBrush(QColor(30, 30, 40));
    p.drawEllipse(40, 40, 80, 90);
  }
  const QString in = home.filePath("photo.png");
  ASSERT_TRUE(photo.save(in));
  for (int code : {400, 401, 402, 403, 405}) {
    const QString out = home.filePath(QString("out%1.png").arg(code));
    const int rc =
        RunSilent(home, {"--silent", in, out, "-1", "-1", "-1", "-1", "-1", QString::number(code)});
    QFile status(home.filePath("silent_status.txt"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(status.readAll());
    ASSERT_EQ(rc, 0) << code << " " << line.toStdString();
    EXPECT_TRUE(line.startsWith(QString("ok effect=%1 240x180").arg(code))) << line.toStdString();
    const QImage img = QImage(out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), photo.size()) << code;
    int changed = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 240; ++x) changed += (img.pixel(x, y) | 0xFF000000u) != photo.pixel(x, y);
    EXPECT_GT(changed, 240 * 180 / 2) << code;
  }
}
