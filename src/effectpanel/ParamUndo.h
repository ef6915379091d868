#pragma once
// Per-effect undo lists of previewed slider settings, independent of the picture history.
#include <array>
#include <cstdint>
#include <vector>

#include "core/TParameters.h"

constexpr int kParamHistoryLimit = 200;

struct TParamHistoryEntry {
  int Value1 = 0, Value2 = 0, Value3 = 0, Value4 = 0, Value5 = 0;
  bool operator==(const TParamHistoryEntry&) const = default;
};

TParamHistoryEntry ParamHistoryEntryOf(const TParameters& p);

struct TParamHistory {
  std::vector<TParamHistoryEntry> Entries;  // oldest first
  int Idx = -1;                             // current step, -1 when empty

  // Appends a step after the current one, dropping the redo tail and, beyond the
  // limit, the oldest; nothing when the current step holds the same values.
  // True when a step was added.
  bool Record(const TParamHistoryEntry& e);
  // Idx + direction when that is a position of the list, else -1.
  int FindStep(int direction) const;
};

// The lists of all effects, indexed like the parameter table.
struct TParamHistories {
  std::array<TParamHistory, kParameterSlots> FParamHist;
  // Set while a step is applied, so that applying records nothing.
  bool FParamHistApplying = false;

  // Records the record's values for the effect; false when nothing was added.
  bool RecordParamHistory(int code, const TParameters& record);
  // -1 when the code has no slot or there is no step in that direction.
  int FindParamHistStep(int code, int direction) const;
  // Makes the step current and writes its values into the record; false (nothing
  // changed) when the code has no slot or the position is not in the list.
  bool ApplyParamHistory(int code, int position, TParameters& record);
};

// --- the caption row's four icons (undo, redo, load, save) ---
// Colour of a disabled icon, ARGB.
uint32_t DisabledIconColor(bool lightTheme, bool subtle);
// Left edges of undo, redo, load and save (iconWidth wide each) after a caption
// whose text ends at captionRight: the gap is (232 - right - 4 w) / 4, kept in 4..14.
std::array<double, 4> ParamIconLefts(double captionRight, double iconWidth);
