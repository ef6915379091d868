/*
 * Checks that effect parameters survive saving, loading, conversion from an older format and undo,
 * by calling the window's commands and comparing stored values with slider positions. The fixture
 * stands in for the user: file dialogs return the path in Chosen, or a cancel when it is empty,
 * and questions are answered with Consent. Messages and questions go into one list, so its size
 * shows whether a command spoke up at all. A test first selects an effect where the sliders
 * matter, because they show the parameters of the selected effect.
 */
#include <gtest/gtest.h>

#include <QSlider>
#include <fstream>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/ParamPanel.h"
#include "shell_test_support.h"
#include "workspace/FileDialogs.h"

namespace {

class ParamFileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageHandler([this](const std::string& m) { Messages.push_back(m); });
    SetQuestionHandler([this](const std::string& q) {
      Messages.push_back(q);
      return Consent;
    });
    // Serves both the open and the save dialog. An empty Chosen plays the cancelled dialog.
    auto answer = [this](const TFileDialogRequest& r) -> std::optional<TFileDialogAnswer> {
      Requests.push_back(r);
      if (Chosen.empty()) return std::nullopt;
      return TFileDialogAnswer{Chosen, 1};
    };
    SetOpenDialogHandler(answer);
    SetSaveDialogHandler(answer);
    form = std::make_unique<MainWindow>();
    form->SetSleep([](int) {});
    form->InitializationTimerTimer();
    Chosen = (folders.Documents / "set.mqp").string();
  }
  void TearDown() override {
    // The window goes first, while the handlers it may call are still in place. They capture this
    // fixture, so they must be gone before it is.
    form.reset();
    SetMessageHandler(nullptr);
    SetQuestionHandler(nullptr);
    SetOpenDialogHandler(nullptr);
    SetSaveDialogHandler(nullptr);
  }
  // Binary mode keeps the \r\n line ends and the byte order mark exactly as given; the temporary
  // stream closes the file at the end of the statement.
  void Write(const std::string& bytes) { std::ofstream(Chosen, std::ios::binary) << bytes; }

  shell_test::TempFolders folders;
  std::unique_ptr<MainWindow> form;
  std::vector<std::string> Messages;
  std::vector<TFileDialogRequest> Requests;
  std::string Chosen;
  bool Consent = true;
};

}  // namespace

TEST_F(ParamFileCommands, SaveKeepsUnsavedSliderMovesAndLoadRestoresThem) {
  form->FEffectLists->SelectEffectByNumber(300);
  // Only the slider is moved; the save command has to pick up its value by itself.
  form->FParamPanel->TrackBars[0]->setValue(77);
  form->SkSvg45Click();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Title, "Save Parameters");
  EXPECT_EQ(Requests[0].Filter, "Marquevellin parameters (*.mqp)|*.mqp|All files (*.*)|*.*");
  EXPECT_EQ(Requests[0].DefaultExt, "");
  ASSERT_EQ(Messages, std::vector<std::string>{"Parameters saved successfully!"});

  TParameters p = form->Params(ParameterSlot(300));
  EXPECT_EQ(p.Value1, 77);
  // Changes the stored value after the save, so that getting 77 back can only come from the file.
  p.Value1 = 5;
  form->SetParams(ParameterSlot(300), p);
  form->SkSvg44Click();
  EXPECT_EQ(Requests.back().Title, "Load Parameters");
  EXPECT_EQ(form->Params(ParameterSlot(300)).Value1, 77);
  EXPECT_EQ(form->FParamPanel->TrackBars[0]->value(), 77);
  // A successful load is silent: the one message is still that of the save.
  EXPECT_EQ(Messages.size(), 1u);

  // Replacing asks first; refusing writes nothing.
  Consent = false;
  Messages.clear();
  form->SkSvg45Click();
  // Just the question is there and no second "saved" message, which shows that the refusal ended
  // the command.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "The file \"set.mqp\" already exists. Replace it?");
}

TEST_F(ParamFileCommands, LoadErrorsAreReported) {
  // The text is split after the byte order mark because the F of FormatVersion is a hex digit and
  // would otherwise be read as part of the escape.
  Write(
      "\xEF\xBB\xBF"
      "FormatVersion=3\r\n[Effect_3_0]\r\nValue1=9\r\n");
  const int before = form->Params(ParameterSlot(300)).Value1;
  form->SkSvg44Click();
  EXPECT_EQ(Messages, std::vector<std::string>{"Error loading parameters: Unsupported parameter "
                                               "file version 3 (maximum supported: 2)."});
  // The file's Value1=9 must not get through when its version is refused.
  EXPECT_EQ(form->Params(ParameterSlot(300)).Value1, before);
  // A missing file and a cancelled dialog do nothing.
  Messages.clear();
  Chosen = (folders.Documents / "missing.mqp").string();
  form->SkSvg44Click();
  Chosen.clear();
  form->SkSvg44Click();
  form->SkSvg45Click();
  EXPECT_TRUE(Messages.empty());
}

TEST_F(ParamFileCommands, LegacyFileSelectsItsEffect) {
  std::string text;
  // Builds two numbered sections holding 10, 20, 30, 40 and 50, followed by a last line with a
  // lone number. After loading, the first slider stands at 10.
  for (int j = 0; j < 2; ++j) {
    text += "[" + std::to_string(j) + "]\r\n";
    for (int k = 1; k <= 5; ++k) text += std::to_string(10 * k) + "\r\n";
  }
  Write(text + "1\r\n");
  form->FEffectLists->SelectEffectByNumber(300);
  form->SkSvg44Click();
  EXPECT_EQ(form->SelectedEffectNumber, 100);
  ASSERT_EQ(Messages.size(), 1u);
  // A search that may match only at position 0 is a test for the beginning, so the rest of the
  // message is left open.
  EXPECT_EQ(Messages[0].rfind("Marquevellin 3.x parameter file converted: 1 ", 0), 0u);
  EXPECT_EQ(form->FParamPanel->TrackBars[0]->value(), 10);
}

TEST_F(ParamFileCommands, UndoAndRedoMoveTheSliders) {
  form->FEffectLists->SelectEffectByNumber(300);
  // Records two steps, 10 and then 20, so there is one step to go back to.
  for (int v : {10, 20}) {
    TParameters p = form->Params(ParameterSlot(300));
    p.Value2 = v;
    form->SetParams(ParameterSlot(300), p);
    form->RecordParamHistory();
  }
  // Turned off so that the check after the undo shows the undo itself started the preview.
  form->PanelSetPreviewTimer(false);
  form->SkSvgParamUndoClick();
  EXPECT_EQ(form->Params(ParameterSlot(300)).Value2, 10);
  EXPECT_EQ(form->FParamPanel->TrackBars[1]->value(), 10);
  EXPECT_TRUE(form->PanelPreviewTimerOn());
  // The flag must be down again when the command returns.
  EXPECT_FALSE(form->FParamUndo.FParamHistApplying);
  form->SkSvgParamUndoClick();  // at the start: nothing
  EXPECT_EQ(form->FParamPanel->TrackBars[1]->value(), 10);
  form->SkSvgParamRedoClick();
  EXPECT_EQ(form->FParamPanel->TrackBars[1]->value(), 20);
  // Already at the newest step, so the value stays at 20.
  form->SkSvgParamRedoClick();
  EXPECT_EQ(form->Params(ParameterSlot(300)).Value2, 20);
  // Another effect has its own, empty list.
  form->FEffectLists->SelectEffectByNumber(101);
  // The result -1 means there is no step to move to in that direction.
  EXPECT_EQ(form->FindParamHistStep(-1), -1);
}
