#pragma once
// Speculative stroke evaluation: worker threads evaluate strokes ahead on shadow
// painters; the committing thread uses a result only when nothing it read has been
// written since, and evaluates the stroke again itself otherwise.
//
// A stroke's box holds every canvas pixel it reads or writes. Two strokes whose boxes
// are disjoint give the same canvas in either order, so a stroke is committed as soon
// as every earlier stroke not yet committed has a box disjoint from its own, and a
// worker takes only such a stroke. Nothing is committed past a seed checkpoint that
// may still undo the items after it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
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
  // The box only shrinks while the item is pending: any mix of its old and new sides
  // holds the stroke.
  std::atomic<int32_t> MX0{0}, MY0{0}, MX1{0}, MY1{0};
  // 0: the box is the stroke's reach, to be fitted around its trace; 1: being fitted;
  // 2: fitted, and Big and Wide hold.
  std::atomic<int32_t> Fit{2};
  int64_t Reach = 0;             // pixels of the box of the reach
  std::atomic<bool> Big{false};  // left to the painting thread
  bool Wide = false;             // run ahead only on a wide shadow
  bool Holds(int x, int y) const {
    return x >= MX0.load(std::memory_order_relaxed) && x <= MX1.load(std::memory_order_relaxed) &&
           y >= MY0.load(std::memory_order_relaxed) && y <= MY1.load(std::memory_order_relaxed);
  }
  // The most box pixels a worker may give the stroke (0: no limit): a worker that finds
  // its box larger leaves it to the painting thread.
  int64_t Cap = 0;
  std::atomic<int32_t> State{0};     // 0 free, 1 claimed, 2 done, 3 cancelled, 4 committing
  std::atomic<bool> Settled{false};  // committed, resolved or dropped
  int32_t Who = -1;
  int32_t C0 = 0;
  bool Kept = false;
  bool Failed = false;
  // A worker's stroke that lays nothing gives its shadow back at once: what the commit
  // needs of it, the read tiles and the counts, is kept here.
  bool Freed = false;
  int32_t NRd = 0;
  std::vector<int32_t> RdTiles;
  int32_t NTried = 0, NLaid = 0, NSkipped = 0;
  int64_t NBox = 0;
};

// The wide shadows' limit for the box of a stroke's trace: three halves of the wide limit
// shared by the wide shadows, each taking at least half the limit and at most all of it.
int64_t TracedBoxPixels(int64_t wideBox, int wideShadows);

class TSpecRun {
 public:
  TSpecRun(int items, int w, int h, int shadows);
  void Paint(TPainter& s, int who, int i);
  // Gives back the shadow of item i's stroke, which a worker has evaluated and which lays
  // nothing, keeping what its commit reads.
  void GiveBack(TPainter& s, int i);
  // Frees the shadow that item i holds, if it still holds one.
  void Release(int i);

