#include "platform/Zip.h"

#include <zip.h>

#include <cstdint>

namespace plat {

struct ZipReader::Rep {
  zip_t* archive = nullptr;
  ~Rep() {
    if (archive) zip_discard(archive);
  }
};

namespace {

std::string ErrorText(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::FromMemory(const void* data, size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (!source) throw EZipError("Zip: " + ErrorText(error));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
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

std::vector<uint8_t> ZipReader::Read(size_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(rep_->archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    throw EZipError("Zip: cannot read entry " + std::to_string(index));
  zip_file_t* file = zip_fopen_index(rep_->archive, index, 0);
  if (!file) throw EZipError("Zip: cannot open entry " + std::to_string(index));
  std::vector<uint8_t> bytes(size_t(st.size));
  const zip_int64_t got = bytes.empty() ? 0 : zip_fread(file, bytes.data(), bytes.size());
  zip_fclose(file);
  if (got != zip_int64_t(bytes.size()))
    throw EZipError("Zip: cannot read entry " + std::to_string(index));
  return bytes;
}

void ReadZipMembers(std::string_view archive, const std::function<bool(TZipMember&&)>& onMember) {
  const ZipReader zip = ZipReader::FromMemory(archive.data(), archive.size());
  const std::vector<std::string> names = zip.Names();
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty() && names[i].back() == '/') continue;
    const std::vector<uint8_t> bytes = zip.Read(i);
    TZipMember m{names[i], std::string(bytes.begin(), bytes.end())};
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
