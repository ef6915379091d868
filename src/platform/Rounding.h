#pragma once
// Rounding as the formulas use it: nearest, halves to even; truncating division.
#include <cmath>
#include <cstdint>

namespace plat {

inline int64_t Round(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
inline int RoundI(double v) { return static_cast<int>(std::nearbyint(v)); }
inline int64_t Trunc(double v) { return static_cast<int64_t>(v); }
// C++ integer division already truncates toward zero; named for clarity at call sites.
inline int Div(int a, int b) { return a / b; }
inline int64_t Floor(double v) { return static_cast<int64_t>(std::floor(v)); }
inline int64_t Ceil(double v) { return static_cast<int64_t>(std::ceil(v)); }

}  // namespace plat
