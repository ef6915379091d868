// The update check, help, about page and donation panel of the main window.
#include "test_shell_services.h"

#include <QAbstractAnimation>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "app/Controls.h"
#include "core/Settings.h"
#include "support/LoopbackServer.h"
#include "window_test_support.h"
#include "workspace/HelpPages.h"

namespace fs = std::filesystem;
using namespace shell_test;
using test_support::LoopbackServer;

// Drives the main window's update check, help, about page and donation panel with no outside
// network or browser. Each test writes the address or counter it needs into the settings, triggers
// the window through a method, button or key, and reads the result from widgets, settings or
// urls.Opened. Update answers come from a LoopbackServer. Results that arrive later, such as an
// update answer or a queued panel, need the event loop to turn, so tests wait with PumpUntil
// before they check. The damaged-archive test calls the help function directly and needs no
// window.
class ShellServices : public MainWindowTest {
 protected:
  // Registers its URL handlers when the fixture is built and removes them when it is destroyed.
  // Each test gets a fresh fixture, so Opened starts empty and its size counts just that test's
  // openings.
  UrlCatcher urls;
};

// The table sets what the server answers against what the window shows. With 4.80 running,
// 4.81_beta opens the panel despite its suffix and newline, while 4.80.2 gives neither panel nor
// message even when asked for. A 404 is reported on a manual check and passes silently on an
// automatic one.
TEST_F(ShellServices, UpdateCheckAnswersOnTheWindowWithoutBlockingIt) {
  struct Case {
    int status;
    const char* body;
    bool manual;
    bool panel;
    const char* status_text;  // nullptr: no status message
  } cases[] = {
      {200, "4.81_beta\n", false, true, nullptr},
      {200, "4.80", false, false, "Marquevellin Orbis is up to date"},
      {200, "4.80.2", true, false, nullptr},
      {404, "", true, false, "Could not check for updates. Check the Internet connection."},
      {404, "", false, false, nullptr},
  };
  for (const Case& c : cases) {
    LoopbackServer server(c.status, c.body);
    SetSetting("updateurl", server.Url("/orbis_version.txt"));
    form->Check4UpdateRect->hide();
    // Together with the hide above, this resets what the previous case left. Without it the "up to
    // date" text of the second case could still stand when the third expects an empty label.
    form->OnAnimFinished();
    // Read before the check starts, so an answer counted at any later moment makes the number
    // exceed it.
    const int before = form->FUpdateOutcomes;
    form->Check4Update(c.manual);
    // The check runs on a worker: the window goes on at once.
    ASSERT_TRUE(PumpUntil([&] { return form->FUpdateOutcomes > before; })) << c.body;
    EXPECT_EQ(form->Check4UpdateRect->isVisible(), c.panel) << c.body;
    EXPECT_EQ(form->DebugLabel->text().toStdString(), c.status_text ? c.status_text : "") << c.body;
  }
  // The panel names both versions; its site button opens the site and hides it.
  LoopbackServer newer(200, "4.81_beta");
  // The servers of the loop are gone with their iterations, so the setting must point at the new
  // one before the next check.
  SetSetting("updateurl", newer.Url("/orbis_version.txt"));
  form->Check4Update(true);
  const int before = form->FUpdateOutcomes;
  ASSERT_TRUE(PumpUntil([&] { return form->FUpdateOutcomes > before; }));
  const QString text = form->Check4UpdateText->text();
  EXPECT_TRUE(text.contains(QStringLiteral("Version 4.81 is available."))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("You are currently using 4.80.")));
  SetSetting("websiteurl", "https://example.test/site/");
  form->BtnUpdate->click();
  EXPECT_FALSE(form->Check4UpdateRect->isVisible());
  // Exactly one address also proves that none of the earlier checks opened a page by itself.
  ASSERT_EQ(urls.Opened.size(), 1u);
  EXPECT_EQ(urls.Opened[0].toString(), QStringLiteral("https://example.test/site/"));
}

