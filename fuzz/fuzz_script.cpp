// Scripts: the file decoding, the line split and the parser with its token readers.
#include "FuzzSupport.h"
#include "scripting/ScriptFiles.h"
#include "scripting/ScriptParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text =
      DecodeScriptFile(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<TScriptCommand> commands;
  std::vector<std::string> errors;
  ParseScript(SplitScriptLines(text), commands, errors);
  return 0;
}
