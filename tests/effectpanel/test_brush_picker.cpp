/*
 * Drives the brush picker through its own methods, from loading files to ticking, confirming,
 * saving or cancelling. The fixture writes the brush files to a temporary folder. TPickerHost
 * stands in for the surrounding window and records close requests and messages, and the brush
 * loader's messages go to the same list through the message sink, so a test sees both sources
 * together. Close requests are checked after Drain has run the event loop.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "brushes/ABRReader.h"
#include "brushes/BrushFiles.h"
#include "effectpanel/BrushPicker.h"

namespace {

namespace fs = std::filesystem;

class TPickerHost : public IBrushPickerHost {
 public:
  void CloseOverlay() override { ++closes; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  // Returns whatever the test put in folder, which is empty until then.
  std::string ChooseFolder(const std::string&) override { return folder; }
  void SetWaitCursor(bool) override {}
  int closes = 0;
  std::vector<std::string> messages;
  std::string folder;
};

class BrushPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Tests within one process
    // reuse the name, which works because TearDown removes the folder.
    dir_ = fs::temp_directory_path() / ("mq_picker_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    SetBrushMessageSink([this](const std::string& t) { host_.messages.push_back(t); });
  }
  void TearDown() override {
    // The sink captured this fixture, so it must be cleared before the fixture is destroyed.
    SetBrushMessageSink({});
    fs::remove_all(dir_);
  }
  // n PNG files of distinct sizes, so the order can be checked.
  std::vector<std::string> Pngs(int n) {
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) {
      QImage img(10 + i, 10, QImage::Format_ARGB32);
      img.fill(QColor(255, 255, 255, 200));
      const std::string path = (dir_ / ("b" + std::to_string(i) + ".png")).string();
      img.save(QString::fromStdString(path));
      files.push_back(path);
    }
    return files;
  }
  // Three rounds give events posted by one round's handlers a further turn.
  void Drain() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  fs::path dir_;
  TPickerHost host_;
};

TEST_F(BrushPicker, GridLayoutAndCount) {
  TFrameBrushPicker picker(host_);
  picker.LoadFiles(Pngs(14));
  ASSERT_EQ(picker.BrushCount(), 14);
  // The content ends 100 pixels below the top of the last cell, 316 against 216.
  EXPECT_EQ(picker.Content()->height(), 316);
  EXPECT_EQ(picker.Cell(13)->geometry().topLeft(), QPoint(156, 216));
  EXPECT_EQ(picker.CountLabel()->text(), "14 of 14 brushes selected");
}

TEST_F(BrushPicker, OkPassesTheTickedBrushesInOrder) {
  TFrameBrushPicker picker(host_);
  picker.LoadFiles(Pngs(10));
  for (int i : {1, 4, 8}) picker.SetTicked(i, false);
  EXPECT_EQ(picker.CountLabel()->text(), "7 of 10 brushes selected");
  std::vector<int> widths;
  picker.OnPicked = [&](TFrameBrushPicker*, const std::vector<gfx::Image>& b) {
    for (const auto& img : b) widths.push_back(img.width());
  };
  picker.ClickOK();
  // Brush i is 10 + i pixels wide, so unticking 1, 4 and 8 removes widths 11, 14 and 18. The list
  // is checked before Drain, so ClickOK must call OnPicked directly.
  EXPECT_EQ(widths, (std::vector<int>{10, 12, 13, 15, 16, 17, 19}));
  Drain();
  EXPECT_EQ(host_.closes, 1);
}

TEST_F(BrushPicker, NothingTickedDisablesOkAndEnter) {
  TFrameBrushPicker picker(host_);
  picker.LoadFiles(Pngs(3));
  bool picked = false;
  picker.OnPicked = [&](TFrameBrushPicker*, const std::vector<gfx::Image>&) { picked = true; };
  picker.SelectAll(false);
  EXPECT_FALSE(picker.OKButton()->isEnabled());
  EXPECT_FALSE(picker.SaveButton()->isEnabled());
  // Return is reported as handled even though nothing is picked, while an unrelated key is left to
  // others.
  EXPECT_TRUE(picker.DialogKey(Qt::Key_Return, Qt::NoModifier));
  EXPECT_FALSE(picker.DialogKey(Qt::Key_A, Qt::NoModifier));
  EXPECT_FALSE(picker.BrushCount() == 0);
  EXPECT_FALSE(picked);
}

TEST_F(BrushPicker, SavesTheTickedBrushesNumberedFromOne) {
  TFrameBrushPicker picker(host_);
  picker.LoadFiles(Pngs(6));
  picker.SelectAll(false);
  picker.SetTicked(1, true);
  picker.SetTicked(4, true);
  host_.folder = (dir_ / "out").string();
  fs::create_directories(host_.folder);
  picker.ClickSave();
  // Files are numbered by their place among the ticked brushes, not in the grid: brush 1, 11
  // pixels wide, becomes 001, and brush 4, 14 pixels wide, becomes 002.
  EXPECT_EQ(QImage(QString::fromStdString(host_.folder + "/brush_001.png")).width(), 11);
  EXPECT_EQ(QImage(QString::fromStdString(host_.folder + "/brush_002.png")).width(), 14);
  EXPECT_FALSE(fs::exists(host_.folder + "/brush_003.png"));
  ASSERT_FALSE(host_.messages.empty());
  EXPECT_EQ(host_.messages.back(), "2 brushes saved");
}

// When the loader has said nothing, the picker reports the failure itself. When the loader has
// already given its own message, as for .afbrushes, the picker must not add a second one.
TEST_F(BrushPicker, NoBrushReportsOnceAndCloses) {
  {
    TFrameBrushPicker picker(host_);
    const std::string bad = (dir_ / "bad.png").string();
    std::ofstream(bad) << "not a picture";
    picker.LoadFiles({bad});
    Drain();
    EXPECT_EQ(host_.messages, (std::vector<std::string>{"Error loading custom brushes"}));
    EXPECT_EQ(host_.closes, 1);
  }
  // The host is shared by both pickers, so the first one's message has to go before the second is
  // counted.
  host_.messages.clear();
  TFrameBrushPicker picker(host_);
  const std::string af = (dir_ / "x.afbrushes").string();
  std::ofstream(af) << "nothing";
  picker.LoadFiles({af});
  Drain();
  ASSERT_EQ(host_.messages.size(), 1u) << "only the loader's own message";
  EXPECT_NE(host_.messages[0].find(".afbrushes format not supported"), std::string::npos);
}

TEST_F(BrushPicker, EscapeDuringLoadingStopsIt) {
  // 300 tips in one ABR file; Escape at the first progress display.
  std::vector<uint8_t> f = {0, 6, 0, 1, '8', 'B', 'I', 'M', 's', 'a', 'm', 'p'};
  std::vector<uint8_t> samp;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> item(37 + 10, 0);
    const uint8_t hdr[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 8, 0};
    item.insert(item.end(), hdr, hdr + sizeof hdr);
    item.insert(item.end(), 16, uint8_t(100));
    // The length is taken before padding: 47 + 19 + 16 gives 82 bytes. With the four length bytes
    // in front that makes 86, and the padding loop fills it up to 88 so that the next item starts
    // on a multiple of four.
    const uint32_t n = uint32_t(item.size());
    samp.insert(samp.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    samp.insert(samp.end(), item.begin(), item.end());
    while (samp.size() % 4) samp.push_back(0);
  }
  const uint32_t n = uint32_t(samp.size());
  f.insert(f.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  f.insert(f.end(), samp.begin(), samp.end());
  const std::string path = (dir_ / "many.abr").string();
  // Binary mode keeps the bytes from being altered by line end translation on platforms that do
  // it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());

  TFrameBrushPicker picker(host_);
  picker.show();
  // A zero timer waits for the event loop, so Escape arrives only when LoadFiles processes events
  // part way through.
  QTimer::singleShot(0, &picker, [&] { picker.DialogKey(Qt::Key_Escape, Qt::NoModifier); });
  picker.LoadFiles({path});
  // Stopping keeps the brushes read so far, and fewer than half of the 300 shows that loading
  // really ended early. The OK button is visible, so that part can still be used.
  EXPECT_GT(picker.BrushCount(), 0);
  EXPECT_LT(picker.BrushCount(), 150);
  EXPECT_TRUE(picker.OKButton()->isVisible());
}

}  // namespace
