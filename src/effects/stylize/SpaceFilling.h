#pragma once
// The space-filling context shared by "Mosaic", "Circles" and "Triangles" during one
// run: read-only views of the working picture (rows, edge strength, summed-area
// tables), the coverage state (covered mask, 16 x 16 occupancy tiles, open tiles),
// the seed sources and the uniform islands, with the operations every worker calls.
// Workers only read it; the effect's own thread changes coverage between parallel
// sections.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TSFDCandidate {
  float X = 0, Y = 0;  // centre; pixel centres lie at .5
  float Half = 0;      // half side, radius or circumradius
  float CosR = 1, SinR = 0;
  uint8_t R8 = 0, G8 = 0, B8 = 0;
  float Score = 0;
};

struct TSFDUniformCenter {
  int X = 0, Y = 0;
  float MaxHalf = 0;
};

struct TSFDPoint {
  int X = 0, Y = 0;
};

using TSFDRowArray = std::vector<const uint32_t*>;  // BGRA premultiplied rows
using TSFDSingleArray = std::vector<float>;
// One flag per pixel, 64 to a word, each row starting on a whole word.
struct TSFDBitPlane {
  int Stride = 0;  // words per row
  std::vector<uint64_t> Words;
  void Reset(int w, int h) {
    Stride = (w + 63) / 64;
    Words.assign(size_t(Stride) * h, 0);
  }
  bool Get(int x, int y) const { return (Words[size_t(y) * Stride + (x >> 6)] >> (x & 63)) & 1u; }
  void Set(int x, int y) { Words[size_t(y) * Stride + (x >> 6)] |= uint64_t(1) << (x & 63); }
  // Any flag among the columns a..b of row y (a <= b).
  bool Any(int y, int a, int b) const {
    const uint64_t* row = Words.data() + size_t(y) * Stride;
    const int wa = a >> 6, wb = b >> 6;
    const uint64_t lo = ~uint64_t(0) << (a & 63), hi = ~uint64_t(0) >> (63 - (b & 63));
    if (wa == wb) return (row[wa] & lo & hi) != 0;
    if (row[wa] & lo) return true;
    for (int k = wa + 1; k < wb; ++k)
      if (row[k]) return true;
    return (row[wb] & hi) != 0;
  }
};
using TSFDBoolArray = TSFDBitPlane;
using TSFDIntArray = std::vector<int>;
using TSFDPointArray = std::vector<TSFDPoint>;
using TSFDUniformCenters = std::vector<TSFDUniformCenter>;
using TSFDCandidates = std::vector<TSFDCandidate>;

// Summed-area table of (w + 1) x (h + 1) entries, row 0 and column 0 zero. The narrow
// form keeps sums modulo 2^32, which is exact for every box whose true sum stays below
// 2^32; the routine picks the wide form when its largest box could exceed that.
struct TSFDSat {
  std::vector<uint32_t> Narrow;
  std::vector<int64_t> Wide;
  bool IsWide = false;
  void Reset(bool wide, size_t entries);
  void Release();
  // The sum over the inclusive box (stride S).
  int64_t Box(int stride, int x1, int y1, int x2, int y2) const {
    const size_t a = size_t(y2 + 1) * stride + x2 + 1, b = size_t(y1) * stride + x1,
                 c = size_t(y1) * stride + x2 + 1, d = size_t(y2 + 1) * stride + x1;
    if (IsWide) return Wide[a] + Wide[b] - Wide[c] - Wide[d];
    return static_cast<uint32_t>(Narrow[a] + Narrow[b] - Narrow[c] - Narrow[d]);
  }
};

class TSFDContext {
 public:
  int w = 0, h = 0;
  TSFDRowArray SrcRows;
  TSFDSingleArray EdgeMap;
  TSFDBoolArray Covered;
  TSFDSat SatR, SatG, SatB, SatR2, SatG2, SatB2;
  int SatStride = 0;  // 0 while the tables do not exist yet
  TSFDIntArray TileCoveredCount;
  int TilesX = 0;
  TSFDPointArray ContourPts;
  int ContourCount = 0;
  TSFDIntArray OpenTiles;
  int OpenTilesCount = 0;
  TSFDUniformCenters UniformCenters;
  int UniformCount = 0;
  int UniformCursor = 0;

