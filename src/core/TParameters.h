#pragma once
// One effect's slider settings as the main window keeps them, and the table of all.
#include <algorithm>
#include <array>
#include <string>

// Every slider runs from 0 to 100; values from outside (command line, scripts, files)
// are clamped to it where they enter.
constexpr int kSliderMin = 0, kSliderMax = 100;
inline int ClampSliderValue(int v) { return std::clamp(v, kSliderMin, kSliderMax); }

struct TParameters {
  int Value1 = 0;
  int Value2 = 0;
  int Value3 = 0;
  int Value4 = 0;
  int Value5 = 0;
  // English captions; an empty caption means the effect does not use that slider.
  std::string Name1;
  std::string Name2;
  std::string Name3;
  std::string Name4;
  std::string Name5;
  bool Angular = false;
  int AngularLevel = 50;
  bool SmoothEdges = false;

  // Slider i of 1..5.
  int& Value(int i) {
    int* v[] = {&Value1, &Value2, &Value3, &Value4, &Value5};
    return *v[i - 1];
  }
  int Value(int i) const { return const_cast<TParameters*>(this)->Value(i); }
  std::string& Name(int i) {
    std::string* n[] = {&Name1, &Name2, &Name3, &Name4, &Name5};
    return *n[i - 1];
  }
  const std::string& Name(int i) const { return const_cast<TParameters*>(this)->Name(i); }
};

// Indexed category * 20 + index (effect code div 100 * 20 + code mod 100).
constexpr int kParameterSlots = 200;
using TParameterTable = std::array<TParameters, kParameterSlots>;

inline int ParameterSlot(int effectCode) { return (effectCode / 100) * 20 + effectCode % 100; }

// A code has a slot when its category is 0..9 and its index 0..19.
inline bool HasParameterSlot(int effectCode) {
  return effectCode >= 0 && effectCode / 100 <= 9 && effectCode % 100 < 20;
}
