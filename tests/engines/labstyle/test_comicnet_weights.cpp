// The comic line network's weights: half-precision words, the resource's size check
// and the load that happens once per process.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engines/labstyle/ComicNet.h"

namespace {

TEST(HalfToSingle, MatchesNumpyForEveryWord) {
  std::ifstream f(MQ_TEST_DATA "/comicnet/half.bin", std::ios::binary);
  ASSERT_TRUE(f);
  std::vector<uint32_t> expect(65536);
  f.read(reinterpret_cast<char*>(expect.data()), expect.size() * 4);
  ASSERT_TRUE(f);
  int wrong = 0;
  for (uint32_t w = 0; w < 65536; ++w) {
    // Bits are compared, not floats: a NaN never equals itself, and 0.0 == -0.0 would hide a lost
    // sign.
    const uint32_t got = std::bit_cast<uint32_t>(HalfToSingle(uint16_t(w)));
    // The count only rises on a mismatch, so the first five bad words are printed and the rest
    // just counted.
    if (got != expect[w] && ++wrong <= 5)
      ADD_FAILURE() << std::hex << "word 0x" << w << ": 0x" << got << " not 0x" << expect[w];
  }
  EXPECT_EQ(wrong, 0);
}

// All zeros but the first and last word. Sizes under 4 skip the writes, so size 0 gives an empty
// buffer.
std::vector<uint8_t> Resource(std::size_t size) {
  std::vector<uint8_t> b(size, 0);
  if (size >= 4) {
    b[0] = 0x00, b[1] = 0x3C;                // 1.0
    b[size - 2] = 0x00, b[size - 1] = 0xC0;  // -2.0 when the size is even
  }
  return b;
}

TEST(ComicNetDecode, OnlyTheExactSizeIsAccepted) {
  // One two-byte word short, one word over, and nothing at all. The temporary buffer lives until
  // the call returns.
  for (const std::size_t size : {kComicNetBytes - 2, kComicNetBytes + 2, std::size_t(0)})
    EXPECT_TRUE(ComicNetDecode(Resource(size).data(), size).empty()) << size;
  const auto b = Resource(kComicNetBytes);
  const std::vector<float> v = ComicNetDecode(b.data(), b.size());
  ASSERT_EQ(v.size(), kComicNetValues);
  EXPECT_EQ(v.front(), 1.0f);  // little-endian words
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v.back(), -2.0f);
}

TEST(ComicNetWeightStore, AFailedLoadIsFinalAndReadsOnce) {
  for (const std::size_t size : {kComicNetBytes - 2, kComicNetBytes + 2}) {
    const auto bytes = Resource(size);
    int reads = 0;
    // The reader holds references to the count and the bytes, so both are declared before the
    // store and outlive it.
    TComicNetWeightStore store([&] {
      ++reads;
      return TComicNetWeightStore::Bytes{bytes.data(), bytes.size()};
    });
    EXPECT_EQ(store.Get(), nullptr) << size;
    EXPECT_EQ(store.Get(), nullptr) << size;
    EXPECT_EQ(reads, 1) << size;
  }
  int reads = 0;
  // The return type is spelled out because a body that only throws would be deduced as void.
  TComicNetWeightStore throwing([&]() -> TComicNetWeightStore::Bytes {
    ++reads;
    throw std::runtime_error("no resource");
  });
  EXPECT_EQ(throwing.Get(), nullptr);
  EXPECT_EQ(throwing.Get(), nullptr);
  EXPECT_EQ(reads, 1);
}

TEST(ComicNetWeightStore, ConcurrentFirstCallsShareOneLoad) {
  const auto bytes = Resource(kComicNetBytes);
  std::atomic<int> reads{0};
  TComicNetWeightStore store([&] {
    ++reads;
    // The pause keeps the first load running while the other threads call Get.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return TComicNetWeightStore::Bytes{bytes.data(), bytes.size()};
  });
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  // Each thread writes only its own element, and the vectors are read after the joins, so no lock
  // is needed.
  std::vector<const float*> got(kThreads);
  std::vector<float> first(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // A starting gate: no thread calls Get until all eight are running.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      got[i] = store.Get();
      // NAN stands in for a null result, so the later comparison with 1.0 fails instead of reading
      // through null.
      first[i] = got[i] ? got[i][0] : NAN;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(reads.load(), 1);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_NE(got[i], nullptr);
    EXPECT_EQ(got[i], got[0]);
    EXPECT_EQ(first[i], 1.0f);  // the array was complete when this thread saw it
  }
}

TEST(ComicNetWeights, TheLinkedResourceLoads) {
  const float* w = ComicNetWeights();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ComicNetWeights(), w);
  // A half word with all exponent bits set is an infinity or NaN; the first such weight ends the
  // test and prints its index.
  for (std::size_t i = 0; i < kComicNetValues; ++i) ASSERT_TRUE(std::isfinite(w[i])) << i;
}

}  // namespace