  // xorshift32; the state is never 0.
  static void RngStep(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
  }
  static float RngFloat(uint32_t& s) {
    RngStep(s);
    return static_cast<float>(s / 4294967295.0);
  }
  static int RngInt(uint32_t& s, int bound) {
    if (bound <= 1) return 0;
    RngStep(s);
    return static_cast<int>(s % static_cast<uint32_t>(bound));
  }

  int64_t SatGet(const TSFDSat& sat, int x1, int y1, int x2, int y2) const {
    return sat.Box(SatStride, x1, y1, x2, y2);
  }
  bool BboxAllTilesEmpty(int xMin, int yMin, int xMax, int yMax) const;
  void PickSeed(float half, float contourFrac, int retries, uint32_t& rng, float& sx,
                float& sy) const;

  static bool PointInSquare(float px, float py, float cx, float cy, float half, float cosR,
                            float sinR);
  bool EvaluateSquare(float cx, float cy, float half, float cosR, float sinR, float edgeRejectLevel,
                      float colorTolSq, uint8_t& mR, uint8_t& mG, uint8_t& mB, float& score) const;
  static bool PointInCircle(float px, float py, float cx, float cy, float r);
  bool EvaluateCircle(float cx, float cy, float r, float edgeRejectLevel, float colorTolSq,
                      uint8_t& mR, uint8_t& mG, uint8_t& mB, float& score) const;
  static bool PointInTriangle(float px, float py, float cx, float cy, float r, float cosA,
                              float sinA);
  bool EvaluateTriangle(float cx, float cy, float r, float cosA, float sinA, float edgeRejectLevel,
                        float colorTolSq, uint8_t& mR, uint8_t& mG, uint8_t& mB,
                        float& score) const;
};

// The three corners of an equilateral triangle (circumradius r, angle A), each
// coordinate held as a single: V0 at A, V1 at A + 120 degrees, V2 at A - 120 degrees.
struct TSFDTriangle {
  float X0 = 0, Y0 = 0, X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  TSFDTriangle() = default;
  TSFDTriangle(float cx, float cy, float r, float cosA, float sinA);
  // No two edge values of opposite sign: points on an edge are inside.
  bool Contains(float px, float py) const;
};

// The inside rule of one shape (exact, as the point tests) with a row scan that tests
// only the pixels near the outline: per row, the pixel columns that can hold members and
// those that surely do, found in double precision with a safety margin far above the
// rounding of the exact tests. Sizes of 2 or less take every pixel of their box.
class TSFDShapeTest {
 public:
  enum TKind { Square, Circle, Triangle };
  TSFDShapeTest(TKind kind, float cx, float cy, float half, float cosR, float sinR);
  bool Inside(float px, float py) const;
  // Within [x0, x1]: columns from..to may be inside, inFrom..inTo (a part of it, possibly
  // empty) surely are. from > to when the row holds none.
  void Row(int y, int x0, int x1, int& from, int& to, int& inFrom, int& inTo) const;

 private:
  TKind Kind;
  float Cx, Cy, Half, Cos, Sin;
  bool All;
  TSFDTriangle Tri;
  // Per row the members satisfy linear conditions K * u + M(py) >= 0 in u = px - cx,
  // M = A - B * py; Inv = 1 / K (0 when K is 0) and E the margin.
  struct TLine {
    double K, Inv, A, B;
  };
  TLine Lines[4];
  int LineCount = 0;
  double E = 0;
};

// Floor and ceiling of values limited to +-1e9 (std::floor is a library call on the
// baseline instruction set).
inline int SFDFloor(double v) {
  v = v < -1e9 ? -1e9 : (v > 1e9 ? 1e9 : v);
  const int i = static_cast<int>(v);
  return i - (v < i);
}
inline int SFDCeil(double v) {
  v = v < -1e9 ? -1e9 : (v > 1e9 ? 1e9 : v);
  const int i = static_cast<int>(v);
  return i + (v > i);
}

// The seed of the space-filling effects: the fixed seed when one is set, else 1969.
int SpaceFillingSeed();
