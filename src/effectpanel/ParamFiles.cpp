/*
 * Turns the parameter table into file text and back. Writing goes through ParameterFileText and
 * lists only slots with a captioned slider. Reading runs from ReadParameterFile to
 * ApplyParameterFileText, which first gathers the sections into one TLoadedParameter per slot and
 * only then, once the version is known, applies them to a copy of the table. Files recognised as
 * legacy branch off to the converter before that. Sections name an effect by category and index,
 * while the table is indexed by category * 20 + index.
 */
#include "effectpanel/ParamFiles.h"

#include <QSaveFile>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "core/Dictionary.h"
#include "core/EffectOptions.h"
#include "effectpanel/LegacyParamFiles.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace {

const char kBom[] = "\xEF\xBB\xBF";
const char kNothingApplies[] = "The file holds no parameters for this version's effects.";

// What the reader gathered for one slot.
struct TLoadedParameter {
  std::array<std::string, 5> Names;
  std::array<int, 5> Values{};
  std::array<bool, 5> HasName{};
  std::array<bool, 5> HasValue{};
  bool SeenSection = false;
  // -1 means the file gave no usable value, so the table's own setting stays; otherwise Angular
  // and SmoothEdges hold 0 or 1 and AngularLevel 0 to 100.
  int Angular = -1;
  int AngularLevel = -1;
  int SmoothEdges = -1;
};

bool AnyCaption(const TParameters& p) {
  for (int k = 1; k <= 5; ++k)
    if (!p.Name(k).empty()) return true;
  return false;
}

// "Effect_<category>_<index>" with category 0..9 and index 0..19; the slot or -1.
int SectionSlot(const std::string& name) {
  // "Effect_4_1" gives 4 * 20 + 1 = 81. A fourth part, as in "Effect_4_1_2", or a part that is no
  // number gives -1. So does "Effect_4_20", which without the range check would land on slot 100,
  // the one of "Effect_5_0".
  if (name.rfind("Effect_", 0) != 0) return -1;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t p = name.find('_', start);
    parts.push_back(name.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  int category = 0, index = 0;
  if (parts.size() != 3 || !TryParseDecimal(parts[1], category) ||
      !TryParseDecimal(parts[2], index))
    return -1;
  if (category < 0 || category > 9 || index < 0 || index > 19) return -1;
  return category * 20 + index;
}

// Slider number 1..5 of "ValueN"/"NameN" (case-insensitive), 0 otherwise.
int KeyNumber(const std::string& key, std::string_view prefix) {
  // Exactly one character may follow the prefix: "Value3" gives 3, while "Value10" and "Value6"
  // give 0.
  if (key.size() != prefix.size() + 1 || !plat::SameText(key.substr(0, prefix.size()), prefix))
    return 0;
  const char c = key.back();
  return c >= '1' && c <= '5' ? c - '0' : 0;
}

}  // namespace

