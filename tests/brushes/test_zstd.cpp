#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "brushes/Zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Decode(const Bytes& in, int32_t maxOut = INT32_MAX) {
  return ZstdDecompress(in.data(), int32_t(in.size()), maxOut);
}

std::string ErrorOf(const Bytes& in) {
  try {
    Decode(in);
  } catch (const EZstdError& e) {
    return e.what();
  }
  return "";
}

// Text-like data with long and short repeats, and a noisy tail.
Bytes Sample(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  static const char* words[] = {"brush ", "tip ", "paint ", "canvas ", "stroke ", "wet ", "dry "};
  Bytes out;
  while (out.size() < n) {
    if (rng() % 17 == 0 && out.size() > 64) {
      const size_t back = 1 + rng() % std::min<size_t>(out.size(), 4000);
      const size_t len = 4 + rng() % 60;
      for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - back]);
    } else if (rng() % 23 == 0) {
      for (int i = 0; i < 8; ++i) out.push_back(uint8_t(rng()));
    } else {
      for (const char* c = words[rng() % 7]; *c; ++c) out.push_back(uint8_t(*c));
    }
  }
  out.resize(n);
  return out;
}

Bytes Compress(const Bytes& src, int level, bool checksum, bool contentSize, int windowLog = 0) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, contentSize ? 1 : 0);
  if (windowLog) ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog);
  Bytes out(ZSTD_compressBound(src.size()));
  ZSTD_outBuffer ob{out.data(), out.size(), 0};
  ZSTD_inBuffer ib{src.data(), src.size(), 0};
  // The streaming call leaves the content size out unless it is pledged.
  if (contentSize) ZSTD_CCtx_setPledgedSrcSize(c, src.size());
  while (ZSTD_compressStream2(c, &ob, &ib, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(c);
  out.resize(ob.pos);
  return out;
}

TEST(ZstdDecoder, MatchesTheReferenceLibrary) {
  struct Case {
    size_t size;
    int level;
    bool checksum, contentSize;
    int windowLog;
  };
  const Case cases[] = {
      {0, 3, false, true, 0},       {1, 3, true, true, 0},         {100, 1, false, false, 0},
      {5000, -5, false, true, 0},   {70000, 3, true, true, 0},     {300000, 9, false, false, 0},
      {300000, 19, true, true, 0},  {1 << 20, 3, false, true, 10}, {1 << 20, 12, true, false, 17},
      {200000, 22, false, true, 0}, {131072, 1, false, true, 0},   {131073, 6, true, true, 0},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    const Bytes src = Sample(c.size, seed++);
    const Bytes z = Compress(src, c.level, c.checksum, c.contentSize, c.windowLog);
    EXPECT_EQ(Decode(z), src) << "size " << c.size << " level " << c.level;
  }
}

TEST(ZstdDecoder, IncompressibleAndUniformData) {
  std::mt19937 rng(7);
  Bytes noise(400000);
  for (auto& b : noise) b = uint8_t(rng());
  EXPECT_EQ(Decode(Compress(noise, 3, false, true)), noise);
  const Bytes zeros(3000000, 0);
  EXPECT_EQ(Decode(Compress(zeros, 3, true, true)), zeros);
  Bytes skewed(500000);
  for (auto& b : skewed) b = uint8_t(rng() % 100 < 90 ? 'a' : 'a' + rng() % 26);
  EXPECT_EQ(Decode(Compress(skewed, 5, false, false)), skewed);
}

TEST(ZstdDecoder, FramesConcatenateAndSkippableFramesAreIgnored) {
  const Bytes a = Sample(1000, 11), b = Sample(2000, 12);
  Bytes in = Compress(a, 3, false, true);
  const Bytes skip = {0x5A, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 9, 9, 9};
  in.insert(in.end(), skip.begin(), skip.end());
  const Bytes zb = Compress(b, 3, true, false);
  in.insert(in.end(), zb.begin(), zb.end());
  Bytes want = a;
  want.insert(want.end(), b.begin(), b.end());
  EXPECT_EQ(Decode(in), want);
  EXPECT_TRUE(Decode({}).empty());
}

// A frame of hand-made blocks: descriptor, optional window byte, the rest of the
// header, then the blocks.
Bytes Frame(uint8_t fhd, const Bytes& header, const Bytes& blocks) {
  Bytes f = {0x28, 0xB5, 0x2F, 0xFD, fhd};
  f.insert(f.end(), header.begin(), header.end());
  f.insert(f.end(), blocks.begin(), blocks.end());
  return f;
}

Bytes Block(bool last, int type, uint32_t size, const Bytes& payload) {
  const uint32_t h = (last ? 1u : 0u) | uint32_t(type) << 1 | size << 3;
  Bytes b = {uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

TEST(ZstdDecoder, HandMadeBlocks) {
  // Window byte, no content size.
  const uint8_t kNoSize = 0x00;
  const Bytes window = {0x50};
  // Raw literal "a", then offset 1 / length 10 in RLE-coded tables.
  const Bytes match = {0x08, 'a', 0x01, 0x54, 0x01, 0x02, 0x07, 0x04};
  EXPECT_EQ(Decode(Frame(kNoSize, window, Block(true, 2, uint32_t(match.size()), match))),
            Bytes(11, 'a'));

  Bytes raw(131072, 'r');
  EXPECT_EQ(Decode(Frame(kNoSize, window, Block(true, 0, 131072, raw))), raw);
  raw.push_back('r');
  EXPECT_EQ(ErrorOf(Frame(kNoSize, window, Block(true, 0, 131073, raw))), "Corrupt Zstandard data");

  EXPECT_EQ(Decode(Frame(kNoSize, window, Block(true, 1, 5000, {'x'}))), Bytes(5000, 'x'));
}

TEST(ZstdDecoder, Failures) {
  const Bytes window = {0x50};
  const std::string corrupt = "Corrupt Zstandard data";
  struct Case {
    const char* what;
    Bytes input;
    std::string error;
  };
  Bytes trailing = Compress(Sample(500, 3), 3, false, true);
  trailing.insert(trailing.end(), {1, 2, 3});
  Bytes badChecksum = Compress(Sample(500, 4), 3, true, true);
  badChecksum.back() ^= 0xFF;
  const Case cases[] = {
      {"trailing bytes", trailing, corrupt},
      {"dictionary", Frame(0x01, {0x50, 0x07}, Block(true, 0, 1, {'a'})),
       "Zstandard dictionaries are not supported"},
      {"content size too large", Frame(0x20, {5}, Block(true, 0, 4, {'a', 'b', 'c', 'd'})),
       corrupt},
      {"reserved bit", Frame(0x08, window, Block(true, 0, 1, {'a'})), corrupt},
      {"block type 3", Frame(0x00, window, Block(true, 3, 1, {'a'})), corrupt},
      {"no last block", Frame(0x00, window, Block(false, 0, 1, {'a'})), corrupt},
      {"truncated raw block", Frame(0x00, window, Block(true, 0, 10, {'a'})), corrupt},
      {"treeless literals first", Frame(0x00, window, Block(true, 2, 4, {0x03, 0x10, 0x00, 0x00})),
       corrupt},
      {"repeat offset 0",
       Frame(0x00, window, Block(true, 2, 7, {0x00, 0x01, 0x54, 0x00, 0x01, 0x00, 0x03})), corrupt},
      {"match before the frame",
       Frame(0x00, window, Block(true, 2, 7, {0x00, 0x01, 0x54, 0x00, 0x02, 0x07, 0x04})), corrupt},
      {"bad magic", {1, 2, 3, 4, 5, 6, 7, 8}, corrupt},
      {"short", {0x28, 0xB5, 0x2F}, corrupt},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.input), c.error) << c.what;
  EXPECT_EQ(ErrorOf(badChecksum), "") << "checksums are not verified";
  EXPECT_EQ(ErrorOf(Frame(0x20, {4}, Block(true, 0, 4, {'a', 'b', 'c', 'd'}))), "");
}

TEST(ZstdDecoder, OutputLimitBoundsTheAllocation) {
  // A few bytes of RLE blocks announce hundreds of megabytes.
  Bytes blocks;
  for (int i = 0; i < 400; ++i) {
    const Bytes b = Block(i == 399, 1, 131072, {'z'});
    blocks.insert(blocks.end(), b.begin(), b.end());
  }
  const Bytes bomb = Frame(0x00, {0x50}, blocks);
  EXPECT_THROW(Decode(bomb, 1 << 20), EZstdError);
  EXPECT_EQ(Decode(bomb, 400 * 131072).size(), size_t(400) * 131072);
}

TEST(ZstdDecoder, DamagedFramesFailCleanly) {
  const Bytes src = Sample(60000, 21);
  const Bytes good = Compress(src, 7, true, true);
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    Bytes bad = good;
    const int flips = 1 + int(rng() % 4);
    for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= uint8_t(1 + rng() % 255);
    if (round % 7 == 0) bad.resize(rng() % bad.size());
    try {
      const Bytes out = Decode(bad, 1 << 20);
      EXPECT_LE(out.size(), size_t(1) << 20);
    } catch (const EZstdError&) {
    }
  }
}

}  // namespace
