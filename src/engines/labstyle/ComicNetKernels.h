#pragma once
// Padded tensors and the kernels of the comic line network: reflection margins,
// convolutions, instance normalisation and bilinear enlargement by two.
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "engines/labstyle/ComicNet.h"
#include "platform/UnsetAllocator.h"

namespace comicnet {

struct TRun;

// C channel planes of R = H + 2P rows of S values; value (c, y, x) at
// D[(c * R + y + P) * S + x + P], x and y from -P on. Rows and the array end have
// slack so that 8- and 16-wide loops need no tails.
struct TTensor {
  int C = 0, W = 0, H = 0, P = 0, S = 0, R = 0;
  // Left unset on resize: TTensor zero-fills it itself, on several threads when it can.
  std::vector<float, plat::TUnsetAllocator<float>> D;

  // A zero-filled array of the new shape. The old array is dropped first, unless it is
  // at most an eighth larger than the new one: then it is reused.
  void Init(int aC, int aW, int aH, int aP);
  // The same, the zeros written on the run's threads.
  void Init(const TRun& run, int aC, int aW, int aH, int aP);
  void Release();
  float* Row(int c, int y) { return D.data() + (std::size_t(c) * R + y + P) * S + P; }
  const float* Row(int c, int y) const { return D.data() + (std::size_t(c) * R + y + P) * S + P; }
};

// How one network run executes: its parallel loop and its inner loops. Passed to
// every kernel, so that runs on different threads share nothing.
struct TRun {
  const ComicParFor* ParFor = nullptr;  // none or empty: the run time's pool
  bool Avx2Fma = false;
  bool Avx512 = false;  // the convolution tiles in 16-wide form (needs Avx2Fma for the rest)
  void For(int count, const std::function<void(int)>& body) const;
};

bool HasAvx2Fma();
bool HasAvx512();

// Requires W > P and H > P.
void MirrorMargin(const TRun& run, TTensor& x);
// Stride 1, K odd, x.P >= K / 2, out of x's size: picks the path.
void Conv(const TRun& run, const TTensor& x, TTensor& out, const float* wt, const float* bias,
          int k);
void ConvRows(const TRun& run, const TTensor& x, TTensor& out, const float* wt, const float* bias,
              int k);
// out.C a multiple of 4; x.P >= 1.
void Conv3Fast(const TRun& run, const TTensor& x, TTensor& out, const float* wt, const float* bias);
// out.C a multiple of 4; stride 1 (x.P >= K / 2) or 2 (zero padding, x.W = 2 out.W).
void ConvPacked(const TRun& run, const TTensor& x, TTensor& out, const float* wt, const float* bias,
                int k, int stride);
// Which rows ConvPackedRows makes: Rows output rows from row OutY0 of out; x's row 0
// is input row InY0 of an input InH rows high (stride 2 reads zeros outside it).
struct TRowWindow {
  int Rows = 0, OutY0 = 0, InY0 = 0, InH = 0;
};
// ConvPacked over a window of rows. Stride 1 reads x's rows around the window's
// local rows 0..Rows-1 (InY0 and InH unused) and writes rows OutY0.. of out.
void ConvPackedRows(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
                    const float* bias, int k, int stride, const TRowWindow& win);
// ConvRows over x's rows 0..rows-1 into rows y0.. of out.
void ConvRowsInto(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
                  const float* bias, int k, int rows, int y0);
// Stride-2 3x3 convolution with zero padding; x.W and x.H even, out of half size.
void ConvDown(const TRun& run, const TTensor& x, TTensor& out, const float* wt, const float* bias);
void ConvDownSplit(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
                   const float* bias);
// Adds a row's values and squares (in double, four lanes) to a channel's sums: Norm's
// statistics, row by row.
void AddRowSums(const float* r, int w, double& total, double& squares);
// Per channel (v - mean) / sqrt(variance + 1e-5), then + add (no ReLU) or ReLU.
void Norm(const TRun& run, TTensor& x, bool relu, const TTensor* add);
// Bilinear enlargement by two, half-pixel centres, clamped edges.
void Enlarge(const TRun& run, const TTensor& x, TTensor& out);
// Conv(K = 3) of the reflected Enlarge of x into out (x.C channels in, out of twice
// x's size), bands of `bandRows` output rows at a time, so that the enlarged tensor
// never exists whole. Same values as Enlarge, MirrorMargin and Conv.
void EnlargeConv3(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
                  const float* bias, int bandRows);
// Rows rowBegin..rowEnd-1 of that result (of 2 x.H rows) into out's rows outY0...
// scratch, when given, holds the enlarged band between calls.
void EnlargeConv3Rows(const TRun& run, const TTensor& x, TTensor& out, const float* wt,
                      const float* bias, int bandRows, int rowBegin, int rowEnd, int outY0 = 0,
                      TTensor* scratch = nullptr);

}  // namespace comicnet
