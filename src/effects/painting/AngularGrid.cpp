/*
 * Supplies the grid-sized operations that the segmentation stages build on: parallel spans,
 * blurring, piece labelling, plane dumps and random numbers. The grid carries the dimensions and
 * thread count, and its methods write to the caller's vectors, keeping no state between calls.
 * Wide blurs go through GaussBig, which runs its own loops on the same grid's spans and hands the
 * reduced plane to GaussSmooth.
 */
#include "effects/painting/AngularGrid.h"

#include <algorithm>
#include <cmath>

#include "core/DiagFolder.h"
#include "effects/painting/AngularShapes.h"
#include "platform/ThreadPool.h"

namespace bl {

TBL5Grid MakeGrid(int w, int h, int threads) {
  TBL5Grid g;
  g.W = w;
  g.H = h;
  g.N = w * h;
  g.Threads = std::max(1, threads);
  g.BigBlur = true;
  return g;
}

void DumpPlane(const std::string& name, const float* buffer, int64_t highIndex) {
  if (!DiagOn(TDiagDump::Angular)) return;
  // highIndex is the last index and not a count: 99 writes 100 floats, and -1 or less writes zero
  // bytes.
  const size_t count = highIndex + 1 > 0 ? size_t(highIndex + 1) : 0;
  WriteDiagFile(TDiagDump::Angular, name + ".f32", buffer, count * sizeof(float));
}

void TBL5Grid::Spans(int count, const std::function<void(int, int)>& body, int spanSize) const {
  // Rounds up, so count 10 with spanSize 4 gives [0, 4), [4, 8) and [8, 10). Without a pool the
  // body gets the whole range at once, so it must not size buffers by spanSize. A count of 0 still
  // calls it once, with an empty range.
  const int n = (count + spanSize - 1) / spanSize;
  plat::ThreadPool* pool = ThreadPoolFor(Threads);
  if (pool && n > 1) {
    pool->ParallelFor(0, n,
                      [&](int i) { body(i * spanSize, std::min(count, (i + 1) * spanSize)); });
  } else {
    body(0, count);
  }
}

void TBL5Grid::BlurPlane(const std::vector<float>& src, double sigma,
                         std::vector<float>& dst) const {
  if (BigBlur && sigma >= 12.0)
    GaussBig(*this, src, sigma, dst);
  else
    GaussSmooth(src, W, H, sigma, dst, Threads);
}

int TBL5Grid::ConnectedPieces(const std::vector<int>& pal, std::vector<int>& labels) const {
  // One flood fill in scan order, then renumbering by (palette value, first pixel).
  labels.assign(static_cast<size_t>(N), 0);
  std::vector<int> value;  // palette value of each provisional piece
  std::vector<int> stack;
  for (int start = 0; start < N; ++start) {
    // Label 0 means not yet visited, which is why provisional ids start at 1.
    if (labels[start]) continue;
    const int id = static_cast<int>(value.size()) + 1;
    const int v = pal[start];
    value.push_back(v);
    labels[start] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int x = p % W, y = p / W;
      auto visit = [&](int q) {
        if (!labels[q] && pal[q] == v) {
          // Labelling on push and not on pop lets each cell enter the stack at most once.
          labels[q] = id;
          stack.push_back(q);
        }
      };
      // The x tests stop p - 1 and p + 1 from wrapping into the neighbouring row.
      if (x > 0) visit(p - 1);
      if (x < W - 1) visit(p + 1);
      if (y > 0) visit(p - W);
      if (y < H - 1) visit(p + W);
    }
  }
  const int count = static_cast<int>(value.size());
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  // Provisional ids already follow scan order, and the stable sort keeps that order among pieces
  // of equal value.
  std::stable_sort(order.begin(), order.end(), [&](int i, int j) { return value[i] < value[j]; });
  std::vector<int> renum(count + 1, 0);
  // Pieces with values 5, 2, 5 sort as 1, 0, 2, so ids 1, 2, 3 become 2, 1, 3.
  for (int k = 0; k < count; ++k) renum[order[k] + 1] = k + 1;
  for (int& l : labels) l = renum[l];
  return count;
}

