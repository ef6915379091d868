#include "engines/classicpainters/StrokeWorkers.h"

#include <chrono>
#include <thread>

#include "core/WorkerTeam.h"
#include "engines/classicpainters/PainterMath.h"

namespace cpaint {

TSpecRun::TSpecRun(int items, int w, int h, int shadows)
    : Items(size_t(std::max(0, items))),
      LastW(size_t((w + 7) / 8) * size_t((h + 7) / 8), -1),
      TilesW((w + 7) / 8),
      Busy(new std::atomic<int32_t>[size_t(std::max(1, shadows))]) {
  for (int i = 0; i < std::max(1, shadows); ++i) Busy[size_t(i)].store(0);
}

void TSpecRun::Paint(TPainter& s, int who, int i) {
  if (who >= 0) {
    s.NTried = s.NLaid = s.NSkipped = 0;
    s.NBox = 0;
  }
  ++s.TileN;
  s.NRd = 0;
  TSpecItem& it = Items[size_t(i)];
  it.Failed = false;
  it.C0 = NLaid.load(std::memory_order_acquire);
  it.Who = who;
  it.Kept = false;
  it.Kept = s.RunStroke(it.Call);
}

TSpecPainting::TSpecPainting(TPainter& main, int workers, int items)
    : FMain(main), FRun(items, main.W, main.H, 2 * std::max(0, workers)) {
  while (int(main.Shadows.size()) < 2 * workers) main.Shadows.push_back(TPainter::CreateShadow());
  for (int i = 0; i < 2 * workers; ++i) {
    main.SyncShadow(*main.Shadows[size_t(i)]);
    FShadows.push_back(main.Shadows[size_t(i)].get());
  }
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
  for (auto& t : FThreads) t.join();
}

void TSpecPainting::WorkerLoop(int idx) {
  int idle = 0;
  while (FRun.Quit.load(std::memory_order_acquire) == 0) {
    int who = -1;
    for (int s = 2 * idx; s <= 2 * idx + 1; ++s)
      if (FRun.Busy[size_t(s)].load(std::memory_order_acquire) == 0) {
        who = s;
        break;
      }
    int c = -1;
    if (who >= 0) {
      c = FRun.Claim.load(std::memory_order_acquire);
      if (c < FRun.NItems.load(std::memory_order_acquire)) {
        if (!FRun.Claim.compare_exchange_strong(c, c + 1)) continue;
        int32_t free = 0;
        if (!FRun.Items[size_t(c)].State.compare_exchange_strong(free, 1,
                                                                 std::memory_order_acq_rel))
          continue;
      } else {
        c = -1;
      }
    }
    if (c >= 0) {
      TSpecItem& it = FRun.Items[size_t(c)];
      if (it.Dead.load(std::memory_order_acquire)) {
        it.Who = -1;
      } else {
        FRun.Busy[size_t(who)].exchange(1, std::memory_order_acq_rel);
        try {
          FRun.Paint(*FShadows[size_t(who)], who, c);
        } catch (...) {
          it.Failed = true;
        }
      }
      it.State.exchange(2, std::memory_order_acq_rel);
      idle = 0;
      continue;
    }
    ++idle;
    if (idle < 200) {
      MQ_CPU_PAUSE();
    } else if (idle < 300) {
      std::this_thread::yield();
    } else {
      // Nothing to run ahead on: a short sleep leaves the processor to the painting
      // thread, which paints any stroke no worker has claimed itself.
      if (idle % 1024 == 0) {
        if (TOPPauseProc hook = OPPauseHook.load()) hook();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

bool TSpecPainting::PublishStroke(const TStrokeCall& c, int mx0, int my0, int mx1, int my1) {
  const int k = FRun.NItems.load(std::memory_order_relaxed);
  if (k >= int(FRun.Items.size())) return false;
  TSpecItem& it = FRun.Items[size_t(k)];
  it.IsSeed = false;
  it.Call = c;
  it.MX0 = mx0;
  it.MY0 = my0;
  it.MX1 = mx1;
  it.MY1 = my1;
  it.Who = -1;
  it.State.store(0, std::memory_order_relaxed);
  FRun.NItems.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool TSpecPainting::PublishCheckpoint(bool need, int sx, int sy, int sk, const TCPRandom& rnd) {
  const int k = FRun.NItems.load(std::memory_order_relaxed);
  if (k >= int(FRun.Items.size())) return false;
  TSpecItem& it = FRun.Items[size_t(k)];
  it.IsSeed = true;
  it.Need = need;
  it.SX = sx;
  it.SY = sy;
  it.SK = sk;
  it.SRnd = rnd;
  it.C0 = FRun.NLaid.load(std::memory_order_relaxed);
  it.Who = -1;
  it.State.store(2, std::memory_order_relaxed);
  FRun.NItems.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool TSpecPainting::WrittenSince(int k, int x, int y) const {
  return FRun.LastW[size_t((y >> 3) * FRun.TilesW + (x >> 3))] >= FRun.Items[size_t(k)].C0;
}

void TSpecPainting::KillAfter(int k) {
  const int n = FRun.NItems.load(std::memory_order_relaxed);
  for (int i = k + 1; i < n; ++i) FRun.Items[size_t(i)].Dead.store(true, std::memory_order_release);
}

namespace {

void WaitDone(const std::atomic<int32_t>& state) {
  for (int n = 0; state.load(std::memory_order_acquire) != 2; ++n) {
    if (n < 200)
      MQ_CPU_PAUSE();
    else
      std::this_thread::yield();
  }
}

}  // namespace

void TSpecPainting::ConsumeStroke(int k) {
  TSpecItem& it = FRun.Items[size_t(k)];
  int32_t free = 0;
  if (it.State.compare_exchange_strong(free, 1, std::memory_order_acq_rel))
    FRun.Paint(FMain, -1, k);
  else
    WaitDone(it.State);
  bool stale = it.Failed;
  if (!stale && it.Who >= 0) {
    const TPainter& s = *FShadows[size_t(it.Who)];
    for (int i = 0; i < s.NRd && !stale; ++i)
      stale = FRun.LastW[size_t(s.RdTiles[size_t(i)])] >= it.C0;
  }
  if (it.Who >= 0) {
    ++FMain.NAhead;
    if (stale) {
      ++FMain.NAgain;
      FRun.Busy[size_t(it.Who)].exchange(0, std::memory_order_acq_rel);
      FRun.Paint(FMain, -1, k);
    }
  }
  TPainter& p = it.Who < 0 ? FMain : *FShadows[size_t(it.Who)];
  if (&p != &FMain) {
    FMain.NTried += p.NTried;
    FMain.NLaid += p.NLaid;
    FMain.NSkipped += p.NSkipped;
    FMain.NBox += p.NBox;
  }
  if (it.Kept) {
    FMain.KeepStroke(p);
    const int32_t stamp = FRun.NLaid.load(std::memory_order_relaxed);
    for (int r = 0; r < p.BH; ++r) {
      if (p.RowR[size_t(r)] < p.RowL[size_t(r)]) continue;
      const int ty = (r + p.BY0) >> 3;
      for (int tx = p.RowL[size_t(r)] >> 3; tx <= p.RowR[size_t(r)] >> 3; ++tx)
        FRun.LastW[size_t(ty * FRun.TilesW + tx)] = stamp;
    }
    FRun.NLaid.fetch_add(1, std::memory_order_acq_rel);
  }
  if (it.Who >= 0) FRun.Busy[size_t(it.Who)].exchange(0, std::memory_order_acq_rel);
}

void TSpecPainting::ConsumeDead(int k) {
  TSpecItem& it = FRun.Items[size_t(k)];
  int32_t free = 0;
  if (it.State.compare_exchange_strong(free, 3, std::memory_order_acq_rel)) return;
  WaitDone(it.State);
  if (it.Who >= 0) FRun.Busy[size_t(it.Who)].exchange(0, std::memory_order_acq_rel);
}

}  // namespace cpaint
