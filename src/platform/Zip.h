#pragma once
// Read access to zip archives (stored or deflated entries) held in memory or in a
// file. Failures raise EZipError.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace plat {

MQ_DECLARE_EXCEPTION(EZipError, Exception);

class ZipReader {
 public:
  // The bytes must stay unchanged while the reader lives.
  static ZipReader FromMemory(const void* data, size_t size);
  static ZipReader FromFile(const std::string& path);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // Entry names in archive order.
  std::vector<std::string> Names() const;
  bool Contains(const std::string& name) const;
  // The uncompressed bytes of an entry; raises for a missing or unreadable entry and
  // for one that states more than maxBytes. Memory follows the bytes that inflate,
  // not the size the entry states.
  std::vector<uint8_t> Read(const std::string& name) const;
  std::vector<uint8_t> Read(size_t index, uint64_t maxBytes = UINT64_MAX) const;

 private:
  struct Rep;
  explicit ZipReader(std::unique_ptr<Rep> rep);
  std::unique_ptr<Rep> rep_;
};

struct TZipMember {
  std::string Name;  // as stored, "/" between folders
  std::string Data;
};

// Every file member in archive order (folder entries left out); onMember may stop the
// walk by returning false. Raises EZipError when the archive or a member is unreadable.
// Members stating more than maxMemberBytes raise too.
void ReadZipMembers(std::string_view archive, const std::function<bool(TZipMember&&)>& onMember,
                    uint64_t maxMemberBytes = UINT64_MAX);
std::vector<TZipMember> ReadZipMembers(std::string_view archive);

}  // namespace plat
