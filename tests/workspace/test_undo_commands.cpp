/*
 * Checks that undo and redo bring back the picture, its source and the data recorded with the
 * step. The tests fill the host's history through Save, call SpeedButton5Click for undo or
 * SpeedButton6Click for redo, and read what reached the host. A step with a decoded copy returns
 * at once; one that must be decoded goes through a worker and arrives while the host is pumped.
 */
#include <gtest/gtest.h>

#include "workspace/UndoCommands.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

class UndoCommands : public ::testing::Test {
 protected:
  // Records a step as the main window does after every change.
  void Change(const gfx::Image& result, const gfx::Image& source) {
    host.result = result;
    host.source = source;
    host.history->Save(result, source);
  }
  FakeHost host;
};

TEST_F(UndoCommands, UndoAndRedoRestoreThePictures) {
  const gfx::Image a = Solid(40, 30, 0xFFFF0000);
  const gfx::Image b = Solid(40, 30, 0xFF00FF00);
  Change(a, a);
  Change(b, a);
  host.view->FullSizeAndCenter();
  // Moves the view off centre, so that a needless re-centring would show up in the comparison of
  // pan.
  host.view->PanBy({13, 7});
  const QPointF pan = host.pan;
  TUndoCommands cmd(host, false);
  cmd.SpeedButton5Click();
  EXPECT_TRUE(host.result == a);
  EXPECT_TRUE(host.source == a);
  EXPECT_EQ(host.sourceChanges, 0);  // same source object: no new preview
  EXPECT_EQ(host.pan, pan);          // same size: the view stays
  EXPECT_FALSE(host.canUndo);
  EXPECT_TRUE(host.canRedo);
  cmd.SpeedButton6Click();
  EXPECT_TRUE(host.result == b);
  EXPECT_TRUE(host.canUndo);
  // While an effect runs the commands do nothing.
  host.effectRunning = true;
  // An undo is available at this point, so only effectRunning can hold it back.
  cmd.SpeedButton5Click();
  EXPECT_TRUE(host.result == b);
}

TEST_F(UndoCommands, AnotherSourceOrSize) {
  const gfx::Image a = Solid(40, 30, 0xFFFF0000);
  const gfx::Image c = Solid(100, 50, 0xFF0000FF);
  Change(a, a);
  Change(c, c);
  host.view->FullSizeAndCenter();
  TUndoCommands cmd(host, false);
  // The 40 x 30 picture comes back at (800 - 40) / 2 = 380 and (600 - 30) / 2 = 285.
  cmd.SpeedButton5Click();
  EXPECT_EQ(host.result.width(), 40);
  EXPECT_EQ(host.sourceChanges, 1);
  // Re-centred for the new size in the 800 x 600 paint box.
  EXPECT_EQ(host.view->ImageScreenRect(), QRectF(380, 285, 40, 30));
}

TEST(UndoCommandsHuge, StepOfAHugePictureIsPreparedFirst) {
  THistoryEnvironment env;
  env.HugePixels = 100;                              // 40 x 30 counts as huge here
  env.AvailableMemory = [] { return uint64_t(1); };  // no decoded copies kept
  FakeHost host(env);
  const gfx::Image a = Solid(40, 30, 0xFFFF0000);
  const gfx::Image b = Solid(40, 30, 0xFF00FF00);
  host.result = host.source = a;
  host.history->Save(a, a);
  const gfx::Image a2 = Solid(40, 30, 0xFF0000FF);
  host.result = b;
  host.source = a2;
  host.history->Save(b, a2);
  host.history->Flush();
  // After Flush and this call the earlier step must be left in stored form only. The assert below
  // makes sure of it, since with a decoded copy the undo would be immediate and the worker path
  // untested.
  host.history->MakeRoomForEffect();
  TUndoCommands cmd(host, true);
  ASSERT_TRUE(host.history->StepNeedsDecode(true));
  cmd.SpeedButton5Click();
  EXPECT_TRUE(host.loadPending);
  EXPECT_TRUE(host.busy);
  EXPECT_EQ(host.workers, 1);
  EXPECT_TRUE(host.result == b);  // the old picture until the step is ready
  cmd.SpeedButton6Click();        // refused meanwhile
  ASSERT_TRUE(host.PumpUntil([&] { return !host.loadPending && host.workers == 0; }));
  EXPECT_FALSE(host.busy);
  EXPECT_FALSE(cmd.StepPrepared());
  ASSERT_TRUE(host.result);
  const uint32_t px = host.result.row32(5)[5];  // decoded from the stored JPEG
  // Limits and not exact values, because JPEG is lossy and the red may come back slightly off.
  EXPECT_GT((px >> 16) & 0xFF, 0xF0u);
  EXPECT_LT((px >> 8) & 0xFF, 0x10u);
  EXPECT_EQ(host.sourceChanges, 1);
}

