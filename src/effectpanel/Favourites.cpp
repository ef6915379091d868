/*
 * Keeps the pinned and the recent effect codes and writes both lists to the settings after each
 * change made through Toggle or NoteRecent. Reading filters the stored text, so stale or damaged
 * entries disappear on Load and leave the settings at the next Save. Order carries meaning in both
 * lists: pins are appended, recent codes go to the front.
 */
#include "effectpanel/Favourites.h"

#include <algorithm>
#include <charconv>

#include "core/Settings.h"
#include "effectpanel/EffectCatalogue.h"

namespace {

bool HasListItem(int code) {
  int list = 0, index = -1;
  return FindEffectListItem(code, list, index);
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool ParseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  // std::from_chars does not accept a leading "+", so it is skipped here.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  const auto r = std::from_chars(first, s.data() + s.size(), out);
  // The whole text must be used up: "12a" fails, and so does a number too large for int.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::vector<int> ReadEffectCodeList(const std::string& key) {
  const std::string text = GetSetting(key, "");
  std::vector<int> codes;
  size_t start = 0;
  // "<=" lets an empty last part through, which ParseInt rejects; start then passes the size and
  // ends the loop. If 3 has a list item, "3,,x, 3" gives just 3.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    int code = 0;
    if (ParseInt(Trim(text.substr(start, end - start)), code) && HasListItem(code) &&
        IndexOfEffectCode(codes, code) < 0)
      codes.push_back(code);
    start = end + 1;
  }
  return codes;
}

std::string JoinEffectCodes(const std::vector<int>& codes) {
  std::string s;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(codes[i]);
  }
  return s;
}

int IndexOfEffectCode(const std::vector<int>& codes, int code) {
  const auto it = std::find(codes.begin(), codes.end(), code);
  return it == codes.end() ? -1 : int(it - codes.begin());
}

void TFavourites::Load() {
  Pinned = ReadEffectCodeList("favourites");
  Recent = ReadEffectCodeList("recenteffects");
  if (Recent.size() > size_t(kMaxRecentEffects)) Recent.resize(kMaxRecentEffects);
}

void TFavourites::Save() const {
  SetSetting("favourites", JoinEffectCodes(Pinned));
  SetSetting("recenteffects", JoinEffectCodes(Recent));
}

bool TFavourites::Toggle(int code) {
  const int at = IndexOfEffectCode(Pinned, code);
  if (at >= 0) {
    Pinned.erase(Pinned.begin() + at);
  } else {
    // Only pinning needs a list item; a pinned code without one can still be removed.
    if (!HasListItem(code)) return false;
    Pinned.push_back(code);
  }
  Save();
  return true;
}

bool TFavourites::NoteRecent(int code) {
  if (!HasListItem(code)) return false;
  if (!Recent.empty() && Recent.front() == code) return false;
  const int at = IndexOfEffectCode(Recent, code);
  // Removing the old place first keeps codes unique: 2 noted on 5,8,2 gives 2,5,8.
  if (at >= 0) Recent.erase(Recent.begin() + at);
  Recent.insert(Recent.begin(), code);
  if (Recent.size() > size_t(kMaxRecentEffects)) Recent.resize(kMaxRecentEffects);
  Save();
  return true;
}

std::vector<int> TFavourites::ShownRecent() const {
  std::vector<int> shown;
  for (const int code : Recent) {
    if (shown.size() == size_t(kShownRecentEffects)) break;
    // Pinned codes are passed over but stay in Recent, so unpinning can bring them back.
    if (!IsPinned(code) && HasListItem(code)) shown.push_back(code);
  }
  return shown;
}
