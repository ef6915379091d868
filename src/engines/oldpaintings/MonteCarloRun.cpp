/*
 * Paints an image by placing objects from a pack one after another, so that a reduced working
 * canvas comes closer to a target of the same size. For each placement the objects are searched
 * with random poses, the best is refined in four rounds, and a pose that scores above zero is
 * drawn on the working canvas at once and queued for the full-size picture. One driver thread runs
 * this loop and publishes numbered steps of items, and helper threads claim items beside it. An
 * item may be run twice, and just one runner's result is kept, so a step can end while a late
 * runner still reads shared state; Settle must come before that state changes. Random streams are
 * seeded from numbers, not from threads, so a repeated item yields the same result. Pixels still
 * thinly covered after the loop are filled, and without a base picture a blurred halo goes under
 * the strokes.
 */
#include "engines/oldpaintings/MonteCarloRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/WorkerTeam.h"
#include "engines/oldpaintings/OldPaintingsAsync.h"
#include "platform/Rounding.h"
#include "platform/WaitWord.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

// A function-local static is built on first use, and that is thread-safe, so the lock does not
// depend on the order in which globals are set up.
std::mutex& MCLock() {
  static std::mutex lock;
  return lock;
}

// The surface draws straight into the vector's memory and owns none of it. The vector must outlive
// the surface and must not be resized meanwhile, or the surface would write to freed memory.
std::shared_ptr<gfx::Surface> SurfaceOver(std::vector<uint32_t>& px, int w, int h) {
  auto s = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w, h), px.data(), size_t(w) * 4);
  if (!s) throw plat::EOutOfMemory("MonteCarlo: out of memory");
  return s;
}

// Sums the differences of the three low bytes and ignores the top one, so the result lies in 0 to
// 765. For 0xFF102030 and 0xFF0F2232 it is 2 + 2 + 1 = 5.
int DiffBGR(uint32_t a, uint32_t b) {
  int e = 0;
  for (int sh = 0; sh < 24; sh += 8) e += std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF));
  return e;
}

using TClock = std::chrono::steady_clock;

// On other processors this does nothing, and the waiting loops then spin at full speed until they
// yield or their condition holds.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// The steady clock never runs backwards, so differences of two readings can serve as waiting
// times.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch())
      .count();
}

// Run on helpers after they count as running and before the item's work. Null means no hook.
std::atomic<void (*)(int)> gHelperHook{nullptr};
// Run on helpers before they count as running, so a helper held here does not hold up Settle.
std::atomic<void (*)(int)> gClaimHook{nullptr};
// The crew step whose item this thread runs.
thread_local void* tCrewStep = nullptr;
// The seat of the participant this thread is.
thread_local std::atomic<int>* tCrewRunning = nullptr;

}  // namespace

void TMCCrew::SetHelperHookForTest(void (*hook)(int)) { gHelperHook.store(hook); }

void TMCCrew::SetClaimHookForTest(void (*hook)(int)) { gClaimHook.store(hook); }

TMCCrew::TMCCrew(TOPTeam& team) : FTeam(team) {}

// The calling thread becomes the driver and the other participants help until it is done. State of
// an earlier search, the quit flag and the error, is cleared first, so a crew can be driven again.
void TMCCrew::Drive(const std::function<void()>& drive) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> driving{0};
  FQuit.store(0);
  FError = nullptr;
  FErrorSet.store(0);
  FSeatCount = FTeam.Size();
  FSeats.reset(new TSeat[size_t(FSeatCount)]);
  std::atomic<int> seats{0};
  FTeam.Run(FTeam.Size(), [&](int) {
    // Every participant gets a flag of its own, so that Settle can tell who is inside an item
    // without the participants sharing a counter.
    tCrewRunning = &FSeats[size_t(seats.fetch_add(1))].Running;
    // If the caller's thread gets a second turn after driving, it goes to Help, finds FQuit set
    // and returns at once.
    if (std::this_thread::get_id() != caller || driving.exchange(1) != 0) {
      Help();
      return;
    }
    // A destructor does this so that the helpers are released when drive throws as well; otherwise
    // they would wait for a next step for ever.
    struct TQuit {
      TMCCrew& C;
      ~TQuit() {
        // A new step number with nothing in it wakes every helper to see FQuit.
        C.FQuit.store(1);
        C.FStepNo.fetch_add(1);
        plat::WakeWord(C.FStepNo, INT_MAX);
      }
    } quit{*this};
    drive();
  });
  // Catches an error that a late runner stored after the last step had made its own check.
  Rethrow();
}

// Spins for a new step for a while, then sleeps on the step number. Steps may be missed: only the
// newest number is taken up, and the driver can finish a step without any helper.
void TMCCrew::Help() {
  uint32_t seen = FStepNo.load();
  const int spin = FTeam.Spin.load(std::memory_order_relaxed);
  for (;;) {
    uint32_t g;
    for (int k = 0; (g = FStepNo.load()) == seen && FQuit.load() == 0; ++k) {
      if (k < spin) {
        CpuRelax();
        continue;
      }
      if (TOPPauseProc p = OPPauseHook.load(std::memory_order_acquire)) p();
      // The order matters. The sleeper counts itself and then checks the number again, while Run
      // stores the number and then reads the count, so either the driver sees the sleeper and
      // wakes it or the sleeper sees the new step.
      FSleeping.fetch_add(1);
      while (FStepNo.load() == seen && FQuit.load() == 0) plat::WaitWord(FStepNo, seen);
      FSleeping.fetch_sub(1);
      k = 0;
    }
    if (FQuit.load() != 0) return;
    seen = g;
    TStep& s = FSteps[g % kSlots];
    // Counted in first, then the step checked: the driver reuses a slot only once
    // nobody is counted in it, and only after publishing later steps.
    s.Inside.fetch_add(1);
    // If the number has moved on, the slot may already be waiting to be refilled, so nothing in it
    // is touched.
    if (FStepNo.load() == g) Work(s, false);
    s.Inside.fetch_sub(1);
  }
}

