#pragma once
// The working state of one gouache run: settings, planes, the current blob and
// the stroke tables. The effect routine owns one; tests build one on a fixture.
#include <cstdint>
#include <span>
#include <vector>

#include "core/EffectOptions.h"
#include "platform/ThreadPool.h"
#include "platform/gfx/Image.h"

namespace gfx {
class Surface;
}

namespace gouache {

inline int ChR(uint32_t c) { return int((c >> 16) & 255); }
inline int ChG(uint32_t c) { return int((c >> 8) & 255); }
inline int ChB(uint32_t c) { return int(c & 255); }
inline int ChA(uint32_t c) { return int(c >> 24); }
inline uint32_t Opaque(int r, int g, int b) {
  return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}
// Sum of the absolute channel differences.
inline int ColourDist(uint32_t a, uint32_t b) {
  const int dr = ChR(a) - ChR(b), dg = ChG(a) - ChG(b), db = ChB(a) - ChB(b);
  return (dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db);
}
inline bool NearWhite(uint32_t c) { return ChR(c) > 240 && ChG(c) > 240 && ChB(c) > 240; }
inline int Luma(uint32_t c) { return (77 * ChR(c) + 151 * ChG(c) + 28 * ChB(c)) >> 8; }
inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// plat::RoundI without the library call: nearest, halves to even, for |v| < 2^51.
inline int RoundEven(double v) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  return int(int64_t((v + kShift) - kShift));
}

struct TGouacheSettings {
  int P1 = 70, P2 = 25, P3 = 25, P4 = 50, P5 = 30;  // clamped to 0..100
  int N = 0;                                        // passes
  int Rmax = 0, Rmin = 0, E = 0;
  int MinBlob = 0, MergeLimit = 0, SeedCap = 0;
  int EdgeThr = 0, ColDiv = 0, EdgeDiv = 0;
  int StrokeAmp = 0, GrainAmp = 0, HeightAmp = 0;
  float StrokeScale = 1.0f;
};

// Sliders (unclamped) and the working and whole picture sizes onto the settings.
TGouacheSettings MakeGouacheSettings(int p1, int p2, int p3, int p4, int p5, int w, int h,
                                     int fullW, int fullH);

// Smooths a ring of count (>= 3) integers with seven Gaussian weights of sigma.
void RingSmooth(int* ring, int count, float sigma);

// Per pixel of row dy from the seed, columns dx0 .. dx0 + n - 1: 1 when it lies within
// the squared distance maxQ and, beyond minQ, inside the polygon of the spokes, else 0.
// ring holds the spokes + 1 lengths, the last repeating the first. angles, when set,
// holds the fast angle in steps of each of the row's pixels (FastAngleTable's row).
void PolygonRow(const int* ring, int spokes, double angleStep, double invStep, int dy, int dx0,
                int n, int64_t minQ, int64_t maxQ, const double* angles, uint8_t* inside);
// The fast angle in steps of every offset up to reach from the seed, row by row from
// (-reach, -reach), with room for a group of four past the last.
void FastAngleTable(int reach, double invStep, std::vector<double>& table);

// The grain of n tip pixels drawn from the generator's state: per pixel, in order,
// Int(3) != 0 ? amp : -Int(amp + 1), stored plus amp (idx null: not stored). The state
// after the last draw.
uint32_t GrainDraws(uint32_t state, int n, int amp, uint8_t* idx);

// Over n blob pixels (indices pix, source colours col): adds to before the distances
// to the flat paint there and to after those to the fill.
void ImprovementSums(const int* pix, const uint32_t* col, int n, const uint32_t* flat,
                     uint32_t fill, int64_t& before, int64_t& after);

// Coverage values.
enum : uint8_t { kUnpainted = 0, kPainted = 1, kMerged = 2, kExamined = 3 };

struct TGouacheRun {
  TGouacheSettings S;
  int w = 0, h = 0;
  plat::ThreadPool* Pool = nullptr;  // nullptr: loops run inline
  gfx::Image Raster;                 // the source as premultiplied BGRA
  std::span<const uint32_t> Src;     // its pixels, w * h: Raster's own when its rows are contiguous
  std::vector<uint32_t> SrcPixels;   // else a contiguous copy
  bool HasTransparency = false;
  bool DoClear = true;
  bool Preview = false;
  gfx::Surface* Dst = nullptr;
  uint64_t LastRefresh = 0;  // tick of the last intermediate display
  std::vector<int64_t> Keys;

  std::vector<uint8_t> LumaPlane;
  std::vector<uint16_t> EdgeMap;  // at most 2 x 765
  std::vector<uint32_t> Work, Flat;
  std::vector<uint8_t> Coverage;
  std::vector<int> BlobPix;
  std::vector<int> MergeQueue;

  TBrushWork Brush;
  bool BrushActive = false;

