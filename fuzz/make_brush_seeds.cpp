// Writes the seed files of the brush-file fuzz targets (fuzz/corpus/{abr,affinity,zstd})
// with the builders of the reader tests. Run by tools/make_fuzz_seeds.py.
#include <fstream>
#include <string>

#include "brushes/BrushFileBuilders.h"

using namespace brushfiles;

namespace {

// The target folder must already exist, since ofstream creates the file but no directories. An
// older file of that name is overwritten.
void Write(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  Write(root + "/abr/new.abr",
        NewAbr(2, {Tip(4, 3, 8, Grey(4, 3, 200)), Tip(5, 5, 8, Grey(5, 5, 10))}));
  Write(root + "/abr/packed.abr", NewAbr(1, {Tip(4, 2, 8, Bytes{0xFD, 7, 1, 9, 0xFD, 5}, true)}));
  Write(root + "/abr/old.abr", OldAbr(1, {{2, Tip(3, 3, 8, Grey(3, 3, 90))}}));
  Bytes ink(65536, 0);
  // The two neighbouring bytes, 77 and 179, add up to 256, which is 0 in a byte: a running sum
  // over them rises to 77 and returns to 0.
  ink[3 * 256 + 5] = 77;
  ink[3 * 256 + 6] = 256 - 77;
  Write(root + "/affinity/zstd.afbrushes",
        Container({{"Brushes.dat", Record(6, 20, 20, {1}, {"i"})}, {"i", ink}}));
  Write(root + "/affinity/zlib.afbrushes",
        Container({{"Brushes.dat", Record(7, 10, 2, {1}, {"a"}), true}, {"a", FlatTile(3), true}},
                  false));
  Write(root + "/zstd/text.zst", ZstdOf(Bytes(300, 'a')));
  Bytes mixed;
  // Varied but repeatable bytes, unlike the single run above: i = 1 gives 7919 >> 3 = 989, stored
  // as 221, and i = 2 gives 1979, stored as 187.
  for (int i = 0; i < 4000; ++i) mixed.push_back(uint8_t((i * 7919) >> 3));
  Write(root + "/zstd/mixed.zst", ZstdOf(mixed));
  return 0;
}