// Publishes one step, works on it too, and returns once every item has been kept. Late runners may
// still be inside proc then, so what proc refers to must stay alive and unchanged until Settle or
// until they notice. A count of zero or less publishes nothing.
void TMCCrew::Run(int count, std::function<void(int)> proc) {
  if (count <= 0) return;
  // The driver alone advances the number, so reading it and adding one cannot race with another
  // writer.
  const uint32_t g = FStepNo.load() + 1;
  TStep& s = FSteps[g % kSlots];
  // Late runners of the step that last used this slot must leave before its items and proc are
  // replaced under them.
  for (int k = 0; s.Inside.load() != 0; ++k)
    if (k < 64)
      CpuRelax();
    else
      std::this_thread::yield();
  if (s.Cap < count) {
    s.Items.reset(new TItem[size_t(count)]);
    s.Cap = count;
  }
  // Every item starts with the step's own time, so one that was claimed but not yet stamped does
  // not look overdue by the age of an earlier step.
  const int64_t t = NowNs();
  for (int i = 0; i < count; ++i) {
    s.Items[size_t(i)].State.store(0, std::memory_order_relaxed);
    s.Items[size_t(i)].Since.store(t, std::memory_order_relaxed);
  }
  s.Proc = std::move(proc);
  s.Count = count;
  s.Next.store(0, std::memory_order_relaxed);
  s.Left.store(count, std::memory_order_relaxed);
  s.Spent.store(0, std::memory_order_relaxed);
  s.Finished.store(0, std::memory_order_relaxed);
  // The relaxed stores above become visible through this one: a helper that reads the new number
  // also sees the filled slot.
  FStepNo.store(g);
  if (FSleeping.load() > 0) plat::WakeWord(FStepNo, INT_MAX);
  Work(s, true);
  const int finished = s.Finished.load(std::memory_order_relaxed);
  // The mean run time is carried over to the next step, which uses it for its patience until one
  // of its own items has finished.
  if (finished > 0)
    FMeanNs.store(s.Spent.load(std::memory_order_relaxed) / finished, std::memory_order_relaxed);
  Rethrow();
}

// First claims fresh items from the shared counter, then watches the ones still open and repeats
// those that take too long. One thread put aside by the system therefore cannot hold up the whole
// step.
void TMCCrew::Work(TStep& s, bool driver) {
  const int count = s.Count;
  for (int i;;) {
    // Paused effects hold every participant here, the driver too.
    if (TOPPauseProc p = OPPauseHook.load(std::memory_order_acquire)) p();
    if ((i = s.Next.fetch_add(1)) >= count) break;
    s.Items[size_t(i)].Since.store(NowNs());
    RunItem(s, i, driver);
  }
  // Out of items: an item whose runner takes much longer than items take is run again.
  while (s.Left.load() > 0 && FQuit.load() == 0) {
    const int finished = s.Finished.load(std::memory_order_relaxed);
    const int64_t mean =
        finished > 0 ? s.Spent.load(std::memory_order_relaxed) / finished : FMeanNs.load();
    // With a mean of 50000 ns an item is left alone for 2 * 50000 + 20000 = 120000 ns. The fixed
    // part keeps very short items from being repeated over small delays.
    const int64_t patience = 2 * mean + 20000, now = NowNs();
    bool took = false;
    for (int i = 0; i < count && !took; ++i) {
      TItem& it = s.Items[size_t(i)];
      if (it.State.load() != 0) continue;
      int64_t since = it.Since.load();
      // The exchange lets one participant take the item over and restarts its clock, so the others
      // wait a full patience again before a further repeat.
      if (now - since < patience || !it.Since.compare_exchange_strong(since, now)) continue;
      FTakeOvers.fetch_add(1, std::memory_order_relaxed);
      RunItem(s, i, driver);
      took = true;
    }
    if (!took) CpuRelax();
  }
}

// Runs an item unless it has been kept already. Time and count are added for repeated and failed
// runs too, so the mean is over runs, not over items.
void TMCCrew::RunItem(TStep& s, int i, bool driver) {
  if (!driver)
    if (void (*hook)(int) = gClaimHook.load()) hook(i);
  // Counted as running first, then the item checked: Settle, which waits for no one
  // running, follows the step's end, which follows every item being kept.
  std::atomic<int>& running = *tCrewRunning;
  running.store(1);
  if (s.Items[size_t(i)].State.load() != 0) {
    running.store(0, std::memory_order_release);
    return;
  }
  if (!driver)
    if (void (*hook)(int) = gHelperHook.load()) hook(i);
  const int64_t t0 = NowNs();
  // Keep, Given and Kept find their step through this pointer, which is why they may be called
  // only from within proc.
  tCrewStep = &s;
  try {
    s.Proc(i);
  } catch (...) {
    int expected = 0;
    // FErrorSet goes from 0 (none) to 2 (being stored) to 1 (ready), and to 3 once raised. The
    // first error wins the exchange, so FError has a single writer.
    if (FErrorSet.compare_exchange_strong(expected, 2)) {
      FError = std::current_exception();
      FErrorSet.store(1);
    }
    // A failed item is still marked as kept, after its error is recorded. Without this Left would
    // never reach zero and the step would not end.
    if (Keep(i)) Kept(i);
  }
  s.Spent.fetch_add(NowNs() - t0, std::memory_order_relaxed);
  s.Finished.fetch_add(1, std::memory_order_relaxed);
  running.store(0, std::memory_order_release);
}

