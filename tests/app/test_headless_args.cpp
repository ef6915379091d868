/*
 * Checks that SilentInputBytes finds the picture path behind the silent switch, written in lower
 * or upper case and also after another switch, and gives that file's size, or -1 when the switch,
 * the path or the file is absent.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/Headless.h"

TEST(HeadlessArgs, SilentInputBytesIsThePictureFilesSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string in = dir.filePath("in.jpg").toStdString();
  {
    // The inner scope closes the file, so all 1234 bytes are on disk before the size is asked for.
    QFile f(QString::fromStdString(in));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1234, 'x'));
  }
  const std::string missing = dir.filePath("none.jpg").toStdString();
  const struct {
    std::vector<std::string> args;
    long long want;
  } cases[] = {
      {{"--silent", in, "out.jpg", "-1", "-1", "-1", "-1", "-1", "401"}, 1234},
      {{"--diag", "--SILENT", in, "out.jpg"}, 1234},
      {{"--silent", missing, "out.jpg"}, -1},
      {{"--silent"}, -1},
      {{in}, -1},
      {{}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SilentInputBytes(c.args), c.want) << (c.args.empty() ? "" : c.args.front());
  }
}
