#pragma once
// Effect codes: display names, places in the six effect lists and the
// output-name suffix.
#include <span>
#include <string>

#include "core/TParameters.h"

// List 6 (Classic Painters) position of a code, -1 when it has none there.
int ClassicPainterListIndex(int code);
// Code at a valid list 6 position (0..12).
int ClassicPainterEffectAt(int index);
// List 3 (Painting) position of a code, -1 when absent.
int PaintingListIndex(int code);
// Code at a list 3 position; the position is clamped into 0..13.
int PaintingEffectAt(int index);

// Number of items of list 1..6.
int EffectListCount(int list);

// The list (1..6) and item position of a code; false when the code has no list item.
bool FindEffectListItem(int code, int& list, int& index);

std::string GetEffectName(int effectNumber);

// The output-name suffix for a code and the slider values that produced a picture,
// with the captions of the code's record in `params`.
std::string EffectSuffix(int effectNumber, std::span<const int> p, const TParameterTable& params);