  // Current blob.
  std::vector<int> SpokeR;
  std::vector<int> SpokeRing;  // SpokeR and its first length again, for the row scan
  std::vector<float> SpokeCos, SpokeSin;
  int QSpokes = 0, QMinR = 0, QMaxR = 0, Qsx = 0, Qsy = 0, QX0 = 0, QX1 = 0, QY0 = 0, QBBW = 0;
  float QAngleStep = 0;
  double QInvStep = 0;  // 1 / QAngleStep, for the fast angle
  // The pass's fast angles for blobs whose longest spoke is at most AngleReach.
  std::vector<double> AngleTable;
  int AngleReach = -1;
  std::vector<int> RowBuf, RowCnt, RowCov;
  std::vector<uint32_t> RowBufC;
  std::vector<int64_t> RowSumR, RowSumG, RowSumB;

  // Strokes.
  std::vector<uint8_t> BrAlpha;
  int BrW = 0, BrH = 0, BrArea = 0;
  int FGW = 0, FGH = 0;
  std::vector<float> FldX, FldY;
  std::vector<uint16_t> Hgt;  // paint height, at most 3000
  // A blob's strokes: their sizes and stamps, per stroke and tip pixel the opacity
  // (<= 150) and height step (<= 15), per stroke the generator's state its grain
  // starts from and per stroke and channel the shade at each grain offset.
  struct TStrokeSet {
    std::vector<int> StBrW2, StBrH2, StStart, StCount, StampX, StampY;
    std::vector<uint8_t> AlphaLUT, HgtInc, GrainShades;
    std::vector<uint32_t> GrainSeed;
    void Swap(TStrokeSet& o);
  };
  // The effect thread draws the next blob's strokes into Strokes while the stamps of
  // Sent are laid; the two swap when the next stamps are sent.
  TStrokeSet Strokes, Sent;
  // The box the stamps of Sent read and write: while they are in flight a blob filled
  // outside it need not wait for them.
  struct TBox {
    int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1, WMax = 0, HMax = 0;
  } SentBox;
  // Opacity and height step of the tip per height factor k, made when k first occurs.
  std::vector<uint8_t> KAlpha, KInc, KMade;
  std::vector<uint8_t> StampFactor;  // per pixel of the current stamps' box
  std::vector<size_t> StampOffset;   // per stroke, its scaled tip in StampTables
  std::vector<uint8_t> StampTables;
  std::vector<int> StampSpans;
  std::vector<int> BandFirst, BandFill, BandStamps;  // per band its stamps' strokes and indices
  // The last blob's stamps: their strokes, their rows in bands and the box of their
  // factors, and per stroke whether its tables are built (2) or not yet (0).
  struct TStampJob {
    int Strokes = 0, Bands = 0, BandH = 0, BandY0 = 0, BandY1 = 0, BoxX0 = 0, BoxW = 0;
    int Items = 0;  // Strokes tables, then Bands bands
    uint32_t Fill = 0;
    bool Lanes = false;
  } Job;
  std::unique_ptr<std::atomic<int>[]> TableState;
  // The last blob's stamps, laid on the pool while the next blobs are sought and, away
  // from their box, filled and stroked: they write Work and Hgt and read the paint's
  // flat colours and coverage as that blob left them.
  plat::Task Stamping;
  uint32_t StampsSent = 0;              // stamp jobs sent to the pool
  std::atomic<uint32_t> StampsOpen{0};  // the last whose items are laid out
  std::atomic<int> StampNext{0};        // its next item to take

  TGouacheRun() = default;
  ~TGouacheRun();
  TGouacheRun(const TGouacheRun&) = delete;
  TGouacheRun& operator=(const TGouacheRun&) = delete;

  // body(i) for i in [0, n) on the run's pool.
  template <typename F>
  void For(int n, F&& body) {
    if (Pool)
      Pool->ParallelFor(0, n, body);
    else
      for (int i = 0; i < n; ++i) body(i);
  }

  // Setup steps.
  void ComputeLumaAndEdges();
  void PrepareStrokes(const std::vector<uint8_t>& tip, int tipW, int tipH);
  // One pass (p = 0 .. N - 1) with its presentation on Dst.
  void RunPass(int p);
  void Present();
  // One blob at (x, y) for pass radius R; the painted pixel count, 0 when skipped.
  int PlaceBlob(int x, int y, int R, int Q);
  bool InsidePolygon(int dx, int dy, double q, int spokes) const;
  void StrokeBlob(int n, uint32_t fill);
  // Lays the stamps of Sent's strokes 0 .. strokes - 1 within SentBox.
  void ApplyStamps(int strokes, uint32_t fill);
  // Whether the stamps in flight may touch the box x0 .. x1, y0 .. y1.
  bool StampsMeet(int x0, int y0, int x1, int y1) const;
  // Item i of the stamp work: below Job.Strokes a stroke's tables, else a band,
  // which waits for the tables it uses; items run in ascending order never wait.
  void StampItem(int i);
  // Takes and runs items of the stamp work until none is left.
  void TakeStampItems();
  void BuildStrokeTables(int i);
  void StampBand(int b);
  // Waits for the stamps in flight: before anything changes the paint or reads Work or Hgt.
  void FinishStamps();
  // Last-pass steps.
  void FillGaps();
  bool MergeSmallUncoveredRegion(int n);
  bool PaintGapPixelFromNeighbours(int p, bool allowNew);
  void Relief();
  void Contours();
};

}  // namespace gouache
