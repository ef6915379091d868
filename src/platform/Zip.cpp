/*
 * Reads zip archives through libzip and turns its error reports into EZipError. FromMemory and
 * FromFile open an archive into a Rep, which the reader owns and closes on destruction. An entry's
 * position in Names is also its index for Read, and ReadZipMembers relies on this to walk the file
 * members.
 */
#include "platform/Zip.h"

#include <zip.h>

#include <cstdint>

namespace plat {

// Closes with zip_discard, which writes nothing back. A moved-from reader has no Rep, so it may
// only be destroyed or assigned to.
struct ZipReader::Rep {
  zip_t* archive = nullptr;
  ~Rep() {
    if (archive) zip_discard(archive);
  }
};

namespace {

// The text is copied before zip_error_fini, which may free the string it came from. The error is
// used up by this call.
std::string ErrorText(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
// Defaulted here because destroying the unique_ptr needs the complete Rep.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::FromMemory(const void* data, size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip neither copies nor frees it.
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (!source) throw EZipError("Zip: " + ErrorText(error));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    // An open that fails leaves the source with the caller; one that succeeds hands it to the
    // archive.
    zip_source_free(source);
    throw EZipError("Zip: " + ErrorText(error));
  }
  zip_error_fini(&error);
  auto rep = std::make_unique<Rep>();
  rep->archive = archive;
  return ZipReader(std::move(rep));
}

ZipReader ZipReader::FromFile(const std::string& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    throw EZipError("Zip: " + path + ": " + ErrorText(error));
  }
  auto rep = std::make_unique<Rep>();
  rep->archive = archive;
  return ZipReader(std::move(rep));
}

std::vector<std::string> ZipReader::Names() const {
  std::vector<std::string> names;
  const zip_int64_t n = zip_get_num_entries(rep_->archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(rep_->archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    // A nameless entry still takes a place, or later names would no longer match their indices.
    names.emplace_back(name ? name : "");
  }
  return names;
}

bool ZipReader::Contains(const std::string& name) const {
  return zip_name_locate(rep_->archive, name.c_str(), ZIP_FL_ENC_GUESS) >= 0;
}

std::vector<uint8_t> ZipReader::Read(const std::string& name) const {
  const zip_int64_t index = zip_name_locate(rep_->archive, name.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) throw EZipError("Zip: no entry " + name);
  return Read(size_t(index));
}

std::vector<uint8_t> ZipReader::Read(size_t index, uint64_t maxBytes) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // An entry whose size is not known counts as unreadable, since the limit and the loop below
  // depend on it.
  if (zip_stat_index(rep_->archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    throw EZipError("Zip: cannot read entry " + std::to_string(index));
  if (st.size > maxBytes)
    throw EZipError("Zip: entry " + std::to_string(index) + " is too large (" +
                    std::to_string(st.size) + " bytes)");
  zip_file_t* file = zip_fopen_index(rep_->archive, index, 0);
  if (!file) throw EZipError("Zip: cannot open entry " + std::to_string(index));
  // The buffer grows with what inflates, not with what the entry claims.
  constexpr size_t kChunk = size_t(1) << 20;
  std::vector<uint8_t> bytes;
  bool failed = false;
  // An entry of 2.5 MiB is asked for as 1, 1 and 0.5 MiB. A short read trims the buffer and the
  // next pass goes on from there; an empty entry skips the loop.
  while (bytes.size() < st.size) {
    const size_t at = bytes.size();
    bytes.resize(at + std::min<uint64_t>(kChunk, st.size - at));
    const zip_int64_t got = zip_fread(file, bytes.data() + at, bytes.size() - at);
    // Zero bytes here means the data ended before the stated size, which is an error just as a
    // negative result is.
    if (got <= 0) {
      failed = true;
      break;
    }
    bytes.resize(at + size_t(got));
  }
  // Closed before the throw, so a failed read does not leak the handle.
  zip_fclose(file);
  if (failed) throw EZipError("Zip: cannot read entry " + std::to_string(index));
  return bytes;
}

void ReadZipMembers(std::string_view archive, const std::function<bool(TZipMember&&)>& onMember,
                    uint64_t maxMemberBytes) {
  const ZipReader zip = ZipReader::FromMemory(archive.data(), archive.size());
  const std::vector<std::string> names = zip.Names();
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty() && names[i].back() == '/') continue;
    const std::vector<uint8_t> bytes = zip.Read(i, maxMemberBytes);
    TZipMember m{names[i], std::string(bytes.begin(), bytes.end())};
    // Members after the stop are not read, so errors in them go unreported.
    if (!onMember(std::move(m))) return;
  }
}

std::vector<TZipMember> ReadZipMembers(std::string_view archive) {
  std::vector<TZipMember> out;
  ReadZipMembers(archive, [&](TZipMember&& m) {
    out.push_back(std::move(m));
    return true;
  });
  return out;
}

}  // namespace plat
