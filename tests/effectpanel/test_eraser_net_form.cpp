/*
 * Tests the add-on download window, the offer that appears once, and the add-on rows of the
 * advanced settings. The download function runs beside the test's own thread and reports through a
 * progress callback, so the tests process events until the window has caught up. The add-on
 * service is a shared object whose functions the tests replace, and the settings live in a
 * temporary documents folder. Modal windows block their caller, so whatever should happen inside
 * one is queued before it opens.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <thread>

#include "PanelTestSupport.h"
#include "core/Settings.h"
#include "effectpanel/EraserNetForm.h"
#include "effectpanel/IAdvWindowHost.h"
#include "platform/Paths.h"

namespace {

class EraserNetForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is switched before the store is reset, so settings held from the earlier folder
    // do not carry over into the test.
    plat::SetDocumentsFolderOverride(docs.path().toStdString());
    ResetSettingsStore();
    saved = NeuralAddOnService();
  }
  void TearDown() override {
    // The replaced functions capture locals of a test by reference. Putting the saved service back
    // keeps anyone from calling them after those locals are gone.
    NeuralAddOnService() = saved;
    plat::SetDocumentsFolderOverride("");
    ResetSettingsStore();
  }
  // Handles events while waiting, since the window cannot show progress or completion otherwise.
  // After five seconds it returns without an error; the expectation that follows then fails.
  static void WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QTemporaryDir docs;
  TNeuralAddOnService saved;
};

TEST_F(EraserNetForm, OfferTextAndProgressLine) {
  // The size replaces %d, and the hyphen in "add-on" becomes U+2011, which does not allow a line
  // break.
  const QString text = AddOnOfferText(QStringLiteral("a free add-on (%d MB)"), 29);
  EXPECT_EQ(text, QStringLiteral("a free add\u2011on (29 MB)"));
  TEraserNetForm form(nullptr);
  form.FTitle = QStringLiteral("T");
  form.FOffer = QStringLiteral("O");
  form.FSizeMB = 29;
  // The server's total is unknown: the bar stays at 0, the megabytes still count.
  std::atomic<bool> release{false};
  form.FFetch = [&](const TNetProgress& p) {
    bool abort = false;
    // 3500000 bytes count as 3 MB because the fraction is dropped. With a total of 0 no share can
    // be computed, so the text takes its 29 from FSizeMB.
    p(3500000, 0, abort);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  };
  form.Build();
  form.DownloadClick();
  EXPECT_TRUE(form.Busy());
  // The form is never shown here, so isVisible would be false for any child; isVisibleTo tells
  // whether the button itself was hidden.
  EXPECT_FALSE(form.DownloadButton()->isVisibleTo(&form));
  EXPECT_EQ(form.OtherButton()->text(), QStringLiteral("Cancel"));
  form.DownloadClick();  // a second press does nothing
  WaitUntil([&] { return form.Status()->text().contains(QStringLiteral("3 of")); });
  EXPECT_EQ(form.Status()->text(), QStringLiteral("Downloading: 3 of 29 MB"));
  EXPECT_EQ(form.Bar()->value(), 0);
  release = true;
  // Also needed for lifetime: the download function uses the local release flag and must have
  // returned before the test ends.
  WaitUntil([&] { return !form.Busy(); });
  EXPECT_EQ(form.Status()->text(), QStringLiteral("Installed"));
  EXPECT_EQ(form.OtherButton()->text(), QStringLiteral("OK"));
}

TEST_F(EraserNetForm, FailureOffersAnotherTryAndClosingWaitsForTheDownload) {
  TEraserNetForm form(nullptr);
  form.FSizeMB = 10;
  form.FFetch = [](const TNetProgress&) { return false; };
  form.Build();
  form.DownloadClick();
  WaitUntil([&] { return !form.Busy(); });
  EXPECT_TRUE(form.Status()->text().startsWith(QStringLiteral("The download did not work")));
  EXPECT_TRUE(form.DownloadButton()->isVisibleTo(&form));
  EXPECT_EQ(form.OtherButton()->text(), QStringLiteral("Not now"));
  EXPECT_EQ(form.OtherButton()->x(), form.DownloadButton()->x() - form.OtherButton()->width() - 16);

  // Closing during a download only asks it to stop; the window closes once it has.
  form.FFetch = [](const TNetProgress& p) {
    bool abort = false;
    // Ends only when the callback sets abort, so the test would hang if closing did not pass the
    // request on.
    while (!abort) {
      p(0, 0, abort);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  bool closedEarly = true;
  // Queued beforehand because ShowModal does not return until the window closes; the lambda runs
  // inside its event loop.
  QTimer::singleShot(0, [&] {
    form.DownloadClick();
    form.done(mrCancel);
    closedEarly = !form.isVisible();
    EXPECT_FALSE(form.OtherButton()->isEnabled());
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_FALSE(closedEarly);
  EXPECT_FALSE(form.Busy());
}

TEST_F(EraserNetForm, EraserOfferShowsOnce) {
  int status = 0, windows = 0;
  NeuralAddOnService().Offered = [] { return true; };
  NeuralAddOnService().Status = [&](int) { return status; };
  auto closeIt = [&] {
    // The closer runs from the event loop of the modal offer. If no offer opened, it finds no such
    // window and counts nothing.
    QTimer::singleShot(0, [&] {
      if (auto* w = dynamic_cast<TEraserNetForm*>(QApplication::activeModalWidget())) {
        ++windows;
        w->OtherButtonClick();
      }
    });
  };
  status = 2;
  closeIt();
  OfferEraserNetOnce();
  // Runs the closer that is still queued when no window appeared, so it cannot act on the next
  // offer.
  QApplication::processEvents();
  EXPECT_EQ(windows, 0);  // installed: nothing
  status = 0;
  closeIt();
  OfferEraserNetOnce();
  EXPECT_EQ(windows, 1);
  // This stored "0" is what suppresses the third offer, although the status still says that
  // nothing is installed.
  EXPECT_EQ(GetSetting("erasernnoffer", "1"), "0");
  closeIt();
  OfferEraserNetOnce();
  QApplication::processEvents();
  EXPECT_EQ(windows, 1);
}

}  // namespace

#include "effectpanel/AdvParamsForm.h"

namespace {

TEST_F(EraserNetForm, AdvancedSettingsAddOnRows) {
  int status[2] = {0, 0}, removed = -1;
  NeuralAddOnService().Offered = [] { return true; };
  NeuralAddOnService().Status = [&](int a) { return status[a]; };
  NeuralAddOnService().Remove = [&](int a) {
    removed = a;
    status[a] = 0;
    return true;
  };
  status[0] = 1;  // beside the program
  status[1] = 2;  // per user
  TAdvParamsForm form(nullptr);
  form.Build();
  ASSERT_TRUE(form.NetButton && form.UpButton);
  EXPECT_EQ(form.NetButton->text(), QStringLiteral("Installed"));
  EXPECT_FALSE(form.NetButton->isEnabled());
  EXPECT_EQ(form.UpButton->text(), QStringLiteral("Remove"));
  form.UpButtonClick();
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(form.UpButton->text(), QStringLiteral("Download"));
  EXPECT_TRUE(form.UpButton->isEnabled());
  NeuralAddOnService().Offered = [] { return false; };
  TAdvParamsForm without(nullptr);
  without.Build();
  EXPECT_EQ(without.NetButton, nullptr);
}

}  // namespace
