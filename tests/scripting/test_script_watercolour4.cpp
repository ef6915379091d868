// The example scripts that use "Watercolor 4" run through the engine.
#include <gtest/gtest.h>

#include "engines/watercolour4/Watercolour4Effect.h"
#include "scripting/ScriptTestSupport.h"

namespace {

using ScriptWatercolour4 = scripttest::TScriptEngineTest;

TEST_F(ScriptWatercolour4, ExampleScriptsRun) {
  RegisterWatercolour4Effects();
  EXPECT_GE(RunExampleScripts("Watercolor4"), 2);
}

}  // namespace
