/*
 * Turns the text of an old parameter file into values in the current parameter table.
 * ConvertLegacyParameters reads the numbered blocks and the old menu number, then has
 * MapLegacyEffect translate each block into a current code, five values and a pass number. Several
 * old effects share one current code, so the order of writing decides whose values remain: passes
 * run 1 to 3, and the old selected effect is written after them all. Values in the table that no
 * block maps to are left as they were.
 */
#include "effectpanel/LegacyParamFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/Dictionary.h"
#include "core/EffectServices.h"
#include "effectpanel/ParamFiles.h"
#include "platform/Format.h"
#include "platform/Rounding.h"
#include "platform/Text.h"

namespace {

// The position in this list is the old table index, the same number that LegacyEffectIndex returns
// and MapLegacyEffect switches on, so the order must not change.
const char* const kLegacyNames[32] = {"Pencil sketch 1",
                                      "Pencil sketch 2 (b&w)",
                                      "Pencil sketch 3 (color)",
                                      "Pen & Ink sketch 1",
                                      "Painting 1 (watercolor)",
                                      "Painting 2 (brushstrokes)",
                                      "Painting 3 (median + bilateral filter)",
                                      "Painting 4 (brushstrokes)",
                                      "Painting 5 (watercolor)",
                                      "Painting 6 (oil painting)",
                                      "Pixelation",
                                      "Colored dots",
                                      "Vivify photo",
                                      "Merge",
                                      "No filter",
                                      "Painting 7 (brushstrokes)",
                                      "Oil pastel sketch (color)",
                                      "Cartoon 1",
                                      "Cartoon 2",
                                      "Old photo",
                                      "Painting 8 (expressive brushstrokes)",
                                      "Pen & Ink sketch 2",
                                      "Emergence",
                                      "Pencil sketch 4",
                                      "Pencil sketch 5",
                                      "Emergence 2",
                                      "Linear halftoning",
                                      "Painting 9",
                                      "Painting 10",
                                      "Abstract",
                                      "Painting 11",
                                      "Pencil sketch 6"};

int R(double v) { return plat::RoundI(v); }

// A line that does not parse as a decimal counts as 0 and does not stop the conversion.
int LineInt(const std::string& line) {
  int v = 0;
  return TryParseDecimal(plat::Trim(line), v) ? v : 0;
}

}  // namespace

bool IsLegacyParameterFile(const std::vector<std::string>& lines) {
  for (const std::string& raw : lines) {
    const std::string line = plat::Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    // The first meaningful line decides alone; a "[0]" further down does not count.
    return line == "[0]";
  }
  return false;
}

int LegacyEffectIndex(int number) {
  static const int table[][2] = {
      {1, 0},   {2, 1},   {3, 2},   {4, 16},  {5, 23},  {6, 24},  {8, 3},   {9, 21},
      {11, 4},  {12, 5},  {13, 6},  {14, 7},  {15, 8},  {16, 9},  {17, 15}, {18, 20},
      {19, 27}, {20, 28}, {21, 30}, {23, 10}, {24, 11}, {25, 17}, {26, 18}, {27, 22},
      {28, 25}, {29, 26}, {30, 29}, {32, 12}, {33, 19}, {34, 13}, {36, 14}, {37, 31}};
  // Menu numbers have gaps, such as 7, 10 and 22, and these also end at the default below.
  for (const auto& e : table)
    if (e[0] == number) return e[1];
  return 14;
}

std::string LegacyEffectName(int oldIndex) {
  return oldIndex >= 0 && oldIndex < 32 ? kLegacyNames[oldIndex] : std::string();
}

// The full byte range lands on 0..100: 128 gives 50.2 and so 50, 255 gives 100.
int LegacyByteToPercent(int v) { return R(v * 100.0 / 255.0); }

// Finds the slider position 0..100 whose MapSliderKnee result is nearest to the old value by
// trying them all. The strict comparison keeps the lowest position on a tie.
int InverseSliderKnee(int old, int a, int b) {
  int best = 0;
  for (int i = 1; i <= 100; ++i)
    if (std::abs(MapSliderKnee(i, a, b) - old) < std::abs(MapSliderKnee(best, a, b) - old))
      best = i;
  return best;
}

