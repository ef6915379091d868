// The example scripts that use the "Illustration" effect run through the engine.
#include <gtest/gtest.h>

#include <vector>

#include "engines/labstyle/SanguineEffect.h"
#include "scripting/ScriptFiles.h"
#include "scripting/ScriptTestSupport.h"

namespace {

using ScriptIllustration = scripttest::TScriptEngineTest;

TEST_F(ScriptIllustration, ExampleScriptsRun) {
  RegisterLabStyleEffects();
  std::vector<TScriptEntry> entries;
  AppendArchiveScripts(EmbeddedScriptArchive(), false, true, entries);
  const gfx::Image src = scripttest::TwoTone(64, 48, 0xFF3366AAu, 0xFFCC8844u);
  int ran = 0;
  for (const TScriptEntry& s : entries) {
    if (s.Text.find("EFFECT Illustration") == std::string::npos) continue;
    std::vector<TScriptCommand> commands;
    std::vector<std::string> errors;
    ASSERT_TRUE(ParseScript(SplitScriptLines(s.Text), commands, errors)) << s.Name;
    std::string error;
    TScriptEngine engine(&host);
    const gfx::Image out = engine.Run(commands, src, src, context, error);
    EXPECT_EQ(error, "") << s.Name;
    ASSERT_FALSE(out.isNull()) << s.Name;
    EXPECT_EQ(out.width(), 64);
    EXPECT_EQ(out.height(), 48);
    ++ran;
  }
  EXPECT_EQ(ran, 3);
}

}  // namespace
