/*
 * Builds the text of the reference pane and picks a look for each of its lines. BuildHelpText puts
 * a three-column keyword index between the title and the body, records where each word stands,
 * then finds its heading with IsCommandHeading. Entry k of the hotspots belongs to entry k of
 * HelpIndexKeywords.
 */
#include "scripting/ScriptReference.h"

#include "platform/Text.h"

const std::array<const char*, 25>& HelpIndexKeywords() {
  static const std::array<const char*, 25> k = {
      "ANTIALIASING", "BLEND",    "CANVAS",      "CLEAR",        "CONTOUR",
      "EFFECT",       "ENHANCE",  "FONT",        "FRAME",        "LOAD",
      "LUT_EMBEDDED", "LUT_FILE", "NOCLEAR",     "PALETTE_FILE", "RESET",
      "RESIZE",       "SAVE",     "SEED",        "SVG",          "SWAP",
      "TEXT",         "TEXTURE",  "TRUCHET_SET", "TRUCHET_TILE", "WATERMARK"};
  return k;
}

// The blank after the keyword keeps TEXT from matching TEXTURE.
bool IsCommandHeading(const std::string& line, const std::string& keyword) {
  if (line.empty() || line[0] == ' ') return false;
  return line == keyword || line.rfind(keyword + " ", 0) == 0;
}

std::string BuildHelpText(std::vector<THelpIndexHotspot>& hotspots) {
  const std::vector<std::string> ref = plat::SplitLines(ScriptReferenceText());
  std::vector<std::string> out;
  for (size_t i = 0; i < 2 && i < ref.size(); ++i) out.push_back(ref[i]);
  out.push_back("");
  out.push_back("QUICK INDEX  (click a command to jump)");
  out.push_back(std::string(38, '-'));
  hotspots.clear();
  const auto& keys = HelpIndexKeywords();
  for (size_t k = 0; k < keys.size(); k += 3) {
    std::string line;
    for (size_t c = 0; c < 3 && k + c < keys.size(); ++c) {
      const std::string word = keys[k + c];
      THelpIndexHotspot h;
      h.LineIndex = int(out.size());
      // Columns are 14 wide, so a keyword must stay below 14 characters, or the next StartCol no
      // longer fits the padded row.
      h.StartCol = int(c) * 14;
      h.Len = int(word.size());
      hotspots.push_back(h);
      line += word;
      if (c < 2) line += std::string(std::max<size_t>(1, 14 - word.size()), ' ');
    }
    out.push_back(line);
  }
  out.push_back("");
  // The heading search starts below the index, whose first row begins with ANTIALIASING and a
  // blank and would pass as a heading. The first match wins, ahead of the same commands in the
  // closing example.
  const size_t body = out.size();
  for (size_t i = 2; i < ref.size(); ++i) out.push_back(ref[i]);
  for (size_t k = 0; k < keys.size(); ++k)
    for (size_t i = body; i < out.size(); ++i)
      if (IsCommandHeading(out[i], keys[k])) {
        hotspots[k].TargetLine = int(i);
        break;
      }
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) text += "\r\n";
    text += out[i];
  }
  return text;
}

THelpLineStyle HelpLineStyle(const std::vector<std::string>& lines, size_t i) {
  const std::string& line = lines[i];
  const auto rule = [](const std::string& s) {
    return s.rfind("--", 0) == 0 || s.rfind("==", 0) == 0;
  };
  // Tested before the command look, so the title TEXT above its dashes is a Heading, while RESET
  // above an indented line is a Command.
  if (rule(line) || (i + 1 < lines.size() && rule(lines[i + 1]))) return THelpLineStyle::Heading;
  const std::string lead = plat::TrimLeft(line);
  if (lead.rfind("# ", 0) == 0 || lead == "#") return THelpLineStyle::Comment;
  if (!line.empty() && line[0] == ' ')
    return lead.rfind("Example:", 0) == 0 ? THelpLineStyle::Example : THelpLineStyle::Normal;
  const std::string word = line.substr(0, line.find(' '));
  if (word.size() > 1 && word == plat::UpperCase(word) && word[0] >= 'A' && word[0] <= 'Z')
    return THelpLineStyle::Command;
  return THelpLineStyle::Normal;
}
