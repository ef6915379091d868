#include "platform/Zip.h"

#include <zip.h>

#include <memory>

namespace plat {

namespace {

struct TArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct TFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

void ReadZipMembers(std::string_view archive, const std::function<bool(TZipMember&&)>& onMember) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &err);
  if (!src) {
    zip_error_fini(&err);
    throw EZipError("The zip archive cannot be read");
  }
  std::unique_ptr<zip_t, TArchiveCloser> z(zip_open_from_source(src, ZIP_RDONLY, &err));
  if (!z) {
    zip_source_free(src);
    const std::string why = zip_error_strerror(&err);
    zip_error_fini(&err);
    throw EZipError("The zip archive cannot be read: " + why);
  }
  zip_error_fini(&err);
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      throw EZipError("Damaged zip member");
    TZipMember m;
    m.Name = st.name;
    if (!m.Name.empty() && m.Name.back() == '/') continue;
    std::unique_ptr<zip_file_t, TFileCloser> f(zip_fopen_index(z.get(), zip_uint64_t(i), 0));
    if (!f) throw EZipError("Cannot open zip member " + m.Name);
    char block[1 << 16];
    for (;;) {
      const zip_int64_t got = zip_fread(f.get(), block, sizeof block);
      if (got < 0) throw EZipError("Damaged zip member " + m.Name);
      if (got == 0) break;
      m.Data.append(block, size_t(got));
    }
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