  // A ring of items; item k lives in slot k & Mask.
  std::vector<TSpecItem> Items;
  size_t Mask = 0;
  TSpecItem& Slot(int k) { return Items[size_t(k) & Mask]; }
  const TSpecItem& Slot(int k) const { return Items[size_t(k) & Mask]; }
  // Per 8 x 8 tile: the highest commit stamp that wrote it. Strokes with disjoint boxes
  // may share a tile and commit at once: the stamps only grow.
  std::vector<int32_t> LastW;
  int32_t Stamped(size_t t) const {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(LastW[t])).load(std::memory_order_relaxed);
  }
  void Stamp(size_t t, int32_t v) {
    std::atomic_ref<int32_t> a(LastW[t]);
    int32_t was = a.load(std::memory_order_relaxed);
    while (was < v && !a.compare_exchange_weak(was, v, std::memory_order_relaxed)) {
    }
  }
  int32_t TilesW = 0;
  std::atomic<int32_t> NItems{0};
  std::atomic<int32_t> NLaid{0};
  // The first item not yet settled.
  std::atomic<int32_t> Low{0};
  // Items settled so far.
  std::atomic<int32_t> NSettled{0};
  std::atomic<int32_t> Quit{0};
  // Shadows below WideShadows take strokes whose planned box holds up to WideBox pixels,
  // the others up to kAheadBoxPixels.
  int32_t WideShadows = 0;
  int64_t WideBox = kAheadBoxPixels;
  // The wide shadows' limit for the box of a stroke's trace; a box fitted around the
  // trace that the stroke can reach may hold up to twice as many.
  int64_t TracedBox = kAheadBoxPixels / 2;
  // Evaluations finished; the committing thread sleeps on Wake only while Sleeping.
  std::atomic<int32_t> Finished{0};
  std::atomic<bool> Sleeping{false};
  std::mutex WakeLock;
  std::condition_variable Wake;
  std::unique_ptr<std::atomic<int32_t>[]> Busy;
  // Per shadow: the relief of its kept stroke, shaped ahead.
  std::vector<std::unique_ptr<TReliefJob>> Jobs;
  // Workers with a free shadow and nothing they may take: 1 on a narrow shadow, 2 on a
  // wide one.
  std::unique_ptr<std::atomic<int32_t>[]> Hungry;
  // The first item each worker is scanning (INT32_MAX: none).
  std::unique_ptr<std::atomic<int32_t>[]> ScanLow;
  // Idle workers block on Bell; Ring moves it when an item is published or settled and
  // wakes the dozing workers.
  std::atomic<uint32_t> Bell{0};
  std::atomic<int32_t> Dozing{0};
  // Strokes left to the painting thread by the workers.
  std::atomic<int32_t> NLeft{0};
  void Ring();
  // Relief jobs are numbered and queued in one order; the painter's counters are summed
  // by every committing thread.
  std::mutex CommitLock;
  // The first failure of a commit on a worker, raised on the painting thread.
  std::exception_ptr Error;
  std::atomic<bool> Failed{false};
  // The layer tops up coverage (for the checkpoints' test).
  bool TopUp = false;
  // Counts of the strokes committed on workers, for the painter's fields.
  std::atomic<int64_t> Tried{0}, Laid{0}, Skipped{0}, Box{0}, Ahead{0};
};

// The workers and shadows of one layer. The destructor stops and joins the workers,
// also when the layer ends by an exception.
class TSpecPainting {
 public:
  // items: the most items published and not yet settled at any time; wideBox: the
  // largest planned box run ahead (0: WideBoxPixels of the picture); shadowWorkers: the
  // workers the shadows are counted for (-1: workers), fewer keeping the memory of
  // that many.
  TSpecPainting(TPainter& main, int workers, int items, int64_t wideBox = 0, bool topUp = false,
                int shadowWorkers = -1);
  ~TSpecPainting();
  TSpecPainting(const TSpecPainting&) = delete;
  TSpecPainting& operator=(const TSpecPainting&) = delete;

  int Workers() const { return int(FThreads.size()); }
  // Whether count more items fit in the ring now.
  bool Room(int count) const;
  // Publishes the next item; false when the ring has no room now.
  // fullArea: the pixels of the box of a trace of the stroke's whole length (0: none); a
  // stroke that may grow far beyond its box is left to the painting thread, and a box
  // fitted around a trace counts double against the narrow shadows' limit and against
  // twice TracedBoxPixels on the wide ones, where the stroke's own box holds at most
  // TracedBoxPixels.
  bool PublishStroke(const TStrokeCall& c, int mx0, int my0, int mx1, int my1,
                     int64_t fullArea = 0);
  // PublishStroke with the box that holds every pixel the stroke can read or write: the
  // box of its reach, fitted around its trace by the first thread that needs it so.
  bool PublishPlanned(const TStrokeCall& c);
  // Fits stroke k's box, or waits while another thread fits it.
  void Fitted(int k);
  // c0: the commit stamp taken before need was read from the canvas.
  bool PublishCheckpoint(bool need, int sx, int sy, int sk, const TCPRandom& rnd, int32_t c0);
  // The commit stamp now: every commit stamped below it is whole in the canvas.
  int32_t CommitStamp() const { return FRun.NLaid.load(std::memory_order_acquire); }
  // Whether a commit stamped c0 or later wrote the tile of (x, y).
  bool WrittenAfter(int32_t c0, int x, int y) const;
  int Published() const { return FRun.NItems.load(std::memory_order_relaxed); }
  // Items published and not yet settled.
  int Unsettled() const { return Published() - FRun.NSettled.load(std::memory_order_relaxed); }
  TSpecItem& Item(int k) { return FRun.Slot(k); }
  // Whether a stroke committed since item k's planning wrote the tile of (x, y).
  bool WrittenSince(int k, int x, int y) const { return WrittenAfter(FRun.Slot(k).C0, x, y); }
  // Marks every item after k dead.
  void KillAfter(int k);
  // Consumes stroke item k in order: the speculative result, or a fresh evaluation.
  void ConsumeStroke(int k);

