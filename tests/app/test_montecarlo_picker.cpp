// The object-pack picker of "Haverlund 2": shown with the effect, the packs it lists
// and what a choice sets; choosing the effect from the list takes the built-in pack.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "effectpanel/EffectCatalogue.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/PickerWindows.h"
#include "engines/oldpaintings/MonteCarloPack.h"
#include "platform/MainThread.h"
#include "shell_test_support.h"
#include "workspace/FileDialogs.h"

namespace fs = std::filesystem;

namespace {

class MonteCarloPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    root = folders.Documents / "packs";
    fs::create_directories(root / "mine");
    std::ofstream(root / "mine" / "pack.ini") << "[Pack]\n";
    QImage mark(20, 8, QImage::Format_ARGB32);
    mark.fill(qRgba(90, 60, 200, 255));
    mark.save(QString::fromStdString((root / "mine" / "m.png").string()));
    std::ofstream(root / "old.aop") << "AOP10";
    SetObjectPackFoldersForTest({root.string()});
    SetMessageHandler([](const std::string&) {});
    form = std::make_unique<MainWindow>();
    form->SetSleep([](int) {});
    form->InitializationTimerTimer();
    form->FEffectLists->SetAvailability([](int) { return true; });
  }
  void TearDown() override {
    while (plat::PumpMainThread(0) > 0) {
    }
    form.reset();
    SetMessageHandler(nullptr);
    SetOpenFilesDialogHandler(nullptr);
    SetObjectPackFoldersForTest({});
    ClearMCPacks();
  }
  void ClickHaverlund2() {
    form->FEffectLists->ListBoxItemClick(5, ClassicPainterListIndex(615));
    ASSERT_EQ(form->SelectedEffectNumber, 615);
  }
  shell_test::TempFolders folders;
  fs::path root;
  std::unique_ptr<MainWindow> form;
};

TEST_F(MonteCarloPicker, ListsPacksAndAChoiceIsKeptUntilTheListIsClicked) {
  ClickHaverlund2();
  EXPECT_TRUE(form->FPickerWindows->LoadMCPackWindow->isVisibleTo(form.get()));
  const auto entries = form->MonteCarloPackEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].Path.empty());
  EXPECT_TRUE(entries[0].Checked);
  EXPECT_EQ(entries[1].Caption, "mine");
  EXPECT_EQ(entries[2].Caption, "old.aop");

  form->UseMonteCarloPack(entries[1].Path);
  EXPECT_EQ(MCPackName(), entries[1].Path);
  EXPECT_TRUE(form->FMCTest);
  EXPECT_EQ(form->SelectedEffectNumber, 615);
  EXPECT_TRUE(form->PreviewTimerEnabled());
  EXPECT_TRUE(form->MonteCarloPackEntries()[1].Checked);
  EXPECT_FALSE(form->MonteCarloPackEntries()[0].Checked);

  ClickHaverlund2();
  EXPECT_EQ(MCPackName(), "");
  EXPECT_FALSE(form->FMCTest);

  form->FEffectLists->ListBoxItemClick(5, 0);
  EXPECT_FALSE(form->FPickerWindows->LoadMCPackWindow->isVisibleTo(form.get()));
}

TEST_F(MonteCarloPicker, FileDialogTakesOnePackFile) {
  std::vector<TFileDialogRequest> requests;
  std::vector<std::string> answer = {(root / "old.aop").string()};
  SetOpenFilesDialogHandler([&](const TFileDialogRequest& rq) {
    requests.push_back(rq);
    return answer;
  });
  form->MonteCarloTestButtonClick();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Filter, "Object packs|*.aop;pack.ini");
  EXPECT_EQ(requests[0].InitialDir, (root / "mine").string());
  EXPECT_EQ(MCPackName(), answer[0]);
  EXPECT_EQ(form->SelectedEffectNumber, 615);

  answer = {(root / "a.jpg").string(), (root / "b.jpg").string()};
  form->MonteCarloTestButtonClick();
  EXPECT_EQ(requests.back().InitialDir, root.string());
  EXPECT_EQ(MCPackName(), (root / "old.aop").string());  // paintings: no pack chosen

  answer = {};
  form->SelectedEffectNumber = 600;
  form->MonteCarloTestButtonClick();
  EXPECT_EQ(form->SelectedEffectNumber, 615);  // cancelled: the effect only
  EXPECT_TRUE(form->FMCTest);
}

}  // namespace
