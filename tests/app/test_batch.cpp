/*
 * Runs the batch mode through a real main window, from listing the sources to the files written.
 * The fixture builds the window over temporary folders, collects messages instead of showing them
 * and lets tests register stub effects. A typical test lists files with Prepare, clicks the start
 * button and calls RunToEnd, which pumps the main thread and ticks the batch by hand until
 * FBatchRunning drops. It then checks the output names, pixels, labels and messages.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "app/Dialogs.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "core/EffectRun.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/Settings.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/BatchPanel.h"
#include "effectpanel/BatchRun.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/ParamPanel.h"
#include "effects/photolab/Adjustments.h"
#include "platform/MainThread.h"
#include "platform/gfx/Surface.h"
#include "shell_test_support.h"
#include "workspace/FileDialogs.h"

namespace {

namespace fs = std::filesystem;

// Differs from the black that the stub effects paint, so one pixel tells whether a saved file is
// the untouched source or an effect's result.
constexpr QRgb kGrey = qRgb(100, 120, 140);

class BatchMode : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageHandler([this](const std::string& m) { Messages.push_back(m); });
    AdvancedSettings = TAdvancedSettings();
    form = std::make_unique<MainWindow>();
    form->SetSleep([](int) {});
    form->resize(1200, 800);
    form->show();
    form->InitializationTimerTimer();
    // Makes every effect number count as available, so that Select does not depend on the real
    // availability check.
    form->FEffectLists->SetAvailability([](int) { return true; });
    panel = form->FBatchPanel.get();
    run = form->FBatch.get();
  }
  void TearDown() override {
    // The workers end first and their queued calls are drained while the window still exists; only
    // then is the form destroyed.
    PumpUntil([] { return RunningEffectWorkers() == 0; });
    while (plat::PumpMainThread(0) > 0) {
    }
    form->hide();
    form.reset();
    // The stubs capture locals of the test by reference, so they must not stay registered for the
    // next test.
    for (int code : registered) RegisterEffectRoutine(code, {});
    SetMessageHandler(nullptr);
    SetFolderDialogHandler(nullptr);
    SetOpenFilesDialogHandler(nullptr);
    SetMainForm(nullptr);
    AdvancedSettings = TAdvancedSettings();
  }
  void Register(int code, TEffectRoutine routine) {
    RegisterEffectRoutine(code, std::move(routine));
    registered.push_back(code);
  }
  // The condition is tested before the first pump, so one that already holds costs nothing. After
  // 20 seconds a failure is recorded and the call returns, so a stuck run ends the wait instead of
  // hanging the test program.
  void PumpUntil(const std::function<bool()>& pred) {
    const auto start = std::chrono::steady_clock::now();
    while (!pred()) {
      plat::PumpMainThread(5);
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
        ADD_FAILURE() << "timed out";
        return;
      }
    }
  }
  // Drives the step timer faster than its 200 ms until the run has ended.
  void RunToEnd(const std::function<void()>& eachStep = {}) {
    // eachStep sees the state before the tick. Ticks also arrive while an effect or an opening is
    // still under way, so the handler has to cope with being called early.
    PumpUntil([&] {
      if (eachStep) eachStep();
      if (form->FBatchRunning) run->OnBatchTimer();
      return !form->FBatchRunning;
    });
  }
  // The content is PNG whatever the extension says: "c.bmp" and "d.jpeg" in the tests below are
  // PNG data under another name.
  std::string Png(const std::string& rel, int w = 24, int h = 16, QRgb colour = kGrey) {
    QImage q(w, h, QImage::Format_RGB32);
    q.fill(colour);
    const fs::path p = Folders.Root / rel;
    fs::create_directories(p.parent_path());
    EXPECT_TRUE(q.save(QString::fromStdString(p.string()), "PNG"));
    return p.string();
  }
  std::string Broken(const std::string& rel) {
    const fs::path p = Folders.Root / rel;
    shell_test::WriteBytes(p, "not a picture");
    return p.string();
  }
  void Select(int code) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    form->FEffectLists->SelectEffectByNumber(code);
    ASSERT_EQ(form->SelectedEffectNumber, code);
  }
  // Opens the panel, lists the files and sends the results to a folder.
  void Prepare(const std::vector<std::string>& files, const std::string& dest = {}) {
    form->StartBatchMode();
    ASSERT_TRUE(panel->PanelVisible());
    panel->AddBatchSources(files);
    if (!dest.empty()) {
      // The path goes in before the choice is switched, because choosing the folder option with an
      // empty path opens the folder dialog.
      panel->FBatchDestEdit->setText(QString::fromStdString(dest));
      panel->SetSaveToFolder(true);
    }
  }
  std::vector<std::string> Outputs(const fs::path& folder) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted by character code. A blank sorts
    // before a dot and a dot before an underscore, hence "a_MQ (2).png", "a_MQ.png", "a_MQ_MQ.png"
    // in the expected lists.
    std::sort(out.begin(), out.end());
    return out;
  }

  shell_test::TempFolders Folders;
  std::vector<std::string> Messages;
  std::unique_ptr<MainWindow> form;
  // Both pointers are borrowed from form and end with it in TearDown.
  TBatchPanel* panel = nullptr;
  TBatchRun* run = nullptr;
  std::vector<int> registered;
};

TEST_F(BatchMode, MenuAndCtrlBOpenThePanelUnlessBusy) {
  form->FMainMenu->Toggle();
  form->FMainMenu->Click(form->FMainMenu->Item(QStringLiteral("BatchMI")));
  EXPECT_FALSE(form->FMainMenu->IsOpen());
  ASSERT_TRUE(panel->PanelVisible());
  EXPECT_EQ(panel->FBatchCountLbl->text(), "No images selected yet");
  EXPECT_FALSE(panel->FBatchStartBtn->isEnabled());
  EXPECT_EQ(panel->FBatchStartBtn->text(), "Start batch");
  EXPECT_EQ(panel->FBatchCancelPreBtn->text(), "Cancel batch");
  EXPECT_TRUE(panel->FBatchBesideRb->isChecked());
  EXPECT_FALSE(panel->FBatchScriptCombo->isEnabled());
  // The message panel is centred: in a 1200 x 800 form its corner is at x 270, y 68.
  EXPECT_EQ(panel->FBatchMsgPanel->geometry(),
            QRect((form->width() - 660) / 2, (form->height() - 664) / 2, 660, 664));
  panel->BatchCloseClick();
  EXPECT_FALSE(panel->PanelVisible());

  int key = Qt::Key_B;
  char32_t ch = 0;
  EXPECT_TRUE(form->FormKeyDown(key, ch, Qt::ControlModifier));
  EXPECT_TRUE(panel->PanelVisible());
  panel->BatchCancelPreClick();

  // Any number but -1 stands for a running effect here; the request is refused with a message.
  form->FCurrentEffectNumber = 200;
  form->StartBatchMode();
  EXPECT_FALSE(panel->PanelVisible());
  EXPECT_EQ(Messages, std::vector<std::string>{"Please wait for the current effect to finish."});
  form->FCurrentEffectNumber = -1;
  // During a batch the refusal is silent, so the message count stays at one.
  form->FBatchRunning = true;
  form->StartBatchMode();
  EXPECT_FALSE(panel->PanelVisible());
  EXPECT_EQ(Messages.size(), 1u);
  form->FBatchRunning = false;
}

TEST_F(BatchMode, SourcesListRemoveAndTheFirstPictureOpened) {
  const std::string a = Png("in/a.png", 30, 20);
  const std::string b = Png("in/b.png", 10, 10);
  // Found only because the subfolder box is checked before the folder is added.
  Png("in/sub/c.png");
  Broken("in/readme.txt");
  int asked = 0;
  SetOpenFilesDialogHandler([&](const TFileDialogRequest& rq) {
    ++asked;
    EXPECT_EQ(rq.Title, "Select images for batch processing");
    EXPECT_NE(rq.Filter.find("*.tif;*.tiff;*.svg|All files|*.*"), std::string::npos);
    return std::vector<std::string>{a};
  });
  form->StartBatchMode();
  panel->FBatchAddFilesBtn->click();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(panel->FBatchCountLbl->text(), "1 image selected");
  EXPECT_TRUE(panel->FBatchStartBtn->isEnabled());
  // The first source became the current picture.
  ASSERT_TRUE(form->VOdSourceImage());
  EXPECT_EQ(form->VOdSourceImage().width(), 30);

  // A folder starts in the last source's folder; more sources leave the picture alone.
  SetFolderDialogHandler([&](const TFileDialogRequest& rq) -> std::optional<std::string> {
    EXPECT_EQ(rq.Title, "Select a folder of images");
    EXPECT_EQ(rq.InitialDir, (Folders.Root / "in").string());
    return (Folders.Root / "in").string();
  });
  panel->FBatchSubfoldersChk->setChecked(true);
  panel->FBatchAddFolderBtn->click();
  // One file was listed already. The folder adds b.png and sub/c.png; a.png is not listed twice
  // and readme.txt is passed over, which makes three.
  EXPECT_EQ(panel->Sources().Count(), 3);
  EXPECT_EQ(panel->FBatchListBox->count(), 3);
  EXPECT_EQ(panel->FBatchListBox->item(1)->text(), "b.png");
  EXPECT_EQ(panel->FBatchListBox->item(1)->toolTip().toStdString(), b);
  EXPECT_EQ(panel->FBatchCountLbl->text(), "3 images selected");
  // Still a.png, 30 wide; opening b.png would have given 10.
  EXPECT_EQ(form->VOdSourceImage().width(), 30);

  // Several selected items go, then the Delete key takes the selection too.
  panel->FBatchListBox->item(0)->setSelected(true);
  panel->FBatchListBox->item(2)->setSelected(true);
  panel->FBatchRemoveBtn->click();
  ASSERT_EQ(panel->Sources().Count(), 1);
  EXPECT_EQ(panel->Sources().Files()[0], b);
  panel->FBatchListBox->item(0)->setSelected(true);
  // Sent straight to the list, so the test does not depend on the keyboard focus.
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(panel->FBatchListBox, &del);
  EXPECT_EQ(panel->Sources().Count(), 0);
  EXPECT_FALSE(panel->FBatchStartBtn->isEnabled());

  // Dropped files are added after the drop.
  panel->DropFiles({a, b});
  // Still empty right after the drop, since the files are added from the main thread's queue,
  // which PumpUntil then runs.
  EXPECT_EQ(panel->Sources().Count(), 0);
  PumpUntil([&] { return panel->Sources().Count() == 2; });
  panel->FBatchClearBtn->click();
  EXPECT_EQ(panel->FBatchListBox->count(), 0);
  EXPECT_EQ(panel->FBatchCountLbl->text(), "No images selected yet");
  EXPECT_TRUE(Messages.empty());
}

TEST_F(BatchMode, DestinationChoiceAndItsChecks) {
  // Checking "Save in this folder:" with no path asks; cancelling goes back.
  int asked = 0;
  // Empty means that the dialog was cancelled; the test fills it in before the second try.
  std::optional<std::string> answer;
  SetFolderDialogHandler([&](const TFileDialogRequest& rq) {
    ++asked;
    EXPECT_EQ(rq.Title, "Select the folder for the results");
    return answer;
  });
  form->StartBatchMode();
  panel->FBatchToFolderRb->setChecked(true);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(panel->FBatchBesideRb->isChecked());
  answer = (Folders.Root / "chosen").string();
  // This toggles again only because the cancelled dialog moved the choice back; Qt emits no signal
  // when a button is set to the state it already has.
  panel->FBatchToFolderRb->setChecked(true);
  EXPECT_EQ(panel->DestText(), *answer);
  EXPECT_TRUE(panel->FBatchToFolderRb->isChecked());

  // A relative path and an empty one are refused; the panel stays open.
  panel->AddBatchSources({Png("a.png")});
  panel->FBatchDestEdit->setText("relative/out");
  panel->FBatchStartBtn->click();
  EXPECT_EQ(Messages.back(), "This folder could not be created:\nrelative/out");
  EXPECT_TRUE(panel->PanelVisible());
  EXPECT_FALSE(form->FBatchRunning);
  // Blanks alone count as no path, so the message differs from the one for a relative path.
  panel->FBatchDestEdit->setText("  ");
  panel->FBatchStartBtn->click();
  EXPECT_EQ(Messages.back(), "Choose the folder for the results.");

  // A folder that does not exist yet is made with its parents; the choice is kept.
  Select(401);
  const fs::path deep = Folders.Root / "x" / "y" / "z";
  // The blanks around the path must be trimmed, as the setting checked below holds the path
  // without them.
  panel->FBatchDestEdit->setText(QString::fromStdString(" " + deep.string() + " "));
  panel->FBatchStartBtn->click();
  EXPECT_FALSE(panel->PanelVisible());
  RunToEnd();
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(Outputs(deep), std::vector<std::string>{"a_MQ.png"});
  EXPECT_EQ(GetSetting("batchfolder", ""), deep.string());
  EXPECT_EQ(GetSetting("batchtofolder", ""), "1");
  // The next opening restores it.
  form->StartBatchMode();
  EXPECT_EQ(panel->DestText(), deep.string());
  EXPECT_TRUE(panel->FBatchToFolderRb->isChecked());
  // The destination outlives a run, the list of sources does not.
  EXPECT_EQ(panel->Sources().Count(), 0);
}

TEST_F(BatchMode, AdjustmentsOverSeveralFilesWithNamesMadeUnique) {
  Register(401, ImageAdjustments);
  Select(401);
  // Moves one slider so that the effect changes the picture; the pixel check at the end relies on
  // it.
  form->TrackBars[0]->setValue(95);
  const fs::path out = Folders.Root / "out";
  // The two a.png files compete for one result name, bad.png cannot be loaded, and the last two
  // show that a .bmp source is saved as .png while .jpeg is kept.
  Prepare({Png("one/a.png"), Png("two/a.png"), Broken("bad.png"), Png("c.bmp"), Png("d.jpeg")},
          out.string());
  // Leaves only the messages of the run itself to be counted.
  Messages.clear();
  panel->FBatchStartBtn->click();
  EXPECT_TRUE(form->FBatchRunning);
  EXPECT_TRUE(panel->OverlayVisible());
  EXPECT_EQ(panel->FBatchLabel->text(), "Processing image 1 of 5...");
  std::vector<std::string> texts;
  RunToEnd([&] {
    const std::string t = panel->FBatchLabel->text().toStdString();
    if (texts.empty() || texts.back() != t) texts.push_back(t);
    // Switched off at every step, so that finding it on afterwards proves that the end of the run
    // switched it on.
    form->SetPreviewTimerEnabled(false);  // previews are refused during the run
  });
  // The preview box asks for the effect on the last picture again.
  EXPECT_TRUE(form->PreviewTimerEnabled());
  EXPECT_EQ(texts.back(), "Processing image 5 of 5...");
  EXPECT_FALSE(panel->OverlayVisible());
  EXPECT_EQ(Outputs(out),
            (std::vector<std::string>{"a_MQ (2).png", "a_MQ.png", "c_MQ.png", "d_MQ.jpeg"}));
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0], "Failed to load image: " + (Folders.Root / "bad.png").string());
  // The unreadable file counts as processed too: five of five, though only four results exist.
  EXPECT_EQ(Messages[1], "Batch complete: 5 of 5 images processed.");
  EXPECT_EQ(panel->Sources().Count(), 0);
  // The results are the effect's, not copies of the sources.
  const QImage result(QString::fromStdString((out / "a_MQ.png").string()));
  ASSERT_FALSE(result.isNull());
  EXPECT_NE(result.pixel(3, 3), kGrey);
  EXPECT_EQ(form->VOdImage().width(), 24);
}

TEST_F(BatchMode, BatchFormatAndResultsBesideTheSources) {
  // Atomic because effects may run on worker threads while the test reads the count.
  std::atomic<int> runs{0};
  Register(200, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    ++runs;
    dst.clear(0xFF000000);
  });
  Select(200);
  // Overrides the extension of the sources, so the .png and the .jpg both give .webp.
  AdvancedSettings.BatchFormat = ".webp";
  const std::string a = Png("pics/a.png");
  Prepare({a, Png("pics/b.jpg")});
  panel->FBatchStartBtn->click();
  RunToEnd();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Outputs(Folders.Root / "pics"),
            (std::vector<std::string>{"a.png", "a_MQ.webp", "b.jpg", "b_MQ.webp"}));

  // A result never replaces a source of the same run: an earlier result listed as a
  // source keeps its picture until its own turn.
  AdvancedSettings.BatchFormat.clear();
  // This file is a source and also the name that the result of a.png would take. That result
  // therefore becomes "a_MQ (2).png", and this source's own result "a_MQ_MQ.png".
  const std::string earlier = Png("pics/a_MQ.png", 24, 16, qRgb(1, 2, 3));
  Prepare({a, earlier});
  panel->FBatchStartBtn->click();
  RunToEnd();
  EXPECT_EQ(Outputs(Folders.Root / "pics"),
            (std::vector<std::string>{"a.png", "a_MQ (2).png", "a_MQ.png", "a_MQ.webp",
                                      "a_MQ_MQ.png", "b.jpg", "b_MQ.webp"}));
  EXPECT_EQ(QImage(QString::fromStdString(earlier)).pixel(1, 1), qRgb(1, 2, 3));
  // An existing result of an earlier run is replaced.
  const fs::path old = Folders.Root / "pics" / "b_MQ.jpg";
  shell_test::WriteBytes(old, "old");
  Prepare({(Folders.Root / "pics" / "b.jpg").string()});
  panel->FBatchStartBtn->click();
  RunToEnd();
  EXPECT_GT(fs::file_size(old), 3u);
}

TEST_F(BatchMode, CancelEndsAfterTheCurrentSource) {
  Register(200, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    dst.clear(0xFF000000);
  });
  Select(200);
  const fs::path out = Folders.Root / "out";
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) files.push_back(Png("in/p" + std::to_string(i) + ".png"));
  Prepare(files, out.string());
  panel->FBatchStartBtn->click();
  RunToEnd([&] {
    // Index 2 is the third source. It is still finished after the click, which gives three results
    // of six; the second condition keeps the button from being clicked again.
    if (run->FBatchIndex == 2 && !run->FBatchCancel) panel->FBatchCancelBtn->click();
  });
  EXPECT_EQ(Outputs(out).size(), 3u);
  EXPECT_EQ(Messages.back(), "Batch complete: 3 of 6 images processed.");
  EXPECT_FALSE(panel->OverlayVisible());
}

TEST_F(BatchMode, FailingEffectsAndWritesAreReportedAndTheRunGoesOn) {
  std::atomic<int> calls{0};
  Register(200, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    // Only the first source's effect fails; the later calls paint black.
    if (++calls == 1) throw std::runtime_error("no ink");
    dst.clear(0xFF000000);
  });
  Select(200);
  const fs::path out = Folders.Root / "out";
  // A folder where the second result should go: its write fails.
  fs::create_directories(out / "b_MQ.png");
  Prepare({Png("a.png"), Png("b.png"), Png("c.png")}, out.string());
  Messages.clear();
  panel->FBatchStartBtn->click();
  RunToEnd();
  // The failed run leaves the opened picture, which is saved under the result name.
  ASSERT_TRUE(fs::exists(out / "a_MQ.png"));
  EXPECT_EQ(QImage(QString::fromStdString((out / "a_MQ.png").string())).pixel(1, 1), kGrey);
  EXPECT_EQ(QImage(QString::fromStdString((out / "c_MQ.png").string())).pixel(1, 1), qRgb(0, 0, 0));
  // The failed effect adds no message of its own: the two are the failed write and the summary.
  ASSERT_EQ(Messages.size(), 2u);
  // A prefix test: rfind from position 0 matches only at the start, which leaves the reason after
  // the colon open.
  EXPECT_EQ(Messages[0].rfind("Error saving image \"b.png\": ", 0), 0u) << Messages[0];
  EXPECT_EQ(Messages[1], "Batch complete: 3 of 3 images processed.");
}

TEST_F(BatchMode, EscapeEndsTheCurrentEffectAndTheBatchGoesOn) {
  std::atomic<int> calls{0};
  std::atomic<bool> waiting{false};
  Register(200, [&](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    if (++calls == 1) {
      // Runs until Escape.
      waiting = true;
      while (!EffectHost()->GetCancel()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Returns without painting, as a cancelled effect does.
      return;
    }
    dst.clear(0xFF000000);
  });
  Select(200);
  const fs::path out = Folders.Root / "out";
  Prepare({Png("a.png"), Png("b.png")}, out.string());
  panel->FBatchStartBtn->click();
  bool pressed = false;
  RunToEnd([&] {
    EXPECT_FALSE(form->PauseButtonVisible());
    // Waits until the stub is really running, so that Escape meets an effect and not the gap
    // between two sources; pressed limits it to one key press.
    if (waiting && !pressed) {
      pressed = true;
      int key = Qt::Key_Escape;
      char32_t ch = 0;
      form->FormKeyDown(key, ch, Qt::NoModifier);
    }
  });
  EXPECT_TRUE(pressed);
  // The second call shows that Escape ended one effect and not the whole batch.
  EXPECT_EQ(calls, 2);
  // The interrupted run left the opened picture; the next source was still processed.
  EXPECT_EQ(QImage(QString::fromStdString((out / "a_MQ.png").string())).pixel(1, 1), kGrey);
  EXPECT_EQ(QImage(QString::fromStdString((out / "b_MQ.png").string())).pixel(1, 1), qRgb(0, 0, 0));
  EXPECT_EQ(Messages.back(), "Batch complete: 2 of 2 images processed.");
}

TEST_F(BatchMode, DraggedFilesAreTakenAsACopy) {
  const std::string a = Png("a.png");
  form->StartBatchMode();
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(a))});
  QMimeData text;
  text.setText(QStringLiteral("not a file"));
  // Item views take drag and drop events on their viewport, not on the list widget itself.
  QWidget* target = panel->FBatchListBox->viewport();
  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                          Qt::NoModifier);
  QApplication::sendEvent(target, &refused);
  EXPECT_FALSE(refused.isAccepted());
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // The drag offers a move as well; answering with copy keeps the drag's origin from treating the
  // files as moved away.
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // As with DropFiles, the list fills only once the queue runs.
  EXPECT_EQ(panel->Sources().Count(), 0);
  PumpUntil([&] { return panel->Sources().Count() == 1; });
  EXPECT_EQ(form->VOdSourceImage().width(), 24);
}

TEST_F(BatchMode, LargeFilesOpenedOnAWorkerContinueTheRun) {
  std::atomic<int> widths{0};
  Register(200, [&](const gfx::Image& src, gfx::Surface& dst, int, int, int, int, int, bool) {
    widths += src.width();
    dst.clear(0xFF000000);
  });
  Select(200);
  AdvancedSettings.BatchFormat = ".jpg";
  // Over 8 MiB: decoded on a worker, the run waits for the opening.
  const fs::path big = Folders.Root / "big.bmp";
  // 1700 x 1700 pixels of 3 bytes are 8,670,000 bytes, just above the 8,388,608 of 8 MiB.
  QImage q(1700, 1700, QImage::Format_RGB888);
  q.fill(kGrey);
  ASSERT_TRUE(q.save(QString::fromStdString(big.string()), "BMP"));
  ASSERT_GT(fs::file_size(big), 8u * 1024 * 1024);
  const fs::path out = Folders.Root / "out";
  Prepare({Png("small.png"), big.string()}, out.string());
  panel->FBatchStartBtn->click();
  bool sawPending = false;
  // Collected over all steps, because the flag is set only while the opening lasts and is clear
  // again at the end.
  RunToEnd([&] { sawPending = sawPending || form->FLoadPending; });
  EXPECT_TRUE(sawPending);
  // The sum, 1724, shows that each source reached the effect at its own size; starting before the
  // large file was open would have counted the small one twice.
  EXPECT_EQ(widths, 24 + 1700);
  EXPECT_EQ(Outputs(out), (std::vector<std::string>{"big_MQ.jpg", "small_MQ.jpg"}));
  EXPECT_EQ(Messages.back(), "Batch complete: 2 of 2 images processed.");
}

}  // namespace
