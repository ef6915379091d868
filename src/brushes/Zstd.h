#pragma once
// A decode-only Zstandard reader (frames, skippable frames, raw/RLE/compressed
// blocks, Huffman literals, FSE sequences; no dictionaries, no checksum check).
#include <array>
#include <cstdint>
#include <vector>

#include "platform/Exceptions.h"

class EZstdError : public plat::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EZstdError"; }
};

struct TFSETable {
  int32_t AccLog = 0;
  std::array<uint8_t, 512> Symbols{};
  std::array<uint8_t, 512> NumBits{};
  std::array<uint16_t, 512> Base{};
};

struct THufTable {
  int32_t MaxBits = 0;
  std::array<uint8_t, 2048> Symbols{};
  std::array<uint8_t, 2048> NumBits{};
};

class TZstdDecoder {
 public:
  // Output beyond maxOut bytes is refused as damage (a bounded allocation for callers
  // that know the size they expect).
  explicit TZstdDecoder(int32_t maxOut = INT32_MAX) : FMaxOut(maxOut) {}
  // Every frame of the input, concatenated. Raises EZstdError.
  std::vector<uint8_t> Run(const uint8_t* Src, int32_t Len);

 private:
  size_t Frame(const uint8_t* p, size_t n);
  void Block(const uint8_t* p, size_t n);
  size_t Literals(const uint8_t* p, size_t n);
  size_t HuffmanTree(const uint8_t* p, size_t n);
  void HuffmanStream(const uint8_t* p, size_t n, uint8_t* out, size_t count) const;
  void Sequences(const uint8_t* p, size_t n);
  void Reserve(size_t more);
  void Append(const uint8_t* p, size_t n);

  std::vector<uint8_t> FOut;
  int32_t FOutLen = 0;
  int32_t FFrameStart = 0;
  std::array<int32_t, 3> FRep{1, 4, 8};
  TFSETable FLL, FOF, FML;
  THufTable FHuf;
  bool FHasHuf = false;
  std::vector<uint8_t> FLit;
  int32_t FLitLen = 0;
  int32_t FMaxOut;
};

std::vector<uint8_t> ZstdDecompress(const uint8_t* Src, int32_t Len, int32_t maxOut = INT32_MAX);

// Reads an FSE table description (accuracy at most maxLog, symbols up to maxSymbol)
// into t; returns the bytes it took. Raises EZstdError.
size_t ReadFSETable(const uint8_t* p, size_t n, int maxLog, int maxSymbol, TFSETable& t);
