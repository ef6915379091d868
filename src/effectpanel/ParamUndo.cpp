/*
 * Keeps one list of slider settings per effect and steps through it. Recording and stepping go
 * through the effect's parameter slot, and codes without a slot are refused. FindStep only
 * proposes a position; Idx moves when Record or ApplyParamHistory runs. The last two functions are
 * stateless helpers for the icons.
 */
#include "effectpanel/ParamUndo.h"

#include <algorithm>

TParamHistoryEntry ParamHistoryEntryOf(const TParameters& p) {
  return {p.Value1, p.Value2, p.Value3, p.Value4, p.Value5};
}

bool TParamHistory::Record(const TParamHistoryEntry& e) {
  if (Idx >= 0 && Idx < int(Entries.size()) && Entries[Idx] == e) return false;
  // With 5 entries and Idx 2, this keeps 3; the new one becomes the fourth and Idx 3. When empty,
  // Idx -1 gives size 0.
  Entries.resize(size_t(Idx + 1));
  Entries.push_back(e);
  ++Idx;
  if (int(Entries.size()) > kParamHistoryLimit) {
    Entries.erase(Entries.begin());
    // Erasing the front shifts every position down, so Idx must follow.
    --Idx;
  }
  return true;
}

int TParamHistory::FindStep(int direction) const {
  const int p = Idx + direction;
  return p >= 0 && p < int(Entries.size()) ? p : -1;
}

bool TParamHistories::RecordParamHistory(int code, const TParameters& record) {
  if (FParamHistApplying || !HasParameterSlot(code)) return false;
  return FParamHist[ParameterSlot(code)].Record(ParamHistoryEntryOf(record));
}

int TParamHistories::FindParamHistStep(int code, int direction) const {
  if (!HasParameterSlot(code)) return -1;
  return FParamHist[ParameterSlot(code)].FindStep(direction);
}

bool TParamHistories::ApplyParamHistory(int code, int position, TParameters& record) {
  if (!HasParameterSlot(code)) return false;
  TParamHistory& h = FParamHist[ParameterSlot(code)];
  if (position < 0 || position >= int(h.Entries.size())) return false;
  const TParamHistoryEntry& e = h.Entries[position];
  record.Value1 = e.Value1;
  record.Value2 = e.Value2;
  record.Value3 = e.Value3;
  record.Value4 = e.Value4;
  record.Value5 = e.Value5;
  h.Idx = position;
  return true;
}

uint32_t DisabledIconColor(bool lightTheme, bool subtle) {
  if (lightTheme) return subtle ? 0xFF5F6B7A : 0xFF9AA7B8;
  return subtle ? 0xFFAAAAAA : 0xFF737F91;
}

std::array<double, 4> ParamIconLefts(double captionRight, double iconWidth) {
  // A caption ending at 120 with 16-wide icons gives a gap of 12 and lefts 132, 160, 188, 216.
  const double gap = std::clamp((232 - captionRight - 4 * iconWidth) / 4, 4.0, 14.0);
  std::array<double, 4> lefts{};
  double x = captionRight;
  for (double& l : lefts) {
    l = x + gap;
    x = l + iconWidth;
  }
  return lefts;
}
