#pragma once
// The comic line network: its weights and its forward pass on the processor.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// Runs body(i) for every i in [0, count) in parallel and returns when all calls have ended.
using ComicParFor = std::function<void(int count, const std::function<void(int)>& body)>;

// The 4,290,945 single-precision weights, loaded once per process; nullptr when unavailable.
const float* ComicNetWeights();

// Three planes of w x h values (red, green, blue in 0..1) in; one plane of w x h values in 0..1 out
// (high on paper, low on ink). Empty when the size or the input length is out of range, or when
// `cancelled` turned true between two layers. `parFor` runs the parallel loops (the run time's pool
// when empty).
std::vector<float> ComicNetForward(const float* weights, const std::vector<float>& input, int w,
                                   int h, const ComicParFor& parFor = {},
                                   const std::function<bool()>& cancelled = {});

// The resource: 4,290,945 little-endian half-precision values, no header.
inline constexpr std::size_t kComicNetValues = 4290945;
inline constexpr std::size_t kComicNetBytes = 2 * kComicNetValues;

// The exact single-precision value of a half-precision word.
float HalfToSingle(uint16_t word);

// The weights of resource bytes; empty unless there are exactly kComicNetBytes.
std::vector<float> ComicNetDecode(const uint8_t* data, std::size_t size);

// Loads weights once from a byte source and hands every later caller the same result.
// The source runs at most once, on the first call; a failed load (a throwing source or
// bytes of another size) is final.
class TComicNetWeightStore {
 public:
  struct Bytes {
    const uint8_t* Data = nullptr;
    std::size_t Size = 0;
  };
  explicit TComicNetWeightStore(std::function<Bytes()> source);
  const float* Get();

 private:
  std::function<Bytes()> FSource;
  std::once_flag FOnce;
  std::vector<float> FWeights;
};

// Which inner loops the network runs on: Avx2Fma needs ComicNetHasAvx2Fma(), Avx512
// ComicNetHasAvx512(); a path the processor lacks falls back to the next one down.
// Auto takes the widest.
enum class ComicNetPath { Auto, Scalar, Avx2Fma, Avx512 };
bool ComicNetHasAvx2Fma();
bool ComicNetHasAvx512();

// The rows of one band of the full-size layers, which never exist whole.
constexpr int kComicNetBandRows = 64;

// At most this many bytes of the last enlargement's first rows are kept from its
// statistics sweep, so that the second sweep need not compute them again.
constexpr std::size_t kComicNetKeptBytes = std::size_t(112) << 20;

// ComicNetForward on the given path; `consumed`, when given, receives the number of
// weight values the run read (0 for a refused size). Neither the band height nor the
// bytes kept change a value.
std::vector<float> ComicNetForwardOn(ComicNetPath path, const float* weights,
                                     const std::vector<float>& input, int w, int h,
                                     const ComicParFor& parFor,
                                     const std::function<bool()>& cancelled,
                                     std::size_t* consumed = nullptr,
                                     int bandRows = kComicNetBandRows,
                                     std::size_t keptBytes = kComicNetKeptBytes);
