// The object-pack picker of "Haverlund 2": shown with the effect, the packs it lists
// and what a choice sets; choosing the effect from the list takes the built-in pack.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <optional>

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
    // PackName is empty unless a test sets it, which acts as a cancelled name prompt. The proposed
    // names are kept for checking.
    form->PackNameQuery = [this](const std::string& proposed) {
      Proposed.push_back(proposed);
      return PackName;
    };
    // Answers no to whatever is asked and keeps the text.
    SetQuestionHandler([this](const std::string& q) {
      Questions.push_back(q);
      return false;
    });
  }
  void TearDown() override {
    // Runs the calls still queued for the main thread while the window they may refer to exists.
    while (plat::PumpMainThread(0) > 0) {
    }
    form.reset();
    SetMessageHandler(nullptr);
    SetOpenFilesDialogHandler(nullptr);
    SetQuestionHandler(nullptr);
    SetObjectPackFoldersForTest({});
    ClearMCPacks();
  }
  void ClickHaverlund2() {
    // The item's place is looked up from the effect number, so the helper does not depend on the
    // order of the list.
    form->FEffectLists->ListBoxItemClick(5, ClassicPainterListIndex(615));
    ASSERT_EQ(form->SelectedEffectNumber, 615);
  }
  shell_test::TempFolders folders;
  fs::path root;
  std::optional<std::string> PackName;
  std::vector<std::string> Proposed, Questions;
  std::unique_ptr<MainWindow> form;
};

TEST_F(MonteCarloPicker, ListsPacksAndAChoiceIsKeptUntilTheListIsClicked) {
  ClickHaverlund2();
  EXPECT_TRUE(form->FPickerWindows->LoadMCPackWindow->isVisibleTo(form.get()));
  const auto entries = form->MonteCarloPackEntries();
  // The built-in pack comes first with an empty path, followed by the two packs from the folder. A
  // folder pack is shown by its folder name, a file pack by its file name.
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

  // Clicking the effect in the list again drops the choice made above and goes back to the
  // built-in pack.
  ClickHaverlund2();
  EXPECT_EQ(MCPackName(), "");
  EXPECT_FALSE(form->FMCTest);

  // Another effect of the same list hides the picker.
  form->FEffectLists->ListBoxItemClick(5, 0);
  EXPECT_FALSE(form->FPickerWindows->LoadMCPackWindow->isVisibleTo(form.get()));
}

TEST_F(MonteCarloPicker, FileDialogTakesOnePackFile) {
  std::vector<TFileDialogRequest> requests;
  std::vector<std::string> answer = {(root / "old.aop").string()};
  // The handler holds answer by reference, so assigning a new value below changes what the next
  // dialog returns.
  SetOpenFilesDialogHandler([&](const TFileDialogRequest& rq) {
    requests.push_back(rq);
    return answer;
  });
  form->MonteCarloTestButtonClick();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Filter,
            "Object packs|*.aop;pack.ini|Paintings (build a "
            "pack)|*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.webp;*.bmp");
  EXPECT_EQ(requests[0].InitialDir, (root / "mine").string());
  EXPECT_EQ(MCPackName(), answer[0]);
  EXPECT_EQ(form->SelectedEffectNumber, 615);

  // Paintings: a pack is built from them, here cancelled at the name.
  answer = {(root / "art" / "a.jpg").string(), (root / "b.jpg").string()};
  form->MonteCarloTestButtonClick();
  // The dialog now starts in root, the folder of the old.aop chosen before.
  EXPECT_EQ(requests.back().InitialDir, root.string());
  EXPECT_EQ(Proposed, std::vector<std::string>{"art"});
  EXPECT_TRUE(Questions.empty());
  EXPECT_FALSE(form->FMCBuilding);
  // A build given up at the name leaves the pack in use as it was.
  EXPECT_EQ(MCPackName(), (root / "old.aop").string());

  answer = {};
  // Moves away from 615 first, so the check below proves that the command selects the effect even
  // when no file is picked.
  form->SelectedEffectNumber = 600;
  form->MonteCarloTestButtonClick();
  EXPECT_EQ(form->SelectedEffectNumber, 615);  // cancelled: the effect only
  EXPECT_TRUE(form->FMCTest);
}

TEST_F(MonteCarloPicker, BuildsAPackFromPaintingsAndPaintsWithIt) {
  // Names that are no single folder name end the command before any question.
  for (const char* bad : {"..", ".", "a/b", " ", "x."}) {
    PackName = bad;
    form->BuildMonteCarloPack({(root / "p.png").string()});
    EXPECT_FALSE(form->FMCBuilding) << bad;
  }
  EXPECT_TRUE(Questions.empty());

  QImage painting(300, 200, QImage::Format_RGB32);
  // A pattern that varies in all three channels gives the builder something other than flat
  // colour; the remainders keep the values within 0 to 255.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      painting.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * x / 50 + y) % 256, (y * 5) % 256));
  ASSERT_TRUE(painting.save(QString::fromStdString((root / "p.png").string())));
  // The spaces around the name are trimmed: the pack ends up in the folder "built".
  PackName = " built ";
  form->BuildMonteCarloPack({(root / "p.png").string()});
  EXPECT_TRUE(form->FMCBuilding);
  EXPECT_TRUE(form->IsEffectRunning());
  // Both questions get no from the fixture's handler, and the build goes on all the same.
  EXPECT_EQ(Questions.size(), 2u);
  // The builder's last step comes through the main-thread queue, which wakes the pump;
  // a slow build (under the sanitizers) only takes longer.
  while (form->FMCBuilding) plat::PumpMainThread(1000);
  // While the pack is built the window counts as busy, as checked above; the end of the build must
  // clear that state too.
  EXPECT_FALSE(form->IsEffectRunning());
  const fs::path ini = root / "built" / "pack.ini";
  EXPECT_TRUE(fs::exists(ini));
  // The new pack is put to use at once, named by its pack.ini and not by its folder.
  EXPECT_EQ(MCPackName(), ini.string());
  EXPECT_EQ(form->SelectedEffectNumber, 615);
}

}  // namespace
