/*
 * Drives ProcessEffectOnSurface with small routines registered per effect code and checks what
 * surrounds the routine call: the lookup, the brush sheet, the random seed, the wait for previews
 * and the storing of the vector result. The routines record what they are given, while the
 * fixture's host counts the calls made to it. Patch mode, the fixed seed switch and the displayed
 * effect live outside the tests, so a test that changes one puts it back itself. The last test
 * covers the cancel flag and the displayed effect on their own.
 */
#include <gtest/gtest.h>

#include "core/EffectServices.h"
#include "platform/Exceptions.h"
#include "platform/Random.h"
#include "runner_test_support.h"

namespace runner_test {
namespace {

using DispatchTest = RunnerTest;

TEST(EffectCodes, OneEntryPerCodeOfTheSixListsAndThePaintLikeEffect) {
  const auto& codes = EffectCodes();
  // With unbroken lists between the first and last codes probed below, the sum is 6 + 5 + 14 + 7 +
  // 11 + 16, plus 701, which makes 60.
  EXPECT_EQ(codes.size(), 60u);
  for (int code : {100, 105, 200, 204, 300, 313, 400, 406, 500, 510, 600, 615, 701})
    EXPECT_TRUE(IsEffectCode(code)) << code;
  // Mostly the codes just past the end of each list, where a wrong bound would show.
  for (int code : {-1, 0, 99, 106, 205, 314, 407, 511, 616, 700, 900, 999})
    EXPECT_FALSE(IsEffectCode(code)) << code;
  // A code outside the lists is refused with an exception and gets no entry.
  EXPECT_THROW(RegisterEffectRoutine(999, [](auto&&...) {}), plat::EArgumentException);
}

TEST_F(DispatchTest, CodeWithoutRoutineLeavesTheDestinationAlone) {
  auto dst = gfx::Surface::MakeRaster(3, 3);
  dst->clear(0xFF102030);
  EXPECT_FALSE(HasEffectRoutine(999));
  // 401 is a listed code without a routine here, 999 is no effect code; both runs below must end
  // quietly with the destination untouched.
  EXPECT_FALSE(HasEffectRoutine(401));
  ProcessEffectOnSurface(SolidImage(3, 3, 0xFFFFFFFF), *dst, 999, 1, 2, 3, 4, 5, false);
  ProcessEffectOnSurface(SolidImage(3, 3, 0xFFFFFFFF), *dst, 401, 1, 2, 3, 4, 5, false);
  EXPECT_EQ(dst->makeImageSnapshot().getPMColor(1, 1), 0xFF102030u);
}

TEST_F(DispatchTest, RoutineGetsSourceSlidersAndFlagAndItsResultStays) {
  std::vector<int> seen;
  Register(402, [&](const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                    int p5, bool preview) {
    seen = {src.width(), src.height(), p1, p2, p3, p4, p5, preview ? 1 : 0};
    dst.clear(0xFFABCDEF);
  });
  EXPECT_TRUE(HasEffectRoutine(402));
  auto dst = gfx::Surface::MakeRaster(5, 4);
  // The last slider value, 150, must arrive as given, not clamped to 100.
  ProcessEffectOnSurface(SolidImage(5, 4, 0xFF000000), *dst, 402, 1, 2, 3, 4, 150, false);
  EXPECT_EQ(seen, (std::vector<int>{5, 4, 1, 2, 3, 4, 150, 0}));
  EXPECT_EQ(dst->makeImageSnapshot().getPMColor(0, 0), 0xFFABCDEFu);
  // Registering an empty function takes the routine away again.
  RegisterEffectRoutine(402, {});
  EXPECT_FALSE(HasEffectRoutine(402));
}

TEST_F(DispatchTest, FullRunsStoreTheVectorResultUnlessPatchModeOrPreview) {
  Register(505, [](auto&&...) {});
  auto dst = gfx::Surface::MakeRaster(2, 2);
  ProcessEffectOnSurface(SolidImage(2, 2, 0xFF000000), *dst, 505, 0, 0, 0, 0, 0, false);
  // The routine produces no vector result, so storing it reaches the host as a clear. Of the three
  // runs just this first one may add to the count.
  EXPECT_EQ(host.VectorClears(), 1);
  VectorPatchMode = true;
  ProcessEffectOnSurface(SolidImage(2, 2, 0xFF000000), *dst, 505, 0, 0, 0, 0, 0, false);
  // Reset before the next run, so that the preview flag alone has to prevent the storing there.
  VectorPatchMode = false;
  ProcessEffectOnSurface(SolidImage(2, 2, 0xFF000000), *dst, 505, 0, 0, 0, 0, 0, true);
  EXPECT_EQ(host.VectorClears(), 1);
}

TEST_F(DispatchTest, BrushSetPreparationPicksTheSheet) {
  for (int code : {302, 303, 304, 307}) Register(code, [](auto&&...) {});
  auto dst = gfx::Surface::MakeRaster(2, 2);
  auto run = [&](int code) {
    ProcessEffectOnSurface(SolidImage(2, 2, 0xFF000000), *dst, code, 0, 0, 0, 0, 0, false);
  };
  TBrushChoice choice;
  choice.CustomBrushesOn302 = true;
  choice.CustomBrushesOn304 = true;
  choice.CustomBrushCount304 = 12;
  host.SetBrushChoice(choice);
  run(302);  // custom pastel sheet
  run(307);  // 304's custom brushes on: the working sheet stays
  run(304);
  // The count follows the custom sheet's own 12 brushes; with the choice reset, 304 returns to the
  // default sheet and its 40.
  EXPECT_EQ(host.GlobalBrushCount(), 12);
  choice = {};
  host.SetBrushChoice(choice);
  run(303);
  run(304);
  EXPECT_EQ(host.GlobalBrushCount(), 40);
  run(307);
  // Six runs give five copies: the first run of 307 made none, because custom brushes for 304 were
  // on.
  EXPECT_EQ(host.WorkingSheetCopies(),
            (std::vector<TBrushSheet>{TBrushSheet::Custom302, TBrushSheet::Custom304,
                                      TBrushSheet::Watercolor, TBrushSheet::Default,
                                      TBrushSheet::Default}));
}

TEST_F(DispatchTest, FixedSeedStartsEveryRunFromIt) {
  std::vector<uint32_t> seeds;
  Register(401, [&](auto&&...) { seeds.push_back(plat::RandSeed()); });
  auto dst = gfx::Surface::MakeRaster(2, 2);
  FixedSeedActive.store(true);
  FixedSeed.store(4242);
  // Any seed other than 4242, so that the first recorded value can come from FixedSeed alone.
  plat::SetRandSeed(1);
  ProcessEffectOnSurface(SolidImage(2, 2, 0xFF000000), *dst, 401, 0, 0, 0, 0, 0, false);
  // Moves the generator on between the runs; the second 4242 then proves a fresh start and not a
  // leftover seed.
  plat::Random(100);
  ProcessEffectOnSurface(SolidImage(2, 2, 0xFF000000), *dst, 401, 0, 0, 0, 0, 0, false);
  FixedSeedActive.store(false);
  plat::SetRandSeed(777);
  ProcessEffectOnSurface(SolidImage(2, 2, 0xFF000000), *dst, 401, 0, 0, 0, 0, 0, false);
  // With the switch off, the run leaves the caller's 777 in place.
  EXPECT_EQ(seeds, (std::vector<uint32_t>{4242, 4242, 777}));
}

TEST_F(DispatchTest, FullRunWaitsAtMostThreeSecondsForRunningPreviews) {
  uint32_t waited = 0;
  Register(401, [&](auto&&...) { waited = gNow.load(); });
  auto dst = gfx::Surface::MakeRaster(2, 2);
  const uint32_t start = gNow.load();
  {
    TRunningPreviewGuard preview(true);  // a preview that keeps working
    ProcessEffectOnSurface(SolidImage(2, 2, 0xFF000000), *dst, 401, 0, 0, 0, 0, 0, false);
  }
  // The guard keeps the preview count above zero for the whole scope, so the wait can end just by
  // its limit and the routine starts exactly 3000 after the call.
  EXPECT_EQ(waited - start, 3000u);
  EXPECT_EQ(RunningPreviewCount.load(), 0);
  // A preview does not wait, and is counted while its routine works.
  int counted = -1;
  Register(402, [&](auto&&...) { counted = RunningPreviewCount.load(); });
  ProcessEffectOnSurface(SolidImage(2, 2, 0xFF000000), *dst, 402, 0, 0, 0, 0, 0, true);
  EXPECT_EQ(counted, 1);
  // The count is taken back once the routine returns; otherwise later full runs would wait for a
  // preview that has ended.
  EXPECT_EQ(RunningPreviewCount.load(), 0);
}

}  // namespace
}  // namespace runner_test

#include "core/EffectRunState.h"

namespace runner_test {
namespace {

TEST(EffectRunState, PendingCancelAndDisplayedEffect) {
  EXPECT_FALSE(EffectCancelPending());
  CancelPendingEffect();
  // The request stays pending until it is cleared explicitly; reading it does not use it up.
  EXPECT_TRUE(EffectCancelPending());
  ClearEffectCancelPending();
  EXPECT_FALSE(EffectCancelPending());
  EXPECT_EQ(DisplayedEffect().Code, -1);
  SetDisplayedEffect(305, 1, 2, 3, 4, 5);
  TDisplayedEffect d = DisplayedEffect();
  EXPECT_EQ(d.Code, 305);
  EXPECT_EQ(d.Values, (std::array<int, 5>{1, 2, 3, 4, 5}));
  // Puts a default value back, so that a later test does not find 305 displayed.
  SetDisplayedEffect(TDisplayedEffect{});
}

}  // namespace
}  // namespace runner_test
