#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BrushFileBuilders.h"
#include "brushes/BrushFiles.h"
#include "brushes/Repository.h"
#include "platform/Zip.h"

namespace {

using namespace brushfiles;
namespace fs = std::filesystem;

class BrushFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mq_brushfiles_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    SetBrushMessageSink([this](const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override {
    SetBrushMessageSink({});
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const Bytes& data) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return Path(name);
  }
  static Bytes Png(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(QColor(255, 255, 255, 180));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return Bytes(bytes.begin(), bytes.end());
  }
  std::string Zip(const std::string& name,
                  const std::vector<std::pair<std::string, Bytes>>& members) {
    int err = 0;
    zip_t* z = zip_open(Path(name).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [entry, data] : members)
      zip_file_add(z, entry.c_str(), zip_source_buffer(z, data.data(), data.size(), 0),
                   ZIP_FL_OVERWRITE);
    zip_close(z);
    return Path(name);
  }
  Bytes Abr(int tips) const {
    std::vector<Bytes> t;
    for (int i = 0; i < tips; ++i) t.push_back(Tip(3, 3, 8, Grey(3, 3, uint8_t(1 + i % 200))));
    return NewAbr(2, t);
  }

  fs::path dir_;
  std::vector<std::string> messages_;
};

TEST_F(BrushFiles, ExtensionsAndZipTests) {
  EXPECT_TRUE(IsBrushFileExt("a/b/Soft.ABR"));
  EXPECT_TRUE(IsBrushFileExt("x.afbrushes"));
  EXPECT_FALSE(IsBrushFileExt("x.abr.png"));
  EXPECT_FALSE(IsBrushFileExt("abr"));
  const std::string pngs = Zip("p.zip", {{"a.png", Png(4)}, {"b.abr", Abr(1)}});
  const std::string abrs = Zip("a.zip", {{"b.abr", Abr(1)}, {"__MACOSX/._b.abr", Bytes(10, 0)}});
  const std::string junk = Zip("j.zip", {{"__MACOSX/x.png", Png(4)}, {"c.abr", Abr(1)}});
  EXPECT_FALSE(ZipHasBrushFiles(pngs));
  EXPECT_TRUE(ZipHasBrushFiles(abrs));
  EXPECT_TRUE(ZipHasBrushFiles(junk)) << "a junk PNG does not count";
  EXPECT_FALSE(ZipHasBrushFiles(Write("not.zip", Bytes(100, 7))));
  EXPECT_FALSE(ZipHasBrushFiles(Path("missing.zip")));
}

TEST_F(BrushFiles, TheCapStopsTheLoad) {
  std::vector<std::string> files;
  for (int i = 0; i < 200; ++i) files.push_back(Write("b" + std::to_string(i) + ".PNG", Png(5)));
  std::vector<gfx::Image> list;
  EXPECT_EQ(LoadBrushBitmaps(files, list), 150);
  EXPECT_EQ(list.size(), 150u);

  // 120 ABR tips, then PNG files up to the cap.
  files.assign(1, Write("many.abr", Abr(120)));
  for (int i = 0; i < 40; ++i) files.push_back(Path("b" + std::to_string(i) + ".PNG"));
  list.clear();
  EXPECT_EQ(LoadBrushBitmaps(files, list), 150);

  list.clear();
  int calls = 0;
  EXPECT_EQ(LoadBrushBitmaps(files, list, [&](int n) { return ++calls, n < 12; }), 12);
  EXPECT_EQ(list.size(), 12u);
}

TEST_F(BrushFiles, ZipArchives) {
  std::vector<std::pair<std::string, Bytes>> members;
  for (int i = 0; i < 10; ++i) members.push_back({"p" + std::to_string(i) + ".png", Png(6)});
  members.push_back({"x.abr", Abr(3)});
  std::vector<gfx::Image> list;
  EXPECT_EQ(LoadBrushBitmaps({Zip("ten.zip", members)}, list), 10) << "ABR beside PNG ignored";

  list.clear();
  const std::string abr = Zip("abr.zip", {{"x.abr", Abr(4)}, {"__MACOSX/._x.abr", Abr(9)}});
  EXPECT_EQ(LoadBrushBitmaps({abr}, list), 4);

  // Two Affinity files, one damaged: the good one's brush and one message naming the other.
  Bytes tile(65536, 0);
  tile[0] = 9;
  const Bytes good = Container({{"Brushes.dat", Record(6, 4, 4, {1}, {"t"})}, {"t", tile}});
  list.clear();
  EXPECT_EQ(
      LoadBrushBitmaps(
          {Zip("af.zip", {{"good.afbrushes", good}, {"sub/bad.afbrushes", Bytes(64, 3)}})}, list),
      1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("bad.afbrushes"), std::string::npos);
  EXPECT_EQ(messages_[0].find("sub/"), std::string::npos);
  EXPECT_TRUE(Repository().BrushErrorShown);

  EXPECT_THROW(LoadBrushBitmaps({Write("broken.zip", Bytes(50, 1))}, list), plat::EZipError);
}

TEST_F(BrushFiles, UnreadableFilesAreSkippedQuietly) {
  std::vector<gfx::Image> list;
  Repository().BrushErrorShown = true;
  EXPECT_EQ(LoadBrushBitmaps({}, list), 0);
  EXPECT_FALSE(Repository().BrushErrorShown);
  EXPECT_EQ(LoadBrushBitmaps({Write("bad.png", Bytes(20, 1)), Write("bad.abr", Bytes(3, 0)),
                              Path("gone.abr"), Write("notes.txt", Bytes(3, 'a'))},
                             list),
            0);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(LoadBrushBitmaps({Write("bad.afbrushes", Bytes(30, 0))}, list), 0);
  EXPECT_EQ(messages_.size(), 1u);
}

}  // namespace
