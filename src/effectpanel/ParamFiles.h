#pragma once
// Parameter files (.mqp): every effect's slider values and options as sectioned
// name=value text, UTF-8 with a byte-order mark and CR LF line ends. Files of the
// previous major version are handed to the legacy converter.
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/TParameters.h"

constexpr int kParameterFileVersion = 2;

class EParameterFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's bytes for the table, byte-order mark included.
std::string ParameterFileText(const TParameterTable& params);
// Writes ParameterFileText; raises EParameterFile on a write error.
void WriteParameterFile(const std::string& fileName, const TParameterTable& params);

struct TParameterFileResult {
  bool Legacy = false;
  // Effect to select afterwards (legacy files only), -1 for none.
  int SelectEffect = -1;
  // The legacy converter's summary for the user; empty for current files.
  std::string Message;
};

// Applies a file's bytes to the table. Raises EParameterFile, leaving the table
// unchanged, when the format version is not supported, the text is UTF-16, or nothing
// in it applies to an effect.
TParameterFileResult ApplyParameterFileText(std::string_view bytes, TParameterTable& params);
// Reads and applies a file; false (table untouched) when it does not exist. Raises
// EParameterFile when it cannot be read or its version is not supported.
bool ReadParameterFile(const std::string& fileName, TParameterTable& params,
                       TParameterFileResult& result);

// Signed 32-bit decimal integer with an optional sign and nothing else.
bool TryParseDecimal(std::string_view s, int& value);
