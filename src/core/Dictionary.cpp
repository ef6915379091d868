/*
 * Holds the current language code and the map from English text to translation in one process-wide
 * object. Readers take its lock shared and the setters take it exclusively, so lookups do not
 * block one another. Code and map are set separately: changing the code leaves the entries alone,
 * and of the three lookups only TranslateText looks at the code.
 */
#include "core/Dictionary.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

struct TDictionary {
  std::shared_mutex Lock;
  std::string Language = "en";
  std::unordered_map<std::string, std::string> Map;
};

TDictionary& Dict() {
  // Never deleted, so a lookup made while static objects are being destroyed still finds a live
  // dictionary.
  static auto* d = new TDictionary;
  return *d;
}

}  // namespace

std::string GetCurrentLanguage() {
  TDictionary& d = Dict();
  std::shared_lock lock(d.Lock);
  return d.Language;
}

void SetCurrentLanguage(const std::string& code) {
  TDictionary& d = Dict();
  std::unique_lock lock(d.Lock);
  d.Language = code;
}

void ClearTranslations() {
  TDictionary& d = Dict();
  std::unique_lock lock(d.Lock);
  d.Map.clear();
}

void BuildTranslations(const std::vector<std::string>& english,
                       const std::vector<std::string>& translated) {
  TDictionary& d = Dict();
  std::unique_lock lock(d.Lock);
  d.Map.clear();
  const size_t n = std::min(english.size(), translated.size());
  for (size_t i = 0; i < n; ++i)
    if (!english[i].empty() && !translated[i].empty()) d.Map[english[i]] = translated[i];
}

int TranslationCount() {
  TDictionary& d = Dict();
  std::shared_lock lock(d.Lock);
  return static_cast<int>(d.Map.size());
}

std::string TranslateText(const std::string& text) {
  TDictionary& d = Dict();
  std::shared_lock lock(d.Lock);
  if (d.Language == "en") return text;
  const auto it = d.Map.find(text);
  return it == d.Map.end() ? text : it->second;
}

bool LookupTranslation(const std::string& text, std::string& translation) {
  TDictionary& d = Dict();
  std::shared_lock lock(d.Lock);
  const auto it = d.Map.find(text);
  if (it == d.Map.end()) return false;
  translation = it->second;
  return true;
}

bool TranslateLines(const std::string& text, std::string& translation) {
  TDictionary& d = Dict();
  std::shared_lock lock(d.Lock);
  translation.clear();
  if (const auto it = d.Map.find(text); it != d.Map.end()) {
    translation = it->second;
    return true;
  }
  // Without a CR LF the only line is the whole text, which was just looked up.
  if (text.find("\r\n") == std::string::npos) return false;
  bool replaced = false;
  std::string result;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    // For "A\r\nB" the first round has end 1 and takes "A"; start becomes 3 and the second round
    // takes "B", where npos as the count means the rest.
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (const auto it = d.Map.find(line); it != d.Map.end()) {
      result += it->second;
      replaced = true;
    } else {
      result += line;
    }
    if (end == std::string::npos) break;
    result += "\r\n";
    start = end + 2;
  }
  if (replaced) translation = std::move(result);
  return replaced;
}
