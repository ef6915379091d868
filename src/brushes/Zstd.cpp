/*
 * Turns a Zstandard byte string into its decoded bytes. Run walks the input frame by frame; Frame
 * reads the header and hands compressed blocks to Block, where Literals fills FLit and then
 * Sequences weaves those literals with copies of earlier output. The order matters, because
 * Sequences consumes what Literals left in FLit and FLitLen. Offsets, the Huffman table and the
 * three FSE tables are members, since later blocks may reuse them. Damaged input ends in
 * EZstdError through Need or Corrupt.
 */
#include "brushes/Zstd.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFrameMagic = 0xFD2FB528u;
constexpr int32_t kMaxBlock = 131072;
constexpr uint64_t kPresizeCap = 67108864;
// Room after the output for copies in 16-byte steps.
constexpr size_t kSlack = 32;

[[noreturn]] void Corrupt() { throw EZstdError("Corrupt Zstandard data"); }
void Need(bool ok) {
  if (!ok) Corrupt();
}

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le24(const uint8_t* p) { return Le16(p) | uint32_t(p[2]) << 16; }
uint32_t Le32(const uint8_t* p) { return Le24(p) | uint32_t(p[3]) << 24; }
uint64_t LeN(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}
// Position of the highest set bit, so 5 gives 2. The argument must not be zero, for which
// __builtin_clz is undefined; callers check that first.
int HighBit(uint32_t v) { return 31 - __builtin_clz(v); }

// Bits read from the end of a buffer toward its start; past the start they are zero.
class TBackBits {
 public:
  TBackBits(const uint8_t* p, size_t n) : start_(p) {
    // The last byte carries an end mark, its highest set bit, so an empty buffer or a zero last
    // byte has no valid starting point.
    Need(n > 0 && p[n - 1] != 0);
    if (n >= 8) {
      ptr_ = p + n - 8;
      container_ = LeN(ptr_, 8);
      // Skips the zero padding and the mark itself. A last byte of 5 has its mark at bit 2, so 6
      // bits count as consumed and 2 remain.
      consumed_ = 8 - HighBit(p[n - 1]);
    } else {
      ptr_ = p;
      container_ = LeN(p, n);
      // A short buffer fills only the low bytes of the container. The missing upper bytes count as
      // consumed: with 3 bytes that is 40 extra bits.
      consumed_ = 8 - HighBit(p[n - 1]) + unsigned(8 - n) * 8;
    }
  }
  uint32_t Read(unsigned nb) {
    // Without this return the shift below would be by 64, which is undefined. Peek has no such
    // guard, so it needs nb of at least 1.
    if (nb == 0) return 0;
    uint32_t v = 0;
    if (consumed_ < 64) v = uint32_t((container_ << consumed_) >> (64 - nb));
    consumed_ += nb;
    return v;
  }
  // The next nb (1..56) bits without consuming them.
  uint32_t Peek(unsigned nb) const {
    return consumed_ < 64 ? uint32_t((container_ << consumed_) >> (64 - nb)) : 0;
  }
  void Skip(unsigned nb) { consumed_ += nb; }
  // Refills the container; false once more bits were read than the stream holds.
  bool Reload() {
    // More than 64 consumed bits means reads ran past the start of the buffer. HuffmanTree relies
    // on this result to find the end of its weights.
    if (consumed_ > 64) {
      Need(consumed_ <= 128);
      return false;
    }
    // Steps back by whole consumed bytes and keeps the odd 0 to 7 bits, so at least 57 unread bits
    // are ready afterwards.
    if (ptr_ >= start_ + 8) {
      ptr_ -= consumed_ >> 3;
      consumed_ &= 7;
    } else if (ptr_ > start_) {
      size_t bytes = consumed_ >> 3;
      // Near the start the step is cut short so that ptr_ stays inside the buffer; the bits not
      // stepped over remain counted in consumed_.
      bytes = std::min<size_t>(bytes, size_t(ptr_ - start_));
      ptr_ -= bytes;
      consumed_ -= unsigned(bytes) * 8;
    } else {
      return true;
    }
    container_ = LeN(ptr_, 8);
    return true;
  }

 private:
  const uint8_t* start_;
  const uint8_t* ptr_;
  uint64_t container_ = 0;
  unsigned consumed_ = 0;
};