int MapLegacyEffect(int oldIndex, const std::array<int, 5>& oldValues, int& code,
                    std::array<int, 5>& newValues) {
  // Old values are clamped first, so the formulas below can rely on their ranges; the third slider
  // ends at 100, the others at 255.
  const int V1 = std::clamp(oldValues[0], 0, 255), V2 = std::clamp(oldValues[1], 0, 255),
            V3 = std::clamp(oldValues[2], 0, 100), V4 = std::clamp(oldValues[3], 0, 255),
            V5 = std::clamp(oldValues[4], 0, 255);
  auto B2P = LegacyByteToPercent;
  auto Inv = InverseSliderKnee;
  int pass = 0;
  std::array<int, 5> p{};
  code = -1;
  // Results may leave 0..100 here, since the clamp after the switch brings them back. Divisions
  // between two integers, such as V2 / 2, drop the fraction before any rounding.
  switch (oldIndex) {
    case 0:
      code = 100, pass = 3, p = {V1, V2 / 2, R(V4 / 2.55), R(V5 / 1.28), V3};
      break;
    case 4:
      code = 311, pass = 3,
      p = {Inv(V1, 90, 35), Inv(V2, 110, 43), V3, Inv(V4, 140, 55), Inv(V5, 50, 20)};
      break;
    case 5:
      code = 305, pass = 3, p = {V1, V2 / 2, V3, R(50.0 * V4 / 128), R(0.44 * V5)};
      break;
    case 7:
      code = 309, pass = 3,
      p = {Inv(V1, 20, 8), Inv(V2, 80, 31), V3, 100 - B2P(V4), Inv(V5, 30, 12)};
      break;
    case 8:
    case 9:
      // Old effects 8 and 9 share code 301. With neither selected, 8 is written in the later pass
      // and its values remain.
      code = 301, pass = oldIndex == 8 ? 3 : 1, p = {R(V1 / 2.8), V2, R(V4 / 2.55), 50, V3};
      break;
    case 10:
    case 11:
      code = oldIndex == 10 ? 500 : 502, pass = 1,
      p = {B2P(V2), R(((V4 / 5) + 1) * 300.0 / 13), R(V5 / 1.93), R((V1 - 5) / 1.15), 25};
      break;
    case 12:
      // V4 is centred on 127, which gives 50; about 63 gives 0 and 191 gives 100.
      code = 401, pass = 1, p = {R((V4 - 127) * 200.0 / 255) + 50, 50, V3, B2P(V5), 50};
      break;
    case 14: {
      // Shares code 401 with old effect 12 but has a later pass, so it overrides that one unless
      // 12 is the selected effect.
      code = 401, pass = 2;
      // 127 and 128 both give the neutral 50; from there each step moves the result by one, so 129
      // gives 52.
      p[0] = V1 == 128 ? 50 : V1 - 77;
      // Integer division truncates towards zero, so V4 from 108 to 146 gives J = 0 and leaves p[4]
      // at 50. The two sides follow different curves: V4 = 0 gives J = -6 and 50 - 9 = 41, while
      // V4 = 187 gives J = 3 and 50 + 12 = 62.
      const int J = (V4 - 127) / 20;
      if (J < 0)
        p[4] = 50 - R(5 * std::sqrt(std::min(-J, 3) / 3.0 + 2.0 * std::max(-J - 3, 0) / 3.0));
      else
        p[4] = 50 + R(7.5 * (std::pow(1.375, J) - 1));
      // V5 acts as a boost on V3: 40 with V5 = 50 becomes 60.
      p[2] = R(V3 * (1 + V5 / 100.0));
      // One old slider feeds two new ones. Up to 128 it sets p[1] and p[3] stays 0; above that
      // p[1] rests at 50 and p[3] grows, with V2 = 191 giving 50.
      if (V2 <= 128)
        p[1] = ((V2 - 127) / 2) + 50, p[3] = 0;
      else
        p[1] = 50, p[3] = R((V2 - 127) * 100.0 / 128);
      break;
    }
    case 15:
      code = 312, pass = 3,
      p = {Inv(V1, 10, 4), Inv(V2, 200, 78), V3, Inv(V4, 30, 12), Inv(V5, 190, 75)};
      break;
    case 17:
      code = 501, pass = 1,
      p = {R(V2 / 2.55), R(V4 / 2.55), 100, std::max(R((V5 - 127) * 100.0 / 127), 1), 0};
      break;
    case 18:
      code = 501, pass = 1, p = {R(V1 / 2.55), R(V2 / 2.55), 100, 40, 0};
      break;
    case 19:
      code = 402, pass = 2,
      p = {R(V4 * 100.0 * (255 - V1) / std::max(65025 - V1 * V4, 1)), R(V1 * V4 / 650.25), 60,
           2 * V3, B2P(V2)};
      break;
    case 20:
      code = 306, pass = 2, p = {std::clamp((V1 / 2) + 30, 16, 100), 0, 0, 0, 0};
      break;
    case 21:
      code = 200, pass = 3, p = {R(V2 / 2.55), R(V1 / 2.55), R(V3 / 2.55), 50, 0};
      break;
    case 22:
    case 25:
      code = 503, pass = 1, p = {B2P(V2), B2P(V4), B2P(V5), B2P(V1), 25};
      break;
    case 24:
      code = 102, pass = 3,
      p = {R(V1 / 2.55), R(0.75 * V2 / 2.55), R(V3 / 2.55), R(V4 / 2.55), R(V5 / 2.55)};
      break;
    case 26:
      code = 506, pass = 1,
      p = {R(((V1 / 2) + 1) / 0.37), R(((180 - (V2 % 180)) % 180) / 1.8), 0, 0, V3};
      break;
    case 27:
      code = 300, pass = 2, p = {R(30.0 * V1 / 7), 40, B2P(V2), 100, B2P(V4)};
      break;
    case 28:
      code = 310, pass = 3,
      p = {Inv(V1, 50, 20), Inv(V2, 50, 20), V3, Inv(V4, 130, 51), Inv(V5, 130, 51)};
      break;
    case 30:
      code = 302, pass = 3,
      p = {(V1 + 1) / 2, (V2 + 1) / 2, std::max(R(1.5 * V3), 1), B2P(V5), 100 - B2P(V4)};
      break;
    case 31:
      code = 101, pass = 3, p = {V1, V2, V3, R(V4 / 2.55), R(V5 / 2.5)};
      break;
    default:
      break;
  }
  for (int& v : p) v = std::clamp(v, 0, 100);
  newValues = p;
  return pass;
}

