#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "shell_test_support.h"

namespace {

// The built program without --silent: the window opens, closes itself after its
// initialisation step (test session) and tears down in the logged order. Settings and
// the log go to a temporary home.
TEST(ShellProcess, StartsShowsAndTearsDown) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("Documents");
  QProcess proc;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_DOCUMENTS_DIR", home.filePath("Documents"));
  env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("MQ_TEST_QUICK_SESSION", "1");
  proc.setProcessEnvironment(env);
  proc.setWorkingDirectory(home.path());
  proc.start(QStringLiteral(MQ_PROGRAM), {"--debug-log"});
  ASSERT_TRUE(proc.waitForFinished(60000));
  EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(proc.exitCode(), 0);

  const std::string text =
      shell_test::ReadBytes((home.filePath("Documents") + "/Marquevellin_debug.log").toStdString());
  const auto log = shell_test::LogMessages(text);
  const std::vector<std::string> expected = {
      "Renderer: Skia=True Metal=False",
      ">>> FormCreate begin",
      "<<< FormCreate done",
      ">>> FormShow begin (Transparency=False)",
      "<<< FormShow done",
      ">>> InitializationTimerTimer begin",
      "<<< InitializationTimerTimer done",
      ">>> FormDestroy begin",
      "  FormDestroy: disable timers",
      "  FormDestroy: TeardownMenuMarquee",
      "  FormDestroy: TeardownCoffeeBtnMarquee",
      "  FormDestroy: TeardownUILabelMarquee",
      "  FormDestroy: TeardownExpanderMarquee",
      "  FormDestroy: AbortProcessing + Sleep",
      "  FormDestroy: batch cleanup",
      "  FormDestroy: script cleanup",
      "  FormDestroy: zoom timers",
      "  FormDestroy: text tool cleanup",
      "  FormDestroy: history + bitmaps",
      "  FormDestroy: effects cleanup",
      "  FormDestroy: nil Skia images",
      "<<< FormDestroy done",
  };
  std::string missing;
  EXPECT_TRUE(shell_test::InOrder(log, expected, &missing)) << missing << "\n" << text;
  // The renderer line comes before any line of the main window.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "Renderer: Skia=True Metal=False");
}

}  // namespace