class EraserMaskHost : public ws_test::FakeHost {
 public:
  std::vector<std::pair<gfx::Image, gfx::Image>> restored;
  void RestoreEraserMask(const gfx::Image& display, const gfx::Image& mask) override {
    restored.emplace_back(display, mask);
  }
};

TEST(UndoCommandsEraser, RestoredStepsHandBackTheMaskRecordedWithThem) {
  const gfx::Image a = Solid(40, 30, 0xFFFF0000);
  const gfx::Image b = Solid(40, 30, 0xFF00FF00);
  const gfx::Image c = Solid(40, 30, 0xFF0000FF);
  const gfx::Image mask = Solid(40, 30, 0xFF000000);
  EraserMaskHost host;
  host.source = a;
  // gfx::Image() is spelled out so that the three pairs have one type, which the braced list
  // needs.
  for (const auto& [picture, erased] :
       {std::pair{a, gfx::Image()}, std::pair{b, mask}, std::pair{c, gfx::Image()}}) {
    host.result = picture;
    host.history->Save(picture, a, erased);
  }
  TUndoCommands cmd(host, false);
  cmd.SpeedButton5Click();  // to b, erased
  cmd.SpeedButton5Click();  // to a, nothing erased
  cmd.SpeedButton6Click();  // b again
  // The host is called for each restored step, with a null mask where nothing was erased, so a
  // mask from the step before isn't left standing.
  ASSERT_EQ(host.restored.size(), 3u);
  const bool masked[] = {true, false, true};
  const gfx::Image shown[] = {b, a, b};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(host.restored[i].first == shown[i]);
    ASSERT_EQ(!host.restored[i].second.isNull(), masked[i]);
    if (masked[i]) {
      // Only the size is compared, so the mask may come back as another image object.
      EXPECT_EQ(host.restored[i].second.dimensions(), mask.dimensions());
    }
  }
}

}  // namespace

namespace {

// The inherited constructors let a test pass in a history environment, as VectStampOf has to be in
// place before steps are saved.
class VectorStampHost : public ws_test::FakeHost {
 public:
  using FakeHost::FakeHost;
  std::vector<std::pair<gfx::Image, int>> restored;
  void RestoreVectorOutput(const gfx::Image& display, int stamp) override {
    restored.emplace_back(display, stamp);
  }
};

TEST(UndoCommandsVector, RestoredStepsHandOnTheirVectorStamp) {
  const gfx::Image vec = Solid(40, 30, 0xFFFF0000);
  const gfx::Image raster = Solid(40, 30, 0xFF00FF00);
  THistoryEnvironment env;
  env.VectStampOf = [vec](const gfx::Image& d) { return d == vec ? 7 : 0; };
  VectorStampHost host(env);
  host.result = host.source = vec;
  host.history->Save(vec, vec);
  host.result = raster;
  // The source is still vec, yet this step must come back with stamp 0: the stamp belongs to the
  // shown result and not to the source.
  host.history->Save(raster, vec);
  TUndoCommands cmd(host, false);
  cmd.SpeedButton5Click();
  cmd.SpeedButton6Click();
  ASSERT_EQ(host.restored.size(), 2u);
  EXPECT_TRUE(host.restored[0].first == vec);
  EXPECT_EQ(host.restored[0].second, 7);
  EXPECT_TRUE(host.restored[1].first == raster);
  EXPECT_EQ(host.restored[1].second, 0);
}

}  // namespace