TEST_F(ShellServices, AskedCheckIsEmphasisedAndFadesOut) {
  LoopbackServer same(200, "4.80");
  SetSetting("updateurl", same.Url("/v"));
  const int before = form->FUpdateOutcomes;
  form->UpdateMIClick();
  ASSERT_TRUE(PumpUntil([&] { return form->FUpdateOutcomes > before; }));
  EXPECT_TRUE(form->DebugLabel->font().bold());
  ASSERT_NE(form->FStatusFade, nullptr);
  // Jumps to the end of the fade instead of waiting for it in real time; the end of the animation
  // is what empties the label and takes the bold off.
  form->FStatusFade->setCurrentTime(form->FStatusFade->totalDuration());
  PumpUntil([&] { return form->DebugLabel->text().isEmpty(); });
  EXPECT_TRUE(form->DebugLabel->text().isEmpty());
  EXPECT_FALSE(form->DebugLabel->font().bold());
}

TEST_F(ShellServices, HelpUnpacksThePagesAndOpensTheLocalIndex) {
  // The second round starts with the folder present but tools.html deleted, so it passes only if
  // the pages are unpacked on each click and not just when the folder is absent.
  for (int i = 0; i < 2; ++i) {
    form->SpeedButton8Click();
    ASSERT_EQ(urls.Opened.size(), size_t(i + 1));
    const QUrl u = urls.Opened.back();
    ASSERT_TRUE(u.isLocalFile()) << u.toString().toStdString();
    EXPECT_EQ(fs::path(u.toLocalFile().toStdString()), fs::path(HelpFolder()) / "index.html");
    EXPECT_TRUE(fs::exists(fs::path(HelpFolder()) / "tools.html"));
    fs::remove(fs::path(HelpFolder()) / "tools.html");  // unpacked again next time
  }
  EXPECT_EQ(urls.Opened[0], urls.Opened[1]);
}

TEST(HelpPages, ADamagedArchiveOrUnwritableFolderFallsBackToTheOnlineHelp) {
  TempFolders folders;
  const std::string online = OnlineHelpUrl();
  EXPECT_TRUE(online.ends_with("marquevellin-help/"));
  EXPECT_EQ(HelpPageUrl("not a zip", (folders.Root / "h").string()), online);
  const fs::path file = folders.Root / "plain";
  { std::ofstream(file) << "x"; }
  // The parent of the target is a regular file, so the Help folder can't be created even though
  // the archive itself is good.
  EXPECT_EQ(HelpPageUrl(EmbeddedHelpArchive(), (file / "Help").string()), online);
}

TEST_F(ShellServices, AboutAndDonationOpenTheAddressesOfTheSettings) {
  EXPECT_TRUE(AboutPageUrl().ends_with("about-marquevellin/"));
  SetSetting("aboutpageurl", "https://example.test/about-marquevellin/");
  SetSetting("donateurl", "https://pay.example.test/marquevellin");
  form->InfoMIClick();
  form->SpeedButton9Click();
  ASSERT_TRUE(form->DonationPanelVisible());
  // Opening the panel by its button leaves the flag at 0; pressing the donate button is what sets
  // it to 1 below.
  EXPECT_EQ(GetSetting("coffeeasked", "0"), "0");
  form->BuyCoffeeButton->click();
  ASSERT_EQ(urls.Opened.size(), 2u);
  EXPECT_EQ(urls.Opened[0].toString(), QStringLiteral("https://example.test/about-marquevellin/"));
  EXPECT_EQ(urls.Opened[1].toString(), QStringLiteral("https://pay.example.test/marquevellin"));
  EXPECT_FALSE(form->DonationPanelVisible());
  EXPECT_EQ(GetSetting("coffeeasked", "0"), "1");
}

