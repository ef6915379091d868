#pragma once
// Translation of visible texts: English text -> text of the current language.
#include <string>
#include <vector>

// Two-letter code, "en" at start.
std::string GetCurrentLanguage();
void SetCurrentLanguage(const std::string& code);

void ClearTranslations();
// Pairs english[i] with translated[i] up to the shorter list; pairs with an empty side
// are skipped; a repeated English text takes the later translation.
void BuildTranslations(const std::vector<std::string>& english,
                       const std::vector<std::string>& translated);
int TranslationCount();

// The translation of the whole text (exact, case-sensitive), or the text itself for
// English or when none exists.
std::string TranslateText(const std::string& text);
// The dictionary's entry for the whole text, whatever the current language.
bool LookupTranslation(const std::string& text, std::string& translation);
// For hints: the whole text first; else, for text with CR LF breaks, line by line.
// True when the whole text or at least one line was translated.
bool TranslateLines(const std::string& text, std::string& translation);
