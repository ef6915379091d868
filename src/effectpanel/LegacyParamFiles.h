#pragma once
// Conversion of the previous major version's parameter files: 32 blocks of five old
// slider values and the old selected effect, mapped onto current effects.
#include <array>
#include <string>
#include <vector>

#include "core/TParameters.h"

// The first line that is neither blank nor a "#" comment is exactly "[0]".
bool IsLegacyParameterFile(const std::vector<std::string>& lines);
// Old selected-effect menu number to old table index (14, "No filter", by default).
int LegacyEffectIndex(int number);
// Name of an old effect 0..31, empty outside.
std::string LegacyEffectName(int oldIndex);
int LegacyByteToPercent(int v);
int InverseSliderKnee(int old, int a, int b);
// The pass 1..3 of the mapping, or 0 with code -1 and all values 0 when the old
// effect has no equivalent. New values are clamped to 0..100.
int MapLegacyEffect(int oldIndex, const std::array<int, 5>& oldValues, int& code,
                    std::array<int, 5>& newValues);

struct TLegacyConversion {
  int SelectEffect = -1;  // current code of the old selected effect, -1 for none
  int Converted = 0;
  std::string Message;  // the summary, translated
};
// Writes the converted values into the table's Value1..Value5.
TLegacyConversion ConvertLegacyParameters(const std::vector<std::string>& lines,
                                          TParameterTable& params);
