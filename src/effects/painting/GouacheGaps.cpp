// Closing the gaps a gouache painting on white leaves after its last pass: small
// regions grow shut from their painted neighbours, the others take their mean
// source colour.
#include "core/EffectProgress.h"
#include "effects/painting/GouacheRun.h"

namespace gouache {

// Gives pixel p the mean paint, flat colour and height of its painted 4-neighbours. With none it
// writes nothing and returns false. Coverage is left for the caller to update.
bool TGouacheRun::PaintGapPixelFromNeighbours(int p, bool allowNew) {
  const int x = p % w, y = p / w;
  int k = 0;
  int wr = 0, wg = 0, wb = 0, fr = 0, fg = 0, fb = 0;
  int64_t hs = 0;
  const bool heights = !Hgt.empty();
  auto count = [&](int q) {
    const uint8_t c = Coverage[size_t(q)];
    // Without allowNew, pixels merged moments ago do not count, so the first ring comes out the
    // same in whatever order it is visited.
    if (!(c == kPainted || (allowNew && c == kMerged))) return;
    ++k;
    const uint32_t a = Work[size_t(q)], f = Flat[size_t(q)];
    wr += ChR(a);
    wg += ChG(a);
    wb += ChB(a);
    fr += ChR(f);
    fg += ChG(f);
    fb += ChB(f);
    if (heights) hs += Hgt[size_t(q)];
  };
  if (x > 0) count(p - 1);
  if (x + 1 < w) count(p + 1);
  if (y > 0) count(p - w);
  if (y + 1 < h) count(p + w);
  if (k == 0) return false;
  // The division truncates: reds 10, 20 and 25 give 55 / 3 = 18.
  Work[size_t(p)] = Opaque(wr / k, wg / k, wb / k);
  Flat[size_t(p)] = Opaque(fr / k, fg / k, fb / k);
  if (heights) Hgt[size_t(p)] = uint16_t(hs / k);
  return true;
}

// Closes the region in BlobPix[0 .. n - 1], all kExamined, from its rim inwards. The first loop
// queues pixels touching older paint, the second spreads breadth-first from them. Each pixel is
// queued once, so n entries of MergeQueue are enough.
bool TGouacheRun::MergeSmallUncoveredRegion(int n) {
  if (n == 0 || n > int(MergeQueue.size())) return false;
  int tail = 0;
  for (int i = 0; i < n; ++i) {
    const int p = BlobPix[size_t(i)];
    if (Coverage[size_t(p)] == kExamined && PaintGapPixelFromNeighbours(p, false)) {
      Coverage[size_t(p)] = kMerged;
      MergeQueue[size_t(tail++)] = p;
    }
  }
  for (int head = 0; head < tail; ++head) {
    const int p = MergeQueue[size_t(head)];
    const int x = p % w, y = p / w;
    auto grow = [&](int q) {
      if (Coverage[size_t(q)] == kExamined && PaintGapPixelFromNeighbours(q, true)) {
        Coverage[size_t(q)] = kMerged;
        MergeQueue[size_t(tail++)] = q;
      }
    };
    if (x > 0) grow(p - 1);
    if (x + 1 < w) grow(p + 1);
    if (y > 0) grow(p - w);
    if (y + 1 < h) grow(p + w);
  }
  // In a connected region one painted neighbour is enough to reach every pixel, so tail ends as n
  // or, when only transparent pixels or the picture border surround it, as 0.
  const bool merged = tail == n;
  for (int i = 0; i < n; ++i) {
    const size_t p = size_t(BlobPix[size_t(i)]);
    Coverage[p] = merged ? kPainted : kExamined;
    if (!merged && !Hgt.empty()) Hgt[p] = 0;
  }
  return merged;
}

// Flood-fills each uncovered region in raster order, with BlobPix as both queue and pixel list.
// RunPass waits for the stamps before calling, because this writes Work and Flat.
void TGouacheRun::FillGaps() {
  CheckCancellation();
  const int area = w * h;
  for (int start = 0; start < area; ++start) {
    if (Coverage[size_t(start)] != kUnpainted || ChA(Src[size_t(start)]) == 0) continue;
    int n = 0;
    BlobPix[size_t(n++)] = start;
    Coverage[size_t(start)] = kExamined;
    int64_t sr = 0, sg = 0, sb = 0;
    for (int i = 0; i < n; ++i) {
      const int p = BlobPix[size_t(i)];
      const uint32_t c = Src[size_t(p)];
      sr += ChR(c);
      sg += ChG(c);
      sb += ChB(c);
      const int x = p % w, y = p / w;
      auto join = [&](int q) {
        if (Coverage[size_t(q)] != kUnpainted || ChA(Src[size_t(q)]) == 0) return;
        // Marking on entry rather than on visit keeps a pixel from being queued twice, so n stays
        // within BlobPix.
        Coverage[size_t(q)] = kExamined;
        BlobPix[size_t(n++)] = q;
      };
      if (x > 0) join(p - 1);
      if (x + 1 < w) join(p + 1);
      if (y > 0) join(p - w);
      if (y + 1 < h) join(p + w);
    }
    // The size test comes first, so large regions go straight to their mean.
    if (n > S.MergeLimit || !MergeSmallUncoveredRegion(n)) {
      const uint32_t mean = Opaque(int(sr / n), int(sg / n), int(sb / n));
      for (int i = 0; i < n; ++i) {
        const size_t p = size_t(BlobPix[size_t(i)]);
        Work[p] = mean;
        Flat[p] = mean;
        Coverage[p] = kPainted;
      }
    }
  }
}

}  // namespace gouache
