/*
 * Runs the built program as a separate process with command lines, then compares its exit code,
 * its one-line status file and the picture it wrote. The fixture prepares a temporary home and a
 * work folder with one good and one broken input, and the tests pass paths relative to that
 * folder. Some expected values come from calling the effect code in this process: frame borders
 * for the sizes, and a full render whose pixels the program's PNG must match. Other tests cover
 * runs that are killed, have no output folder, leave out --silent or meet an oversized header.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/EveryEffect.h"
#include "brushes/Repository.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effectpanel/ParameterTable.h"
#include "platform/Format.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Surface.h"
#include "workspace/FramePicture.h"

namespace {

// Runs the built program in `cwd` with the documents folder inside the temporary
// folder, so that settings and logs never touch the user's files.
int RunProgram(const QTemporaryDir& home, const QString& cwd, const QStringList& args) {
  QProcess proc;
  // Starts from the real environment, so the program still finds its libraries, and replaces only
  // what decides where it writes and how it shows windows.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_DOCUMENTS_DIR", home.filePath("Documents"));
  env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // Without --silent the window opens: a short splash, and it closes itself.
  env.insert("MQ_TEST_QUICK_SESSION", "1");
  proc.setProcessEnvironment(env);
  proc.setWorkingDirectory(cwd);
  // No shell is involved, so an empty argument reaches the program as an empty string; one of the
  // cases relies on that.
  proc.start(QStringLiteral(MQ_PROGRAM), args);
  // A run over two minutes gives -1 and a crash gives -2. The tests expect 0 or 1, so neither can
  // pass for a proper exit.
  if (!proc.waitForFinished(120000)) return -1;
  return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -2;
}

QString ReadText(const QString& path) {
  QFile f(path);
  // A missing file comes back as a readable marker, so a failed comparison shows the reason
  // instead of an empty string.
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<no status file>");
  return QString::fromUtf8(f.readAll());
}

// Home becomes the program's home folder and is deleted with the fixture; Work, inside it, is the
// folder the program runs in.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    QDir(Home.path()).mkpath("Documents");
    QDir(Home.path()).mkpath("work/out");
    Work = Home.filePath("work");
    // A gradient of 36 x 24 pixels in which no two are alike. The largest values, 35 * 7 = 245 and
    // 23 * 10 = 230, still fit a byte.
    QImage img(36, 24, QImage::Format_RGB32);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 36; ++x) img.setPixel(x, y, qRgb(x * 7, y * 10, 128));
    ASSERT_TRUE(img.save(Work + "/in.png"));
    // Has a picture's extension but no picture data, for the case where the input exists and
    // cannot be decoded.
    QFile junk(Work + "/junk.jpg");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
  }
  QTemporaryDir Home;
  QString Work;
};

}  // namespace

TEST_F(Headless, CommandLineCases) {
  // After --silent come the input, the output, five sliders and the effect code. In the status
  // line a slider of -1, an empty one or a non-number shows as the effect's default: "7", "x", ""
  // with code 200 gives P=7,50,0,0,0. A larger number is cut to 100, so 1000000000 also ends as
  // 100.
  struct Case {
    const char* what;
    QStringList args;  // run in the work folder; outputs go to out/
    int exitCode;
    const char* status;
    bool outputExists;
  };
  const Case cases[] = {
      // Two paths alone: the gouache painting at its defaults.
      {"default code",
       {"--silent", "in.png", "out/a.jpg"},
       0,
       "ok effect=308 36x24 P=70,25,25,50,30",
       true},
      {"P1 kept, P2 to P5 defaulted",
       {"--silent", "in.png", "out/k.jpg", "50", "-1", "-1", "-1", "-1", "100"},
       0,
       "ok effect=100 36x24 P=50,50,65,5,80",
       true},
      {"missing and non-numeric sliders",
       {"--silent", "in.png", "out/m.PNG", "7", "x", "", "-1", "-1", "200"},
       0,
       "ok effect=200 36x24 P=7,50,0,0,0",
       true},
      {"sliders beyond 0-100 are clamped (at 1e9 effects overran buffers or ran for minutes)",
       {"--silent", "in.png", "out/w.png", "1000000000", "2147483647", "101", "1000", "100", "200"},
       0,
       "ok effect=200 36x24 P=100,100,100,100,100",
       true},
      {"angularity level",
       {"--angular", "30", "--silent", "in.png", "out/n.webp", "-1", "-1", "-1", "-1", "-1", "201",
        "--debug-log"},
       0,
       "ok effect=201 36x24 P=50,0,0,0,0",
       true},
      {".bmp fails after the run",
       {"--silent", "in.png", "out/o.bmp", "-1", "-1", "-1", "-1", "-1", "200"},
       1,
       "ERROR ECodecError: Invalid extension",
       false},
      {"code 120",
       {"--silent", "in.png", "out/b.jpg", "-1", "-1", "-1", "-1", "-1", "120"},
       1,
       "ERROR Exception: unknown effect 120",
       false},
      {"code 1000",
       {"--silent", "in.png", "out/c.jpg", "1", "2", "3", "4", "5", "1000"},
       1,
       "ERROR Exception: unknown effect 1000",
       false},
      {"negative code",
       {"--SILENT", "in.png", "out/d.jpg", "1", "2", "3", "4", "5", "-4"},
       1,
       "ERROR Exception: unknown effect -4",
       false},
      {"missing input",
       {"--silent", "missing.jpg", "out/e.jpg", "1", "2", "3", "4", "5", "900"},
       1,
       "ERROR Exception: input not found: missing.jpg",
       false},
      {"undecodable input",
       {"--silent", "junk.jpg", "out/f.jpg", "x", "", "3", "4", "5", "901"},
       1,
       "ERROR Exception: failed to decode: junk.jpg",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last row's status must go first; if a run wrote none, the old line would be compared
    // instead.
    QFile::remove(Work + "/out/silent_status.txt");
    EXPECT_EQ(RunProgram(Home, Work, c.args), c.exitCode);
    // The status file lies beside the relative output path, not in the current folder.
    EXPECT_EQ(ReadText(Work + "/out/silent_status.txt").toStdString(), c.status);
    EXPECT_FALSE(QFile::exists(Work + "/silent_status.txt"));
    // The output is the second argument after --silent, wherever that stands: index 2 in most
    // rows, 4 in the row that begins with --angular 30. The search ignores case because one row
    // writes --SILENT.
    const QString output = c.args[c.args.indexOf(QRegularExpression(
                                      "--silent", QRegularExpression::CaseInsensitiveOption)) +
                                  2];
    EXPECT_EQ(QFile::exists(Work + "/" + output), c.outputExists);
    if (c.outputExists) {
      // An unreadable file would give a size of 0 x 0, so this also proves that the output
      // decodes.
      EXPECT_EQ(QImage(Work + "/" + output).size(), QSize(36, 24));
    }
  }
  // The only file in the documents folder is the debug log that one row asked for.
  EXPECT_EQ(QDir(Home.filePath("Documents")).entryList(QDir::Files),
            QStringList{"Marquevellin_debug.log"});
  EXPECT_TRUE(ReadText(Home.filePath("Documents/Marquevellin_debug.log"))
                  .contains("  Renderer: Skia=True Metal=False"));
}

TEST_F(Headless, FrameOperations) {
  // The borders are measured on the same built-in frame that the program uses, so the expected
  // sizes follow the frame instead of being written down here.
  const TFrameOpening o = FindFrameOpening(Repository().FrameList[3]);
  // With code 900 the first slider is the margin: 1 on both sides turns 36x24 into 38x26. With 901
  // the first slider is the frame's index and the second the margin, where 0 becomes 20 and so
  // adds 40 each way. The status is a std::string because one row is formatted at run time.
  struct Case {
    QStringList args;
    int exitCode;
    std::string status;
    QSize size;
  } cases[] = {
      // Margin 1, brush size 2 raised to 10.
      {{"--silent", "in.png", "out/g.png", "1", "2", "3", "4", "5", "900"},
       0,
       "ok effect=900 36x24 -> 38x26 P=1,10",
       QSize(38, 26)},
      // Frame 3 with the window's margin of 20.
      {{"--silent", "in.png", "out/h.png", "3", "0", "-1", "-1", "-1", "901"},
       0,
       plat::Format("ok effect=901 36x24 -> %dx%d P=3,20",
                    36 + 40 + o.BorderLeft() + o.BorderRight(),
                    24 + 40 + o.BorderTop() + o.BorderBottom()),
       QSize(36 + 40 + o.BorderLeft() + o.BorderRight(),
             24 + 40 + o.BorderTop() + o.BorderBottom())},
      {{"--silent", "in.png", "out/i.png", "12", "0", "-1", "-1", "-1", "901"},
       1,
       "ERROR Exception: frame #12 not found (indexes are #0..#9)",
       QSize(0, 0)},
      // Margins too large for a picture: refused, not the input written back as "ok".
      {{"--silent", "in.png", "out/j.png", "100000", "0", "-1", "-1", "-1", "900"},
       1,
       "ERROR Exception: The framed image would have more than 536000000 pixels.",
       QSize(0, 0)},
      {{"--silent", "in.png", "out/k.png", "3", "100000", "-1", "-1", "-1", "901"},
       1,
       "ERROR Exception: The framed image would have more than 536000000 pixels.",
       QSize(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(RunProgram(Home, Work, c.args), c.exitCode);
    EXPECT_EQ(ReadText(Work + "/out/silent_status.txt").toStdString(), c.status);
    // Where the run must fail, the expected size is 0 x 0, which is what QImage reports for a file
    // that does not exist.
    EXPECT_EQ(QImage(Work + "/" + c.args[2]).size(), c.size);
  }
}

TEST_F(Headless, StatusFileIsClearedAtStartAndFallsBackToStandardError) {
  const QString status = Work + "/out/silent_status.txt";
  // Plants a successful status as if left by an earlier run. The file is closed when f goes out of
  // scope, before the program starts.
  auto writeStale = [&] {
    QFile f(status);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ok effect=200 36x24 P=50,50,0,0,0");
  };
  // The processes are started here and not through RunProgram, because one has to be killed midway
  // and the others are read on standard error. The quick-session variable is left out, since these
  // runs are silent.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", Home.path());
  env.insert("XDG_DOCUMENTS_DIR", Home.filePath("Documents"));
  env.insert("XDG_CONFIG_HOME", Home.filePath(".config"));
  env.insert("QT_QPA_PLATFORM", "offscreen");

  // A run killed in the middle leaves no status behind, not the last run's "ok".
  writeStale();
  {
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setWorkingDirectory(Work);
    // A slow painter, so the run is still going when the old status is gone.
    proc.start(QStringLiteral(MQ_PROGRAM),
               {"--silent", "in.png", "out/slow.png", "-1", "-1", "-1", "-1", "-1", "615"});
    ASSERT_TRUE(proc.waitForStarted());
    // Polls every 10 ms for at most 6000 rounds, about a minute, until the program has removed the
    // old status.
    for (int i = 0; i < 6000 && QFile::exists(status); ++i) proc.waitForFinished(10);
    EXPECT_FALSE(QFile::exists(status));
    // A kill gives the program no chance to write anything more, so the status must still be
    // absent afterwards.
    proc.kill();
    proc.waitForFinished();
    EXPECT_FALSE(QFile::exists(status));
  }

  // No folder for the output: the status line goes to standard error.
  struct Case {
    const char* output;
    int exitCode;
    const char* line;
  };
  const Case cases[] = {
      {"missing/a.png", 1, "ERROR EInOutError: Cannot create file \"missing/a.png\": the folder"},
      {"missing/b.png", 1, "ERROR Exception: unknown effect 120"},
  };
  // The same missing folder with two different errors. The effect code is picked from the expected
  // line: 120 if the line mentions it, otherwise 200, a valid code whose run fails only on the
  // output file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setWorkingDirectory(Work);
    proc.start(QStringLiteral(MQ_PROGRAM),
               {"--silent", "in.png", c.output, "-1", "-1", "-1", "-1", "-1",
                QString::fromUtf8(c.line).contains("120") ? "120" : "200"});
    ASSERT_TRUE(proc.waitForFinished(120000));
    EXPECT_EQ(proc.exitCode(), c.exitCode);
    const QString err = QString::fromUtf8(proc.readAllStandardError());
    // Only part of the text is compared, because the full message goes on with the absolute path
    // of the folder, which differs from run to run.
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.line))) << err.toStdString();
    if (err.contains(QStringLiteral("the folder"))) {
      EXPECT_TRUE(err.contains(QDir::toNativeSeparators(Work + "/missing") + "\" does not exist"))
          << err.toStdString();
    }
    // The program reports the missing folder and must not create it.
    EXPECT_FALSE(QFile::exists(Work + "/missing"));
  }
}

TEST_F(Headless, WithoutSilentNoRenderRuns) {
  // Exit code 0 comes from the window session closing itself; the paths alone must not start a
  // render, so no status is written.
  EXPECT_EQ(RunProgram(Home, Work, {"in.png", "out/x.jpg"}), 0);
  EXPECT_FALSE(QFile::exists(Work + "/out/silent_status.txt"));
}

TEST_F(Headless, HeaderBeyondThePixelLimitIsRefusedBeforeDecoding) {
  // A small JPEG whose header claims 65000 x 65000 grew to 11.6 GB.
  QByteArray jpeg;
  {
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImage(Work + "/in.png").save(&buf, "JPEG"));
  }
  // FF C0 marks the baseline frame header of a JPEG. After the two marker bytes come two of length
  // and one of precision, so the height starts at offset 5 and the width at offset 7.
  const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  ASSERT_GT(sof, 0);
  for (int at : {sof + 5, sof + 7}) {
    // JPEG stores these numbers high byte first: 65000 is FDE8 in hex, so FD is written and then
    // E8. The claimed 4225000000 pixels are far over the limit of 536000000.
    jpeg[at] = char(65000 >> 8);
    jpeg[at + 1] = char(65000 & 0xFF);
  }
  QFile f(Work + "/huge.jpg");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(jpeg);
  // Closing flushes the bytes to disk; the program opens the file right after.
  f.close();
  EXPECT_EQ(RunProgram(Home, Work,
                       {"--silent", "huge.jpg", "out/y.png", "-1", "-1", "-1", "-1", "-1", "200"}),
            1);
  EXPECT_EQ(ReadText(Work + "/out/silent_status.txt").toStdString(),
            "ERROR EPictureTooLarge: This picture is too large to open (65000 \u00D7 65000 "
            "pixels); at most 536000000 pixels can be opened.");
  EXPECT_FALSE(QFile::exists(Work + "/out/y.png"));
}

TEST_F(Headless, PngOutputHoldsTheResultsPixelsWithStraightAlpha) {
  // A translucent picture: the result keeps its alpha, which the PNG holds straight.
  QImage img(36, 24, QImage::Format_ARGB32);
  // Alpha runs from 30 to 30 + 35 * 6 = 240, so no pixel of the input is opaque.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 36; ++x) img.setPixel(x, y, qRgba(x * 7, y * 10, 128, 30 + x * 6));
  ASSERT_TRUE(img.save(Work + "/t.png"));
  // Sets up in this process what the effect needs: the services, the registered effects, and a
  // host holding the parameters and the picture. The host has to be in place before the effect is
  // processed.
  StartEffectServices();
  RegisterEveryEffect();
  auto params = std::make_unique<TParameterTable>();
  InitializeParameters(*params);
  THeadlessEffectHost host;
  for (int slot = 0; slot < kParameterSlots; ++slot) host.SetParameters(slot, (*params)[slot]);
  SetEffectHost(&host);
  const gfx::Image src = gfx::DecodeImageFile(Work + "/t.png").makeRasterImage();
  ASSERT_TRUE(src);
  host.SetSourceImage(src);
  host.SetDisplayedImage(src);
  auto dst = gfx::Surface::MakeRaster(36, 24);
  ASSERT_TRUE(dst);
  // The untouched starting parameters of effect 401. The program is given -1 for its five sliders
  // and must arrive at the same values.
  const TParameters& p = (*params)[ParameterSlot(401)];
  ProcessEffectOnSurface(src, *dst, 401, p.Value(1), p.Value(2), p.Value(3), p.Value(4), p.Value(5),
                         false);
  // The host is a local object, so the global pointer to it is cleared before it can dangle.
  SetEffectHost(nullptr);
  const gfx::Image want = dst->makeImageSnapshot();
  // The program after the render in process: parallel loops that follow a fork here
  // draw false reports from the race checker.
  ASSERT_EQ(RunProgram(Home, Work,
                       {"--silent", "t.png", "out/t.png", "-1", "-1", "-1", "-1", "-1", "401"}),
            0);

  const QImage got = QImage(Work + "/out/t.png").convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(got.size(), QSize(36, 24));
  int translucent = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 36; ++x) {
      // The surface holds premultiplied colour while the PNG holds straight alpha, so the expected
      // pixel is converted before the exact comparison.
      const gfx::Color c = gfx::UnpremultiplyPM(want.getPMColor(x, y));
      ASSERT_EQ(uint32_t(got.pixel(x, y)), uint32_t(c)) << x << "," << y;
      translucent += gfx::ColorGetA(c) < 255;
    }
  // If the result had come out opaque, the pixels could match without testing alpha at all; at
  // least one translucent pixel is required.
  EXPECT_GT(translucent, 0);
}
