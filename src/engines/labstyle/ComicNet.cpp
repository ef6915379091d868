/*
 * Embeds the network's weight file in the program and expands it from half to single precision on
 * first use. The begin and end symbols give the byte range, the store decodes it once, and later
 * callers share the same array for the life of the process.
 */
#include "engines/labstyle/ComicNet.h"

#include <bit>

#include "engines/labstyle/ComicNetKernels.h"

// The network's weights, linked into the program (tools/train_comicnet.py).
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_comicnet_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/ComicNet.bin\"\n"
    "mq_comicnet_end:\n"
    ".previous\n");
extern "C" const uint8_t mq_comicnet_begin[];
extern "C" const uint8_t mq_comicnet_end[];

// Normal numbers move from exponent bias 15 to 127, hence the 112: 0x3C00 has e = 15 and becomes
// 1.0. Subnormals are m / 2^24, and e = 31 keeps infinity and NaN.
float HalfToSingle(uint16_t word) {
  const uint32_t s = word >> 15, e = (word >> 10) & 31u, m = word & 1023u;
  if (e != 0) return std::bit_cast<float>(s << 31 | (e == 31 ? 255u : e + 112u) << 23 | m << 13);
  const float v = float(m) / 16777216.0f;
  return s ? -v : v;
}

std::vector<float> ComicNetDecode(const uint8_t* data, std::size_t size) {
  if (!data || size != kComicNetBytes) return {};
  std::vector<float> v(kComicNetValues);
  for (std::size_t i = 0; i < kComicNetValues; ++i)
    v[i] = HalfToSingle(uint16_t(data[2 * i] | data[2 * i + 1] << 8));
  return v;
}

TComicNetWeightStore::TComicNetWeightStore(std::function<Bytes()> source)
    : FSource(std::move(source)) {}

const float* TComicNetWeightStore::Get() {
  // The exception is caught inside the call: one that escaped would leave the flag unset and the
  // next caller would load again.
  std::call_once(FOnce, [this] {
    try {
      const Bytes b = FSource();
      FWeights = ComicNetDecode(b.Data, b.Size);
    } catch (...) {
      FWeights.clear();
    }
  });
  return FWeights.empty() ? nullptr : FWeights.data();
}

const float* ComicNetWeights() {
  static TComicNetWeightStore store([] {
    return TComicNetWeightStore::Bytes{mq_comicnet_begin,
                                       std::size_t(mq_comicnet_end - mq_comicnet_begin)};
  });
  return store.Get();
}

bool ComicNetHasAvx2Fma() {
  static const bool has = comicnet::HasAvx2Fma();
  return has;
}

bool ComicNetHasAvx512() {
  static const bool has = comicnet::HasAvx512();
  return has;
}
