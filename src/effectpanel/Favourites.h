#pragma once
// The Favourites category's two lists: the pinned effects in pin order and the
// recently applied ones, newest first, both kept in the settings ("favourites" and
// "recenteffects", codes in decimal joined by ",").
#include <string>
#include <vector>

constexpr int kMaxRecentEffects = 12;
constexpr int kShownRecentEffects = 3;

// The codes of a settings key in order: blanks trimmed; parts that are not integers,
// codes without a list item and repeats skipped.
std::vector<int> ReadEffectCodeList(const std::string& key);
std::string JoinEffectCodes(const std::vector<int>& codes);
int IndexOfEffectCode(const std::vector<int>& codes, int code);

struct TFavourites {
  std::vector<int> Pinned;
  std::vector<int> Recent;

  void Load();
  void Save() const;
  bool IsPinned(int code) const { return IndexOfEffectCode(Pinned, code) >= 0; }
  // Pins (at the end) or unpins; saves. False when nothing changed (a code without a
  // list item).
  bool Toggle(int code);
  // The code becomes the newest recent effect; saves. False when nothing changed (no
  // list item, or already the newest).
  bool NoteRecent(int code);
  // The recent effects the list shows: the first three that are not pinned.
  std::vector<int> ShownRecent() const;
};
