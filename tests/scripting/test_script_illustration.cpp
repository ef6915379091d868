// The example scripts that use the "Illustration" effect run through the engine.
#include <gtest/gtest.h>

#include "engines/labstyle/SanguineEffect.h"
#include "scripting/ScriptTestSupport.h"

namespace {

using ScriptIllustration = scripttest::TScriptEngineTest;

TEST_F(ScriptIllustration, ExampleScriptsRun) {
  RegisterLabStyleEffects();
  EXPECT_EQ(RunExampleScripts("Illustration"), 3);
}

}  // namespace
