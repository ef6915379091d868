/*
 * Checks the gallery for choosing a Truchet tile, first as a frame on its own and then inside the
 * main window. The frame gets links to the fixture's Valid, Tile and Custom, reads them when it is
 * built and writes back when it closes, so the tests set them beforehand and inspect them
 * afterwards. File dialogs are answered by handlers and messages are collected in a list. The last
 * test follows a chosen tile from the gallery through the window's stored copy to the pixels of
 * the effect.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/OverlayHost.h"
#include "app/Startup.h"
#include "app/TruchetSelector.h"
#include "app/WorkspaceBridge.h"
#include "effects/stylize/TruchetEffect.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"
#include "shell_test_support.h"
#include "workspace/FileDialogs.h"

namespace {

using K = TTruchetKind;

// Holds the storage that the main window would otherwise provide. Tests build the frame as a local
// variable, so it is gone before the members it points to.
class TruchetSelector : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageHandler([this](const std::string& m) { Messages.push_back(m); });
  }
  void TearDown() override {
    SetMessageHandler(nullptr);
    SetOpenDialogHandler(nullptr);
    SetSaveDialogHandler(nullptr);
  }
  TTruchetSelectorLinks Links() {
    TTruchetSelectorLinks l;
    l.StoredValid = &Valid;
    l.StoredTile = &Tile;
    l.StoredCustom = &Custom;
    // Closing is only counted; the frame itself stays alive until the test ends.
    l.CloseOverlay = [this] { ++Closed; };
    return l;
  }
  void AnswerOpen(const std::string& path) {
    // The path is captured by value because the handler is stored and runs after this method has
    // returned.
    SetOpenDialogHandler([path](const TFileDialogRequest& rq) {
      EXPECT_EQ(rq.DefaultExt, "mqt");
      return std::optional<TFileDialogAnswer>(TFileDialogAnswer{path, 1});
    });
  }
  std::string Path(const char* name) { return (Folders.Root / name).string(); }
  std::vector<std::string> Names(const TFrameTruchetSelector& f) {
    std::vector<std::string> out;
    for (const auto& t : f.TileSets()) out.push_back(t.Name);
    return out;
  }

  shell_test::TempFolders Folders;
  std::vector<std::string> Messages;
  bool Valid = false;
  TTruchetTileSet Tile;
  std::vector<TTruchetTileSet> Custom;
  int Closed = 0;
};

TEST_F(TruchetSelector, GalleryShowsBuiltInThenOwnTiles) {
  const auto builtIn = BuiltInTruchetTiles();
  {
    // Empty links are allowed: with nothing stored, the frame starts on the first built-in tile.
    TFrameTruchetSelector f(TTruchetSelectorLinks{});
    ASSERT_EQ(f.BuiltInCount(), int(builtIn.size()));
    ASSERT_EQ(f.Thumbnails().size(), builtIn.size());
    EXPECT_EQ(f.SelectedIndex(), 0);
    // Tiles are compared through their text line, which covers their settings in one string.
    EXPECT_EQ(TruchetTileLine(f.Working()), TruchetTileLine(builtIn[0]));
  }
  Custom = {MakeTruchetTile("Mine", K::tkWave, 3, 0.1f, 0.5f, 0)};
  Valid = true;
  Tile = builtIn[4];
  Tile.Seed = 77;  // the stored tile itself becomes the working tile
  TFrameTruchetSelector f(Links());
  const auto thumbs = f.Thumbnails();
  ASSERT_EQ(thumbs.size(), builtIn.size() + 1);
  EXPECT_EQ(f.TileSets().back().Name, "Mine");
  // The tile is still recognised as number 4 although its seed was changed to 77, so the seed does
  // not count when the stored tile is looked up in the gallery.
  EXPECT_EQ(f.SelectedIndex(), 4);
  EXPECT_EQ(f.Working().Seed, 77);
  // Six rows of 128 plus 10 make 778. A row holds three tiles, so adding built-in tiles can call
  // for another row and a new number here.
  EXPECT_EQ(f.FlowLayoutTiles->height(), 6 * 128 + 10);
}

TEST_F(TruchetSelector, SlidersQuantiseAndFollowTheFamily) {
  Custom = {MakeTruchetTile("Heavy", K::tkDiagonal, 2, 0.55f, 0.333f, 0.5f)};
  TFrameTruchetSelector f(Links());
  // Own tiles follow the built-in ones, so the built-in count is the index of the first own tile.
  f.SelectTile(f.BuiltInCount());
  // Selecting brings the values into the sliders' range and steps: a weight of 0.55 is cut to 0.4,
  // and a curvature of 0.333 becomes 0.33.
  EXPECT_FLOAT_EQ(f.Working().Weight, 0.4f);
  EXPECT_FLOAT_EQ(f.Working().Curvature, 0.33f);
  // Curve and fill are switched off for the diagonal family while the bands stay adjustable.
  EXPECT_FALSE(f.TrackBarCurve->isEnabled());
  EXPECT_FALSE(f.TrackBarFill->isEnabled());
  EXPECT_TRUE(f.TrackBarBands->isEnabled());
  // The slider counts in hundredths, so 25 gives a jitter of 0.25.
  f.TrackBarJitter->setValue(25);
  EXPECT_FLOAT_EQ(f.Working().Jitter, 0.25f);
  f.SelectTile(99);  // outside the gallery: ignored
  EXPECT_EQ(f.SelectedIndex(), f.BuiltInCount());
}

TEST_F(TruchetSelector, LoadsATileSetFileAndRejectsABadOne) {
  auto tiles = BuiltInTruchetTiles();
  tiles.push_back(MakeTruchetTile("Own A", K::tkFan, 2, 0.1f, 0, 0));
  tiles.push_back(MakeTruchetTile("Own B", K::tkScale, 4, 0.2f, 0.5f, 0.5f));
  // The file holds all built-in tiles plus two own ones, and only those two may be added on
  // loading.
  ASSERT_TRUE(SaveTruchetTileSet(Path("set.mqt"), tiles));
  TFrameTruchetSelector f(Links());
  AnswerOpen(Path("set.mqt"));
  f.BtnLoadSetClick();
  const auto names = Names(f);
  ASSERT_EQ(names.size(), size_t(f.BuiltInCount() + 2));  // built-in copies are not doubled
  EXPECT_EQ(names[f.BuiltInCount()], "Own A");
  EXPECT_EQ(f.Thumbnails().size(), names.size());
  // The selection jumps to the first tile that was added.
  EXPECT_EQ(f.SelectedIndex(), f.BuiltInCount());
  EXPECT_TRUE(Messages.empty());

  std::ofstream(Path("bad.mqt"), std::ios::binary) << "not a tile set\r\n";
  AnswerOpen(Path("bad.mqt"));
  f.BtnLoadSetClick();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "No tile set found in that file.");
  // A file that cannot be read must leave the gallery exactly as it was, with the tiles loaded
  // before still in it.
  EXPECT_EQ(Names(f), names);
}

TEST_F(TruchetSelector, SavesTheWholeGalleryWithExtension) {
  TFrameTruchetSelector f(Links());
  f.BtnCreateClick();
  // A created tile goes to the end, named after its family with a running number.
  EXPECT_EQ(f.TileSets().back().Name, "Triangles 1");
  SetSaveDialogHandler([this](const TFileDialogRequest& rq) {
    EXPECT_EQ(rq.FileName, "tiles.mqt");
    // The answer has no extension; the frame has to add it, as the file is read back as mine.mqt.
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{Path("mine"), 1});
  });
  f.BtnSaveSetClick();
  std::vector<TTruchetTileSet> back;
  ASSERT_TRUE(LoadTruchetTileSet(Path("mine.mqt"), back));
  EXPECT_EQ(back.size(), f.TileSets().size());
  SetSaveDialogHandler([this](const TFileDialogRequest&) {
    // The folder does not exist, so writing fails and the user must be told.
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{Path("no/such/dir/x.mqt"), 1});
  });
  f.BtnSaveSetClick();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Could not save the tile set.");
}

TEST_F(TruchetSelector, CancelKeepsTheChoiceButStoresOwnTiles) {
  TFrameTruchetSelector f(Links());
  f.BtnCreateClick();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(f.Button1, &esc);
  // Escape does not close the frame within the key event itself, so queued events and main-thread
  // work are run before the results are checked.
  QApplication::sendPostedEvents();
  plat::PumpMainThread(1);
  // No choice was confirmed, so nothing is stored as the tile in use, yet the created tile is
  // kept.
  EXPECT_FALSE(Valid);
  ASSERT_EQ(Custom.size(), 1u);
  EXPECT_EQ(Custom[0].Name, "Triangles 1");
  EXPECT_EQ(Closed, 1);
}

TEST_F(TruchetSelector, NavigatesTheGallery) {
  TFrameTruchetSelector f(TTruchetSelectorLinks{});
  // The first argument is the direction, the second says whether to move by a row of three: from 0
  // down to 3, then one back to 2. A row up from 2 would be -1, so the selection stays.
  f.NavigateGallery(1, true);
  EXPECT_EQ(f.SelectedIndex(), 3);
  f.NavigateGallery(-1, false);
  EXPECT_EQ(f.SelectedIndex(), 2);
  f.NavigateGallery(-1, true);  // above the first line: stays
  EXPECT_EQ(f.SelectedIndex(), 2);
  f.BtnRandomClick();  // a random tile leaves the gallery unhighlighted
  EXPECT_EQ(f.SelectedIndex(), -1);
  f.NavigateGallery(1, false);
  // With nothing highlighted, a step forward lands on the first tile.
  EXPECT_EQ(f.SelectedIndex(), 0);
}

TEST(TruchetRandomTile, StaysWithinItsRanges) {
  // The tile is random, so one draw proves little; 300 draws make a value out of range likely to
  // show.
  for (int i = 0; i < 300; ++i) {
    const TTruchetTileSet t = RandomTruchetTile();
    // The weave family is never drawn at random.
    ASSERT_NE(t.Kind, K::tkWeave);
    ASSERT_GE(t.Bands, 1);
    ASSERT_LE(t.Bands, 8);
    ASSERT_LE(t.Weight, 0.4f);
    ASSERT_GE(t.Curvature, 0.f);
    ASSERT_LE(t.Curvature, 1.f);
    ASSERT_EQ(t.Name, TruchetFamilyName(t.Kind));
    if (t.Kind == K::tkTriangle) {
      ASSERT_EQ(t.Bands, 1);
    }
    if (t.Kind == K::tkDiagonal) {
      // Diagonals also have a lower limit for the weight, which is not asked of the other families
      // here.
      ASSERT_GE(t.Weight, 0.05f);
    }
  }
}

// Uses a real main window, because the chosen tile reaches the effect through what the window
// stores, not through the frame.
class TruchetSelectorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<MainWindow>();
    form->SetSleep([](int) {});
    form->resize(1300, 900);
    form->show();
  }
  void TearDown() override {
    form->hide();
    form.reset();
    // The global pointer to the main window is cleared, or it would still point to the window just
    // destroyed.
    SetMainForm(nullptr);
  }
  // Draws the effect on a plain grey 60 by 60 image with fixed settings, so that two results can
  // differ only through the tile in use. The pixels come back as one list of 3600 values.
  std::vector<uint32_t> Render504() {
    gfx::Image grey = [] {
      auto s = gfx::Surface::MakeRaster(60, 60);
      s->clear(0xFF707070);
      return s->makeImageSnapshot();
    }();
    auto dst = gfx::Surface::MakeRaster(60, 60);
    TruchetTiles(grey, *dst, 10, 50, 70, 50, 100, false);
    std::vector<uint32_t> v;
    // Copies 60 pixels from the start of each row, so it does not matter whether the rows follow
    // each other directly in memory.
    for (int y = 0; y < 60; ++y) v.insert(v.end(), dst->row32(y), dst->row32(y) + 60);
    return v;
  }
  shell_test::TempFolders Folders;
  std::unique_ptr<MainWindow> form;
};

TEST_F(TruchetSelectorWindow, ChosenTileReachesTheEffect) {
  // Taken before anything is chosen, as the picture to compare with at the end.
  const auto before = Render504();
  form->ShowTruchetSelector();
  auto* f = dynamic_cast<TFrameTruchetSelector*>(form->ActiveOverlayFrame());
  ASSERT_NE(f, nullptr);
  auto key = [this](int k) {
    char32_t ch = 0;
    return form->KeyDown(k, ch, Qt::NoModifier);
  };
  EXPECT_TRUE(key(Qt::Key_Down));  // the window's arrows move through the gallery
  EXPECT_TRUE(key(Qt::Key_Right));
  // Down moves one row, from 0 to 3, and Right one tile further, to 4.
  EXPECT_EQ(f->SelectedIndex(), 4);
  // Without a focused window, as on a machine with no active display, no widget can hold the
  // focus, so the check is then passed over.
  EXPECT_TRUE(f->ScrollBoxTiles->hasFocus() || !QApplication::focusWindow());
  f->SelectTile(9);
  // A copy, because the frame may be gone once the overlay has closed.
  const TTruchetTileSet chosen = f->Working();
  f->Button1Click();
  // The overlay closes over several rounds of events; after 50 the loop gives up and the next line
  // reports the failure.
  for (int i = 0; i < 50 && form->ActiveOverlayFrame(); ++i) QApplication::processEvents();
  EXPECT_EQ(form->ActiveOverlayFrame(), nullptr);
  ASSERT_TRUE(form->StoredTruchetValid);
  EXPECT_EQ(TruchetTileLine(form->StoredTruchetTile), TruchetTileLine(chosen));
  EXPECT_NE(Render504(), before);
  // Opened again, the frame comes back on the chosen tile.
  form->ShowTruchetSelector();
  // The frame has to be fetched again, since the old pointer belongs to the overlay that was
  // closed.
  f = dynamic_cast<TFrameTruchetSelector*>(form->ActiveOverlayFrame());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->SelectedIndex(), 9);
  form->CloseOverlay();
}

}  // namespace