  // Out-of-order settling, on the committing thread.
  int Low() const { return FRun.Low.load(std::memory_order_relaxed); }
  bool Settled(int k) const { return FRun.Slot(k).Settled.load(std::memory_order_acquire); }
  // Whether an earlier unsettled live stroke's box meets stroke k's box.
  bool StrokeBlocked(int k) const;
  // Whether an earlier unsettled live stroke's box holds checkpoint k's seed.
  bool SeedBlocked(int k) const;
  // Whether a worker has finished stroke k.
  bool Finished(int k) const { return FRun.Slot(k).State.load(std::memory_order_acquire) == 2; }
  // Whether a worker waits for a stroke it may take (wide: on a wide shadow): then the
  // committing thread leaves strokes to the workers.
  bool AnyHungry(bool wide) const;
  // Whether a shadow that may take a stroke (wide: a wide one) is free.
  bool FreeShadow(bool wide) const;
  // Claims unclaimed stroke k for the committing thread; false when a worker has it.
  bool ClaimHere(int k);
  // Commits stroke k, claimed here or finished by a worker: the result, or a fresh
  // evaluation when it is stale.
  void Commit(int k, bool here);
  // Settles dead item k unless a worker is still evaluating it.
  bool DropDead(int k);
  // Claims stroke k that a worker has finished for its commit here.
  bool ClaimFinished(int k);
  // Marks item k settled and moves Low past settled items.
  void Settle(int k);
  // Moves Low past settled items (the painting thread only).
  void AdvanceLow();
  // Raises the failure of a commit on a worker.
  void RaiseFailure();
  // Waits until a worker finishes an evaluation after seen, or a short time passes.
  int FinishedCount() const { return FRun.Finished.load(std::memory_order_acquire); }
  void WaitFinished(int seen);

 private:
  bool PublishBox(const TStrokeCall& c, int mx0, int my0, int mx1, int my1, int64_t fullArea,
                  bool fitted);
  void WorkerLoop(int idx);
  // Fits the box of an item published by PublishPlanned unless another thread has.
  void TryFit(TSpecItem& it);
  // Claims a free stroke clear of every earlier pending stroke (a wide one only when
  // wide); -1 when none.
  int Pick(int idx, bool wide);
  // Holds the slots from Low on for a worker's scan; returns Low.
  int HoldScan(int idx);
  // Settles on worker idx what can be settled in order: finished strokes whose results
  // are not stale, and checkpoints that do not step back.
  void Sweep(int idx);
  // Whether a commit stamped from stroke k's start on wrote a tile that a worker's
  // evaluation of it read.
  bool Stale(int k) const;
  bool CommitAhead(int k);
  bool ResolveAhead(int k);
  void SettleAhead(int k);
  // Wakes the painting thread from WaitFinished.
  void WakeMain();
  // The commit of stroke k's result, claimed by this thread (team: large strokes are
  // split over the team).
  void CommitResult(int k, bool team);
  // Adds the counts of the strokes committed on workers to the painter's.
  void FoldCounts();
  TPainter& FMain;
  TSpecRun FRun;
  std::vector<TPainter*> FShadows;
  // Per worker: the boxes of the strokes still to be committed that its scan has passed.
  struct TBox {
    int32_t X0, Y0, X1, Y1;
    bool Meets(const TSpecItem& b) const {
      return X0 <= b.MX1.load(std::memory_order_relaxed) &&
             b.MX0.load(std::memory_order_relaxed) <= X1 &&
             Y0 <= b.MY1.load(std::memory_order_relaxed) &&
             b.MY0.load(std::memory_order_relaxed) <= Y1;
    }
    bool Holds(int x, int y) const { return x >= X0 && x <= X1 && y >= Y0 && y <= Y1; }
  };
  std::vector<std::vector<TBox>> FPassed;
  std::vector<std::thread> FThreads;
};

}  // namespace cpaint
