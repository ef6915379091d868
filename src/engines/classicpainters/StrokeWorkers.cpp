#include "engines/classicpainters/StrokeWorkers.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#include "core/WorkerTeam.h"
#include "engines/classicpainters/PainterMath.h"

namespace cpaint {

namespace {

size_t RingSize(int items) {
  size_t n = 64;
  while (n < size_t(std::max(0, items))) n *= 2;
  return n;
}

}  // namespace

TSpecRun::TSpecRun(int items, int w, int h, int shadows)
    : Items(RingSize(items)),
      Mask(Items.size() - 1),
      LastW(size_t((w + 7) / 8) * size_t((h + 7) / 8), -1),
      TilesW((w + 7) / 8),
      Busy(new std::atomic<int32_t>[size_t(std::max(1, shadows))]),
      Jobs(size_t(std::max(1, shadows))),
      Hungry(new std::atomic<int32_t>[size_t(std::max(1, shadows))]),
      ScanLow(new std::atomic<int32_t>[size_t(std::max(1, shadows))]) {
  for (int i = 0; i < std::max(1, shadows); ++i) {
    Busy[size_t(i)].store(0);
    Hungry[size_t(i)].store(0);
    ScanLow[size_t(i)].store(INT32_MAX);
  }
}

void TSpecRun::Paint(TPainter& s, int who, int i) {
  TSpecItem& it = Slot(i);
  if (who >= 0) {
    s.NTried = s.NLaid = s.NSkipped = 0;
    s.NBox = 0;
    s.BoxCap = it.Cap;
    s.OverCap = false;
  }
  s.NewReadLog();
  it.Failed = false;
  it.Freed = false;
  it.C0 = NLaid.load(std::memory_order_acquire);
  it.Who = who;
  it.Kept = false;
  it.Kept = s.RunStroke(it.Call);
}

void TSpecRun::GiveBack(TPainter& s, int i) {
  TSpecItem& it = Slot(i);
  if (it.RdTiles.size() < size_t(s.NRd))
    it.RdTiles.resize(std::max<size_t>(256, 2 * size_t(s.NRd)));
  std::copy(s.RdTiles.begin(), s.RdTiles.begin() + s.NRd, it.RdTiles.begin());
  it.NRd = s.NRd;
  it.NTried = s.NTried;
  it.NLaid = s.NLaid;
  it.NSkipped = s.NSkipped;
  it.NBox = s.NBox;
  it.Freed = true;
  Busy[size_t(it.Who)].store(0, std::memory_order_release);
}

void TSpecRun::Release(int i) {
  const TSpecItem& it = Slot(i);
  if (it.Who >= 0 && !it.Freed) Busy[size_t(it.Who)].exchange(0, std::memory_order_acq_rel);
}

void TSpecRun::Ring() {
  // A worker going to doze counts itself before it notes the bell: either it notes the
  // new bell and so sees what changed before it, or this sees it dozing.
  Bell.fetch_add(1, std::memory_order_seq_cst);
  if (Dozing.load(std::memory_order_seq_cst) > 0) Bell.notify_all();
}

int64_t TracedBoxPixels(int64_t wideBox, int wideShadows) {
  return std::clamp(3 * wideBox / (2 * std::max(1, wideShadows)), wideBox / 2, wideBox);
}

namespace {

// Shadows of a worker count: two each, and two more, so that a worker goes on while its
// results wait for their commit.
int ShadowCount(int workers) { return 2 * std::max(0, workers) + 2; }

// The workers the shadows are counted for: at most the workers, and enough for a shadow
// each.
int ShadowWorkers(int workers, int shadowWorkers) {
  return shadowWorkers < 0 ? workers : std::clamp(shadowWorkers, (workers - 1) / 2, workers);
}

}  // namespace

TSpecPainting::TSpecPainting(TPainter& main, int workers, int items, int64_t wideBox, bool topUp,
                             int shadowWorkers)
    : FMain(main), FRun(items, main.W, main.H, ShadowCount(ShadowWorkers(workers, shadowWorkers))) {
  FRun.TopUp = topUp;
  const int sw = ShadowWorkers(workers, shadowWorkers);
  const int shadows = ShadowCount(sw);
  FRun.WideShadows = WideShadowCount(sw);
  FRun.WideBox = wideBox > 0 ? wideBox : WideBoxPixels(int64_t(main.W) * main.H);
  FRun.TracedBox = TracedBoxPixels(FRun.WideBox, FRun.WideShadows);
  while (int(main.Shadows.size()) < shadows) main.Shadows.push_back(TPainter::CreateShadow());
  for (int i = 0; i < shadows; ++i) {
    main.SyncShadow(*main.Shadows[size_t(i)]);
    FShadows.push_back(main.Shadows[size_t(i)].get());
  }
  FPassed.resize(size_t(std::max(0, workers)));
  for (auto& b : FPassed) b.reserve(FRun.Items.size());
  try {
    for (int i = 0; i < workers; ++i) FThreads.emplace_back([this, i] { WorkerLoop(i); });
  } catch (...) {
    FRun.Quit.store(1);
    for (auto& t : FThreads) t.join();
    throw;
  }
}

TSpecPainting::~TSpecPainting() {
  FRun.Quit.store(1);
  FRun.Bell.fetch_add(1, std::memory_order_release);
  FRun.Bell.notify_all();
  for (auto& t : FThreads) t.join();
  FoldCounts();
  FMain.NLeft += FRun.NLeft.load();
}

namespace {

int32_t Side(const std::atomic<int32_t>& v) { return v.load(std::memory_order_relaxed); }

bool BoxesMeet(const TSpecItem& a, const TSpecItem& b) {
  return Side(a.MX0) <= Side(b.MX1) && Side(b.MX0) <= Side(a.MX1) && Side(a.MY0) <= Side(b.MY1) &&
         Side(b.MY0) <= Side(a.MY1);
}

// An earlier stroke that is still to be committed and can be.
bool Pending(const TSpecItem& it) {
  return !it.IsSeed && !it.Settled.load(std::memory_order_acquire) &&
         !it.Dead.load(std::memory_order_acquire);
}

}  // namespace

int TSpecPainting::HoldScan(int idx) {
  // The scanned slots are not handed to new items until the scan is over.
  int lo = FRun.Low.load();
  for (;;) {
    FRun.ScanLow[size_t(idx)].store(lo);
    const int now = FRun.Low.load();
    if (now == lo) return lo;
    lo = now;
  }
}

int TSpecPainting::Pick(int idx, bool wide) {
  const int lo = HoldScan(idx);
  const int n = std::min(FRun.NItems.load(), lo + int(FRun.Items.size()));
  // A stroke passed as pending blocks the later ones even if it is settled meanwhile:
  // that only holds one back longer.
  std::vector<TBox>& passed = FPassed[size_t(idx)];
  passed.clear();
  for (int j = lo; j < n; ++j) {
    TSpecItem& it = FRun.Slot(j);
    if (!Pending(it)) continue;
    const bool free = it.State.load(std::memory_order_acquire) == 0;
    if (free && it.Fit.load(std::memory_order_acquire) == 0) TryFit(it);
    if (!(!free || it.Fit.load(std::memory_order_acquire) != 2 || it.Big || (it.Wide && !wide) ||
          std::any_of(passed.begin(), passed.end(), [&](const TBox& a) { return a.Meets(it); }))) {
      int32_t none = 0;
      if (FRun.Slot(j).State.compare_exchange_strong(none, 1, std::memory_order_acq_rel)) {
        // Left to the painting thread by a worker since it was looked at.
        if (!it.Big.load(std::memory_order_relaxed)) {
          FRun.ScanLow[size_t(idx)].store(INT32_MAX);
          return j;
        }
        it.State.store(0, std::memory_order_release);
      }
    }
    passed.push_back({Side(it.MX0), Side(it.MY0), Side(it.MX1), Side(it.MY1)});
  }
  FRun.ScanLow[size_t(idx)].store(INT32_MAX);
  return -1;
}

void TSpecPainting::WorkerLoop(int idx) {
  int idle = 0;
  // Counted in Dozing, with the bell noted before the last search.
  bool armed = false;
  uint32_t bell = 0;
  const auto disarm = [&] {
    if (armed) FRun.Dozing.fetch_sub(1, std::memory_order_relaxed);
    armed = false;
  };
  // Per narrow and wide search: the bell noted before the last search that found nothing.
  // Whatever may let a search find a stroke moves the bell, so until it moves the search
  // is not made again.
  uint32_t missed[2] = {0, 0};
  bool hasMissed[2] = {false, false};
  while (FRun.Quit.load(std::memory_order_acquire) == 0) {
    // A free shadow, held until the committing thread is done with its result: a narrow
    // one for a narrow stroke first, so that the wide shadows stay free for wide strokes.
    int hungry = 0, c = -1, who = -1;
    const auto attempt = [&](int from, int to, bool wide) {
      for (int s = from; s < to && who < 0; ++s) {
        int32_t free = 0;
        if (FRun.Busy[size_t(s)].compare_exchange_strong(free, 1, std::memory_order_acq_rel))
          who = s;
      }
      if (who < 0) return;
      const uint32_t now = FRun.Bell.load(std::memory_order_seq_cst);
      if (!hasMissed[wide] || missed[wide] != now) {
        c = Pick(idx, wide);
        hasMissed[wide] = c < 0;
        missed[wide] = now;
      }
      if (c >= 0) return;
      FRun.Busy[size_t(who)].store(0, std::memory_order_release);
      who = -1;
      hungry = wide ? 2 : 1;
    };
    attempt(FRun.WideShadows, int(FShadows.size()), false);
    if (c < 0) attempt(0, FRun.WideShadows, true);
    FRun.Hungry[size_t(idx)].store(c < 0 ? hungry : 0, std::memory_order_relaxed);
    if (c >= 0) {
      TSpecItem& it = FRun.Slot(c);
      bool back = false;
      if (it.Dead.load(std::memory_order_acquire)) {
        it.Who = -1;
        FRun.Busy[size_t(who)].store(0, std::memory_order_release);
      } else {
        try {
          TPainter& sh = *FShadows[size_t(who)];
          FRun.Paint(sh, who, c);
          back = sh.OverCap;
          if (it.Kept) {
            std::unique_ptr<TReliefJob>& job = FRun.Jobs[size_t(who)];
            if (!job && FMain.RPool) FMain.RPool->Pop(job, false);
            TPainter::ShapeAhead(sh, job);
          }
        } catch (...) {
          it.Failed = true;
        }
      }
      if (!back && !it.Failed && !it.Kept && it.Who >= 0) FRun.GiveBack(*FShadows[size_t(who)], c);
      if (back) {
        // Its box is larger than a shadow may hold: the painting thread paints it.
        it.Big.store(true, std::memory_order_relaxed);
        it.Who = -1;
        FRun.NLeft.fetch_add(1, std::memory_order_relaxed);
        FRun.Busy[size_t(who)].store(0, std::memory_order_release);
      }
      it.State.exchange(back ? 0 : 2, std::memory_order_acq_rel);
      it.State.notify_all();
      FRun.Finished.fetch_add(1);
      WakeMain();
      Sweep(idx);
      disarm();
      idle = 0;
      continue;
    }
    ++idle;
    if (idle < 200) {
      MQ_CPU_PAUSE();
    } else if (idle < 300) {
      std::this_thread::yield();
    } else if (!armed) {
      // Nothing to run ahead on: after one more search with the bell noted, block
      // until the painting thread publishes or settles an item; it paints any stroke
      // no worker has claimed itself.
      FRun.Dozing.fetch_add(1, std::memory_order_seq_cst);
      bell = FRun.Bell.load(std::memory_order_seq_cst);
      armed = true;
    } else {
      FRun.Bell.wait(bell, std::memory_order_acquire);
      disarm();
      if (TOPPauseProc hook = OPPauseHook.load()) hook();
    }
  }
}

bool TSpecPainting::Room(int count) const {
  const int n = FRun.NItems.load(std::memory_order_relaxed);
  const int size = int(FRun.Items.size());
  if (n + count - FRun.Low.load(std::memory_order_relaxed) > size) return false;
  for (int i = 0; i < Workers(); ++i)
    if (FRun.ScanLow[size_t(i)].load() <= n + count - 1 - size) return false;
  return true;
}

namespace {

// Whether a stroke whose box holds area pixels is left to the painting thread, and
// whether it runs ahead only on a wide shadow. A box around a traced stroke is held
// closely by its buffers: it counts double against the narrow shadows' limit, and few
// wide shadows take larger ones.
void SizeFlags(TSpecItem& it, const TSpecRun& run, int64_t area, int64_t fullArea) {
  it.Big.store(
      area > (fullArea > 0 ? 2 * run.TracedBox : run.WideBox) || fullArea > 4 * run.WideBox,
      std::memory_order_relaxed);
  it.Wide = (fullArea > 0 ? 2 : 1) * area > kAheadBoxPixels;
}

// The margin around a stroke's trace: one trace step, the laying's reach and a margin.
float TraceMargin(const TStrokeCall& c) {
  return std::max(1.0f, c.Wf * 0.35f) + c.Wf * c.Wv * 1.5f + 5;
}

}  // namespace

bool TSpecPainting::PublishStroke(const TStrokeCall& c, int mx0, int my0, int mx1, int my1,
                                  int64_t fullArea) {
  return PublishBox(c, mx0, my0, mx1, my1, fullArea, true);
}

bool TSpecPainting::PublishBox(const TStrokeCall& c, int mx0, int my0, int mx1, int my1,
                               int64_t fullArea, bool fitted) {
  const int k = FRun.NItems.load(std::memory_order_relaxed);
  if (!Room(1)) return false;
  TSpecItem& it = FRun.Slot(k);
  it.Dead.store(false, std::memory_order_relaxed);
  it.Settled.store(false, std::memory_order_relaxed);
  it.Failed = false;
  it.IsSeed = false;
  it.Call = c;
  it.MX0.store(mx0, std::memory_order_relaxed);
  it.MY0.store(my0, std::memory_order_relaxed);
  it.MX1.store(mx1, std::memory_order_relaxed);
  it.MY1.store(my1, std::memory_order_relaxed);
  it.Reach = fullArea;
  it.Fit.store(fitted ? 2 : 0, std::memory_order_relaxed);
  if (fitted) {
    SizeFlags(it, FRun, int64_t(mx1 - mx0 + 1) * int64_t(my1 - my0 + 1), fullArea);
  } else {
    // Known before the fit.
    it.Big.store(fullArea > 4 * FRun.WideBox, std::memory_order_relaxed);
    it.Wide = true;
  }
  it.Cap = fullArea > 0 ? FRun.TracedBox : 0;
  it.Who = -1;
  it.State.store(0, std::memory_order_relaxed);
  FRun.NItems.fetch_add(1, std::memory_order_acq_rel);
  // A stroke left to the painting thread gives a worker nothing to take.
  if (!it.Big) FRun.Ring();
  return true;
}

bool TSpecPainting::PublishPlanned(const TStrokeCall& c) {
  // The box around the points the stroke's trace can reach. A trace of the stroke's
  // whole length reaches that length from the seed; most end sooner.
  const float lenK = FMain.St.MaxLen * 0.5f * FMain.LenMul;
  const float reach = lenK * c.Wf + TraceMargin(c);
  const int ox0 = int(std::floor(c.PX - reach)), oy0 = int(std::floor(c.PY - reach));
  const int ox1 = int(std::ceil(c.PX + reach)), oy1 = int(std::ceil(c.PY + reach));
  // Fitted around its trace before a worker takes it or the painting thread looks at
  // its size.
  return PublishBox(c, ox0, oy0, ox1, oy1, int64_t(ox1 - ox0 + 1) * int64_t(oy1 - oy0 + 1), false);
}

void TSpecPainting::TryFit(TSpecItem& it) {
  int32_t loose = 0;
  if (!it.Fit.compare_exchange_strong(loose, 1, std::memory_order_acq_rel)) return;
  const TStrokeCall& c = it.Call;
  const float around = TraceMargin(c);
  float x0, y0, x1, y1;
  FMain.TraceBounds(c, x0, y0, x1, y1);
  const int mx0 = std::max(Side(it.MX0), int(std::floor(x0 - around)));
  const int my0 = std::max(Side(it.MY0), int(std::floor(y0 - around)));
  const int mx1 = std::min(Side(it.MX1), int(std::ceil(x1 + around)));
  const int my1 = std::min(Side(it.MY1), int(std::ceil(y1 + around)));
  it.MX0.store(mx0, std::memory_order_relaxed);
  it.MY0.store(my0, std::memory_order_relaxed);
  it.MX1.store(mx1, std::memory_order_relaxed);
  it.MY1.store(my1, std::memory_order_relaxed);
  SizeFlags(it, FRun, int64_t(mx1 - mx0 + 1) * int64_t(my1 - my0 + 1), it.Reach);
  it.Fit.store(2, std::memory_order_release);
  // A smaller box may clear later strokes.
  FRun.Ring();
}

void TSpecPainting::Fitted(int k) {
  TSpecItem& it = FRun.Slot(k);
  TryFit(it);
  for (int n = 0; it.Fit.load(std::memory_order_acquire) != 2; ++n) {
    if (n < 1000)
      MQ_CPU_PAUSE();
    else
      std::this_thread::yield();
  }
}

bool TSpecPainting::PublishCheckpoint(bool need, int sx, int sy, int sk, const TCPRandom& rnd,
                                      int32_t c0) {
  const int k = FRun.NItems.load(std::memory_order_relaxed);
  if (!Room(1)) return false;
  TSpecItem& it = FRun.Slot(k);
  it.Dead.store(false, std::memory_order_relaxed);
  it.Settled.store(false, std::memory_order_relaxed);
  it.Failed = false;
  it.IsSeed = true;
  it.Need = need;
  it.SX = sx;
  it.SY = sy;
  it.SK = sk;
  it.SRnd = rnd;
  it.C0 = c0;
  it.Who = -1;
  it.State.store(2, std::memory_order_relaxed);
  FRun.NItems.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool TSpecPainting::WrittenAfter(int32_t c0, int x, int y) const {
  return FRun.Stamped(size_t((y >> 3) * FRun.TilesW + (x >> 3))) >= c0;
}

void TSpecPainting::KillAfter(int k) {
  const int n = FRun.NItems.load(std::memory_order_relaxed);
  for (int i = k + 1; i < n; ++i) FRun.Slot(i).Dead.store(true, std::memory_order_release);
}

namespace {

// The painting thread waits here for a stroke in other hands: it spins and yields while
// the stroke is likely near its end, then blocks until a worker reports it or leaves it.
void WaitClaimed(const std::atomic<int32_t>& state) {
  for (int n = 0;; ++n) {
    const int32_t v = state.load(std::memory_order_acquire);
    if (v != 1) return;
    if (n < 200)
      MQ_CPU_PAUSE();
    else if (n < 1200)
      std::this_thread::yield();
    else
      state.wait(v, std::memory_order_acquire);
  }
}

}  // namespace

bool TSpecPainting::StrokeBlocked(int k) const {
  const TSpecItem& it = FRun.Slot(k);
  for (int i = Low(); i < k; ++i) {
    const TSpecItem& e = FRun.Slot(i);
    if (Pending(e) && BoxesMeet(e, it)) return true;
  }
  return false;
}

bool TSpecPainting::SeedBlocked(int k) const {
  const TSpecItem& it = FRun.Slot(k);
  for (int i = Low(); i < k; ++i) {
    const TSpecItem& e = FRun.Slot(i);
    if (Pending(e) && e.Holds(it.SX, it.SY)) return true;
  }
  return false;
}

bool TSpecPainting::AnyHungry(bool wide) const {
  for (int i = 0; i < Workers(); ++i)
    if (FRun.Hungry[size_t(i)].load(std::memory_order_relaxed) > (wide ? 1 : 0)) return true;
  return false;
}

bool TSpecPainting::FreeShadow(bool wide) const {
  const int n = wide ? FRun.WideShadows : int(FShadows.size());
  for (int i = 0; i < n; ++i)
    if (FRun.Busy[size_t(i)].load(std::memory_order_relaxed) == 0) return true;
  return false;
}

bool TSpecPainting::ClaimHere(int k) {
  int32_t free = 0;
  return FRun.Slot(k).State.compare_exchange_strong(free, 1, std::memory_order_acq_rel);
}

bool TSpecPainting::ClaimFinished(int k) {
  int32_t done = 2;
  return FRun.Slot(k).State.compare_exchange_strong(done, 4, std::memory_order_acq_rel);
}

void TSpecPainting::ConsumeStroke(int k) {
  TSpecItem& it = FRun.Slot(k);
  for (int n = 0; !Settled(k); ++n) {
    if (ClaimHere(k)) {
      Commit(k, true);
      break;
    }
    if (ClaimFinished(k)) {
      Commit(k, false);
      break;
    }
    // Evaluated on a worker, or committed there now.
    WaitClaimed(it.State);
    if (n > 200) std::this_thread::yield();
  }
  AdvanceLow();
  RaiseFailure();
}

namespace {

// The painter's team threshold for the duration of one stroke.
struct TTeamPixels {
  TPainter& P;
  const int32_t Was;
  TTeamPixels(TPainter& p, int32_t pixels) : P(p), Was(p.TeamPixels) { p.TeamPixels = pixels; }
  ~TTeamPixels() { P.TeamPixels = Was; }
};

}  // namespace

void TSpecPainting::Commit(int k, bool here) {
  TSpecItem& it = FRun.Slot(k);
  // A stroke left here for its size: the workers seldom have strokes of their own then,
  // and the team takes its loops from a smaller size on.
  const TTeamPixels team(FMain, here && it.Big.load(std::memory_order_relaxed)
                                    ? kFreeTeamStrokePixels
                                    : FMain.TeamPixels);
  if (here) FRun.Paint(FMain, -1, k);
  const bool stale = it.Failed || (it.Who >= 0 && Stale(k));
  if (it.Who >= 0) {
    ++FMain.NAhead;
    if (stale) {
      ++FMain.NAgain;
      FRun.Release(k);
      FRun.Paint(FMain, -1, k);
    }
  }
  CommitResult(k, true);
  Settle(k);
}

void TSpecPainting::CommitResult(int k, bool main) {
  TSpecItem& it = FRun.Slot(k);
  TPainter& p = it.Who < 0 || it.Freed ? FMain : *FShadows[size_t(it.Who)];
  if (it.Who >= 0) {
    const int32_t tried = it.Freed ? it.NTried : p.NTried, laid = it.Freed ? it.NLaid : p.NLaid,
                  skipped = it.Freed ? it.NSkipped : p.NSkipped;
    const int64_t box = it.Freed ? it.NBox : p.NBox;
    if (main) {
      FMain.NTried += tried;
      FMain.NLaid += laid;
      FMain.NSkipped += skipped;
      FMain.NBox += box;
    } else {
      // The painting thread counts its own strokes into the same fields meanwhile.
      FRun.Tried.fetch_add(tried, std::memory_order_relaxed);
      FRun.Laid.fetch_add(laid, std::memory_order_relaxed);
      FRun.Skipped.fetch_add(skipped, std::memory_order_relaxed);
      FRun.Box.fetch_add(box, std::memory_order_relaxed);
      FRun.Ahead.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (it.Kept) {
    std::unique_ptr<TReliefJob>* shaped = &p != &FMain ? &FRun.Jobs[size_t(it.Who)] : nullptr;
    if (shaped != nullptr && *shaped && (*shaped)->Shaped)
      FMain.KeepShaped(p, *shaped, &FRun.CommitLock, main);
    else
      FMain.KeepStroke(p, &FRun.CommitLock);
    // Stamped once the canvas holds the whole stroke: a stroke that started from a
    // lower stamp may have read it in part, one from a higher stamp read all of it.
    const int32_t stamp = FRun.NLaid.fetch_add(1, std::memory_order_acq_rel);
    for (int r = 0; r < p.BH; ++r) {
      if (p.RowR[size_t(r)] < p.RowL[size_t(r)]) continue;
      const int ty = (r + p.BY0) >> 3;
      for (int tx = p.RowL[size_t(r)] >> 3; tx <= p.RowR[size_t(r)] >> 3; ++tx)
        FRun.Stamp(size_t(ty * FRun.TilesW + tx), stamp);
    }
  }
  FRun.Release(k);
}

bool TSpecPainting::Stale(int k) const {
  const TSpecItem& it = FRun.Slot(k);
  const std::vector<int32_t>& rd = it.Freed ? it.RdTiles : FShadows[size_t(it.Who)]->RdTiles;
  const int n = it.Freed ? it.NRd : FShadows[size_t(it.Who)]->NRd;
  for (int i = 0; i < n; ++i)
    if (FRun.Stamped(size_t(rd[size_t(i)])) >= it.C0) return true;
  return false;
}

bool TSpecPainting::CommitAhead(int k) {
  // Claimed before anything is read: until then another thread may commit the stroke and
  // its slot and shadow pass to the next strokes.
  if (!ClaimFinished(k)) return false;
  TSpecItem& it = FRun.Slot(k);
  // Stale: painted again.
  const bool leave = it.Failed || it.Who < 0 || it.Dead.load(std::memory_order_acquire) || Stale(k);
  std::shared_lock<std::shared_mutex> gate(FMain.CommitGate, std::defer_lock);
  if (leave || !gate.try_lock()) {
    // Back to the painting thread, which commits it, paints it again or drops it.
    it.State.store(2, std::memory_order_release);
    return false;
  }
  try {
    CommitResult(k, false);
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(FRun.CommitLock);
      if (!FRun.Error) FRun.Error = std::current_exception();
    }
    FRun.Failed.store(true);
    FRun.Release(k);
  }
  SettleAhead(k);
  return true;
}

bool TSpecPainting::ResolveAhead(int k) {
  TSpecItem& it = FRun.Slot(k);
  if (!ClaimFinished(k)) return false;
  if (WrittenSince(k, it.SX, it.SY) &&
      FMain.NeedsPaint(size_t(it.SY) * FMain.W + it.SX, FRun.TopUp) != it.Need) {
    // The painting thread steps back.
    it.State.store(2, std::memory_order_release);
    FRun.Finished.fetch_add(1);
    WakeMain();
    return false;
  }
  SettleAhead(k);
  return true;
}

void TSpecPainting::SettleAhead(int k) {
  FRun.Slot(k).Settled.store(true, std::memory_order_release);
  FRun.NSettled.fetch_add(1, std::memory_order_relaxed);
  FRun.Ring();
  FRun.Finished.fetch_add(1);
  WakeMain();
}

void TSpecPainting::WakeMain() {
  if (FRun.Sleeping.load()) {
    std::lock_guard<std::mutex> lock(FRun.WakeLock);
    FRun.Wake.notify_one();
  }
}

void TSpecPainting::Sweep(int idx) {
  if (FRun.Failed.load(std::memory_order_relaxed)) return;
  // In order, as the painting thread settles: past a checkpoint only once it is resolved,
  // a stroke only when no earlier stroke to be committed has a box that meets its own.
  const int lo = HoldScan(idx);
  const int n = std::min(FRun.NItems.load(std::memory_order_acquire), lo + int(FRun.Items.size()));
  // As in Pick: a stroke passed as pending blocks the later ones.
  std::vector<TBox>& passed = FPassed[size_t(idx)];
  passed.clear();
  for (int j = lo; j < n; ++j) {
    TSpecItem& it = FRun.Slot(j);
    if (it.Settled.load(std::memory_order_acquire)) continue;
    if (it.IsSeed) {
      if (it.Dead.load(std::memory_order_acquire)) break;
      if (std::any_of(passed.begin(), passed.end(),
                      [&](const TBox& a) { return a.Holds(it.SX, it.SY); }) ||
          !ResolveAhead(j))
        break;
      continue;
    }
    if (it.State.load(std::memory_order_acquire) == 2 && !it.Dead.load(std::memory_order_acquire) &&
        !std::any_of(passed.begin(), passed.end(), [&](const TBox& a) { return a.Meets(it); }))
      CommitAhead(j);
    if (Pending(it)) passed.push_back({Side(it.MX0), Side(it.MY0), Side(it.MX1), Side(it.MY1)});
  }
  FRun.ScanLow[size_t(idx)].store(INT32_MAX);
}

bool TSpecPainting::DropDead(int k) {
  TSpecItem& it = FRun.Slot(k);
  int32_t free = 0, done = 2;
  if (!it.State.compare_exchange_strong(free, 3, std::memory_order_acq_rel)) {
    if (!it.State.compare_exchange_strong(done, 3, std::memory_order_acq_rel)) return false;
    FRun.Release(k);
  }
  Settle(k);
  return true;
}

void TSpecPainting::AdvanceLow() {
  int lo = FRun.Low.load(std::memory_order_relaxed);
  const int n = FRun.NItems.load(std::memory_order_relaxed);
  while (lo < n && FRun.Slot(lo).Settled.load(std::memory_order_acquire)) ++lo;
  FRun.Low.store(lo);
  FoldCounts();
}

void TSpecPainting::FoldCounts() {
  if (FRun.Ahead.load(std::memory_order_relaxed) == 0) return;
  FMain.NTried += int32_t(FRun.Tried.exchange(0, std::memory_order_relaxed));
  FMain.NLaid += int32_t(FRun.Laid.exchange(0, std::memory_order_relaxed));
  FMain.NSkipped += int32_t(FRun.Skipped.exchange(0, std::memory_order_relaxed));
  FMain.NBox += FRun.Box.exchange(0, std::memory_order_relaxed);
  FMain.NAhead += int32_t(FRun.Ahead.exchange(0, std::memory_order_relaxed));
}

void TSpecPainting::RaiseFailure() {
  if (!FRun.Failed.load(std::memory_order_acquire)) return;
  std::exception_ptr err;
  {
    std::lock_guard<std::mutex> lock(FRun.CommitLock);
    std::swap(err, FRun.Error);
  }
  if (err) std::rethrow_exception(err);
}

void TSpecPainting::Settle(int k) {
  FRun.Slot(k).Settled.store(true, std::memory_order_release);
  FRun.NSettled.fetch_add(1, std::memory_order_relaxed);
  AdvanceLow();
  const int lo = FRun.Low.load(std::memory_order_relaxed);
  const int n = FRun.NItems.load(std::memory_order_relaxed);
  // Settling frees a shadow or clears a box: the workers need to look again only when a
  // stroke that they may take is still free.
  for (int i = lo; i < n; ++i) {
    const TSpecItem& it = FRun.Slot(i);
    if (!it.IsSeed && !it.Big && it.State.load(std::memory_order_acquire) == 0 &&
        !it.Settled.load(std::memory_order_relaxed)) {
      FRun.Ring();
      return;
    }
  }
}

void TSpecPainting::WaitFinished(int seen) {
  for (int n = 0; n < 2000; ++n) {
    if (FRun.Finished.load(std::memory_order_acquire) != seen) return;
    MQ_CPU_PAUSE();
  }
  std::unique_lock<std::mutex> lock(FRun.WakeLock);
  FRun.Sleeping.store(true);
  FRun.Wake.wait_for(lock, std::chrono::milliseconds(1),
                     [&] { return FRun.Finished.load() != seen; });
  FRun.Sleeping.store(false);
}

}  // namespace cpaint
