/*
 * Checks an undo history that stores displayed pictures and their sources as encoded steps. Saving
 * queues the encoding on worker threads, and the results are filed through the main thread, so the
 * tests call Flush before they look at stored bytes. Steps are then read with StepAt, Undo or
 * Redo. The displayed effect is state shared with the history, which restores it along with a
 * step. Memory, encoder and clock come in through the environment, which lets a test bring about
 * trimming, broken data or slow encodings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/EffectRunState.h"
#include "core/SharedRaster.h"
#include "platform/MainThread.h"
#include "workspace/ImageHistory.h"

namespace {

// Takes a premultiplied colour. The pixel vector ends with this function, so the image needs its
// own copy.
gfx::Image Solid(int w, int h, uint32_t pm) {
  std::vector<uint32_t> px(size_t(w) * h, pm);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Opaque colours that stay apart after JPEG: index i in steps of 8.
uint32_t ColourOf(int i) {
  // Red repeats after 32 indices and green then rises by 64: index 33 gives red 264 % 256 = 8 and
  // green 64 + 16 = 80. This keeps the indices used here, up to 105, distinct.
  const uint32_t r = (i * 8) % 256, g = ((i * 8) / 256) * 64 + 16, b = 200;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Compares all four channels, alpha included. The tolerance of 3 absorbs JPEG loss yet stays under
// half the step of 8 between neighbouring colours, so one pixel cannot match two indices.
bool Near(uint32_t a, uint32_t b, int tol = 3) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tol) return false;
  return true;
}

// An empty image reads as 0, which no opaque colour equals, so a missing picture fails the
// comparison.
uint32_t Pixel(const gfx::Image& im) { return im ? im.getPMColor(0, 0) : 0; }

class HistoryTest : public ::testing::Test {
 protected:
  THistoryEnvironment Env() {
    THistoryEnvironment env;
    // Reads the fixture's value at the time of the call, so a test can change the available memory
    // after the history is built.
    env.AvailableMemory = [this] { return memory.load(); };
    env.EncodeWorkers = 2;
    return env;
  }
  void Make(THistoryEnvironment env) { history = std::make_unique<TImageHistory>(std::move(env)); }
  void SetUp() override {
    // The displayed effect is shared between tests, so each one starts and ends with the same
    // neutral value.
    SetDisplayedEffect(-1, 0, 0, 0, 0, 0);
    Make(Env());
  }
  void TearDown() override {
    // The history goes first and the main-thread queue is drained afterwards, so that filings
    // still queued run here and not in the next test.
    history.reset();
    plat::PumpMainThread(0);
    SetDisplayedEffect(-1, 0, 0, 0, 0, 0);
  }

  // A tebibyte by default, so memory does not force trimming unless a test lowers it.
  std::atomic<uint64_t> memory{uint64_t(1) << 40};
  std::unique_ptr<TImageHistory> history;
};

TEST_F(HistoryTest, RingKeepsTheLastHundredStepsAndStopsAtTheOldest) {
  const gfx::Image source = Solid(4, 4, 0xFF808080);
  for (int i = 0; i < 105; ++i) history->Save(Solid(4, 4, ColourOf(i)), source);
  history->Flush();
  EXPECT_EQ(history->Count(), 100);
  // Of 105 saves the first five are overwritten. Seq counts from 1, so the oldest step left is
  // number 6, the one with colour index 5.
  EXPECT_EQ(history->StepAt(0).Seq, 6);
  EXPECT_FALSE(history->CanRedo());

  gfx::Image d, s;
  for (int k = 0; k < 99; ++k) ASSERT_TRUE(history->Undo(d, s));
  EXPECT_TRUE(Near(Pixel(d), ColourOf(5)));
  EXPECT_FALSE(history->CanUndo());
  // At the oldest step the same step comes back.
  ASSERT_TRUE(history->Undo(d, s));
  EXPECT_TRUE(Near(Pixel(d), ColourOf(5)));
  EXPECT_EQ(history->CursorPosition(), 0);
}

TEST_F(HistoryTest, SaveAfterUndoCutsTheRedoTail) {
  const gfx::Image source = Solid(4, 4, 0xFF808080);
  for (int i = 0; i < 5; ++i) history->Save(Solid(4, 4, ColourOf(i)), source);
  gfx::Image d, s;
  ASSERT_TRUE(history->Undo(d, s));
  ASSERT_TRUE(history->Undo(d, s));
  EXPECT_TRUE(history->CanRedo());
  // Two undos from position 4 leave the cursor at 2. Saving drops positions 3 and 4 and appends
  // the new step at 3, which makes four steps.
  history->Save(Solid(4, 4, ColourOf(9)), source);
  EXPECT_EQ(history->Count(), 4);
  EXPECT_FALSE(history->CanRedo());
  EXPECT_EQ(history->CursorPosition(), 3);
  ASSERT_TRUE(history->Undo(d, s));
  EXPECT_TRUE(Near(Pixel(d), ColourOf(2)));

  gfx::Image one;
  TImageHistory single(Env());
  single.Save(Solid(4, 4, ColourOf(1)), source);
  // With a single step Undo fails and leaves the output empty, unlike the oldest of several steps,
  // which is handed back again.
  EXPECT_FALSE(single.Undo(d, one));
  EXPECT_FALSE(d);
  EXPECT_FALSE(single.CanUndo());
}

TEST_F(HistoryTest, SourceIsStoredOncePerChangeByUniqueId) {
  std::vector<bool> events;
  // The flag tells whether the step brought a new source. It is recorded per save to show when the
  // source is stored.
  history->SetOnImageSaved(
      [&](const gfx::Image&, const gfx::Image&, bool change) { events.push_back(change); });
  const gfx::Image s1 = Solid(4, 4, 0xFF204060), s2 = Solid(4, 4, 0xFF602040);
  history->Save(s1, s1);  // a freshly loaded picture: one object for both
  history->Save(Solid(4, 4, ColourOf(1)), s1);
  history->Save(Solid(4, 4, ColourOf(2)), s1);
  history->Save(Solid(4, 4, ColourOf(3)), s2);
  history->Flush();
  EXPECT_EQ(events, (std::vector<bool>{true, false, false, true}));

  const TSnapshot first = history->StepAt(0);
  EXPECT_EQ(first.SnapshotType, TSnapshotType::stSourceChange);
  EXPECT_TRUE(first.SourceIsDisplay);
  // One object serves as display and source, so both hold the same bytes.
  EXPECT_EQ(first.SourceData, first.DisplayData);
  EXPECT_EQ(history->StepAt(1).SnapshotType, TSnapshotType::stEffectChange);
  // An effect step carries no source bytes and relies on an earlier step for them.
  EXPECT_TRUE(history->StepAt(1).SourceData.isEmpty());
  EXPECT_FALSE(history->StepAt(3).SourceData.isEmpty());

  gfx::Image d, s;
  // Goes from step 3 with source s2 to step 2, whose source has to be looked up in step 0.
  ASSERT_TRUE(history->Undo(d, s));
  EXPECT_TRUE(Near(Pixel(d), ColourOf(2)));
  EXPECT_TRUE(Near(Pixel(s), 0xFF204060));

  // After Clear the same source object is stored again.
  history->Clear();
  events.clear();
  history->Save(Solid(4, 4, ColourOf(4)), s2);
  EXPECT_EQ(events, (std::vector<bool>{true}));
}

TEST_F(HistoryTest, SaveWithoutADisplayDoesNothing) {
  int events = 0;
  history->SetOnImageSaved([&](const gfx::Image&, const gfx::Image&, bool) { ++events; });
  // A source alone is not worth a step: Save returns 0, reports nothing and queues nothing.
  EXPECT_EQ(history->Save(gfx::Image(), Solid(4, 4, 0xFF102030)), 0);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(history->Count(), 0);
  EXPECT_EQ(history->PendingSaves(), 0);
}

TEST(HistoryCodecTest, TranslucentFromOnePixelInAThousand) {
  struct Case {
    int w, h, translucent;
    bool png;
  } cases[] = {
      {1000, 1000, 999, false}, {1000, 1000, 1000, true}, {10, 10, 1, true},
      {10, 10, 0, false},       {2000, 1, 2, true},       {2000, 1, 1, false},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> px(size_t(c.w) * c.h, 0xFF336699);
    // Spread over the rows so that the count runs across them.
    for (int k = 0; k < c.translucent; ++k) px[size_t(k) * px.size() / c.translucent] = 0x80102030;
    const gfx::Image image = gfx::Image::MakeCopyBGRA(c.w, c.h, px.data(), size_t(c.w) * 4);
    // PNG begins at one translucent pixel per thousand: 1000 of a million or 2 of 2000. For 100
    // pixels a single one is enough, while none at all still means JPEG.
    EXPECT_EQ(HasTransparency(image), c.png) << c.w << "x" << c.h << " " << c.translucent;
    const QByteArray bytes = EncodeSnapshotImage(image, 92);
    // The format is read from the leading bytes: the PNG signature or the JPEG start marker.
    ASSERT_GE(bytes.size(), 4);
    EXPECT_EQ(bytes.startsWith("\x89PNG"), c.png);
    EXPECT_EQ(bytes.startsWith("\xFF\xD8"), !c.png);
    const gfx::Image back = DecodeSnapshotImage(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.dimensions(), image.dimensions());
  }
  EXPECT_TRUE(EncodeSnapshotImage(gfx::Image(), 92).isEmpty());
  EXPECT_FALSE(DecodeSnapshotImage(QByteArray("not a picture")));
}

// Pictures of 20 x 20 count as huge here, so they stay live after encoding and only
// the trimming releases them (1600 bytes each).
class TrimTest : public HistoryTest {
 protected:
  void SetUp() override {
    THistoryEnvironment env = Env();
    env.HugePixels = 100;
    // Looks at held when called, so a case can name the held picture after the history is built.
    env.GalleryHolds = [this](const gfx::Image& im) { return im == held; };
    Make(std::move(env));
    source = Solid(20, 20, 0xFF808080);
    for (int i = 0; i < 5; ++i) {
      displays.push_back(Solid(20, 20, ColourOf(i)));
      history->Save(displays.back(), source);
    }
    // Files the encodings now, so that the cases start with bytes stored for each step and
    // trimming can release the live pictures.
    history->Flush();
  }
  std::vector<bool> Live() const {
    std::vector<bool> live;
    // An empty LiveDisplay means the decoded picture was released.
    for (int p = 0; p < history->Count(); ++p) live.push_back(bool(history->StepAt(p).LiveDisplay));
    return live;
  }
  gfx::Image source, held;
  std::vector<gfx::Image> displays;
};

TEST_F(TrimTest, NormalAndEffectRulesReleaseTheFarthestStepsFirst) {
  ASSERT_EQ(Live(), std::vector<bool>(5, true));
  struct Case {
    bool effectRule;
    uint64_t available;
    bool holdOldest;
    std::vector<bool> live;
  } cases[] = {
      // Normal rule after a sixth step: half of available + 8000 bytes of others.
      {false, 0, false, {false, false, false, true, true, true}},
      {false, 2000, false, {false, false, true, true, true, true}},
      {false, 8000, false, {true, true, true, true, true, true}},
      // Effect rule on five steps: at most budget - 6 x 1600 as well.
      {true, 0, false, {false, false, false, false, true}},
      {true, 3000, false, {false, false, false, false, true}},
      {true, 8000, false, {false, true, true, true, true}},
      {true, 20000, false, {true, true, true, true, true}},
      // What the gallery holds is neither counted nor released.
      {true, 0, true, {true, false, false, false, true}},
  };
  // Normal rule with 0 available: half of 8000 is 4000, room for two other steps of 1600 besides
  // the newest, so three stay live. Effect rule with 8000 available: 8000 + 6400 in the four other
  // steps - 9600 = 4800, room for three besides the cursor's step.
  for (const Case& c : cases) {
    // Trimming cannot be taken back, so each case builds a new history with five live steps. The
    // lines at the end of the loop restore the memory and empty the list, because SetUp appends to
    // it and must run without trimming.
    SetUp();
    // Has to be the very object that was saved, as the gallery check compares images.
    held = c.holdOldest ? displays[0] : gfx::Image();
    memory.store(c.available);
    // Checked before the new step's encoding is filed, which trims once more.
    if (c.effectRule)
      history->MakeRoomForEffect();
    else
      history->Save(Solid(20, 20, ColourOf(5)), source);
    EXPECT_EQ(Live(), c.live) << c.effectRule << " " << c.available;
    // The source of the cursor's step is protected.
    EXPECT_TRUE(history->StepAt(0).LiveSource);
    held = {};
    displays.clear();
    memory.store(uint64_t(1) << 40);
  }
}

TEST_F(HistoryTest, OnlyHugePicturesKeepTheirDecodedImageAfterEncoding) {
  THistoryEnvironment env = Env();
  env.HugePixels = 100;  // stands for 19,999,999
  Make(std::move(env));
  struct Case {
    int w, h;
    bool live;
  } cases[] = {{10, 10, false}, {11, 10, true}};
  for (const Case& c : cases) {
    history->Clear();
    const gfx::Image source = Solid(c.w, c.h, 0xFF808080);
    history->Save(Solid(c.w, c.h, ColourOf(1)), source);
    history->Save(Solid(c.w, c.h, ColourOf(2)), source);
    history->Flush();
    // The limit itself does not count as huge: 10 x 10 = 100 pixels are released, 11 x 10 = 110
    // stay.
    EXPECT_EQ(bool(history->StepAt(0).LiveDisplay), c.live) << c.w;
    EXPECT_EQ(bool(history->StepAt(0).LiveSource), c.live) << c.w;
    gfx::Image d, s;
    ASSERT_TRUE(history->Undo(d, s));
    // The picture comes back right whether its decoded image was kept or just its bytes.
    EXPECT_TRUE(Near(Pixel(d), ColourOf(1)));
  }
}

TEST_F(HistoryTest, FlushReturnsWhenEncodingsAreFiled) {
  // Display and source are separate objects even with equal colours, and each save brings a new
  // source, so each step must store source bytes of its own.
  for (int i = 0; i < 3; ++i) history->Save(Solid(8, 8, ColourOf(i)), Solid(8, 8, ColourOf(i)));
  history->Flush();
  EXPECT_EQ(history->PendingSaves(), 0);
  for (int p = 0; p < 3; ++p) {
    const TSnapshot st = history->StepAt(p);
    EXPECT_FALSE(st.DisplayData.isEmpty());
    EXPECT_FALSE(st.SourceData.isEmpty());
    EXPECT_FALSE(st.LiveDisplay);  // small pictures live on as bytes only
  }
  EXPECT_GT(history->MemoryUsedBytes(), 0u);

  // On a worker thread Flush returns at once.
  std::thread([&] { history->Flush(); }).join();
}

// An encoder that waits until the test lets it go.
struct TGate {
  std::atomic<bool> open{false};
  QByteArray Encode(const gfx::Image& image, int q) {
    while (!open.load()) std::this_thread::yield();
    return EncodeSnapshotImage(image, q);
  }
};

TEST_F(HistoryTest, ClearWhileEncodingsRunDropsTheirResults) {
  TGate gate;
  THistoryEnvironment env = Env();
  env.Encode = [&](const gfx::Image& im, int q) { return gate.Encode(im, q); };
  Make(std::move(env));
  history->Save(Solid(4, 4, ColourOf(1)), Solid(4, 4, ColourOf(2)));
  history->Save(Solid(4, 4, ColourOf(3)), Solid(4, 4, ColourOf(2)));
  // Both encodings are held at the gate here and finish after the history was emptied. Their
  // results belong to steps that are gone, so filing them must bring back neither steps nor memory
  // use.
  history->Clear();
  gate.open.store(true);
  history->Flush();
  EXPECT_EQ(history->PendingSaves(), 0);
  EXPECT_EQ(history->Count(), 0);
  EXPECT_EQ(history->MemoryUsedBytes(), 0u);
}

TEST_F(HistoryTest, DestroyedWhileEncodingsStillRun) {
  TGate gate;
  uint64_t now = 0;
  THistoryEnvironment env = Env();
  env.Encode = [&](const gfx::Image& im, int q) { return gate.Encode(im, q); };
  // Flush's limit passes at its second look at the clock; the encoders go on only then.
  env.NowMs = [&] {
    gate.open.store(true);
    return now += 31000;
  };
  Make(std::move(env));
  for (int i = 0; i < 6; ++i) history->Save(Solid(64, 64, ColourOf(i)), Solid(64, 64, 0xFF000000));
  // Destruction has to return even if encodings are unfinished when the wait runs out. The test
  // has no value to compare; it passes by getting through this and the pumping below.
  history.reset();
  // Filings queued by the last encodings find no history.
  while (plat::PumpMainThread(0) > 0) {
  }
  SUCCEED();
}

TEST_F(HistoryTest, UndoAndRedoAcrossAWrappedRingRestoreTheRightSource) {
  const uint32_t photo = 0xFF2050A0;
  const gfx::Image s1 = Solid(4, 4, photo);
  history->Save(s1, s1);
  // Makes 105 steps on one photograph. The ring keeps 100, so the first step, which alone stored
  // the photograph, is overwritten and its bytes must move on to the oldest step left.
  for (int i = 1; i <= 104; ++i) history->Save(Solid(4, 4, ColourOf(i)), s1);
  history->Flush();
  ASSERT_EQ(history->Count(), 100);
  // The oldest step took the photograph over from the overwritten one.
  EXPECT_EQ(history->StepAt(0).SnapshotType, TSnapshotType::stSourceChange);
  EXPECT_FALSE(history->StepAt(0).SourceData.isEmpty());

  gfx::Image d, s;
  for (int k = 0; k < 99; ++k) {
    ASSERT_TRUE(history->Undo(d, s));
    ASSERT_TRUE(Near(Pixel(s), photo)) << k;
  }
  // Redo over the same 99 steps crosses the wrap in the other direction and ends at the newest
  // step.
  for (int k = 0; k < 99; ++k) {
    ASSERT_TRUE(history->Redo(d, s));
    ASSERT_TRUE(Near(Pixel(s), photo)) << k;
  }
  EXPECT_TRUE(Near(Pixel(d), ColourOf(104)));

  // Further steps on the same photograph still need no copy of it.
  history->Save(Solid(4, 4, ColourOf(105)), s1);
  // The full ring drops its oldest step again, so the new one is once more at position 99.
  EXPECT_EQ(history->StepAt(99).SnapshotType, TSnapshotType::stEffectChange);
  ASSERT_TRUE(history->Undo(d, s));
  EXPECT_TRUE(Near(Pixel(s), photo));
}

TEST_F(HistoryTest, ASourceWhoseStepWasCutIsStoredAgain) {
  const gfx::Image s1 = Solid(4, 4, 0xFF2050A0), s2 = Solid(4, 4, 0xFFA05020);
  history->Save(s1, s1);
  history->Save(s2, s2);
  gfx::Image d, s;
  // Moves to the first step, leaving the step that holds the bytes of s2 in the redo tail, which
  // the next save cuts.
  ASSERT_TRUE(history->Undo(d, s));
  EXPECT_TRUE(Near(Pixel(s), 0xFF2050A0));
  // The picture comes back as source (the gallery holds the object) after the cut.
  history->Save(Solid(4, 4, ColourOf(7)), s2);
  // Had the history just recognised s2 as already stored, this step would point to bytes that were
  // cut with the old one.
  EXPECT_EQ(history->StepAt(1).SnapshotType, TSnapshotType::stSourceChange);
  ASSERT_TRUE(history->Undo(d, s));
  EXPECT_TRUE(Near(Pixel(s), 0xFF2050A0));
  ASSERT_TRUE(history->Redo(d, s));
  EXPECT_TRUE(Near(Pixel(s), 0xFFA05020));
}

TEST_F(HistoryTest, AStepThatCannotBeDecodedLeavesTheCursorWhereItWas) {
  THistoryEnvironment env = Env();
  const uint32_t broken = ColourOf(2);
  // Spoils the middle step alone, so saving works as usual and the failure appears when that step
  // is to be shown.
  env.Encode = [broken](const gfx::Image& im, int q) {
    return Pixel(im) == broken ? QByteArray("garbage") : EncodeSnapshotImage(im, q);
  };
  Make(std::move(env));
  const gfx::Image source = Solid(4, 4, 0xFF808080);
  for (int i = 1; i <= 3; ++i) {
    SetDisplayedEffect(100 * i, i, 0, 0, 0, 0);
    history->Save(Solid(4, 4, ColourOf(i)), source);
  }
  // Once filed, these small pictures exist as bytes only, so Undo has to decode the broken ones.
  history->Flush();
  gfx::Image d, s;
  EXPECT_FALSE(history->Undo(d, s));
  EXPECT_FALSE(d);
  EXPECT_EQ(history->CursorPosition(), 2);
  EXPECT_FALSE(history->CanRedo());
  // The effect must still be that of the third step, not the 200 of the step that failed: nothing
  // is switched before decoding has worked.
  EXPECT_EQ(DisplayedEffect().Code, 300);
}

TEST_F(HistoryTest, PreparedStepIsRestoredWithItsEffectAndContentRect) {
  const gfx::Image source = Solid(16, 16, 0xFF808080);
  const gfx::Image framed = Solid(16, 16, ColourOf(1));
  // The rectangle is tied to this image and has to be set before Save, which takes it into the
  // step.
  KeepContentRect(framed, gfx::IRect::MakeLTRB(2, 2, 14, 14));
  SetDisplayedEffect(305, 1, 2, 3, 4, 5);
  history->Save(framed, source);
  // A different effect for the second step, so that finding 305 after Undo proves it was restored
  // and not left over.
  SetDisplayedEffect(306, 0, 0, 0, 0, 0);
  history->Save(Solid(16, 16, ColourOf(2)), source);
  history->Flush();
  // After Flush the earlier step has no decoded picture, so going back to it needs a decode.
  EXPECT_TRUE(history->StepNeedsDecode(true));
  // Prepares the step on another thread, as a worker would, and joins before Undo runs here.
  std::thread([&] { history->PrepareStep(true); }).join();

  gfx::Image d, s;
  ASSERT_TRUE(history->Undo(d, s));
  EXPECT_TRUE(Near(Pixel(d), ColourOf(1)));
  EXPECT_TRUE(Near(Pixel(s), 0xFF808080));
  EXPECT_EQ(DisplayedEffect().Code, 305);
  EXPECT_EQ(DisplayedEffect().Values, (std::array<int, 5>{1, 2, 3, 4, 5}));
  // The picture handed back was decoded from bytes and is not the framed object saved above, so
  // the history has to attach the rectangle to it again.
  EXPECT_EQ(KeptContentRect(d), gfx::IRect::MakeLTRB(2, 2, 14, 14));
}

}  // namespace
