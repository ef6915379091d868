#pragma once
// Speculative stroke evaluation: worker threads evaluate strokes ahead on shadow
// painters; the committing thread uses a result only when nothing it read has been
// written since, and evaluates the stroke again itself otherwise.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engines/classicpainters/Painter.h"

namespace cpaint {

struct TSpecItem {
  bool IsSeed = false;
  bool Need = false;
  std::atomic<bool> Dead{false};
  int32_t SX = 0, SY = 0, SK = 0;
  TCPRandom SRnd;
  TStrokeCall Call;
  int32_t MX0 = 0, MY0 = 0, MX1 = 0, MY1 = 0;
  std::atomic<int32_t> State{0};  // 0 free, 1 claimed, 2 done, 3 cancelled
  int32_t Who = -1;
  int32_t C0 = 0;
  bool Kept = false;
  bool Failed = false;
};

class TSpecRun {
 public:
  TSpecRun(int items, int w, int h, int shadows);
  void Paint(TPainter& s, int who, int i);

  std::vector<TSpecItem> Items;
  std::vector<int32_t> LastW;  // committing thread only
  int32_t TilesW = 0;
  std::atomic<int32_t> NItems{0};
  std::atomic<int32_t> NLaid{0};
  std::atomic<int32_t> Claim{0};
  std::atomic<int32_t> Quit{0};
  std::unique_ptr<std::atomic<int32_t>[]> Busy;
};

// The workers and shadows of one layer. The destructor stops and joins the workers,
// also when the layer ends by an exception.
class TSpecPainting {
 public:
  TSpecPainting(TPainter& main, int workers, int items);
  ~TSpecPainting();
  TSpecPainting(const TSpecPainting&) = delete;
  TSpecPainting& operator=(const TSpecPainting&) = delete;

  int Workers() const { return int(FThreads.size()); }
  // Publishes the next item; false when the run has no room left.
  bool PublishStroke(const TStrokeCall& c, int mx0, int my0, int mx1, int my1);
  bool PublishCheckpoint(bool need, int sx, int sy, int sk, const TCPRandom& rnd);
  int Published() const { return FRun.NItems.load(std::memory_order_relaxed); }
  TSpecItem& Item(int k) { return FRun.Items[size_t(k)]; }
  // Whether a stroke committed since item k's planning wrote the tile of (x, y).
  bool WrittenSince(int k, int x, int y) const;
  // Marks every item after k dead.
  void KillAfter(int k);
  // Consumes stroke item k in order: the speculative result, or a fresh evaluation.
  void ConsumeStroke(int k);
  // Consumes a dead stroke item k.
  void ConsumeDead(int k);

 private:
  void WorkerLoop(int idx);
  TPainter& FMain;
  TSpecRun FRun;
  std::vector<TPainter*> FShadows;
  std::vector<std::thread> FThreads;
};

}  // namespace cpaint