// Forward bits of a table description, zero past the end.
class TFwdBits {
 public:
  TFwdBits(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint32_t Peek(unsigned nb) const {
    const size_t byte = pos_ >> 3;
    // Loads at most 8 bytes and stops at the end of the input. Up to 7 bits are then shifted out,
    // which leaves plenty for the narrow fields read here.
    uint64_t v = byte < n_ ? LeN(p_ + byte, std::min<size_t>(8, n_ - byte)) : 0;
    v >>= (pos_ & 7);
    return uint32_t(v & ((uint64_t(1) << nb) - 1));
  }
  void Skip(unsigned nb) { pos_ += nb; }
  size_t Bytes() const { return (pos_ + 7) >> 3; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Spreads the symbols over 2^accLog cells in proportion to prob, then works out for each cell how
// many bits to read and what to add to reach the next state. A probability of -1 stands for a
// single cell at the top of the table.
void BuildFSE(const int16_t* prob, int symbols, int accLog, TFSETable& t) {
  const int size = 1 << accLog;
  int high = size - 1;
  std::array<uint16_t, 256> next{};
  t.AccLog = accLog;
  for (int s = 0; s < symbols; ++s) {
    if (prob[s] == -1) {
      Need(high >= 0);
      t.Symbols[size_t(high--)] = uint8_t(s);
      next[size_t(s)] = 1;
    } else {
      next[size_t(s)] = uint16_t(std::max<int>(0, prob[s]));
    }
  }
  // The step is odd for the table sizes used here, so it shares no factor with the power-of-two
  // size and visits each cell once per round. For 64 cells it is 32 + 8 + 3 = 43.
  const int step = (size >> 1) + (size >> 3) + 3, mask = size - 1;
  int pos = 0;
  for (int s = 0; s < symbols; ++s) {
    for (int i = 0; i < prob[s]; ++i) {
      t.Symbols[size_t(pos)] = uint8_t(s);
      // Cells above high already belong to the -1 symbols and are stepped over.
      do pos = (pos + step) & mask;
      while (pos > high);
    }
  }
  // The walk returns to cell 0 only when the counts filled the table exactly.
  Need(pos == 0);
  for (int u = 0; u < size; ++u) {
    const uint8_t s = t.Symbols[size_t(u)];
    // A symbol with count c numbers its cells c to 2c - 1. With c = 3 and 32 cells, states 3, 4
    // and 5 read 4, 3 and 3 bits from bases 16, 0 and 8, which together cover 0 to 31 without
    // overlap.
    const uint32_t state = next[s]++;
    Need(state > 0);
    const int nb = accLog - HighBit(state);
    t.NumBits[size_t(u)] = uint8_t(nb);
    t.Base[size_t(u)] = uint16_t((state << nb) - uint32_t(size));
  }
}

// A table with one cell: the state stays 0 and takes no bits, so the same code comes out for the
// whole block.
void RleTable(uint8_t symbol, TFSETable& t) {
  t.AccLog = 0;
  t.Symbols[0] = symbol;
  t.NumBits[0] = 0;
  t.Base[0] = 0;
}

constexpr int16_t kLLDefault[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1,  1,  2,  2,
                                    2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr int16_t kMLDefault[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr int16_t kOFDefault[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

// A length is the base of its code plus the extra bits listed in kLLBits. Code 22 has base 32 and
// 3 bits, so it covers 32 to 39. The match tables work alike, starting at 3, the shortest match.
constexpr uint32_t kLLBase[36] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,   12,   13,   14,   15,    16,    18,
    20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr uint8_t kLLBits[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  1,  1,
                                 1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t kMLBase[53] = {
    3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,   14,   15,   16,   17,    18,    19,   20,
    21, 22, 23, 24, 25, 26, 27, 28,  29,  30,  31,   32,   33,   34,   35,    37,    39,   41,
    43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr uint8_t kMLBits[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  1,  1,  1, 1,
                                 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Builds the three tables once, on first use. The index order is literal length, offset, match
// length, and must agree with the which field in Sequences.
const TFSETable& DefaultTable(int which) {
  static const std::array<TFSETable, 3> tables = [] {
    std::array<TFSETable, 3> t;
    BuildFSE(kLLDefault, 36, 6, t[0]);
    BuildFSE(kOFDefault, 29, 5, t[1]);
    BuildFSE(kMLDefault, 53, 6, t[2]);
    return t;
  }();
  return tables[size_t(which)];
}

// A decoding position in one FSE table. Take Symbol before Update, because Update replaces the
// state with one derived from the current cell.
struct TFSEState {
  const TFSETable* table;
  uint32_t state;
  void Init(TBackBits& bits) { state = bits.Read(unsigned(table->AccLog)); }
  uint8_t Symbol() const { return table->Symbols[state]; }
  void Update(TBackBits& bits) { state = table->Base[state] + bits.Read(table->NumBits[state]); }
};

}  // namespace

size_t ReadFSETable(const uint8_t* p, size_t n, int maxLog, int maxSymbol, TFSETable& t) {
  TFwdBits bits(p, n);
  const int accLog = int(bits.Peek(4)) + 5;
  bits.Skip(4);
  Need(accLog <= maxLog);
  std::array<int16_t, 256> prob{};
  // remaining is one more than the cells still to hand out, so the loop ends at 1. threshold is
  // the largest power of two not above remaining, and nb is the width of a long value.
  int remaining = (1 << accLog) + 1, threshold = 1 << accLog, nb = accLog + 1;
  int symbol = 0;
  bool previous0 = false;
  while (remaining > 1 && symbol <= maxSymbol) {
    if (previous0) {
      int n0 = symbol;
      // After a zero probability, 2-bit fields count further zeros, and a 3 means that another
      // field follows: 3, 3, 1 skips seven symbols. Peek yields zeros past the end, so the loop
      // stops on truncated input.
      while (bits.Peek(2) == 3) {
        n0 += 3;
        bits.Skip(2);
      }
      n0 += int(bits.Peek(2));
      bits.Skip(2);
      Need(n0 <= maxSymbol);
      while (symbol < n0) prob[size_t(symbol++)] = 0;
    }
    // Small values are stored one bit shorter. With remaining 33 and threshold 32, max is 30:
    // values 0 to 29 take 5 bits, the rest take 6, and long readings of 62 and 63 drop by 30 to 32
    // and 33.
    const int max = (2 * threshold - 1) - remaining;
    int count;
    if (int(bits.Peek(unsigned(nb - 1))) < max) {
      count = int(bits.Peek(unsigned(nb - 1)));
      bits.Skip(unsigned(nb - 1));
    } else {
      count = int(bits.Peek(unsigned(nb)));
      if (count >= threshold) count -= max;
      bits.Skip(unsigned(nb));
    }
    // Stored values are one higher than the probability, so 0 means -1, which still uses up one
    // cell.
    --count;
    remaining -= count < 0 ? -count : count;
    prob[size_t(symbol++)] = int16_t(count);
    previous0 = count == 0;
    while (remaining < threshold) {
      --nb;
      threshold >>= 1;
    }
  }
  Need(remaining == 1 && symbol <= maxSymbol + 1);
  // The bit reader does not fail past the end, so an overrun is caught here.
  Need(bits.Bytes() <= n);
  BuildFSE(prob.data(), symbol, accLog, t);
  return bits.Bytes();
}

// Makes room for more bytes plus the slack, within FMaxOut. It may move the buffer, so pointers
// into FOut must be taken after the call. Doubling keeps the number of moves low.
void TZstdDecoder::Reserve(size_t more) {
  const size_t need = size_t(FOutLen) + more;
  Need(need <= size_t(FMaxOut));
  if (need + kSlack > FOut.size()) FOut.resize(std::max(FOut.size() * 2, need + kSlack));
}

void TZstdDecoder::Append(const uint8_t* p, size_t n) {
  Reserve(n);
  std::memcpy(FOut.data() + FOutLen, p, n);
  FOutLen += int32_t(n);
}

std::vector<uint8_t> TZstdDecoder::Run(const uint8_t* Src, int32_t Len) {
  // Sized once for the largest block. The literal decoders write straight into it and rely on
  // their own checks against kMaxBlock.
  FLit.assign(kMaxBlock, 0);
  FOutLen = 0;
  FOut.clear();
  Need(Len >= 0);
  size_t pos = 0;
  const size_t len = size_t(Len);
  while (pos < len) {
    Need(len - pos >= 4);
    const uint32_t magic = Le32(Src + pos);
    if (magic == kFrameMagic) {
      pos += Frame(Src + pos, len - pos);
    } else if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {
      Need(len - pos >= 8);
      const uint64_t size = Le32(Src + pos + 4);
      Need(size <= len - pos - 8);
      pos += 8 + size_t(size);
    } else {
      Corrupt();
    }
  }
  // FOut is kept larger than the data, with FOutLen as the true length, so the surplus is cut off
  // before it is handed out.
  FOut.resize(size_t(FOutLen));
  return std::move(FOut);
}

size_t TZstdDecoder::Frame(const uint8_t* p, size_t n) {
  Need(n >= 5);
  const uint8_t fhd = p[4];
  Need((fhd & 8) == 0);
  const bool single = fhd & 32;
  const int fcsFlag = fhd >> 6;
  static constexpr size_t kDictBytes[4] = {0, 1, 2, 4};
  const size_t dictBytes = kDictBytes[fhd & 3];
  const size_t fcsBytes = fcsFlag == 0 ? (single ? 1 : 0) : (size_t(1) << fcsFlag);
  // Magic and descriptor take 5 bytes. A window byte follows unless the single-segment flag is
  // set; it is passed over without being read.
  size_t pos = 5 + (single ? 0 : 1);
  Need(pos + dictBytes + fcsBytes <= n);
  // A dictionary id of zero means none, so only a nonzero id is refused.
  if (dictBytes > 0 && LeN(p + pos, dictBytes) != 0)
    throw EZstdError("Zstandard dictionaries are not supported");
  pos += dictBytes;
  bool hasSize = fcsBytes > 0;
  uint64_t contentSize = 0;
  if (hasSize) {
    contentSize = LeN(p + pos, fcsBytes);
    // The two-byte form counts from 256: a stored 44 means 300 bytes.
    if (fcsBytes == 2) contentSize += 256;
    pos += fcsBytes;
    // The announced size is only a hint for allocation, capped by kPresizeCap and FMaxOut. Larger
    // output grows through Reserve as it is really produced.
    const uint64_t room = std::min(contentSize, kPresizeCap);
    const uint64_t want = std::min<uint64_t>(uint64_t(FOutLen) + room, uint64_t(FMaxOut));
    if (want + kSlack > FOut.size()) FOut.resize(size_t(want) + kSlack);
  }
  // Frames are independent: matches may not reach before this point, the repeat offsets start
  // afresh and an earlier Huffman table may not be reused.
  FFrameStart = FOutLen;
  FRep = {1, 4, 8};
  FHasHuf = false;
  for (;;) {
    Need(n - pos >= 3);
    const uint32_t header = Le24(p + pos);
    pos += 3;
    const bool last = header & 1;
    const int type = (header >> 1) & 3;
    // The low bit marks the last block, two bits give the type and the rest the size. A header of
    // 83 is a last block of type 1 with size 10. For type 1 the size is the output length, and
    // just one byte follows.
    const size_t size = header >> 3;
    Need(size <= size_t(kMaxBlock));
    switch (type) {
      case 0:
        Need(n - pos >= size);
        Append(p + pos, size);
        pos += size;
        break;
      case 1:
        Need(n - pos >= 1);
        Reserve(size);
        std::memset(FOut.data() + FOutLen, p[pos], size);
        FOutLen += int32_t(size);
        pos += 1;
        break;
      case 2:
        Need(n - pos >= size);
        Block(p + pos, size);
        pos += size;
        break;
      default:
        Corrupt();
    }
    if (last) break;
  }
  if (fhd & 4) {
    Need(n - pos >= 4);
    pos += 4;
  }
  if (hasSize) Need(uint64_t(FOutLen - FFrameStart) == contentSize);
  return pos;
}

void TZstdDecoder::Block(const uint8_t* p, size_t n) {
  const size_t used = Literals(p, n);
  Sequences(p + used, n - used);
}

// Decodes the literals section into FLit and returns the input bytes it took, which is where the
// sequences begin. Types 0 and 1 are plain bytes and one repeated byte; type 2 brings a new
// Huffman tree, and type 3 reuses the last one.
size_t TZstdDecoder::Literals(const uint8_t* p, size_t n) {
  Need(n >= 1);
  const int type = p[0] & 3, sf = (p[0] >> 2) & 3;
  if (type <= 1) {
    size_t header, size;
    // For both values bit 2 is clear and bit 3 already belongs to the size, which has five bits
    // here, so 0x50 means 10 literals.
    if (sf == 0 || sf == 2) {
      header = 1;
      size = p[0] >> 3;
    } else if (sf == 1) {
      Need(n >= 2);
      header = 2;
      size = Le16(p) >> 4;
    } else {
      Need(n >= 3);
      header = 3;
      size = Le24(p) >> 4;
    }
    Need(size <= size_t(kMaxBlock));
    if (type == 0) {
      Need(n - header >= size);
      std::memcpy(FLit.data(), p + header, size);
      FLitLen = int32_t(size);
      return header + size;
    }
    Need(n - header >= 1);
    std::memset(FLit.data(), p[header], size);
    FLitLen = int32_t(size);
    return header + 1;
  }
  size_t header, regen, comp;
  bool four = sf != 0;
  // Both forms have two 10-bit sizes; sf 0 means one stream, sf 1 means four. The larger forms use
  // 14 and 18 bits per size.
  if (sf <= 1) {
    Need(n >= 3);
    const uint32_t v = Le24(p);
    header = 3;
    regen = (v >> 4) & 0x3FF;
    comp = (v >> 14) & 0x3FF;
  } else if (sf == 2) {
    Need(n >= 4);
    const uint32_t v = Le32(p);
    header = 4;
    regen = (v >> 4) & 0x3FFF;
    comp = v >> 18;
  } else {
    Need(n >= 5);
    const uint64_t v = LeN(p, 5);
    header = 5;
    regen = size_t((v >> 4) & 0x3FFFF);
    comp = size_t(v >> 22);
  }
  Need(regen <= size_t(kMaxBlock));
  Need(n - header >= comp);
  const uint8_t* q = p + header;
  size_t left = comp;
  if (type == 2) {
    const size_t tree = HuffmanTree(q, left);
    q += tree;
    left -= tree;
  } else {
    Need(FHasHuf);
  }
  if (!four) {
    HuffmanStream(q, left, FLit.data(), regen);
  } else {
    Need(left >= 6);
    const size_t s1 = Le16(q), s2 = Le16(q + 2), s3 = Le16(q + 4);
    q += 6;
    left -= 6;
    // The fourth stream has no stored size and takes what is left, which must be at least one
    // byte.
    Need(s1 + s2 + s3 < left);
    const size_t s4 = left - s1 - s2 - s3;
    // The first three streams yield a quarter each, rounded up, and the last the remainder: 10
    // literals split 3, 3, 3, 1. With 5 the share would be 2, and three shares already exceed the
    // total, so that is refused.
    const size_t part = (regen + 3) / 4;
    Need(3 * part <= regen);
    HuffmanStream(q, s1, FLit.data(), part);
    HuffmanStream(q + s1, s2, FLit.data() + part, part);
    HuffmanStream(q + s1 + s2, s3, FLit.data() + 2 * part, part);
    HuffmanStream(q + s1 + s2 + s3, s4, FLit.data() + 3 * part, regen - 3 * part);
  }
  FLitLen = int32_t(regen);
  return header + comp;
}

// Reads the symbol weights, derives the one left unstored and fills FHuf. The weights come as
// 4-bit values or as an FSE stream, depending on the first byte. Returns the bytes taken.
size_t TZstdDecoder::HuffmanTree(const uint8_t* p, size_t n) {
  Need(n >= 1);
  const uint8_t b = p[0];
  std::array<uint8_t, 256> w{};
  size_t count = 0, used;
  if (b >= 128) {
    count = size_t(b) - 127;
    // Two weights share a byte, the high half first. A first byte of 130 means 3 weights in 2
    // bytes, so used is 3.
    used = 1 + (size_t(b) - 126) / 2;
    Need(used <= n);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t byte = p[1 + i / 2];
      w[i] = (i & 1) ? (byte & 15) : (byte >> 4);
    }
  } else {
    Need(size_t(b) + 1 <= n && b > 0);
    TFSETable table;
    const size_t desc = ReadFSETable(p + 1, b, 6, 255, table);
    Need(desc < b);
    TBackBits bits(p + 1 + desc, b - desc);
    TFSEState s1{&table, 0}, s2{&table, 0};
    s1.Init(bits);
    s2.Init(bits);
    bits.Reload();
    for (;;) {
      // Two states take turns on one bit stream. When an update runs past its start, the other
      // state still holds one last symbol. The limit of 255 leaves room for the implied weight.
      Need(count < 255);
      w[count++] = s1.Symbol();
      s1.Update(bits);
      if (!bits.Reload()) {
        Need(count < 255);
        w[count++] = s2.Symbol();
        break;
      }
      Need(count < 255);
      w[count++] = s2.Symbol();
      s2.Update(bits);
      if (!bits.Reload()) {
        Need(count < 255);
        w[count++] = s1.Symbol();
        break;
      }
    }
    used = 1 + size_t(b);
  }
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    Need(w[i] <= 11);
    if (w[i]) sum += 1u << (w[i] - 1);
  }
  Need(sum > 0);
  // A weight w claims 2^(w-1) cells, and the last symbol gets what is missing to the next power of
  // two. Weights 2 and 1 sum to 3, so the table has 4 cells and the missing one gives weight 1.
  const int maxBits = HighBit(sum) + 1;
  Need(maxBits <= 11);
  const uint32_t rest = (1u << maxBits) - sum;
  Need(rest > 0 && (rest & (rest - 1)) == 0);
  w[count++] = uint8_t(HighBit(rest) + 1);

  std::array<uint32_t, 13> rankStart{};
  std::array<uint32_t, 13> rankCount{};
  for (size_t i = 0; i < count; ++i) ++rankCount[w[i]];
  uint32_t next = 0;
  for (int r = 1; r <= maxBits; ++r) {
    // Cells are laid out from the lowest weight, hence the longest codes, upward. In the example
    // of weights 2, 1, 1, weight 1 starts at cell 0 and weight 2 at cell 2.
    rankStart[size_t(r)] = next;
    next += rankCount[size_t(r)] << (r - 1);
  }
  Need(next == (1u << maxBits));
  FHuf.MaxBits = maxBits;
  for (size_t s = 0; s < count; ++s) {
    const int weight = w[s];
    if (!weight) continue;
    const uint32_t len = 1u << (weight - 1);
    // A heavier symbol has a shorter code and fills all cells that begin with it, so one lookup of
    // MaxBits bits finds it.
    const uint8_t nbits = uint8_t(maxBits + 1 - weight);
    uint32_t& at = rankStart[size_t(weight)];
    std::memset(FHuf.Symbols.data() + at, int(s), len);
    std::memset(FHuf.NumBits.data() + at, nbits, len);
    at += len;
  }
  FHasHuf = true;
  return used;
}

void TZstdDecoder::HuffmanStream(const uint8_t* p, size_t n, uint8_t* out, size_t count) const {
  // Each step shows the next MaxBits bits; its entry gives the symbol and the bits it
  // takes. Four steps fit in one refill (4 x 11 bits).
  TBackBits bits(p, n);
  const unsigned maxBits = unsigned(FHuf.MaxBits);
  const uint8_t* sym = FHuf.Symbols.data();
  const uint8_t* nbits = FHuf.NumBits.data();
  size_t i = 0;
  while (i + 4 <= count) {
    bits.Reload();
    for (int k = 0; k < 4; ++k) {
      const uint32_t at = bits.Peek(maxBits);
      out[i++] = sym[at];
      bits.Skip(nbits[at]);
    }
  }
  bits.Reload();
  while (i < count) {
    const uint32_t at = bits.Peek(maxBits);
    out[i++] = sym[at];
    bits.Skip(nbits[at]);
    bits.Reload();
  }
}

// Runs the block's sequences: each copies some literals to the output and then repeats earlier
// output. Literals left over at the end are copied as they are.
void TZstdDecoder::Sequences(const uint8_t* p, size_t n) {
  size_t pos = 0;
  Need(n >= 1);
  uint32_t count = p[0];
  pos = 1;
  if (count == 0) {
    Append(FLit.data(), size_t(FLitLen));
    return;
  }
  if (count == 255) {
    Need(n >= 3);
    // Counts below 128 take one byte, and larger ones two or three. Bytes 129 and 5 give 256 + 5 =
    // 261.
    count = Le16(p + 1) + 0x7F00;
    pos = 3;
  } else if (count >= 128) {
    Need(n >= 2);
    count = ((count - 128) << 8) + p[1];
    pos = 2;
  }
  Need(n - pos >= 1);
  const uint8_t modes = p[pos++];
  Need((modes & 3) == 0);
  struct TKind {
    TFSETable* table;
    int shift, maxLog, maxSymbol, which;
  };
  // The order is that of the table descriptions in the input. The accuracy limit of 9 matches the
  // 512 cells of TFSETable.
  const TKind kinds[3] = {{&FLL, 6, 9, 35, 0}, {&FOF, 4, 8, 31, 1}, {&FML, 2, 9, 52, 2}};
  for (const TKind& k : kinds) {
    switch ((modes >> k.shift) & 3) {
      case 0:
        *k.table = DefaultTable(k.which);
        break;
      case 1:
        Need(n - pos >= 1);
        Need(p[pos] <= k.maxSymbol);
        RleTable(p[pos++], *k.table);
        break;
      case 2:
        pos += ReadFSETable(p + pos, n - pos, k.maxLog, k.maxSymbol, *k.table);
        break;
      // Mode 3 leaves the table as the previous block set it.
      default:
        break;
    }
  }
  Need(pos < n);
  TBackBits bits(p + pos, n - pos);
  TFSEState ll{&FLL, 0}, of{&FOF, 0}, ml{&FML, 0};
  ll.Init(bits);
  of.Init(bits);
  ml.Init(bits);
  bits.Reload();
  size_t litPos = 0;
  const size_t litLen = size_t(FLitLen);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t ofCode = of.Symbol(), mlCode = ml.Symbol(), llCode = ll.Symbol();
    Need(ofCode < 32 && mlCode <= 52 && llCode <= 35);
    uint32_t offValue = (1u << ofCode) + bits.Read(ofCode);
    // A refill guarantees 57 bits, but the extra bits of one sequence can reach 31 + 16 + 16 = 63,
    // so large codes need a refill in between. The read order of offset, match length, literal
    // length is fixed by the format.
    if (ofCode > 24) bits.Reload();
    const uint32_t matchLen = kMLBase[mlCode] + bits.Read(kMLBits[mlCode]);
    if (ofCode + kMLBits[mlCode] + kLLBits[llCode] > 30) bits.Reload();
    const uint32_t litCount = kLLBase[llCode] + bits.Read(kLLBits[llCode]);
    bits.Reload();
    // The last sequence has no successor, so the stream holds no update bits for it.
    if (i + 1 < count) {
      ll.Update(bits);
      ml.Update(bits);
      if (ll.table->AccLog + ml.table->AccLog > 30) bits.Reload();
      of.Update(bits);
      bits.Reload();
    }
    uint32_t offset;
    if (offValue > 3) {
      offset = offValue - 3;
      FRep[2] = FRep[1];
      FRep[1] = FRep[0];
      FRep[0] = int32_t(offset);
    } else {
      // Values 1 to 3 pick a recent offset. With no literals in between the choice moves on by
      // one, and 3 becomes the latest offset minus 1. From 1, 4, 8, value 3 after some literals
      // gives offset 8 and the history 8, 1, 4.
      if (litCount == 0) ++offValue;
      if (offValue == 1) {
        offset = uint32_t(FRep[0]);
      } else {
        const int32_t o = offValue == 2 ? FRep[1] : offValue == 3 ? FRep[2] : FRep[0] - 1;
        if (offValue != 2) FRep[2] = FRep[1];
        FRep[1] = FRep[0];
        FRep[0] = o;
        offset = uint32_t(o);
      }
    }
    Need(litCount <= litLen - litPos);
    Append(FLit.data() + litPos, litCount);
    litPos += litCount;
    // The source must lie in this frame's output. This also stops a zero from the minus-one case
    // and offsets too large for int32_t.
    Need(offset != 0 && int32_t(offset) > 0 && offset <= uint32_t(FOutLen - FFrameStart));
    Reserve(matchLen);
    uint8_t* dst = FOut.data() + FOutLen;
    const uint8_t* src = dst - offset;
    if (offset >= 16) {
      // 16-byte steps never overlap their own source; the output keeps slack for the tail.
      for (uint32_t k = 0; k < matchLen; k += 16) std::memcpy(dst + k, src + k, 16);
    } else if (offset >= matchLen) {
      std::memcpy(dst, src, matchLen);
    } else {
      // A short period: copy it, then keep doubling the periodic run behind us.
      uint32_t k = 0, span = offset;
      // With offset 3 and length 10 the copies are 3, 6 and 1 bytes. The source stays at dst - 3
      // and ends where the target begins, so memcpy does not overlap.
      while (k < matchLen) {
        const uint32_t n = std::min(span, matchLen - k);
        std::memcpy(dst + k, dst + k - span, n);
        k += n;
        span *= 2;
      }
    }
    FOutLen += int32_t(matchLen);
  }
  Append(FLit.data() + litPos, litLen - litPos);
}

std::vector<uint8_t> ZstdDecompress(const uint8_t* Src, int32_t Len, int32_t maxOut) {
  TZstdDecoder decoder(maxOut);
  return decoder.Run(Src, Len);
}