void SplitMixSeed(TSplitMix64& r, int64_t seed) {
  r.State = 0x632BE59BD9B4E019ull + static_cast<uint64_t>(seed) * 0x9E3779B97F4A7C15ull;
}

uint64_t SplitMixNext(TSplitMix64& r) {
  r.State += 0x9E3779B97F4A7C15ull;
  uint64_t z = r.State;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double SplitMixUniform(TSplitMix64& r) {
  // Keeps the top 53 bits, which a double holds exactly, and divides by 2^53. The largest result
  // is 1 - 2^-53, so 1 is never returned.
  return static_cast<double>(SplitMixNext(r) >> 11) * (1.0 / 9007199254740992.0);
}

void GaussBig(const TBL5Grid& g, const std::vector<float>& src, double sigma,
              std::vector<float>& dst) {
  // Blocks of a sixth of sigma, at least 2 wide: sigma 12 gives 2, sigma 30 gives 5.
  int b = static_cast<int>(sigma / 6.0);
  if (b <= 1) b = 2;
  const int w = g.W, h = g.H;
  const int ws = (w + b - 1) / b, hs = (h + b - 1) / b;
  std::vector<float> small(static_cast<size_t>(ws) * hs);
  g.Spans(
      hs,
      [&](int i0, int i1) {
        for (int i = i0; i < i1; ++i) {
          const int ya = i * b, yb = std::min((i + 1) * b, h);
          for (int j = 0; j < ws; ++j) {
            const int xa = j * b, xb = std::min((j + 1) * b, w);
            double s = 0;
            for (int y = ya; y < yb; ++y)
              for (int x = xa; x < xb; ++x) s += src[static_cast<size_t>(y) * w + x];
            small[static_cast<size_t>(i) * ws + j] =
                static_cast<float>(s / (double(yb - ya) * (xb - xa)));
          }
        }
      },
      4);
  std::vector<float> blurred;
  // Averaging over b cells already blurs with variance of about b * b / 12, which is taken off
  // before converting to block units. Sigma 30 with b = 5 leaves about 29.97 pixels, or 5.99
  // blocks. The floor of 0.25 keeps the root's argument positive for small sigmas.
  GaussSmooth(small, ws, hs, std::sqrt(std::max(sigma * sigma - double(b) * b / 12.0, 0.25)) / b,
              blurred, g.Threads);
  dst.assign(static_cast<size_t>(w) * h, 0.0f);
  g.Spans(
      h,
      [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
          const double fy = (y + 0.5) / b - 0.5;
          // The position is negative before the first block centre, so this must floor and not
          // truncate. With b = 4, y = 0 lies at -0.375; floor gives -1, both rows clamp to 0 and
          // the border stays flat, where truncation would extrapolate.
          const int yf = static_cast<int>(std::floor(fy));
          const double ty = fy - yf;
          const float* r0 = &blurred[static_cast<size_t>(std::clamp(yf, 0, hs - 1)) * ws];
          const float* r1 = &blurred[static_cast<size_t>(std::clamp(yf + 1, 0, hs - 1)) * ws];
          for (int x = 0; x < w; ++x) {
            const double fx = (x + 0.5) / b - 0.5;
            const int xf = static_cast<int>(std::floor(fx));
            const double tx = fx - xf;
            const int c0 = std::clamp(xf, 0, ws - 1), c1 = std::clamp(xf + 1, 0, ws - 1);
            const double top = r0[c0] + (r0[c1] - r0[c0]) * tx;
            const double bot = r1[c0] + (r1[c1] - r1[c0]) * tx;
            dst[static_cast<size_t>(y) * w + x] = static_cast<float>(top + (bot - top) * ty);
          }
        }
      },
      16);
}

}  // namespace bl