// Moves the item from 0 to 1 for the first runner alone. Shared results are written between a
// successful Keep and Kept, so a second runner never writes over them.
bool TMCCrew::Keep(int i) {
  int expected = 0;
  return static_cast<TStep*>(tCrewStep)->Items[size_t(i)].State.compare_exchange_strong(expected,
                                                                                        1);
}

// A hint for stopping early. Relaxed order is enough, since a runner that misses the news is still
// turned away by Keep.
bool TMCCrew::Given(int i) const {
  return static_cast<const TStep*>(tCrewStep)->Items[size_t(i)].State.load(
             std::memory_order_relaxed) != 0;
}

void TMCCrew::Kept(int i) {
  TStep& s = *static_cast<TStep*>(tCrewStep);
  s.Items[size_t(i)].State.store(2);
  // Lowered only after the results are written, so whoever sees Left at zero also sees the
  // results.
  s.Left.fetch_sub(1);
}

// Waits until no participant is inside an item, late repeats included. The driver calls it between
// steps, before changing anything that items read.
void TMCCrew::Settle() {
  for (int i = 0; i < FSeatCount; ++i)
    for (int k = 0; FSeats[size_t(i)].Running.load() != 0; ++k)
      if (k < 64)
        CpuRelax();
      else
        std::this_thread::yield();
  Rethrow();
}

void TMCCrew::Rethrow() {
  // Another participant may be storing the first error of an item this step has given
  // up on: it is there a moment later, and the step must not end as if none were.
  int state;
  while ((state = FErrorSet.load()) == 2) CpuRelax();
  // Raised once a search: later errors, of items run again, are the same one.
  if (state != 1) return;
  FErrorSet.store(3);
  std::rethrow_exception(std::exchange(FError, nullptr));
}

TMCDrawQueue::TMCDrawQueue(TOPAsync& drawer, std::function<void(const TPose&)> draw)
    : FDrawer(drawer), FDraw(std::move(draw)) {}

// The drawing task uses this object, so it must have ended before the members go. The error is
// swallowed because throwing from a destructor would end the program.
TMCDrawQueue::~TMCDrawQueue() {
  try {
    FDrawer.Wait();
  } catch (...) {
  }
}

void TMCDrawQueue::Push(const TPose& p) {
  {
    std::lock_guard g(FLock);
    FPending.push_back(p);
    // Drain clears FRunning under the same lock under which it finds the queue empty. So either it
    // still sees this pose or a new task is started for it, and no pose is left behind.
    if (FRunning) return;
    FRunning = true;
  }
  try {
    FDrawer.Start([this] { Drain(); });
  } catch (...) {
    std::lock_guard g(FLock);
    // The pose stays queued: a later Push can start the task again, or TakeRest hands the pose
    // out.
    FRunning = false;
    throw;
  }
}

void TMCDrawQueue::Wait() { FDrawer.Wait(); }

// Takes the waiting poses first, so that the task ends after the one in hand, then waits for that
// one. What is returned comes later in the order than everything already drawn.
std::vector<TPose> TMCDrawQueue::TakeRest() {
  std::vector<TPose> rest;
  {
    std::lock_guard g(FLock);
    rest.assign(FPending.begin(), FPending.end());
    FPending.clear();
  }
  FDrawer.Wait();
  return rest;
}

void TMCDrawQueue::Drain() {
  for (;;) {
    TPose p;
    {
      std::lock_guard g(FLock);
      if (FPending.empty()) {
        FRunning = false;
        return;
      }
      // The pose is copied out and the lock released before drawing, so Push never waits for a
      // full-size draw.
      p = FPending.front();
      FPending.pop_front();
    }
    try {
      FDraw(p);
    } catch (...) {
      std::lock_guard g(FLock);
      FRunning = false;
      throw;
    }
  }
}

