#pragma once
// The script language reference of the editor's reference pane: its text, the quick
// index of the command keywords put in front of it, and the looks of its lines.
#include <array>
#include <string>
#include <vector>

// One clickable keyword of the quick index.
struct THelpIndexHotspot {
  int LineIndex = 0;
  int StartCol = 0;
  int Len = 0;
  int TargetLine = -1;  // -1: no heading found
};

// Lines separated by CR LF, none after the last.
const std::string& ScriptReferenceText();

// The 25 keywords of the quick index, in index order.
const std::array<const char*, 25>& HelpIndexKeywords();

// The line is a heading of the keyword: not empty, not indented, the keyword alone or
// followed by a blank.
bool IsCommandHeading(const std::string& line, const std::string& keyword);

// The pane's text: title, quick index, body (CR LF line ends) and the index's hotspots.
std::string BuildHelpText(std::vector<THelpIndexHotspot>& hotspots);

enum class THelpLineStyle { Normal, Heading, Comment, Command, Example };
THelpLineStyle HelpLineStyle(const std::vector<std::string>& lines, size_t i);
