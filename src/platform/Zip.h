#pragma once
// Reading zip archives (stored and deflated members) held in memory.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace plat {

MQ_DECLARE_EXCEPTION(EZipError, Exception);

struct TZipMember {
  std::string Name;  // as stored, "/" between folders
  std::string Data;
};

// Every file member in archive order (folder entries left out). Raises EZipError
// when the archive or a member cannot be read; onMember may stop the walk by
// returning false.
void ReadZipMembers(std::string_view archive, const std::function<bool(TZipMember&&)>& onMember);
std::vector<TZipMember> ReadZipMembers(std::string_view archive);

}  // namespace plat
