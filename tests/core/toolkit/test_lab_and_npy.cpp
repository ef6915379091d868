/*
 * Checks the colour conversion, the .npy reader and writers, the plane dumps and the stage timer.
 * Files are written into a temporary folder and compared byte for byte with stored ones or read
 * back. The dump folder, the stage clock and the stage sink are global settings, so the tests that
 * set them also reset them.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "Fixtures.h"
#include "core/toolkit/Toolkit.h"

using namespace U_WC4Base;

namespace {

std::vector<char> Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

std::string Data(const char* name) { return std::string(MQ_TEST_DATA "/toolkit/").append(name); }

}  // namespace

TEST(Lab, MatchesScikitImage) {
  auto f = LoadFixture("lab.txt");
  // Colours are stored as interleaved triples with channels from 0 to 1, so entry i starts at 3 *
  // i.
  for (size_t i = 0; i < f["rgb"].size() / 3; ++i) {
    double l, a, b;
    RgbToLab(f["rgb"][3 * i], f["rgb"][3 * i + 1], f["rgb"][3 * i + 2], l, a, b);
    // The rounded matrix and the 0.008856 threshold differ slightly from the reference.
    EXPECT_NEAR(l, f["lab"][3 * i], 0.05) << i;
    EXPECT_NEAR(a, f["lab"][3 * i + 1], 0.15) << i;
    EXPECT_NEAR(b, f["lab"][3 * i + 2], 0.15) << i;
  }
  double l, a, b;
  RgbToLab(1, 1, 1, l, a, b);
  EXPECT_NEAR(l, 100, 1e-3);
  EXPECT_NEAR(a, 0, 0.02);
  EXPECT_NEAR(b, 0, 0.02);
  RgbToLab(0, 0, 0, l, a, b);
  EXPECT_NEAR(l, 0, 1e-12);
}

TEST(Npy, WritesNumpysBytesAndReadsThemBack) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString() + "/";
  SaveNpyS(base + "f4.npy", {-1, -0.5f, 0, 0.5f, 1, 1.5f}, {2, 3});
  EXPECT_EQ(Bytes(base + "f4.npy"), Bytes(Data("numpy_f4_2x3.npy")));
  const auto f4 = Bytes(base + "f4.npy");
  // A header of 128 bytes precedes 6 floats of 4 bytes each.
  ASSERT_EQ(f4.size(), 128u + 24u);
  // The 10 leading bytes and the 59 characters of the dictionary end at offset 69. Spaces then
  // fill the header up to its last byte, 127.
  EXPECT_EQ(std::string(f4.begin() + 69, f4.begin() + 127), std::string(58, ' '));
  SaveNpyB(base + "u1.npy", {1, 2, 3, 250, 0}, {5});
  EXPECT_EQ(Bytes(base + "u1.npy"), Bytes(Data("numpy_u1_5.npy")));
  TDoubleArray d(8);
  for (int i = 0; i < 8; ++i) d[i] = i / 7.0;
  SaveNpyD(base + "f8.npy", d, {2, 2, 2});
  EXPECT_EQ(Bytes(base + "f8.npy"), Bytes(Data("numpy_f8_2x2x2.npy")));

  EXPECT_EQ(LoadNpyS(Data("numpy_f4_2x3.npy")), (TSingleArray{-1, -0.5f, 0, 0.5f, 1, 1.5f}));
  SaveNpyI(base + "i4.npy", {7, -3}, {2});
  TByteArray raw;
  // The return value is the size of the data without the header: two 4-byte integers.
  EXPECT_EQ(ReadNpyBytes(base + "i4.npy", raw), 8);
  EXPECT_THROW(LoadNpyS(base + "missing.npy"), plat::EInOutError);
  // The writer does not create missing folders; it throws.
  EXPECT_THROW(SaveNpyS(base + "no/such/dir/x.npy", {1}, {1}), plat::EInOutError);
}

TEST(Npy, DumpsWriteOnlyWithAFolder) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString();
  // This has to run before a dump folder is set, to show that the call then writes nothing.
  DumpS("plane", {1, 2, 3, 4, 5, 6}, 3, 2);
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  SetWC4DumpDir(path);
  DumpS("plane", {1, 2, 3, 4, 5, 6}, 3, 2);
  DumpB("mask", {1, 0}, 2, 1);
  SetWC4DumpDir("");
  const auto bytes = Bytes(path + "/plane.npy");
  ASSERT_EQ(bytes.size(), 152u);
  // Width comes before height in the call, but the stored shape is rows first.
  EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 128).find("'shape': (2, 3)"),
            std::string::npos);
  EXPECT_EQ(LoadNpyS(path + "/plane.npy"), (TSingleArray{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Bytes(path + "/mask.npy").size(), 130u);
}

namespace {
// Kept at file scope because FakeClock is a plain function and cannot capture a local variable.
double gNow = 0;
double FakeClock() { return gNow; }
}  // namespace

TEST(Stages, MarksReportTheStageThatEnded) {
  StageMark("nothing");  // no sink: no effect
  std::vector<std::string> lines;
  SetWC4StageClock(&FakeClock);
  SetWC4StageSink([&](const std::string& s) { lines.push_back(s); });
  gNow = 10;
  StageMark("start");
  gNow = 11.5;
  StageMark("paper");
  gNow = 11.5 + 123.456;
  StageMark("a-very-long-stage-label");
  // The sink holds a reference to the local lines, so it must be removed before the test returns.
  SetWC4StageSink(nullptr);
  SetWC4StageClock(nullptr);
  // Three marks give two lines: the first only starts the timing, and each later one reports its
  // own label with the time since the mark before, such as 11.5 - 10 = 1.50.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "    paper              1.50 s");
  EXPECT_EQ(lines[1], "    a-very-long-stage-label 123.46 s");
}
