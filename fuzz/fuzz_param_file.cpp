// Parameter files, current and legacy (the reader hands legacy files to the converter).
#include "FuzzSupport.h"
#include "effectpanel/ParamFiles.h"
#include "effectpanel/ParameterTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnsureApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TParameterTable defaults = [] {
    TParameterTable t;
    InitializeParameters(t);
    return t;
  }();
  TParameterTable table = defaults;
  try {
    ApplyParameterFileText(std::string_view(reinterpret_cast<const char*>(data), size), table);
  } catch (const EParameterFile&) {
    // Refused files leave the table as it was.
    for (int i = 0; i < kParameterSlots; ++i)
      for (int k = 1; k <= 5; ++k)
        if (table[size_t(i)].Value(k) != defaults[size_t(i)].Value(k)) __builtin_trap();
  }
  for (const TParameters& p : table)
    for (int k = 1; k <= 5; ++k)
      if (p.Value(k) < kSliderMin || p.Value(k) > kSliderMax) __builtin_trap();
  return 0;
}
