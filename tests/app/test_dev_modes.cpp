// The developer test mode "-vectsvg" and the vectorizer's dump folder.
#include <filesystem>
#include <fstream>

#include "core/DiagFolder.h"
#include "effects/RegisterEffects.h"
#include "headless_test_support.h"
#include "window_test_support.h"

namespace fs = std::filesystem;
using namespace shell_test;

namespace {

// Reads in binary so that the size and line ends stay exact. A file that cannot be opened gives an
// empty string and no error.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct DevModes : ::testing::Test {
  TempFolders Folders;
  // Hands over the arguments before the window is shown, as the tests look at FVectCliTimer
  // directly after this returns. The sleep does nothing and the start delay is zero, so no real
  // time is lost. The caller owns the window, which therefore goes before the fixture's folders
  // do.
  std::unique_ptr<MainWindow> Start(std::vector<std::string> args) {
    RegisterAllEffects();
    auto f = std::make_unique<MainWindow>();
    f->SetSleep([](int) {});
    f->FQuickStartDelayMs = 0;
    f->SetArguments(std::move(args));
    f->resize(1200, 800);
    f->show();
    return f;
  }
  // Draws three flat areas with sharp borders: the left half in one colour, the right half split
  // at y = 32. The file lies in the test's own folder.
  std::string Picture() {
    QImage q(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x)
        q.setPixel(x, y, x < 48 ? 0xFF2050C0 : (y < 32 ? 0xFFE0C040 : 0xFF30A050));
    const std::string p = (Folders.Root / "in.png").string();
    q.save(QString::fromStdString(p));
    return p;
  }
};

}  // namespace

TEST_F(DevModes, VectsvgWritesTheSvgAndTheStageDumpsThenCloses) {
  const fs::path svg = Folders.Root / "out.svg", dumps = Folders.Root / "dumps";
  // The switch is in capitals here and in small letters in the next test; both spellings must be
  // understood.
  auto f = Start({"-VECTSVG", Picture(), svg.string(), "x", "", "50", "35", "55", dumps.string()});
  ASSERT_NE(f->FVectCliTimer, nullptr);
  // Each round serves Qt's events and the platform's own main-thread queue, since the mode's work
  // may wait on either. The bound of 3000 rounds lets a stuck run fail at the assertion below.
  for (int i = 0; i < 3000 && !f->IsClosed(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    plat::PumpMainThread(5);
  }
  ASSERT_TRUE(f->IsClosed());
  const std::string text = ReadAll(svg);
  EXPECT_NE(text.find("<svg"), std::string::npos);
  EXPECT_FALSE(fs::exists(svg.string() + ".FAILED.txt")) << ReadAll(svg.string() + ".FAILED.txt");
  for (const char* name : {"00_timing.csv", "10_label.png", "20_merge.png", "30_sliver.png",
                           "40_chatter.png", "21_merges_0.csv", "22_ids_0.png"})
    EXPECT_TRUE(fs::exists(dumps / name)) << name;
  const std::string timing = ReadAll(dumps / "00_timing.csv");
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(timing.rfind("prefilter;", 0), 0u) << timing;
  EXPECT_NE(timing.find("\nrender;"), std::string::npos);
  // The folder is the mode's own: later runs write nothing.
  EXPECT_FALSE(DiagOn(TDiagDump::Vectorize));
}

TEST_F(DevModes, AMissingPictureStartsTheWindowAndATimeOutHalts) {
  auto f = Start({"-vectsvg", (Folders.Root / "none.png").string(), "out.svg"});
  EXPECT_EQ(f->FVectCliTimer, nullptr);
  EXPECT_FALSE(f->HasResultImage());
  int halted = -1;
  // Catches the exit code, where a real halt would end the test process.
  f->FHalt = [&](int code) { halted = code; };
  f->StartVectorizeCli();  // a picture that never arrives
  // Puts the count at the limit, so that the single tick below halts with code 2 and nobody has to
  // wait.
  f->FVectCliTicks = 900;
  f->VectCliTimerTick();
  EXPECT_EQ(halted, 2);
}

TEST(DiagFolder, EachKindWritesOnlyIntoItsOwnFolder) {
  TempFolders folders;
  const fs::path dir = folders.Root / "a" / "b";
  EXPECT_EQ(DiagPath(TDiagDump::Effects, "x.txt"), "");
  // No folder has been set for this kind yet. The later read finds "seeds" alone, so nothing of
  // this text is kept for the folder.
  WriteDiagFile(TDiagDump::Effects, "x.txt", "nothing");
  SetDiagFolder(TDiagDump::Effects, dir.string());
  EXPECT_FALSE(DiagOn(TDiagDump::Angular));
  WriteDiagFile(TDiagDump::Effects, "x.txt", "seeds");
  EXPECT_EQ(ReadAll(dir / "x.txt"), "seeds");
  SetDiagFolder(TDiagDump::Effects, "");
  EXPECT_FALSE(DiagOn(TDiagDump::Effects));
}

TEST(DiagFolder, HeadlessDiagPutsTheGouacheDumpsBesideTheOutput) {
  QTemporaryDir home;
  QDir(home.path()).mkpath("Documents");
  QDir(home.path()).mkpath("out");
  const QString in = home.filePath("photo.png"), out = home.filePath("out/out.png");
  ASSERT_TRUE(headlesstest::TestPhoto(false).save(in));
  ASSERT_EQ(headlesstest::RunSilent(
                home, {"--diag", "--silent", in, out, "-1", "-1", "-1", "-1", "-1", "308"}),
            0);
  const fs::path dir = fs::path(home.filePath("out").toStdString());
  const std::string seeds = ReadAll(dir / "wcpoc_seeds_p0.txt");
  ASSERT_FALSE(seeds.empty());
  EXPECT_EQ(seeds.rfind("0 ", 0), 0u) << seeds.substr(0, 40);
  const std::string pgm = ReadAll(dir / "wcpoc_cov_p0.pgm");
  EXPECT_EQ(pgm.rfind("P5\n240 180\n255\n", 0), 0u);
  // One byte per pixel follows the header: 15 + 240 * 180 = 43215 bytes.
  EXPECT_EQ(pgm.size(), std::string("P5\n240 180\n255\n").size() + 240u * 180u);
  // Without --diag nothing is written.
  const QString out2 = home.filePath("plain.png");
  // This output lies directly in the home folder, so dumps beside it would land there. The first
  // run's files are still in "out", which is why the check below looks elsewhere.
  ASSERT_EQ(
      headlesstest::RunSilent(home, {"--silent", in, out2, "-1", "-1", "-1", "-1", "-1", "308"}),
      0);
  EXPECT_FALSE(fs::exists(fs::path(home.path().toStdString()) / "wcpoc_seeds_p0.txt"));
}
