#pragma once
// The fourteen interface languages and their line lists: line i of every list is the
// translation of line i of the English list, whose lines are the dictionary's keys.
#include <array>
#include <string>
#include <string_view>
#include <vector>

struct TLanguageInfo {
  const char* Code;
  const char* ShownAs;
  const char* ListName;
  const char* ExportFile;
};

// In menu order.
extern const std::array<TLanguageInfo, 14> InterfaceLanguages;

// Index into InterfaceLanguages, or -1.
int LanguageIndex(std::string_view code);

// Every visible English text of the interface.
const std::vector<std::string>& EnglishTexts();
// The line list of a language code, nullptr for a code without one. Always as long as
// the English list: a missing or empty line of a language's file is the English text.
const std::vector<std::string>* LanguageTexts(std::string_view code);
// A translation file's text (UTF-8, one line per English line) as such a list.
std::vector<std::string> ParseLanguageList(std::string_view data);