TEST_F(ShellServices, SaveCounterAsksAtTheTenthSaveAndSteamsEveryTwentieth) {
  // A stored value that is not a number counts as zero, so this save stores 1.
  SetSetting("saves", "abc");
  form->NoteImageSaved();
  EXPECT_EQ(GetSetting("saves", ""), "1");
  // Before the tenth save the panel shows no count and leaves the flag.
  form->SpeedButton9Click();
  EXPECT_FALSE(form->Text1->text().contains(QStringLiteral("You have saved")));
  EXPECT_EQ(GetSetting("coffeeasked", "0"), "0");
  form->CancelCoffeeButtonClick();
  // The next save makes nine, one short of the limit, and the one after it makes ten.
  SetSetting("saves", "8");
  form->NoteImageSaved();
  plat::PumpMainThread(10);
  EXPECT_FALSE(form->DonationPanelVisible());
  form->NoteImageSaved();  // the tenth: queued, after the current event
  EXPECT_FALSE(form->DonationPanelVisible());
  PumpUntil([&] { return form->DonationPanelVisible(); });
  ASSERT_TRUE(form->DonationPanelVisible());
  EXPECT_TRUE(form->Text1->text().startsWith(
      QStringLiteral("You have saved 10 images with Marquevellin.")));
  EXPECT_EQ(GetSetting("coffeeasked", "0"), "1");
  // Escape closes it; the eleventh save asks nothing.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(form->DonationPanelVisible());
  form->NoteImageSaved();
  // The panel is shown from a queued event, so its absence means something only after the loop has
  // turned a few times.
  for (int i = 0; i < 5; ++i) plat::PumpMainThread(5);
  EXPECT_FALSE(form->DonationPanelVisible());
  struct Case {
    int saves;
    bool steam;
  } cases[] = {{19, true}, {29, false}, {39, true}};
  // Each case stores one less than the count it tests: 19 becomes 20 and steams, 30 does not, 40
  // does again.
  for (const Case& c : cases) {
    // Stops the steam of the previous case, which would otherwise still be running when 30 is
    // checked.
    form->FSteamTimer->stop();
    SetSetting("saves", std::to_string(c.saves));
    form->NoteImageSaved();
    EXPECT_EQ(form->SteamRunning(), c.steam) << c.saves + 1;
  }
}

TEST_F(ShellServices, TheMaskBrushKeepsThePanelAwayAndTheNextSaveTriesAgain) {
  // This save is the tenth, but the open brush frame suppresses the panel and the flag stays 0.
  // The eleventh save then asks, so the rule is ten or more saves with the flag unset, not exactly
  // ten.
  SetSetting("saves", "9");
  form->FManualBrushFrameOpen = true;
  form->NoteImageSaved();
  for (int i = 0; i < 5; ++i) plat::PumpMainThread(5);
  EXPECT_FALSE(form->DonationPanelVisible());
  EXPECT_EQ(GetSetting("coffeeasked", "0"), "0");
  form->FManualBrushFrameOpen = false;
  form->NoteImageSaved();
  EXPECT_TRUE(PumpUntil([&] { return form->DonationPanelVisible(); }));
}

TEST_F(ShellServices, ToolbarAndMenuReachHelpAndDonation) {
  form->resize(1600, 800);
  ASSERT_TRUE(form->SpeedButton9->isVisible());
  ClickOn(form->SpeedButton9);
  EXPECT_TRUE(form->DonationPanelVisible());
  Key(Qt::Key_Return);  // presses the donate button
  EXPECT_FALSE(form->DonationPanelVisible());
  // The donation page is entry 0, which is why the help page opened by F1 is looked up at index 1.
  EXPECT_EQ(urls.Opened.size(), 1u);
  Key(Qt::Key_F1);
  ASSERT_EQ(urls.Opened.size(), 2u);
  EXPECT_TRUE(urls.Opened[1].isLocalFile());
  // A narrow window keeps the two buttons off the zoom group; the keys still work.
  form->resize(1024, 800);
  EXPECT_FALSE(form->SpeedButton9->isVisible());
  EXPECT_LE(form->FToolbarRight, form->FToolbarLeftOfRight);
  Key(Qt::Key_C);
  EXPECT_TRUE(form->DonationPanelVisible());
}