// Leaves value untouched on failure, which an empty string, a lone sign, a blank or a number
// outside int all cause.
bool TryParseDecimal(std::string_view s, int& value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // One above the maximum is let through so that -2147483648 can still be formed below; without
    // the minus sign 2147483648 is refused after the loop. Stopping here also keeps a long row of
    // digits from overflowing v.
    if (v > int64_t(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
  value = int(v);
  return true;
}

std::string ParameterFileText(const TParameterTable& params) {
  std::vector<std::string> lines = {"# Marquevellin Parameters File",
                                    "# Format: [Effect_Category_Index]",
                                    "FormatVersion=" + std::to_string(kParameterFileVersion), ""};
  for (int category = 0; category <= 9; ++category)
    for (int index = 0; index <= 19; ++index) {
      const TParameters& p = params[category * 20 + index];
      if (!AnyCaption(p)) continue;
      // Effect codes count 100 per category where slots count 20: category 4, index 1 is code 401
      // but slot 81.
      const int code = category * 100 + index;
      lines.push_back("[Effect_" + std::to_string(category) + "_" + std::to_string(index) + "]");
      for (int k = 1; k <= 5; ++k)
        if (!p.Name(k).empty())
          lines.push_back("Value" + std::to_string(k) + "=" + std::to_string(p.Value(k)));
      if (HasAngularity(code)) {
        lines.push_back(std::string("Angular=") + (p.Angular ? "1" : "0"));
        lines.push_back("Angularity=" + std::to_string(p.AngularLevel));
      }
      if (code == 401) lines.push_back(std::string("SmoothEdges=") + (p.SmoothEdges ? "1" : "0"));
      lines.push_back("");
    }
  return kBom + plat::JoinLinesCRLF(lines);
}

void WriteParameterFile(const std::string& fileName, const TParameterTable& params) {
  const std::string text = ParameterFileText(params);
  // Written beside the target and renamed over it, so a failed write keeps the old file.
  QSaveFile out(QString::fromStdString(fileName));
  // commit runs only after a complete write; without it QSaveFile discards the temporary file.
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(text.data(), qint64(text.size())) != qint64(text.size()) || !out.commit())
    throw EParameterFile(
        plat::Format(TranslateText("Cannot write the file \"%s\"."), fileName.c_str()));
}

TParameterFileResult ApplyParameterFileText(std::string_view bytes, TParameterTable& params) {
  TParameterFileResult result;
  size_t bomLength = 0;
  const plat::TextBom bom = plat::DetectBom(bytes, &bomLength);
  if (bom == plat::TextBom::Utf16LE || bom == plat::TextBom::Utf16BE)
    throw EParameterFile("The file is UTF-16 text; parameter files are UTF-8.");
  if (bom == plat::TextBom::Utf8) bytes.remove_prefix(bomLength);
  // Bytes that are not UTF-8 become replacement characters; only captions can hold them.
  const std::vector<std::string> lines = plat::SplitLines(plat::SanitizeUtf8(bytes));

  // The converter gets the caller's table itself, and the version check and the copy below are not
  // reached.
  if (IsLegacyParameterFile(lines)) {
    const TLegacyConversion c = ConvertLegacyParameters(lines, params);
    result.Legacy = true;
    result.SelectEffect = c.SelectEffect;
    result.Message = c.Message;
    return result;
  }

  std::vector<TLoadedParameter> loaded(kParameterSlots);
  // A file without a usable FormatVersion counts as version 1, which is read more strictly further
  // down.
  int version = 1;
  int current = -1;
  for (const std::string& raw : lines) {
    const std::string line = plat::Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      // An unknown section sets current to -1, so its sliders and options are skipped instead of
      // going to the section before it.
      current = SectionSlot(line.substr(1, line.size() - 2));
      if (current >= 0) loaded[current].SeenSection = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string key = plat::Trim(std::string_view(line).substr(0, eq));
    const std::string value = plat::Trim(std::string_view(line).substr(eq + 1));
    int number = 0;
    // A slider or option value that is no integer is ignored and leaves an earlier good one
    // standing; among good ones the last wins.
    const bool isInt = TryParseDecimal(value, number);
    if (current < 0) {
      if (plat::SameText(key, "FormatVersion")) version = isInt && number >= 1 ? number : 1;
      continue;
    }
    TLoadedParameter& r = loaded[current];
    if (plat::SameText(key, "Angular")) {
      if (isInt) r.Angular = number != 0 ? 1 : 0;
    } else if (plat::SameText(key, "Angularity")) {
      if (isInt) r.AngularLevel = std::clamp(number, 0, 100);
    } else if (plat::SameText(key, "SmoothEdges")) {
      if (isInt) r.SmoothEdges = number != 0 ? 1 : 0;
    } else if (const int k = KeyNumber(key, "Name")) {
      r.Names[k - 1] = value;
      r.HasName[k - 1] = true;
    } else if (const int k = KeyNumber(key, "Value")) {
      if (isInt) {
        r.Values[k - 1] = number;
        r.HasValue[k - 1] = true;
      }
    }
  }

  // Checked after the whole text is read, since FormatVersion decides how the gathered values are
  // applied below.
  if (version > kParameterFileVersion) {
    throw EParameterFile(plat::Format(
        TranslateText("Unsupported parameter file version %d (maximum supported: %d)."), version,
        kParameterFileVersion));
  }

  // Applied to a copy, so that a file with nothing to apply leaves the table as it was.
  TParameterTable applied = params;
  bool any = false;
  for (int slot = 0; slot < kParameterSlots; ++slot) {
    const TLoadedParameter& r = loaded[slot];
    if (!r.SeenSection) continue;
    TParameters& p = applied[slot];
    for (int k = 1; k <= 5; ++k) {
      const std::string& caption = p.Name(k);
      if (caption.empty() || !r.HasValue[k - 1]) continue;
      // Version 1 values count only when the section also has a NameN that matches the slot's
      // present caption, ignoring case and outer blanks; version 2 goes by slider number alone.
      if (version == 1 &&
          (!r.HasName[k - 1] || !plat::SameText(plat::Trim(r.Names[k - 1]), caption)))
        continue;
      p.Value(k) = std::clamp(r.Values[k - 1], 0, 100);
      any = true;
    }
    if (r.Angular != -1) p.Angular = r.Angular == 1;
    if (r.AngularLevel != -1) p.AngularLevel = r.AngularLevel;
    if (r.SmoothEdges != -1) p.SmoothEdges = r.SmoothEdges == 1;
    // An option alone is enough to make the file count as applied, even when no slider matched.
    any = any || r.Angular != -1 || r.AngularLevel != -1 || r.SmoothEdges != -1;
  }
  if (!any) throw EParameterFile(kNothingApplies);
  params = applied;
  return result;
}

bool ReadParameterFile(const std::string& fileName, TParameterTable& params,
                       TParameterFileResult& result) {
  const std::filesystem::path path = std::filesystem::u8path(fileName);
  std::error_code ec;
  // A directory or a failed lookup also gives false rather than an exception, because ec takes the
  // error.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw EParameterFile(
        plat::Format(TranslateText("Cannot read the file \"%s\"."), fileName.c_str()));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw EParameterFile(
        plat::Format(TranslateText("Cannot read the file \"%s\"."), fileName.c_str()));
  result = ApplyParameterFileText(bytes, params);
  return true;
}
