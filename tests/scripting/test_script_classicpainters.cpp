// Scripts reach the classic painters by name and by number.
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "engines/classicpainters/ClassicPaintersEffect.h"

namespace {

using namespace scripttest;

class ScriptClassicPainters : public TScriptEngineTest {
 protected:
  // The base set-up must run first: it installs the effect host and clears the fixed seed before
  // the painters are registered on top.
  void SetUp() override {
    TScriptEngineTest::SetUp();
    RegisterClassicPainterEffects();
  }
};

TEST_F(ScriptClassicPainters, PaintByNameAndNumber) {
  const gfx::Image src = TwoTone(48, 32, 0xFF806040u, 0xFF204080u);
  // Names containing a space need quotes to stay one argument.
  for (const char* line : {"EFFECT Klintmar 50 50 50 50 50", "EFFECT 600 30 60 50 50 50",
                           "EFFECT \"Modern art\" 30 60 50 50 50", "EFFECT 612 50 50 50 50 50",
                           "EFFECT 613 50 50 50 50 50", "EFFECT Abstract 50 50 50 50 50",
                           "EFFECT Serravento 30 60 50 50 50"}) {
    std::string error;
    const gfx::Image out = RunScript({line}, src, error);
    ASSERT_EQ(error, "") << line;
    // Equal sizes must be certain before the loop reads both pictures at the same coordinates.
    ASSERT_EQ(out.dimensions(), src.dimensions());
    int changed = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) changed += At(out, x, y) != At(src, x, y);
    // More than a quarter of the pixels, 384 of 1536, must differ, so an effect that merely
    // returns its input fails.
    EXPECT_GT(changed, 48 * 32 / 4) << line;
  }
}

}  // namespace
