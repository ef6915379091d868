#pragma once
// Script text into command records: the line checks and the token readers they use.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/BlendMode.h"
#include "scripting/ScriptCommands.h"

// One record per accepted line in Commands and one message per error in Errors, both
// in line order; Commands is filled even when there are errors. True when Errors is
// empty.
bool ParseScript(const std::vector<std::string>& lines, std::vector<TScriptCommand>& commands,
                 std::vector<std::string>& errors);

// The text cut at CR LF, LF or CR, as the callers hand it to ParseScript.
std::vector<std::string> SplitScriptLines(const std::string& text);

// White space and control characters off both ends.
std::string TrimScript(const std::string& s);
std::vector<std::string> TokenizeScriptLine(const std::string& line);
// The effect code of an effect argument, or -1.
int ParseEffectName(const std::string& token);
gfx::BlendMode ParseBlendMode(const std::string& word);
double ParseScriptFloat(const std::string& text, double def);
// A whole decimal number (optional sign), or def.
int32_t ParseScriptInt(const std::string& text, int32_t def);
bool ParseScriptIntStrict(const std::string& text, int32_t& value);
bool ParseHexColor(const std::string& text, uint32_t& color);
void ParseValueOrPercent(const std::string& text, float& value, bool& isPercent);
// Key in upper case (empty without "="), value without one pair of enclosing quotes.
void SplitOption(const std::string& token, std::string& key, std::string& value);
