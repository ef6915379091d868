// Custom brushes on the main window: the brush panel, installing loaded brushes for the
// selected effect, the optimiser for the palette knife and resetting.
#include <gtest/gtest.h>

#include <QPushButton>
#include <cmath>

#include "brushes/Repository.h"
#include "effectpanel/BrushPanel.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/ParamPanel.h"
#include "engines/oldpaintings/MonteCarloPack.h"
#include "window_test_support.h"

namespace {

using namespace shell_test;

gfx::Image Dab(int w, int h, uint32_t bgra = 0xFFFFFFFF) {
  std::vector<uint32_t> px(size_t(w) * h, bgra);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Gives both helpers the window that the base fixture holds in form. Panel() looks the brush panel
// up anew on each call, and Select() goes by effect code instead of by list row.
class CustomBrushes : public MainWindowTest {
 protected:
  TBrushPanel* Panel() const { return form->FParamPanel->BrushPanel; }
  void Select(int code) { form->FEffectLists->SelectEffectByNumber(code); }
};

TEST_F(CustomBrushes, PanelShowsForTheBrushEffectsOnly) {
  for (int code : {302, 303, 304, 309, 312}) {
    Select(code);
    EXPECT_FALSE(Panel()->isHidden()) << code;
    EXPECT_EQ(Panel()->height(), 64) << code;
    EXPECT_TRUE(Panel()->ResetBrushesButton->isHidden()) << code;
  }
  for (int code : {100, 300, 308, 505}) {
    Select(code);
    EXPECT_TRUE(Panel()->isHidden()) << code;
  }
}

TEST_F(CustomBrushes, TwoBrushesForOilPastelAndReset) {
  Select(302);
  form->ApplyLoadedBrushes({Dab(40, 30), Dab(20, 50)});
  EXPECT_TRUE(form->FBrushChoice.CustomBrushesOn302);
  EXPECT_EQ(form->GlobalBrushCount.load(), 2);
  // With brushes loaded the panel grows from 64 to 120, and the Reset button comes into view with
  // it.
  EXPECT_EQ(Panel()->height(), 120);
  EXPECT_FALSE(Panel()->ResetBrushesButton->isHidden());
  EXPECT_TRUE(form->CustomBrushBitmap302);

  // The runner's brush step now installs the custom sheet for 302.
  Repository().CopyBuiltInSheet(TBrushSheet::Pastel);
  // The built-in pastel sheet was copied in just before, so the equality below can only come from
  // this call.
  form->CopyToWorkingBrushes(TBrushSheet::Custom302);
  EXPECT_TRUE(Repository().Brushes() == form->CustomBrushBitmap302);

  Select(304);
  EXPECT_EQ(Panel()->height(), 64) << "each effect keeps its own";
  Select(302);
  Panel()->ResetBrushesButton->click();
  EXPECT_FALSE(form->FBrushChoice.CustomBrushesOn302);
  EXPECT_TRUE(Panel()->ResetBrushesButton->isHidden());
}

TEST_F(CustomBrushes, NoUsableBrushTellsAndKeepsThePanel) {
  Select(304);
  // An empty list stands for a load that yielded nothing. It must end in a message, with the flag
  // and the panel height as they were before.
  form->ApplyLoadedBrushes({});
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages.back(), "Error loading custom brushes");
  EXPECT_FALSE(form->FBrushChoice.CustomBrushesOn304);
  EXPECT_EQ(Panel()->height(), 64);
}

TEST_F(CustomBrushes, PaletteKnifeBrushesGoThroughTheOptimiser) {
  Select(309);
  form->ApplyLoadedBrushes({Dab(200, 20), Dab(30, 30), Dab(60, 10)});
  // For 309 the brushes are not ready when ApplyLoadedBrushes returns, so the test handles
  // main-thread work until the flag turns. The Reset button is waited for separately before it is
  // clicked.
  ASSERT_TRUE(PumpUntil([&] { return form->CustomBrushesOn309; }));
  EXPECT_EQ(form->CustomBrushes309.size(), 3u);
  ASSERT_TRUE(PumpUntil([&] { return !Panel()->ResetBrushesButton->isHidden(); }));
  Panel()->ResetBrushesButton->click();
  EXPECT_FALSE(form->CustomBrushesOn309);
  EXPECT_TRUE(form->CustomBrushes309.empty());
}

TEST_F(CustomBrushes, BrushstrokesThreeTakesShapesFromTheSheet) {
  Select(312);
  form->ApplyLoadedBrushes({Dab(50, 50), Dab(80, 40)});
  EXPECT_EQ(form->CustomBrushes312.size(), 2u);
  EXPECT_FALSE(Panel()->ResetBrushesButton->isHidden());
}

}  // namespace

namespace {

using namespace shell_test;

class CustomBrushesMonteCarlo : public MainWindowTest {};

// A soft white dab: coverage falling off from the centre.
gfx::Image Disc(int d) {
  std::vector<uint32_t> px(size_t(d) * d, 0);
  for (int y = 0; y < d; ++y)
    for (int x = 0; x < d; ++x) {
      const double r = std::hypot(x - d / 2.0, y - d / 2.0) / (d / 2.0);
      // The r < 1 test keeps the value in range: outside the circle 1 - r is zero or negative, and
      // a negative double must not be cast to an unsigned type. With d = 60, the pixel (45, 30)
      // gives r = 15 / 30 = 0.5 and a = 127.
      const uint32_t a = r < 1 ? uint32_t(255 * (1 - r)) : 0;
      // The product repeats a in all four bytes, so 127 becomes 0x7F7F7F7F. That is white
      // premultiplied by its own coverage.
      px[size_t(y) * d + x] = a * 0x01010101u;
    }
  return gfx::Image::MakeCopyBGRA(d, d, px.data(), size_t(d) * 4);
}

TEST_F(CustomBrushesMonteCarlo, LoadingTwiceThenResetRestoresThePackBefore) {
  form->FEffectLists->SelectEffectByNumber(615);
  EXPECT_TRUE(form->FParamPanel->BrushPanel->isHidden()) << "only in the pack test mode";
  form->SelectMonteCarlo();
  TBrushPanel* panel = form->FParamPanel->BrushPanel;
  EXPECT_FALSE(panel->isHidden()) << "615 shows the panel in its test mode";
  SetMCPackName("/some/pack.ini");
  form->ApplyLoadedBrushes({Disc(60), Disc(40)});
  EXPECT_EQ(MCPackName(), "<brushes>");
  // The current pack is already "<brushes>" at this second load. Reset must still lead back to the
  // pack named before the first load, so this load must not overwrite the remembered name.
  form->ApplyLoadedBrushes({Disc(50)});
  EXPECT_FALSE(panel->ResetBrushesButton->isHidden());
  panel->ResetBrushesButton->click();
  EXPECT_EQ(MCPackName(), "/some/pack.ini");
  SetMCPackName("");
}

}  // namespace
