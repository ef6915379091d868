#pragma once
// The peak resident size of the benchmark process (Linux).
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// Starts a new peak (clear_refs 5).
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak since the start or the last ResetPeak, in megabytes; 0 when unknown.
inline double PeakMegabytes() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

}  // namespace bench
