#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <string>

#include "platform/Zip.h"

namespace {

void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(char(v >> (8 * i)));
}

// A stored (uncompressed) archive of one entry whose headers state `stated` bytes.
std::string StoredZip(const std::string& name, const std::string& data, uint32_t stated) {
  const uint32_t crc =
      uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
  std::string z;
  Put(z, 0x04034b50, 4);
  Put(z, 20, 2);
  Put(z, 0, 2);  // flags
  Put(z, 0, 2);  // stored
  Put(z, 0, 4);  // time, date
  Put(z, crc, 4);
  Put(z, stated, 4);
  Put(z, stated, 4);
  Put(z, uint32_t(name.size()), 2);
  Put(z, 0, 2);
  z += name + data;
  const uint32_t central = uint32_t(z.size());
  Put(z, 0x02014b50, 4);
  Put(z, 20, 2);
  Put(z, 20, 2);
  Put(z, 0, 2);
  Put(z, 0, 2);
  Put(z, 0, 4);
  Put(z, crc, 4);
  Put(z, stated, 4);
  Put(z, stated, 4);
  Put(z, uint32_t(name.size()), 2);
  Put(z, 0, 2);  // extra
  Put(z, 0, 2);  // comment
  Put(z, 0, 2);  // disk
  Put(z, 0, 2);  // internal attributes
  Put(z, 0, 4);  // external attributes
  Put(z, 0, 4);  // local header offset
  z += name;
  const uint32_t centralSize = uint32_t(z.size()) - central;
  Put(z, 0x06054b50, 4);
  Put(z, 0, 4);
  Put(z, 1, 2);
  Put(z, 1, 2);
  Put(z, centralSize, 4);
  Put(z, central, 4);
  Put(z, 0, 2);
  return z;
}

long PeakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

TEST(Zip, EntriesReadBackAndSizesAreBounded) {
  const std::string good = StoredZip("a.cube", "LUT_3D_SIZE 2\n", 14);
  const plat::ZipReader zip = plat::ZipReader::FromMemory(good.data(), good.size());
  const std::vector<uint8_t> bytes = zip.Read(0);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "LUT_3D_SIZE 2\n");
  // More than the caller can use is refused before it is read.
  EXPECT_THROW(zip.Read(0, 13), plat::EZipError);
  EXPECT_EQ(zip.Read(0, 14).size(), 14u);
  EXPECT_THROW(plat::ReadZipMembers(
                   good, [](plat::TZipMember&&) { return true; }, 10),
               plat::EZipError);
  EXPECT_EQ(plat::ReadZipMembers(good).size(), 1u);

  // An entry of 5 bytes whose headers claim 4 GB: the reader allocated (and zeroed)
  // the claim.
  const std::string liar = StoredZip("big.cube", "12345", 0xFFFFFFF0u);
  const long before = PeakKilobytes();
  try {
    const plat::ZipReader z = plat::ZipReader::FromMemory(liar.data(), liar.size());
    z.Read(0);
    ADD_FAILURE() << "read";
  } catch (const plat::EZipError&) {
  }
  EXPECT_LT(PeakKilobytes() - before, 256 * 1024);
}
