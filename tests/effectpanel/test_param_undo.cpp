/*
 * Checks the undo lists of parameter settings, one list per effect code. Recording appends a
 * setting and makes it current, the step search turns a direction of -1 or +1 into a position or
 * -1, and applying a position copies that setting out and makes it current. The tests chain these
 * calls, because the search alone moves nothing. The last test covers the colours and spacing of
 * the caption icons instead.
 */
#include <gtest/gtest.h>

#include "effectpanel/ParamUndo.h"

namespace {

// Value3 mirrors Value1, so a test can see that more than one field came back: Rec(10) holds 10
// and 90.
TParameters Rec(int v) {
  TParameters p;
  p.Value1 = v;
  p.Value3 = 100 - v;
  return p;
}

// The index is tested first because an empty list has a negative Idx and no entry to read.
int Current(const TParamHistories& h, int code) {
  const TParamHistory& l = h.FParamHist[ParameterSlot(code)];
  return l.Idx < 0 ? -1 : l.Entries[l.Idx].Value1;
}

}  // namespace

TEST(ParamUndo, FirstStepLeavesBothDirectionsClosed) {
  TParamHistories h;
  EXPECT_EQ(h.FindParamHistStep(300, -1), -1);
  EXPECT_TRUE(h.RecordParamHistory(300, Rec(1)));
  EXPECT_EQ(h.FParamHist[ParameterSlot(300)].Idx, 0);
  EXPECT_EQ(h.FindParamHistStep(300, -1), -1);
  EXPECT_EQ(h.FindParamHistStep(300, +1), -1);
  // The same setting previewed again adds nothing.
  EXPECT_FALSE(h.RecordParamHistory(300, Rec(1)));
  EXPECT_EQ(h.FParamHist[ParameterSlot(300)].Entries.size(), 1u);
}

TEST(ParamUndo, NewStepAfterUndoDropsTheRedoTail) {
  TParamHistories h;
  for (int v : {10, 20, 30}) h.RecordParamHistory(300, Rec(v));
  TParameters r;
  // Each pass searches again from the position the last one applied: 2 to 1, then 1 to 0.
  ASSERT_TRUE(h.ApplyParamHistory(300, h.FindParamHistStep(300, -1), r));
  ASSERT_TRUE(h.ApplyParamHistory(300, h.FindParamHistStep(300, -1), r));
  EXPECT_EQ(r.Value1, 10);
  EXPECT_EQ(r.Value3, 90);
  EXPECT_EQ(h.FindParamHistStep(300, -1), -1);
  h.RecordParamHistory(300, Rec(40));
  const auto& l = h.FParamHist[ParameterSlot(300)];
  // The undos left Idx at 0, so recording 40 removes 20 and 30 before it appends, leaving {10,
  // 40}.
  ASSERT_EQ(l.Entries.size(), 2u);
  EXPECT_EQ(l.Entries[1].Value1, 40);
  EXPECT_EQ(l.Idx, 1);
  EXPECT_EQ(h.FindParamHistStep(300, +1), -1);
}

TEST(ParamUndo, PreviewOfTheRestoredSettingKeepsRedo) {
  TParamHistories h;
  h.RecordParamHistory(300, Rec(10));
  h.RecordParamHistory(300, Rec(20));
  TParameters r = Rec(20);
  h.ApplyParamHistory(300, 0, r);
  // The record equals the entry at Idx 0, so it is refused and the entry 20 stays reachable at
  // position 1.
  EXPECT_FALSE(h.RecordParamHistory(300, r));
  EXPECT_EQ(h.FindParamHistStep(300, +1), 1);
  h.ApplyParamHistory(300, 1, r);
  EXPECT_EQ(r.Value1, 20);
  // Nothing is recorded while a step is being applied.
  h.FParamHistApplying = true;
  EXPECT_FALSE(h.RecordParamHistory(300, Rec(55)));
}

TEST(ParamUndo, TheOldestStepsGoBeyondTheLimit) {
  TParamHistories h;
  // Values 0 to 204 make 205 records; the first five fall out, so 5 is at the front and Idx ends
  // at 199.
  for (int v = 0; v < 205; ++v) h.RecordParamHistory(300, Rec(v));
  const auto& l = h.FParamHist[ParameterSlot(300)];
  ASSERT_EQ(int(l.Entries.size()), kParamHistoryLimit);
  EXPECT_EQ(l.Entries.front().Value1, 5);
  EXPECT_EQ(l.Idx, 199);
  TParameters r;
  int undos = 0;
  for (int p; (p = h.FindParamHistStep(300, -1)) >= 0; ++undos) h.ApplyParamHistory(300, p, r);
  EXPECT_EQ(undos, 199);
  EXPECT_EQ(r.Value1, 5);
}

TEST(ParamUndo, ListsBelongToTheirEffectAndBadArgumentsChangeNothing) {
  TParamHistories h;
  h.RecordParamHistory(300, Rec(1));
  h.RecordParamHistory(300, Rec(2));
  h.RecordParamHistory(101, Rec(7));
  EXPECT_EQ(Current(h, 300), 2);
  EXPECT_EQ(Current(h, 101), 7);
  EXPECT_FALSE(h.RecordParamHistory(-1, Rec(3)));
  EXPECT_FALSE(h.RecordParamHistory(120, Rec(3)));
  EXPECT_EQ(h.FindParamHistStep(1000, -1), -1);
  TParameters r = Rec(9);
  // Two entries allow positions 0 and 1. The rejected ones must leave both the passed record and
  // the current position alone.
  for (int pos : {-1, 2, 99}) EXPECT_FALSE(h.ApplyParamHistory(300, pos, r)) << pos;
  EXPECT_EQ(r.Value1, 9);
  EXPECT_EQ(Current(h, 300), 2);
}

TEST(ParamUndo, CaptionRowIcons) {
  EXPECT_EQ(DisabledIconColor(true, true), 0xFF5F6B7Au);
  EXPECT_EQ(DisabledIconColor(true, false), 0xFF9AA7B8u);
  EXPECT_EQ(DisabledIconColor(false, true), 0xFFAAAAAAu);
  EXPECT_EQ(DisabledIconColor(false, false), 0xFF737F91u);
  struct TCase {
    double Right, Gap;
  };
  // A short caption gives the widest gap, a long one the narrowest.
  const TCase cases[] = {{20, 14}, {200, 4}, {120, 12}};
  // The first icon starts one gap after the caption, the next ones 16 plus a gap apart: a right
  // edge of 20 with gap 14 gives 34, 64, 94 and 124.
  for (const TCase& c : cases) {
    const auto l = ParamIconLefts(c.Right, 16);
    EXPECT_DOUBLE_EQ(l[0], c.Right + c.Gap) << c.Right;
    for (int i = 1; i < 4; ++i) EXPECT_DOUBLE_EQ(l[i], l[i - 1] + 16 + c.Gap) << c.Right;
  }
}
