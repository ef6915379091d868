/*
 * Runs quarter turns, swap, auto enhance and canvas clearing against a fake host and checks the
 * pictures, history count and busy state they leave behind. Load puts a result and a source into
 * the host and saves them as one history step, from which the tests using it count on. Turns and
 * enhance finish later, so PumpUntil must run before their pictures are read, while swap and clear
 * are complete when the click returns. A refused command must leave pictures and history alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/photolab/AutoEnhance.h"
#include "workspace/PictureCommands.h"
#include "workspace/QuarterTurns.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

// Every pixel different, so any wrong turn shows.
gfx::Image Pattern(int w, int h, uint32_t salt) {
  // Red follows x, green follows y and blue both. As 37 and 53 are odd, red and green do not
  // repeat within 256 columns or rows. With salt 3 the pixel at 1, 0 has red 37 + 3 = 40, green 3
  // and blue 7. Another salt gives a different picture of the same size, which tells result and
  // source apart.
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = 0xFF000000u | ((uint32_t(x) * 37 + salt) & 0xFF) << 16 |
                              ((uint32_t(y) * 53 + salt) & 0xFF) << 8 | ((x * 7 + y * 11) & 0xFF);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Two empty pictures count as different, so a lost result cannot pass as a match. Comparing width
// * 4 bytes of each row leaves out any padding at the row ends.
bool SamePixels(const gfx::Image& a, const gfx::Image& b) {
  if (!a || !b || a.dimensions() != b.dimensions()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

// Answers the colour window without showing one and counts the calls. A cancel returns false and
// leaves argb as it was.
class Host : public FakeHost {
 public:
  bool ChooseCanvasColor(uint32_t& argb) override {
    ++colorAsks;
    if (!colorOk) return false;
    argb = color;
    return true;
  }
  void RequestEffectPreview() override { ++previews; }
  void CloseMainMenu() override { ++menuCloses; }
  bool colorOk = true;
  uint32_t color = 0xFFFFFFFF;
  int colorAsks = 0, previews = 0, menuCloses = 0;
};

class PictureCommands : public ::testing::Test {
 protected:
  // Sets the pictures directly, so sourceChanges does not move and counts only what the commands
  // report.
  void Load(const gfx::Image& result, const gfx::Image& source) {
    host.result = result;
    host.source = source;
    host.history->Save(result, source);
  }
  Host host;
};

// Each turn exchanges the sides, so 7 x 5 is 5 x 7 after odd turns and 7 x 5 again after even
// ones. The end is compared byte by byte, so turning must not lose any pixel data.
TEST_F(PictureCommands, QuarterTurnsRestoreThePicturesAfterFourTurns) {
  struct Case {
    const char* name;
    bool clockwise;
    bool sameImage;
  };
  for (const Case c : {Case{"right", true, false}, Case{"left", false, false},
                       Case{"right, one picture", true, true}}) {
    SCOPED_TRACE(c.name);
    const gfx::Image src = Pattern(7, 5, 3);
    const gfx::Image res = c.sameImage ? src : Pattern(7, 5, 90);
    Load(res, src);
    TQuarterTurns turns(host);
    // Read after Load, because the cases share one host whose counters keep growing.
    const int steps = host.history->Count();
    const int changes = host.sourceChanges;
    for (int i = 1; i <= 4; ++i) {
      turns.RotateQuarter(c.clockwise);
      // The turn runs as a counted worker, and the host stays busy until the finished pictures
      // have been pumped in.
      EXPECT_TRUE(turns.Pending());
      EXPECT_TRUE(host.busy);
      EXPECT_EQ(host.workers, 1);
      ASSERT_TRUE(host.PumpUntil([&] { return !turns.Pending(); }));
      EXPECT_EQ(host.workers, 0);
      EXPECT_FALSE(host.busy);
      EXPECT_EQ(host.result.width(), i % 2 ? 5 : 7);
      EXPECT_EQ(host.source.height(), i % 2 ? 7 : 5);
      EXPECT_EQ(host.history->Count(), steps + i);  // one step a turn
      EXPECT_EQ(host.sourceChanges, changes + i);
      EXPECT_EQ(host.result == host.source, c.sameImage);
    }
    EXPECT_TRUE(SamePixels(host.result, res));
    EXPECT_TRUE(SamePixels(host.source, src));
  }
}

// Label8Click turns right and Label7Click left. In the 3 x 2 picture the pixel at 0, 1 must arrive
// at 0, 0; a left turn would bring the one from 2, 0 there.
TEST_F(PictureCommands, LeftUndoesRightAndRightTurnsClockwise) {
  const gfx::Image src = Pattern(3, 2, 0);
  Load(src, src);
  TQuarterTurns turns(host);
  turns.Label8Click();
  ASSERT_TRUE(host.PumpUntil([&] { return !turns.Pending(); }));
  // Clockwise: the old bottom-left pixel is the new top-left.
  EXPECT_EQ(std::memcmp(host.result.row(0), src.row(1), 4), 0);
  turns.Label7Click();
  ASSERT_TRUE(host.PumpUntil([&] { return !turns.Pending(); }));
  EXPECT_TRUE(SamePixels(host.result, src));
}

// With an obstacle in place the turn must not even start: no worker, no history step, and a width
// of 6 instead of 4.
TEST_F(PictureCommands, QuarterTurnRefusals) {
  struct Case {
    const char* name;
    bool effect, load, noSource, noResult;
  };
  for (const Case c : {Case{"effect runs", true, false, false, false},
                       Case{"load pending", false, true, false, false},
                       Case{"no source", false, false, true, false},
                       Case{"no result", false, false, false, true}}) {
    SCOPED_TRACE(c.name);
    const gfx::Image pic = Pattern(6, 4, 1);
    Load(pic, pic);
    host.effectRunning = c.effect;
    host.loadPending = c.load;
    if (c.noSource) host.source = {};
    if (c.noResult) host.result = {};
    const int steps = host.history->Count();
    TQuarterTurns turns(host);
    turns.RotateQuarter(true);
    EXPECT_FALSE(turns.Pending());
    EXPECT_EQ(host.workers, 0);
    EXPECT_EQ(host.history->Count(), steps);
    if (!c.noResult) {
      EXPECT_EQ(host.result.width(), 6);
    }
    // The flags stay in the shared host and would make the next case refuse for the wrong reason;
    // the pictures are renewed by Load.
    host.effectRunning = host.loadPending = false;
  }
}

// The width tells one turn from two: 6 x 4 is 4 wide after one turn and 6 again after two. The
// second call is dropped, not queued.
TEST_F(PictureCommands, SecondQuarterTurnWhilePendingIsIgnored) {
  const gfx::Image pic = Pattern(6, 4, 1);
  Load(pic, pic);
  const int steps = host.history->Count();
  TQuarterTurns turns(host);
  turns.RotateQuarter(true);
  turns.RotateQuarter(true);
  EXPECT_EQ(host.workers, 1);
  ASSERT_TRUE(host.PumpUntil([&] { return !turns.Pending(); }));
  EXPECT_EQ(host.history->Count(), steps + 1);
  EXPECT_EQ(host.result.width(), 4);
}

// A swap is its own inverse and takes no history step, but each one is reported as a source
// change. The refused swaps leave that count at 2.
TEST_F(PictureCommands, SwapTwiceRestoresThePairWithoutHistory) {
  const gfx::Image a = Solid(20, 10, 0xFFFF0000);
  const gfx::Image b = Solid(20, 10, 0xFF00FF00);
  Load(b, a);
  const int steps = host.history->Count();
  TPictureCommands cmd(host);
  cmd.SwapMIClick();
  EXPECT_TRUE(host.result == a);
  EXPECT_TRUE(host.source == b);
  cmd.SwapMIClick();
  EXPECT_TRUE(host.result == b);
  EXPECT_TRUE(host.source == a);
  EXPECT_EQ(host.sourceChanges, 2);
  EXPECT_EQ(host.history->Count(), steps);
  // Not while an effect runs.
  host.effectRunning = true;
  cmd.SwapMIClick();
  EXPECT_TRUE(host.result == b);
  host.effectRunning = false;
  // Without a result there is nothing to swap.
  host.result = {};
  cmd.SwapMIClick();
  EXPECT_TRUE(host.source == a);
  EXPECT_EQ(host.sourceChanges, 2);
}

// The old result is a plain colour unlike the source, so a match with AutoEnhanceImage(src) shows
// that the source was the input.
TEST_F(PictureCommands, AutoEnhanceReplacesTheResultByTheEnhancedSource) {
  const gfx::Image src = Pattern(64, 48, 5);
  const gfx::Image res = Solid(64, 48, 0xFF102030);
  Load(res, src);
  const int steps = host.history->Count();
  TPictureCommands cmd(host);
  cmd.LabelEnhanceClick();
  EXPECT_TRUE(cmd.EnhanceRunning());
  // Busy is set although no worker is counted, so waiting for workers to reach 0 does not wait for
  // the enhancement.
  EXPECT_TRUE(host.busy);
  EXPECT_EQ(host.workers, 0);  // not a counted worker
  ASSERT_TRUE(host.PumpUntil([&] { return !cmd.EnhanceRunning(); }));
  EXPECT_FALSE(host.busy);
  EXPECT_TRUE(host.source == src);
  EXPECT_TRUE(SamePixels(host.result, AutoEnhanceImage(src)));
  EXPECT_EQ(host.history->Count(), steps + 1);
  EXPECT_TRUE(host.messages.empty());
  // Again from the source: the same picture.
  const gfx::Image first = host.result;
  // Working from the previous result would apply the enhancement twice. The repeat saves a step of
  // its own even though the pixels are equal.
  cmd.LabelEnhanceClick();
  ASSERT_TRUE(host.PumpUntil([&] { return !cmd.EnhanceRunning(); }));
  EXPECT_TRUE(SamePixels(host.result, first));
  EXPECT_EQ(host.history->Count(), steps + 2);
}

// A missing picture is reported before a running effect: the second case has both and must give
// the first message. A pending load gives the same text as a running effect.
TEST_F(PictureCommands, AutoEnhanceMessages) {
  struct Case {
    const char* name;
    bool noSource, noResult, effect, load;
    const char* message;
  };
  for (const Case c : {Case{"no source", true, false, false, false, "no image loaded"},
                       Case{"no result", false, true, true, false, "no image loaded"},
                       Case{"effect runs", false, false, true, false, "effect running"},
                       Case{"load pending", false, false, false, true, "effect running"}}) {
    SCOPED_TRACE(c.name);
    // A fresh host for each case starts with no messages and an empty history, so exact counts can
    // be checked.
    Host h;
    const gfx::Image pic = Pattern(8, 8, 2);
    h.source = c.noSource ? gfx::Image{} : pic;
    h.result = c.noResult ? gfx::Image{} : pic;
    h.effectRunning = c.effect;
    h.loadPending = c.load;
    TPictureCommands cmd(h);
    cmd.LabelEnhanceClick();
    EXPECT_FALSE(cmd.EnhanceRunning());
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0], c.message);
    EXPECT_EQ(h.history->Count(), 0);
  }
}

// The canvas takes the source's 3000 x 2000 and not the old result's 10 x 10, filled with the
// host's default colour, white.
TEST_F(PictureCommands, ClearTheCanvasFillsTheSourceSize) {
  const gfx::Image src = Solid(3000, 2000, 0xFF336699);
  Load(Solid(10, 10, 0xFF000000), src);
  const int steps = host.history->Count();
  TPictureCommands cmd(host);
  cmd.ClearCanvasClick();
  EXPECT_EQ(host.menuCloses, 1);
  ASSERT_EQ(host.result.dimensions(), (gfx::ISize{3000, 2000}));
  // The samples include the first and last pixel, so a fill that stops short shows.
  for (int y : {0, 999, 1999}) {
    const auto* row = reinterpret_cast<const uint32_t*>(host.result.row(y));
    for (int x : {0, 1500, 2999}) EXPECT_EQ(row[x], 0xFFFFFFFFu);
  }
  EXPECT_TRUE(host.source == src);
  EXPECT_EQ(host.previews, 1);
  EXPECT_EQ(host.history->Count(), steps + 1);
}

// colorAsks tells where the command gave up: 0 is before the colour window, 1 is at its cancel. A
// counted worker blocks clearing just as a running effect does.
TEST_F(PictureCommands, ClearTheCanvasDoesNothing) {
  struct Case {
    const char* name;
    bool cancel, noSource, effect, worker;
    int colorAsks;
  };
  for (const Case c : {Case{"colour window cancelled", true, false, false, false, 1},
                       Case{"no source", false, true, false, false, 0},
                       Case{"effect runs", false, false, true, false, 0},
                       Case{"background worker", false, false, false, true, 0}}) {
    SCOPED_TRACE(c.name);
    Host h;
    const gfx::Image res = Solid(8, 6, 0xFF000000);
    h.result = res;
    h.source = c.noSource ? gfx::Image{} : Solid(8, 6, 0xFF00FF00);
    h.colorOk = !c.cancel;
    h.effectRunning = c.effect;
    h.workers = c.worker ? 1 : 0;
    TPictureCommands cmd(h);
    cmd.ClearCanvasClick();
    EXPECT_TRUE(h.result == res);
    EXPECT_EQ(h.colorAsks, c.colorAsks);
    EXPECT_EQ(h.previews, 0);
    EXPECT_EQ(h.history->Count(), 0);
  }
}

}  // namespace
