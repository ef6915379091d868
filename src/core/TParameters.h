#pragma once
// One effect's slider settings as the main window keeps them, and the table of all.
#include <array>
#include <string>

struct TParameters {
  std::array<int, 5> Values{};
  // An empty caption hides its slider.
  std::array<std::string, 5> Captions{};
  bool Angularity = false;
  int AngularityLevel = 50;
  bool SmoothEdges = false;
};

// Indexed category * 20 + index (effect code div 100 * 20 + code mod 100).
constexpr int kParameterSlots = 200;
using TParameterTable = std::array<TParameters, kParameterSlots>;

inline int ParameterSlot(int effectCode) { return (effectCode / 100) * 20 + effectCode % 100; }
