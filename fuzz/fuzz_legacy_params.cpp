// Parameter files of the previous major version, straight into the converter.
#include "FuzzSupport.h"
#include "effectpanel/LegacyParamFiles.h"
#include "effectpanel/ParameterTable.h"
#include "platform/Text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnsureApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = plat::SplitLines(
      plat::DecodeDetectedText(std::string_view(reinterpret_cast<const char*>(data), size)));
  TParameterTable table;
  InitializeParameters(table);
  // The table starts from its initial values, so input that is not taken for a legacy file still
  // reaches the check below.
  if (IsLegacyParameterFile(lines)) ConvertLegacyParameters(lines, table);
  // A value out of range ends the process at the trap, which the fuzzer records as a crash.
  for (const TParameters& p : table)
    for (int k = 1; k <= 5; ++k)
      if (p.Value(k) < kSliderMin || p.Value(k) > kSliderMax) __builtin_trap();
  return 0;
}
