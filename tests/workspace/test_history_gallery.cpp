/*
 * Drives the history gallery, a strip of thumbnails, against a fake host window. Change() hands a
 * result and a source to the host's history, whose callback marks the host dirty and passes the
 * images to the gallery, which adds thumbnails. Menu and drop actions run the other way, from a
 * thumbnail index to the host's result and source and a further history step. Vector output, SVG
 * reading and the blend dialog are callbacks onto plain fixture fields, so a test steers and
 * observes the gallery through those fields. Index 0 is the newest picture, so each addition
 * shifts the older ones up by one.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include "workspace/HistoryGallery.h"
#include "workspace/UndoCommands.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

// The deep copy keeps the changed pixel out of base, whatever memory toQImage() hands out.
gfx::Image WithPixel(const gfx::Image& base, int x, int y, uint32_t argb) {
  QImage q = base.toQImage().copy();
  q.setPixel(x, y, argb);
  return gfx::Image::FromQImage(q);
}

class GalleryHost : public FakeHost {
 public:
  using FakeHost::FakeHost;
  // Records the call instead of restoring anything. A stamp still at -1 means no call came, which
  // differs from a call with stamp 0.
  void RestoreVectorOutput(const gfx::Image& display, int stamp) override {
    restoredPicture = display;
    restoredStamp = stamp;
    ++restores;
  }
  gfx::Image restoredPicture;
  int restoredStamp = -1, restores = 0;
};

// Captures the address of the unique_ptr rather than the gallery, because the host is built before
// the gallery exists. Until then, and again once the fixture has reset it, the null check answers
// that no picture is held.
THistoryEnvironment HoldingEnv(std::unique_ptr<THistoryGallery>* gallery, uint64_t memory) {
  THistoryEnvironment env;
  env.AvailableMemory = [memory] { return memory; };
  env.GalleryHolds = [gallery](const gfx::Image& i) {
    return *gallery && (*gallery)->GalleryHolds(i);
  };
  return env;
}

class HistoryGallery : public ::testing::Test {
 protected:
  // Only the address of the gallery member is taken here; the object itself is made in the body,
  // since it needs the finished host.
  HistoryGallery() : host(HoldingEnv(&gallery, 0)) {
    TGalleryEnv env;
    env.VectorOutputImage = [this] { return vectorOutput; };
    env.CurrentVectorStamp = [this] { return vectorStamp; };
    // Knows a single path, svgPath, and returns an empty image for others, so a test chooses which
    // file can be read and what it yields.
    env.LoadSvgFile = [this](const std::string& path) {
      ++svgReads;
      return svgPath == path ? svgPicture : gfx::Image();
    };
    env.ShowBlendDialog = [this](const gfx::Image& i) { blends.push_back(i); };
    gallery = std::make_unique<THistoryGallery>(host, &flow, std::move(env));
    // Installed after the gallery is made, because the callback dereferences it without a check.
    host.history->SetOnImageSaved([this](const gfx::Image& d, const gfx::Image& s, bool c) {
      host.dirty = true;
      gallery->HistoryImageSaved(d, s, c);
    });
  }
  // Members are destroyed in reverse order, so the host would go before the gallery that was built
  // on it. Resetting the gallery first avoids that, and HoldingEnv's null check covers questions
  // the host's history may still ask.
  ~HistoryGallery() override { gallery.reset(); }

  // Records a step as the main window does after every change.
  void Change(const gfx::Image& result, const gfx::Image& source) {
    host.result = result;
    host.source = source;
    host.history->Save(result, source);
  }
  // The thumbnails' indexes follow their order and the list.
  void ExpectConsistent() {
    // A failed ASSERT leaves only this helper, not the calling test, but it does keep the loop
    // from running on a list of the wrong length.
    const auto thumbs = gallery->Thumbnails();
    ASSERT_EQ(int(thumbs.size()), gallery->Count());
    for (int i = 0; i < int(thumbs.size()); ++i) {
      EXPECT_EQ(thumbs[size_t(i)]->Index(), i);
      // Positions come from the index alone: the third thumbnail sits at twice the pitch plus a
      // margin of 2.
      EXPECT_EQ(thumbs[size_t(i)]->x(), i * THistoryGallery::kThumbPitch + 2);
    }
    EXPECT_EQ(flow.width(), gallery->Count() * THistoryGallery::kThumbPitch);
  }

  QWidget flow;
  std::unique_ptr<THistoryGallery> gallery;
  GalleryHost host;
  gfx::Image vectorOutput, svgPicture;
  std::vector<gfx::Image> blends;
  int vectorStamp = 0, svgReads = 0;
  std::string svgPath;
};

// Pins the comparison as one of content: two empty images are equal, an empty one differs from a
// filled one, and a different size is enough to differ.
TEST(ImagesDifferTest, Cases) {
  const gfx::Image red = Solid(20, 10, 0xFFFF0000);
  const gfx::Image red2 = Solid(20, 10, 0xFFFF0000);
  const gfx::Image wide = Solid(21, 10, 0xFFFF0000);
  const gfx::Image dot = WithPixel(Solid(1, 1, 0xFFFF0000), 0, 0, 0xFF00FF00);
  struct Case {
    gfx::Image a, b;
    int n;
    bool differ;
  } cases[] = {
      {{}, {}, 1000, false},
      {red, {}, 1000, true},
      {{}, red, 1000, true},
      {red, red, 1000, false},
      {red, red2, 1000, false},  // equal pixels, other objects
      {red, wide, 1000, true},
      {Solid(1, 1, 0xFFFF0000), dot, 0, true},  // n below 1 still samples one pixel
  };
  for (const Case& c : cases) EXPECT_EQ(ImagesDiffer(c.a, c.b, c.n), c.differ);
  // A whole-picture change is found by the samples.
  EXPECT_TRUE(ImagesDiffer(red, Solid(20, 10, 0xFF0000FF), 1000));
}

// The menu's bottom edge goes to the pointer, then the place is clamped to the window. With a
// height of 58, y 300 gives 242, and y 20 would give -38, so 0. With a width of 220, x is at most
// 800 - 220 = 580.
TEST(GalleryMenuPlaceTest, StaysInsideTheWindow) {
  const QSize client(800, 600), menu(220, 58);
  struct Case {
    QPoint pointer, place;
  } cases[] = {
      {{100, 300}, {100, 242}},  // above the pointer
      {{700, 300}, {580, 242}},  // near the right edge
      {{-5, 300}, {0, 242}},
      {{100, 20}, {100, 0}},  // near the top edge
  };
  for (const Case& c : cases) EXPECT_EQ(GalleryMenuPlace(c.pointer, client, menu), c.place);
}

// A picture that is its own source gets one source thumbnail, tagged with the file's name and
// size. A later result from the same source adds one more, tagged as a made image instead.
TEST_F(HistoryGallery, ThumbnailsFollowTheHistory) {
  const gfx::Image photo = Solid(40, 30, 0xFFFF0000);
  host.fileName = "/pictures/holiday.jpg";
  Change(photo, photo);  // a loaded picture: shown once
  ASSERT_EQ(gallery->Count(), 1);
  EXPECT_TRUE(gallery->Thumbnails()[0]->IsSource());
  EXPECT_TRUE(gallery->Thumbnails()[0]->TagString().startsWith("holiday.jpg\r\n40 × 30 px\r\n"));

  const gfx::Image effect = Solid(40, 30, 0xFF00FF00);
  Change(effect, photo);
  ASSERT_EQ(gallery->Count(), 2);
  EXPECT_TRUE(gallery->Item(0) == effect);  // newest at the left
  EXPECT_FALSE(gallery->Thumbnails()[0]->IsSource());
  EXPECT_TRUE(gallery->Thumbnails()[0]->TagString().startsWith("Marquevellin image\r\n"));

  // Moves back one step and then forward again through the history without recording a new one.
  TUndoCommands undo(host, false);
  undo.SpeedButton5Click();
  EXPECT_TRUE(host.result == photo);
  undo.SpeedButton6Click();
  EXPECT_TRUE(host.result == effect);
  EXPECT_EQ(gallery->Count(), 2);  // undo and redo add none
  ExpectConsistent();
}

// The first result is a separate object with the source's pixels, so one thumbnail is enough. The
// second change brings a new source and a visibly different result, which adds two: 1 + 2 = 3.
TEST_F(HistoryGallery, NewSourceAddsTheDisplayOnlyWhenItDiffers) {
  const gfx::Image a = Solid(30, 30, 0xFF336699);
  Change(Solid(30, 30, 0xFF336699), a);  // looks like the source
  EXPECT_EQ(gallery->Count(), 1);
  const gfx::Image b = Solid(30, 30, 0xFF112233);
  const gfx::Image shown = Solid(30, 30, 0xFFFFFFFF);
  Change(shown, b);
  ASSERT_EQ(gallery->Count(), 3);
  EXPECT_TRUE(gallery->Item(1) == b);  // the source first, the display after it
  EXPECT_TRUE(gallery->Item(0) == shown);
  EXPECT_TRUE(gallery->Thumbnails()[1]->IsSource());
  ExpectConsistent();
}

// The history is a ring that drops old steps at its capacity, while the gallery keeps them all: 1
// photo + 104 results = 105 thumbnails, with the photo pushed to index 104.
TEST_F(HistoryGallery, RingWrapKeepsEveryThumbnailAndItsPicture) {
  const gfx::Image photo = Solid(16, 16, 0xFF808080);
  Change(photo, photo);
  std::vector<gfx::Image> results;
  for (int i = 0; i < 104; ++i) {
    // Blue runs from 0 to 206 in steps of 2, so no two results look alike and none matches the
    // grey photo.
    results.push_back(Solid(16, 16, 0xFF000000 | uint32_t(i * 2)));
    Change(results.back(), photo);
  }
  host.history->Flush();
  EXPECT_EQ(host.history->Count(), TImageHistory::kCapacity);
  ASSERT_EQ(gallery->Count(), 105);
  EXPECT_TRUE(gallery->Item(0) == results.back());
  EXPECT_TRUE(gallery->Item(104) == photo);
  ExpectConsistent();
  // The pictures of steps the ring dropped stay in the gallery.
  for (int i = 0; i < 104; ++i) EXPECT_TRUE(gallery->GalleryHolds(results[size_t(i)])) << i;
}

// Making a thumbnail the source keeps the current result and records a step, so the usual rules
// for a new source decide how many thumbnails follow.
TEST_F(HistoryGallery, SetAsSourceRecordsAStepWithTheNewSource) {
  const gfx::Image photo = Solid(40, 30, 0xFFFF0000);
  const gfx::Image effect = Solid(40, 30, 0xFF00FF00);
  Change(photo, photo);
  Change(effect, photo);
  const int steps = host.history->Count();
  gallery->GallerySetAsSource(0);  // the effect's result becomes the source
  EXPECT_TRUE(host.source == effect);
  EXPECT_TRUE(host.result == effect);
  EXPECT_EQ(host.history->Count(), steps + 1);
  EXPECT_EQ(host.sourceChanges, 1);
  // The picture again as a source thumbnail; the result equals it, so only once.
  ASSERT_EQ(gallery->Count(), 3);
  EXPECT_TRUE(gallery->Item(0) == effect);
  EXPECT_TRUE(gallery->Thumbnails()[0]->IsSource());

  // The list is now effect as source, effect, photo, which puts the photo at index 2. Its pixels
  // differ from the green result, so source and result are both added: 3 + 2 = 5.
  gallery->GallerySetAsSource(2);  // the photo as source of the green result
  ASSERT_EQ(gallery->Count(), 5);
  EXPECT_TRUE(gallery->Item(1) == photo);
  EXPECT_TRUE(gallery->Item(0) == effect);
  ExpectConsistent();
}

// One thumbnail exists, so the indexes tried lie below the range, exactly at Count() and well past
// it. None may touch the host or record a step.
TEST_F(HistoryGallery, MenuRowsIgnoreBadIndexesAndMissingResult) {
  const gfx::Image photo = Solid(10, 10, 0xFFFF0000);
  gallery->AddThumbnailToGallery(photo, false, std::string());
  gallery->GallerySetAsSource(0);  // no result yet
  EXPECT_FALSE(static_cast<bool>(host.source));
  for (int index : {-1, 1, 7}) {
    gallery->GallerySetAsResult(index);
    gallery->GallerySetAsSource(index);
  }
  EXPECT_FALSE(static_cast<bool>(host.result));
  EXPECT_EQ(host.history->Count(), 0);
}

TEST_F(HistoryGallery, SetAsResultShowsThePictureAndRestoresItsVectorGeneration) {
  const gfx::Image photo = Solid(40, 30, 0xFFFF0000);
  const gfx::Image vect = Solid(80, 60, 0xFF0000FF);
  Change(photo, photo);
  // Both fields are set before Change(), because the gallery learns while a step is saved which
  // picture is the vector output and under which stamp.
  vectorOutput = vect;
  vectorStamp = 7;
  Change(vect, photo);
  EXPECT_EQ(gallery->GalleryVectStamp(vect), 7);
  EXPECT_EQ(gallery->GalleryVectStamp(photo), 0);
  Change(Solid(40, 30, 0xFF00FF00), photo);
  // With no current vector output, showing the old picture again has to restore its generation.
  vectorOutput = gfx::Image();

  const int steps = host.history->Count();
  // The green result took index 0, so the vector picture is now at 1.
  gallery->GallerySetAsResult(1);
  EXPECT_TRUE(host.result == vect);
  EXPECT_EQ(host.restores, 1);
  EXPECT_TRUE(host.restoredPicture == vect);
  EXPECT_EQ(host.restoredStamp, 7);
  EXPECT_EQ(host.history->Count(), steps + 1);
  EXPECT_TRUE(host.history->StepAt(host.history->Count() - 1).LiveDisplay == vect);
  // A raster picture is no vector output (stamp 0 clears it).
  gallery->GallerySetAsResult(gallery->Count() - 1);
  EXPECT_TRUE(host.result == photo);
  EXPECT_EQ(host.restoredStamp, 0);
}

// An entry added with an SVG path prefers a fresh reading of the file and falls back on its stored
// picture. Blue stands for the fresh reading and green for the stored one, so the colour tells
// which was used.
TEST_F(HistoryGallery, SvgEntriesAreReadAgainWhileTheFileExists) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("shapes.SVG").toStdString();
  {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content is never parsed here, as LoadSvgFile is faked; what counts is that the file
    // exists.
    f.write("<svg/>");
  }
  const gfx::Image stored = Solid(20, 20, 0xFF00FF00);
  svgPath = path;
  svgPicture = Solid(20, 20, 0xFF0000FF);
  gallery->AddThumbnailToGallery(stored, false, path);
  EXPECT_TRUE(gallery->Thumbnails()[0]->TagString().startsWith("shapes.SVG\r\n"));
  EXPECT_TRUE(gallery->GalleryResultImage(0) == svgPicture);
  // A re-read own SVG file already is the vector output: nothing to restore.
  vectorOutput = svgPicture;
  gallery->GallerySetAsResult(0);
  EXPECT_TRUE(host.result == svgPicture);
  EXPECT_EQ(host.restores, 0);
  // The fake reader would still return the blue picture for this path, so getting the stored one
  // shows that the file's existence is checked.
  QFile::remove(QString::fromStdString(path));
  ASSERT_EQ(gallery->Count(), 2);                         // the step of Set as Result added one
  EXPECT_TRUE(gallery->GalleryResultImage(1) == stored);  // used as stored
}

TEST_F(HistoryGallery, HintsRebuildAndResetEmpties) {
  host.fileName = "/a/b/photo.png";
  const gfx::Image photo = Solid(12, 8, 0xFFFF0000);
  Change(photo, photo);
  Change(Solid(12, 8, 0xFF00FF00), photo);
  gallery->RefreshGalleryHints();
  EXPECT_TRUE(gallery->Thumbnails()[1]->TagString().startsWith("photo.png\r\n12 × 8 px"));
  EXPECT_TRUE(gallery->Thumbnails()[0]->TagString().endsWith("Drag & drop: blend with current"));

  gallery->SetExpanded(true);
  // isHidden() reports the thumbnail's own state, while isVisible() would also depend on its
  // parents being on screen.
  EXPECT_FALSE(gallery->Thumbnails()[0]->isHidden());
  gallery->SetExpanded(false);
  EXPECT_TRUE(gallery->Thumbnails()[0]->isHidden());

  // Reset has to drop the held pictures and the strip's width along with the thumbnails.
  gallery->Reset();
  EXPECT_EQ(gallery->Count(), 0);
  EXPECT_FALSE(gallery->GalleryHolds(photo));
  EXPECT_EQ(flow.width(), 0);
  EXPECT_TRUE(gallery->Thumbnails().empty());
}

TEST_F(HistoryGallery, ContextMenuActsOnItsThumbnail) {
  const gfx::Image photo = Solid(20, 20, 0xFFFF0000);
  const gfx::Image effect = Solid(20, 20, 0xFF00FF00);
  Change(photo, photo);
  Change(effect, photo);
  // The call returns while the menu is open, and the menu remembers the index for the action
  // chosen later.
  gallery->ShowContextMenu(1, QPoint(10, 10));
  EXPECT_EQ(gallery->ContextMenuImageIndex(), 1);
  // The action is looked up by object name, so renaming it breaks this test.
  QAction* setResult = gallery->ContextMenu()->findChild<QAction*>("FGalleryMenuSetResult");
  ASSERT_NE(setResult, nullptr);
  setResult->trigger();
  EXPECT_TRUE(host.result == photo);
  EXPECT_FALSE(gallery->ContextMenu()->isVisible());
}

// A drop depends on whether a result exists, and it ends the drag in either case by setting the
// dragged index back to -1.
TEST_F(HistoryGallery, DropBlendsWithTheResultOrInstallsThePicture) {
  const gfx::Image photo = Solid(20, 20, 0xFFFF0000);
  gallery->AddThumbnailToGallery(photo, false, std::string());
  // Without a result the picture becomes source and result with a step.
  gallery->BeginThumbnailDrag(0);
  gallery->GalleryDrop();
  EXPECT_EQ(gallery->DraggedThumbnailIndex(), -1);
  EXPECT_TRUE(host.result == photo);
  EXPECT_TRUE(host.source == photo);
  EXPECT_EQ(host.history->Count(), 1);
  EXPECT_TRUE(blends.empty());
  // With a result it opens the blend.
  gallery->BeginThumbnailDrag(1);
  gallery->GalleryDrop();
  ASSERT_EQ(blends.size(), 1u);
  EXPECT_TRUE(blends[0] == photo);
  EXPECT_EQ(host.history->Count(), 1);
  gallery->BeginThumbnailDrag(9);  // out of range: nothing
  gallery->GalleryDrop();
  EXPECT_EQ(blends.size(), 1u);
}

}  // namespace