// Finds a pose for object j from its kept pose and fresh random tries. keep tells ApplyKeeps what
// to do: 1 stores the result as the kept pose, 2 drops the kept one. Shared state is left alone,
// because other runners may be reading it.
TPose TMCRun::SearchObject(int j, int& keep, const TMCCrew* crew, int item) const {
  TRng r;
  // Seeded by placement and object, not by thread, so a repeated item draws the same poses.
  r.Seed(uint32_t(Seed), uint32_t(Placement), uint32_t(j));
  // A real pose without a score: even when nothing can be tried the caller gets a valid object
  // number in it.
  TPose best = RandomPose(r, j, -1, 0, 0);
  best.Score = kNoScore;
  const TMCObject& o = Pack->Objects[size_t(j)];
  if (Structure && !o.Swirl && !o.Band) {
    keep = 2;
    return best;
  }
  if (KeptOk[size_t(j)]) {
    float z = TopZoom() * ZScale * Set_.Size * 1.05f;
    if (o.Swirl) z *= Set_.SwirlZoom;
    const TPose& kept = Kept[size_t(j)];
    // A kept pose is used again only while the present zoom limit, with 5 percent to spare, still
    // allows it. Its score is computed anew when ScoreHolds says the old one no longer counts.
    if (z >= kept.Zoom && !Reused(kept)) {
      best = kept;
      if (!ScoreHolds(kept)) best.Score = Score(kept, 4);
    }
  }
  // The next pose's places are drawn, and their probes fetched, before this one is scored.
  TPlaceDraw next;
  if (Tries > 0) DrawPlace(r, j, next);
  for (int t = 0; t < Tries; ++t) {
    // Looked at on every eighth try, t = 7, 15 and so on. Stopping short is harmless, since an
    // item already given away has its result discarded by Keep.
    if (crew && (t & 7) == 7 && crew->Given(item)) break;
    TPose p = ChoosePlace(next);
    if (Reused(p)) {
      // In both branches the generator is passed on for the turn before the next place is drawn,
      // so the order of its use stays the same.
      SkipTurn(r, p);
      if (t + 1 < Tries) DrawPlace(r, j, next);
      continue;
    }
    TurnPose(r, p);
    if (t + 1 < Tries) DrawPlace(r, j, next);
    p.Score = Score(p, 4);
    if (p.Score > best.Score) best = p;
  }
  keep = 1;
  return best;
}

// Runs on the driver after Settle, because a late SearchObject still reads Kept and KeptOk. A pose
// without a score is stored but marked as not usable.
void TMCRun::ApplyKeeps() {
  for (int j = 0; j < NObj; ++j) {
    const TPose& p = Results[size_t(j)];
    if (KeepNext[size_t(j)] == 1) {
      Kept[size_t(j)] = p;
      KeptOk[size_t(j)] = p.Score > kNoScore;
    } else if (KeepNext[size_t(j)] == 2) {
      KeptOk[size_t(j)] = 0;
    }
  }
}

// Fills one stream of poses scattered around the round's centre, more tightly each round. The
// outcome follows from the seed and the centre alone while a step runs, so drawing a stream twice
// gives equal copies.
void TMCRun::RefinePoses(const TMCRound& rd, int j, TPose* out) const {
  static constexpr int kJitter[4] = {26, 13, 6, 2};
  TRng r;
  // Round 2 and stream 3 give 3 * 1000 + 3 = 3003, so the rounds of one placement do not share
  // seeds while j stays below 1000.
  r.Seed(uint32_t(Seed), uint32_t(Placement), uint32_t((rd.Round + 1) * 1000 + j));
  const int n = RefineTries();
  const TPose& c = rd.Centre;
  for (int t = 0; t < n; ++t) {
    TPose& p = out[t];
    p = RandomPlace(r, c.Obj, kJitter[rd.Round], c.X, c.Y);
    if (Reused(p)) {
      SkipTurn(r, p);
      p.Score = kNoScore;
    } else {
      TurnPose(r, p);
    }
  }
}