TLegacyConversion ConvertLegacyParameters(const std::vector<std::string>& lines,
                                          TParameterTable& params) {
  std::vector<std::array<int, 5>> blocks;
  size_t L = 0;
  for (int N = 0; N <= 31; ++N) {
    // A block is a header and five value lines, and all six must be present. Reading ends at the
    // first short block or header out of sequence, keeping the blocks before it.
    if (L + 5 >= lines.size()) break;
    if (plat::Trim(lines[L]) != "[" + std::to_string(N) + "]") break;
    std::array<int, 5> v{};
    for (int k = 0; k < 5; ++k) v[k] = LineInt(lines[L + 1 + k]);
    blocks.push_back(v);
    L += 6;
  }
  const int N = int(blocks.size());
  int selected = -1;
  int number = 0;
  // The line after the last block read holds the menu number; if it does not parse, selected stays
  // -1 and no effect gets priority.
  if (L < lines.size() && TryParseDecimal(plat::Trim(lines[L]), number))
    selected = LegacyEffectIndex(number);

  TLegacyConversion result;
  auto write = [&](int code, const std::array<int, 5>& v) {
    // Codes without a slot in the table are passed over and not counted. Converted counts writes,
    // so two old effects sharing a code add 2.
    if (!HasParameterSlot(code)) return;
    TParameters& p = params[ParameterSlot(code)];
    for (int k = 1; k <= 5; ++k) p.Value(k) = v[k - 1];
    ++result.Converted;
  };
  for (int pass = 1; pass <= 3; ++pass)
    for (int j = 0; j < N; ++j) {
      // Held back for the write after the passes, so that no other effect with the same code can
      // overwrite it.
      if (j == selected) continue;
      int code = -1;
      std::array<int, 5> v{};
      if (MapLegacyEffect(j, blocks[j], code, v) == pass) write(code, v);
    }
  // A selected index can lie beyond the blocks read, and then there are no values to write.
  if (selected >= 0 && selected < N) {
    int code = -1;
    std::array<int, 5> v{};
    if (MapLegacyEffect(selected, blocks[selected], code, v) > 0) {
      write(code, v);
      result.SelectEffect = code;
    }
  }
  result.Message = plat::Format(
      TranslateText("Marquevellin 3.x parameter file converted: %d effect(s) mapped to their "
                    "Marquevellin Orbis equivalents."),
      result.Converted);
  // Reached when the selected effect has no mapping or its block was not read; without a selected
  // effect the summary stands alone.
  if (result.SelectEffect == -1 && selected >= 0)
    result.Message += "\r\n" + plat::Format(TranslateText("The selected effect \"%s\" has no "
                                                          "equivalent in this version."),
                                            LegacyEffectName(selected));
  return result;
}