TPose TMCRun::RefineRound(TMCCrew& crew, int round, const TPose& centre, int step, bool rescore) {
  // Every round has a record of its own, so late runners of the previous round keep reading
  // theirs. The record is filled again in the next placement, after Settle.
  TMCRound& rd = Rounds[round];
  rd.Centre = centre;
  rd.Round = round;
  rd.Step = step;
  // A score of step 4 reads a quarter of the samples of one of step 2: its chunks are
  // larger, so that a claim on the shared counter covers about as much work.
  static constexpr int kChunk4 = 16;
  const int chunk = step == 4 ? kChunk4 : 4;
  const int n = RefineTries();
  const int total = kRefineJobs * n;
  rd.Trials.resize(size_t(total));
  rd.Spare.resize(size_t(total));
  rd.Scores.resize(size_t(total));
  // One step: the streams' items come first, and a chunk of scores draws a stream it
  // reads that no one has started, or waits for the one drawing it, or after a while
  // draws it again.
  enum : int { kUndrawn, kDrawing, kRedrawing };
  static constexpr int64_t kRedrawNs = 150000;
  for (int j = 0; j < kRefineJobs; ++j) {
    rd.Drawn[j].store(kUndrawn, std::memory_order_relaxed);
    rd.Stream[j].store(nullptr, std::memory_order_relaxed);
  }
  // Returns stream j, drawing it if no one has. The first finished copy is published by exchange
  // from null and stays the one everybody gets.
  const auto draw = [this, &rd, n](int j) {
    const auto into = [this, &rd, n, j](std::vector<TPose>& poses) {
      TPose* out = poses.data() + size_t(j) * size_t(n);
      const TPose* none = nullptr;
      try {
        RefinePoses(rd, j, out);
      } catch (...) {
        // Published even after a failure, so that waiting participants do not spin for ever. The
        // error goes on to the crew, which raises it at the end of the step.
        rd.Stream[j].compare_exchange_strong(none, out);
        throw;
      }
      rd.Stream[j].compare_exchange_strong(none, out);
      return rd.Stream[j].load();
    };
    if (const TPose* s = rd.Stream[j].load()) return s;
    int expected = kUndrawn;
    if (rd.Drawn[j].compare_exchange_strong(expected, kDrawing)) return into(rd.Trials);
    const int64_t since = NowNs();
    for (int spin = 0;; ++spin) {
      if (const TPose* s = rd.Stream[j].load()) return s;
      if (spin < 64) {
        CpuRelax();
        continue;
      }
      expected = kDrawing;
      // Only one waiter can move the state on to kRedrawing, so a stream is drawn at most twice.
      // The second copy goes to Spare because the first runner may still be writing to Trials.
      if (NowNs() - since > kRedrawNs && rd.Drawn[j].compare_exchange_strong(expected, kRedrawing))
        return into(rd.Spare);
      std::this_thread::yield();
    }
  };
  // With rescore, item 0 scores the centre at the round's step, the others follow it.
  const int first = rescore ? 1 : 0;
  // Rounds the number of chunks up: 40 poses in chunks of 16 make (40 + 15) / 16 = 3, the last one
  // holding 8.
  crew.Run(first + kRefineJobs + (total + chunk - 1) / chunk,
           [this, &crew, &rd, total, n, chunk, draw, first](int item) {
             if (item < first) {
               const int64_t score = Score(rd.Centre, rd.Step);
               if (crew.Keep(item)) {
                 rd.CentreScore = score;
                 crew.Kept(item);
               }
               return;
             }
             const int k = item - first;
             if (k < kRefineJobs) {
               draw(k);
               if (crew.Keep(item)) crew.Kept(item);
               return;
             }
             const int lo = (k - kRefineJobs) * chunk, hi = std::min(total, lo + chunk);
             const TPose* streams[kRefineJobs];
             // A chunk can span streams. With n = 10 and poses 16 to 31 it needs streams 16 / 10 =
             // 1 to 31 / 10 = 3.
             for (int j = lo / n; j <= (hi - 1) / n; ++j) streams[j] = draw(j);
             // Scores are gathered locally and copied over only by the runner that keeps the item,
             // so a late one cannot disturb the results.
             int64_t scores[std::max(kChunk4, 4)];
             for (int i = lo; i < hi; ++i) {
               // A late runner stops once the chunk is kept elsewhere.
               if (crew.Given(item)) return;
               const TPose& p = streams[i / n][i % n];
               scores[i - lo] = p.Score != kNoScore ? Score(p, rd.Step) : kNoScore;
             }
             if (crew.Keep(item)) {
               std::copy(scores, scores + (hi - lo), rd.Scores.begin() + lo);
               crew.Kept(item);
             }
           });
  TPose best = centre;
  if (rescore) best.Score = rd.CentreScore;
  // Compared in index order and strictly, so the centre wins ties and the choice does not depend
  // on which thread finished first.
  for (int i = 0; i < total; ++i)
    if (rd.Scores[size_t(i)] > best.Score) {
      best = rd.Stream[i / n].load(std::memory_order_relaxed)[i % n];
      best.Score = rd.Scores[size_t(i)];
    }
  return best;
}

// Tries up to Q * 20 poses for one thinly covered pixel and returns the best, or one with kNoScore
// if no candidate was left. With or without a crew the scores are the same.
TPose TMCRun::FillPose(int ax, int ay, TMCCrew* crew) const {
  TRng r;
  r.Seed(uint32_t(Seed), uint32_t(ax), uint32_t(ay + 1000000));
  std::vector<TPose> candidates;
  candidates.reserve(size_t(Q) * 20);
  for (int t = 0; t < Q * 20; ++t) {
    const int k = int(r.Below(uint32_t(NObj)));
    const TMCObject& o = Pack->Objects[size_t(k)];
    // Swirls and bands are passed over when the pack has ordinary strokes; a pack made of nothing
    // else still gets to use them.
    if (HasStrokes && (o.Swirl || o.Band)) continue;
    candidates.push_back(RandomPose(r, k, 3, float(ax), float(ay)));
  }
  std::vector<int64_t> scores(candidates.size());
  if (crew) {
    crew->Run(int(candidates.size()), [this, crew, &candidates, &scores](int i) {
      const int64_t score = Score(candidates[size_t(i)], 2);
      if (crew->Keep(i)) {
        scores[size_t(i)] = score;
        crew->Kept(i);
      }
    });
    // Late runners read the candidates and the planes the drawing of the best changes.
    crew->Settle();
  } else {
    for (size_t i = 0; i < candidates.size(); ++i) scores[i] = Score(candidates[i], 2);
  }
  TPose best;
  best.Score = kNoScore;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (scores[i] > best.Score) {
      best = candidates[i];
      best.Score = scores[i];
    }
  return best;
}

// Gives the same picture as drawing the poses in order, but on several threads: poses whose boxes
// meet keep their order, the others may swap.
void TMCRun::DrawPosesApart(gfx::Surface& surface, const std::vector<TPose>& poses, float scale,
                            TOPTeam& team) const {
  if (poses.empty()) return;
  void* pixels = surface.pixels();
  if (!pixels) throw plat::EOutOfMemory("MonteCarlo: out of memory");
  // The boxes take a margin for the edges' smoothing and the spans' rounding.
  const size_t n = poses.size();
  std::vector<TDrawBounds> box(n);
  for (size_t k = 0; k < n; ++k) {
    box[k] = DrawBounds(poses[k], scale);
    box[k] = {box[k].X0 - 4, box[k].Y0 - 4, box[k].X1 + 4, box[k].Y1 + 4};
  }
  // Each pose waits for the earlier ones its box meets: the poses of one wave meet none
  // of each other's and are drawn side by side.
  std::vector<int> wave(n, 0);
  int waves = 0;
  for (size_t k = 0; k < n; ++k) {
    const TDrawBounds& a = box[k];
    for (size_t j = 0; j < k; ++j) {
      const TDrawBounds& b = box[j];
      // If pose 1 meets pose 0, and pose 2 meets only pose 0, the waves are 0, 1, 1 and the last
      // two are drawn together. Boxes that just touch count as meeting.
      if (wave[j] >= wave[k] && a.X0 <= b.X1 && b.X0 <= a.X1 && a.Y0 <= b.Y1 && b.Y0 <= a.Y1)
        wave[k] = wave[j] + 1;
    }
    waves = std::max(waves, wave[k] + 1);
  }
  std::vector<std::vector<int>> members;
  members.resize(size_t(waves));
  for (size_t k = 0; k < n; ++k) members[size_t(wave[k])].push_back(int(k));
  const gfx::ImageInfo info = surface.info();
  const size_t rowBytes = surface.rowBytes();
  for (const std::vector<int>& m : members)
    team.Run(int(m.size()), [&](int i) {
      // A canvas carries state and cannot be shared between threads, so each draw has its own
      // surface over the same pixels.
      auto own = gfx::Surface::MakeRasterDirect(info, pixels, rowBytes);
      if (!own) throw plat::EOutOfMemory("MonteCarlo: out of memory");
      DrawPose(*own->canvas(), poses[size_t(m[size_t(i)])], scale);
    });
}

void MCPaintRun(const gfx::Image& image, gfx::Surface& dst, const std::string& packName,
                const TMCSettings& settings, const TMCNotify& notify) {
  // The pack loads on the drawer while the working planes, which do not depend on it,
  // are built; the destination is touched only once it has loaded.
  TMCPackPtr pack;
  TOPAsync drawer;
  drawer.Start([&pack, &packName, &settings] { pack = ChooseRunPack(packName, settings.Opacity); });
  auto run = std::make_unique<TMCRun>();
  // Every worker searches: the drawer beside them sleeps most of the time.
  std::unique_ptr<TOPTeam> team(new TOPTeam());
  TMCRun& R = *run;
  R.Set_ = settings;
  R.Seed = R.Set_.Seed;

  const int W = image.width(), H = image.height();
  const int L = std::max({W, H, R.Set_.RefLong});
  // The working size has a long side of at most 700. An image of 1400 by 1050 without a larger
  // RefLong gives s = 0.5, a canvas of 700 by 525, os = 2 and ZScale = 1. Poses are kept in
  // working pixels and multiplied by os for the full size.
  const float s = std::min(1.f, 700.f / float(L));
  R.ww = std::max(1, plat::RoundI(float(W) * s));
  R.wh = std::max(1, plat::RoundI(float(H) * s));
  const float os = float(W) / float(R.ww);
  R.ZScale = float(L) * (float(R.ww) / float(W)) / 700.f;
  const int ww = R.ww, wh = R.wh;
  const size_t n = size_t(ww) * wh;
  const gfx::Color bg = R.Set_.Background;

  R.Target.assign(n, 0);
  {
    auto target = SurfaceOver(R.Target, ww, wh);
    // Transparent parts of the image become background in the target, so the search compares them
    // with the same colour the canvas starts from.
    target->canvas()->clear(bg);
    target->canvas()->drawImageRect(image, gfx::Rect::MakeWH(float(ww), float(wh)),
                                    gfx::SamplingOptions::Medium());
  }
  R.Canvas.assign(n, gfx::PremultiplyColor(bg));
  auto work = SurfaceOver(R.Canvas, ww, wh);
  R.Err.assign(n, 0);
  R.Cover.assign(n, 0);
  R.Depth.assign(n, 0);
  R.Held.assign(n, 0);
  std::shared_ptr<gfx::Surface> layer;
  const bool hasBase = !R.Set_.Base.isNull();
  if (!hasBase) {
    layer = gfx::Surface::MakeRaster(W, H);
    if (!layer) throw plat::EOutOfMemory("MonteCarlo: out of memory");
    layer->canvas()->clear(gfx::kColorTransparent);
  } else {
    const gfx::Image& base = R.Set_.Base;
    work->canvas()->drawImageRect(
        base, gfx::Rect::MakeWH(float(base.width()) / os, float(base.height()) / os),
        gfx::SamplingOptions::Medium());
    // The base counts as full cover everywhere, so the fill, which looks for values below 128,
    // starts with nothing to do.
    std::fill(R.Cover.begin(), R.Cover.end(), uint8_t(255));
  }
  // Without a base each pixel starts 90 worse than its colour difference, up to 765 + 90 = 855, so
  // that bare ground counts as an error even where its colour is right.
  for (size_t i = 0; i < n; ++i) R.Err[i] = DiffBGR(R.Canvas[i], R.Target[i]) + (hasBase ? 0 : 90);
  // A tint stays on whatever the pack; without one the pack decides.
  const bool blurs = settings.Tint != 0;
  if (blurs) R.BuildBlurs();

  // Nothing may read pack before this point, since the drawer is still writing it.
  drawer.Wait();
  R.Pack = pack.get();
  R.FindSolidBoxes();
  const std::vector<TMCObject>& objects = pack->Objects;
  if (R.Set_.Tint == 0 &&
      std::all_of(objects.begin(), objects.end(), [](const TMCObject& o) { return o.Plain; }))
    R.Set_.Tint = 1;
  if (pack->Grain && R.Set_.Tint > 0) R.Set_.Tint = std::max(R.Set_.Tint, 0.94f);
  R.NObj = int(objects.size());
  R.Q = std::max(1, R.Set_.Quality);
  // Up to 100 objects each gets Q * 20 tries; above that the total stays about level. With Q = 2,
  // 50 objects get 40 tries each and 400 objects get 160 * 100 / 1600 = 10.
  R.Tries = std::max(1, (R.Q * 80 * std::min(R.NObj, 100)) / (4 * R.NObj));
  R.Kept.assign(size_t(R.NObj), TPose());
  R.KeptOk.assign(size_t(R.NObj), 0);

  gfx::Canvas& dc = *dst.canvas();
  dc.clear(bg);
  if (hasBase) dc.drawImage(R.Set_.Base, 0, 0);
  if (notify) notify(0, true);

  R.mw = (ww + 1) / 2;
  R.mh = (wh + 1) / 2;
  R.Maps.resize(size_t(R.NObj));
  R.Copies.resize(size_t(R.NObj));
  if (R.Set_.Tint == 0)
    team->Run(R.NObj, [&R](int j) { R.BuildMap(j); });
  else if (!blurs)
    R.BuildBlurs();
  R.Structure = std::any_of(objects.begin(), objects.end(),
                            [](const TMCObject& o) { return o.Swirl || o.Band; });
  R.HasStrokes = std::any_of(objects.begin(), objects.end(),
                             [](const TMCObject& o) { return !o.Swirl && !o.Band; });
  R.BuildFlow();
  if (R.Structure) {
    R.VortW.assign(n, 0.f);
    R.VortX.assign(n, 0.f);
    R.VortY.assign(n, 0.f);
  }

  // With a layer the destination is rebuilt from it at the end, so poses go to the
  // layer only and the destination shows it when a display is due. The full-size
  // drawing, which the search never reads, runs beside the next search, in order.
  gfx::Canvas& out = layer ? *layer->canvas() : dc;
  // Declared after the run and the layer, so it is destroyed before them, and its destructor waits
  // for the drawing that uses both.
  TMCDrawQueue drawn(drawer, [&R, &out, os](const TPose& p) { R.DrawPose(out, p, os); });
  const auto drawOut = [&](const TPose& p) { drawn.Push(p); };
  TClock::time_point lastShow = TClock::now();
  const auto report = [&](int percent) {
    if (!notify) return;
    const bool show = TClock::now() - lastShow >= std::chrono::milliseconds(3000);
    if (show) {
      // The drawer may be writing to the very surface that is about to be shown or copied, so it
      // has to finish first.
      drawn.Wait();
      lastShow = TClock::now();
      if (layer) {
        dc.clear(bg);
        dc.drawImage(layer->makeImageSnapshot(), 0, 0);
      }
      dst.flush();
    }
    notify(percent, show);
  };

  R.BuildState();
  R.SearchOrder.resize(size_t(R.NObj));
  for (int j = 0; j < R.NObj; ++j) R.SearchOrder[size_t(j)] = j;
  // Largest area first. Results are stored by object number, so this order affects when an item
  // runs, not what it finds. The 64-bit product cannot overflow for int sides.
  std::stable_sort(R.SearchOrder.begin(), R.SearchOrder.end(), [&objects](int a, int b) {
    return int64_t(objects[size_t(a)].W) * objects[size_t(a)].H >
           int64_t(objects[size_t(b)].W) * objects[size_t(b)].H;
  });
  const int maxObjects = R.Set_.MaxObjects;
  // Without a base the count starts again after each success, so 20 failures in a row end the
  // loop. With a base it never does, so 150 in total end it.
  const int limit = hasBase ? 150 : 20;
  int placed = 0, failures = 0;
  R.Reuse = 1.2f;
  R.KeepNext.assign(size_t(R.NObj), 0);
  TMCCrew crew(*team);
  crew.Drive([&] {
    while (placed < maxObjects && failures < limit) {
      ++R.Placement;
      R.Progress = std::min(1.f, float(placed) / float(std::max(1, maxObjects)));
      // Falls with the square of what remains: a Strictness of 1 gives 256 at the start, 64
      // halfway and 0 at the end.
      R.StrictK =
          int32_t(plat::Round(R.Set_.Strictness * 256 * (1 - R.Progress) * (1 - R.Progress)));
      if (R.Progress >= R.Set_.StructPhase) R.Structure = false;

      R.Results.assign(size_t(R.NObj), TPose());
      crew.Run(R.NObj, [&R, &crew](int k) {
        const int j = R.SearchOrder[size_t(k)];
        int keep = 0;
        const TPose p = R.SearchObject(j, keep, &crew, k);
        if (crew.Keep(k)) {
          R.Results[size_t(j)] = p;
          R.KeepNext[size_t(j)] = uint8_t(keep);
          crew.Kept(k);
        }
      });
      TPose best = R.Results[0];
      for (int j = 1; j < R.NObj; ++j)
        if (R.Results[size_t(j)].Score > best.Score) best = R.Results[size_t(j)];

      int step = 4;
      for (int round = 0; round < 4; ++round) {
        // Rounds 0 and 1 score at step 4, rounds 2 and 3 at the finer step 2. Scores of different
        // steps cannot be compared, so round 2 scores its centre again.
        if (round == 2) step = 2;
        best = R.RefineRound(crew, round, best, step, round == 2);
      }
      if (best.Score > 0) R.PoseAlpha(crew, best);
      // Late runners of this placement's items read the state it changes.
      crew.Settle();
      R.ApplyKeeps();
      R.SearchStrictK = R.StrictK;
      // The empty box, which ends before it begins, says that this placement changed nothing.
      R.Changed = best.Score > 0 ? R.ErrBox(best) : TMCRun::TBox{0, 0, -1, -1};

      if (best.Score <= 0) {
        // Must follow ApplyKeeps, which could otherwise mark the failed pose as usable again.
        R.KeptOk[size_t(best.Obj)] = 0;
        if (R.Structure) {
          // A failure while only swirls and bands are searched ends that phase and opens the
          // search to the other objects, without counting towards the limit.
          R.Structure = false;
        } else {
          ++failures;
          R.Reuse *= 0.7f;
        }
      } else {
        const TMCObject& o = objects[size_t(best.Obj)];
        const float size = float(std::max(o.W, o.H)) * best.Zoom;
        R.DrawPose(*work->canvas(), best, 1);
        // Comes after the draw on the working canvas, so that the error is brought up to date with
        // the stroke in place.
        R.UpdateErr(best, &crew);
        R.Copies[size_t(best.Obj)].push_back({best.X, best.Y, size});
        drawOut(best);
        if (pack->Grain && o.Band) R.AddSweep(best);
        R.KeptOk[size_t(best.Obj)] = 0;
        if (o.Swirl && !R.VortW.empty()) {
          // A swirl changes the flow around it, so kept poses close by are dropped. One of 200 by
          // 100 at zoom 0.5 reaches 200 * 1.25 * 0.5 = 125 working pixels.
          const float reach = float(std::max(o.W, o.H)) * 1.25f * best.Zoom;
          for (int k = 0; k < R.NObj; ++k)
            if (R.KeptOk[size_t(k)] &&
                std::hypot(R.Kept[size_t(k)].X - best.X, R.Kept[size_t(k)].Y - best.Y) < reach)
              R.KeptOk[size_t(k)] = 0;
          R.AddVortex(best);
          R.Swirls.push_back({best.X, best.Y, size});
        }
        ++placed;
        if (!hasBase) failures = 0;
      }
      report(std::min(99, placed * 100 / std::max(1, maxObjects)));
    }
    // Late runners of the last placement's items read the state the fill changes.
    crew.Settle();

    R.Progress = 1;
    R.StrictK = 0;
    std::vector<uint8_t> filled(n, 0);
    for (int ay = 0; ay < wh; ++ay)
      for (int ax = 0; ax < ww; ++ax) {
        const size_t i = size_t(ay) * ww + ax;
        if (R.Cover[i] >= 128 || filled[i]) continue;
        const TPose p = R.FillPose(ax, ay, &crew);
        // The 7 by 7 block is marked even when no pose is found, so a stubborn spot is not tried
        // again for each neighbour. Pixel (10, 10) marks 7 to 13 both ways.
        for (int y = std::max(0, ay - 3); y <= std::min(wh - 1, ay + 3); ++y)
          for (int x = std::max(0, ax - 3); x <= std::min(ww - 1, ax + 3); ++x)
            filled[size_t(y) * ww + x] = 1;
        if (p.Score == kNoScore) continue;
        R.DrawPose(*work->canvas(), p, 1);
        R.UpdateErr(p, &crew);
        drawOut(p);
        report(99);
      }
    crew.Settle();
  });

  // The poses the drawer has not reached are drawn on the team.
  if (layer) R.DrawPosesApart(*layer, drawn.TakeRest(), os, *team);
  drawn.Wait();
  if (layer) {
    const gfx::Image strokes = layer->makeImageSnapshot();
    layer.reset();
    auto blurred = gfx::Surface::MakeRaster(W, H);
    if (!blurred) throw plat::EOutOfMemory("MonteCarlo: out of memory");
    gfx::Paint blur;
    // The radius is 2.5 working pixels brought to full size, so the halo keeps its proportion to
    // the strokes.
    blur.setImageFilter(gfx::MakeBlurImageFilter(os * 2.5f, os * 2.5f, gfx::TileMode::Decal));
    blurred->canvas()->drawImage(strokes, 0, 0, gfx::SamplingOptions(), &blur);
    const gfx::Image halo = blurred->makeImageSnapshot();
    blurred.reset();
    dc.clear(bg);
    // The same blurred picture laid eight times, then the sharp strokes on top.
    for (int k = 0; k < 8; ++k) dc.drawImage(halo, 0, 0);
    dc.drawImage(strokes, 0, 0);
  }
  dst.flush();
}

void MonteCarloPaint(const gfx::Image& image, gfx::Surface& dst, const std::string& packName,
                     const TMCSettings& settings, const TMCNotify& notify) {
  // One painting runs at a time in the process. notify is called with the lock held, so a callback
  // must not call MonteCarloPaint itself: the mutex is not recursive.
  std::lock_guard lock(MCLock());
  if (notify) notify(0, false);
  MCPaintRun(image, dst, packName, settings, notify);
}
