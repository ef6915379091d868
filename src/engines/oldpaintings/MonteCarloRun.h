#pragma once
// The Monte Carlo painter: rebuilds a picture from the objects of a pack placed one by
// one where they lower the error between a work canvas and the target, on a working
// copy of at most 700 pixels on the long side.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engines/oldpaintings/MonteCarloPack.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

class TOPAsync;
class TOPTeam;
namespace gfx {
class Canvas;
class Surface;
struct VertexMesh;
}  // namespace gfx

struct TMCSettings {
  int32_t Quality = 10;
  int32_t MaxObjects = 1500;
  gfx::Color Background = 0xFFFFFFFF;
  int32_t Seed = 1;
  float Tint = 0.85f;
  float StructPhase = 0.4f;
  int32_t StructGain = 60;
  float SwirlZoom = 1.4f;
  float Size = 1;
  float Opacity = 0;
  float Strictness = 1;
  int32_t Overlap = 8;
  int32_t MinGain = 6;
  int32_t RefLong = 0;
  gfx::Image Base;
};

// The random stream of the poses (xorshift32 with a hashed seed).
struct TRng {
  uint32_t S = 1;
  void Seed(uint32_t a, uint32_t b, uint32_t c) {
    S = a * 0x9E3779B1u + b * 0x85EBCA6Bu + c * 0xC2B2AE35u + 0x27D4EB2Fu;
    S ^= S >> 15;
    S *= 0x2C1B3C6Du;
    S ^= S >> 12;
    if (S == 0) S = 1;
  }
  uint32_t Next() {
    S ^= S << 13;
    S ^= S >> 17;
    S ^= S << 5;
    return S;
  }
  float Float() { return float(Next() >> 8) * (1.0f / 16777216.0f); }
  uint32_t Below(uint32_t n) { return uint32_t((uint64_t(Next()) * n) >> 32); }
};

// Steps run by a team whose participants stay on it for a whole search, driven by the
// thread that calls Drive. A step ends as soon as every item's result is in: a
// participant out of items runs again an item that was claimed long ago and not
// finished, and the first to finish an item writes its result. Items must give the same
// result whoever runs them, and write it only between Keep and Kept.
class TMCCrew {
 public:
  explicit TMCCrew(TOPTeam& team);
  TMCCrew(const TMCCrew&) = delete;
  TMCCrew& operator=(const TMCCrew&) = delete;

  // Runs drive on this thread, the team's other participants helping in its steps.
  // Not reentrant; the team runs nothing else meanwhile.
  void Drive(const std::function<void()>& drive);
  // Inside drive: proc(i) for every i in 0..count-1; returns once every item has been
  // kept, raising the first exception of an item. Items still running elsewhere may go
  // on reading what they read until Settle: it must not change before then, and proc
  // itself is kept until then.
  void Run(int count, std::function<void(int)> proc);
  // Returns once no participant runs an item of any step. A participant that has claimed
  // an item and not yet started it holds up nothing: it drops the item once it is kept.
  void Settle();
  // Inside an item: true for the first participant to finish item i, which then writes
  // the item's result and calls Kept(i).
  bool Keep(int i);
  void Kept(int i);
  // Inside an item: true once another participant has kept item i, whose own run may then
  // stop short.
  bool Given(int i) const;

  // Items run a second time because their first runner was late, since construction.
  int TakeOvers() const { return FTakeOvers.load(std::memory_order_relaxed); }
  // Test hook: called with the item before a helper (not the driver) runs it.
  static void SetHelperHookForTest(void (*hook)(int item));
  // Test hook: called with the item a helper has claimed, before it sees whether the item
  // is still to run.
  static void SetClaimHookForTest(void (*hook)(int item));

 private:
  struct TItem {
    std::atomic<int> State{0};
    std::atomic<int64_t> Since{0};  // when its last runner started it
  };
  struct TStep {
    std::function<void(int)> Proc;
    int Count = 0;
    int Cap = 0;
    std::unique_ptr<TItem[]> Items;
    alignas(64) std::atomic<int> Next{0};
    std::atomic<int> Left{0};
    std::atomic<int> Inside{0};  // helpers in the step
    std::atomic<int64_t> Spent{0};
    std::atomic<int> Finished{0};
  };
  static constexpr int kSlots = 8;
  // One a participant, on a line of its own: 1 while it runs an item.
  struct alignas(64) TSeat {
    std::atomic<int> Running{0};
  };

  void Help();
  void Work(TStep& s, bool driver);
  void RunItem(TStep& s, int i, bool driver);
  void Rethrow();

  TOPTeam& FTeam;
  TStep FSteps[kSlots];
  std::unique_ptr<TSeat[]> FSeats;
  int FSeatCount = 0;
  alignas(64) std::atomic<uint32_t> FStepNo{0};
  std::atomic<int> FSleeping{0};
  std::atomic<int> FQuit{0};
  std::atomic<int> FTakeOvers{0};
  std::atomic<int64_t> FMeanNs{20000};
  // 2 while the first exception of a search is stored in FError, 1 once it is, 3 once
  // it has been raised.
  std::atomic<int> FErrorSet{0};
  std::exception_ptr FError;
};

constexpr int64_t kNoScore = std::numeric_limits<int64_t>::min();

struct TPose {
  int32_t Obj = 0;
  float X = 0, Y = 0;
  float Zoom = 1;
  float Angle = 0;
  bool Mirror = false;
  int32_t dB = 0, dG = 0, dR = 0;
  float Bend = 0;
  float BendC = 1, BendS = 0;
  int64_t Score = kNoScore;
};

// Poses drawn in order on a background worker: they wait in a queue that one job
// empties, so that a long drawing holds up no one but the poses after it.
class TMCDrawQueue {
 public:
  TMCDrawQueue(TOPAsync& drawer, std::function<void(const TPose&)> draw);
  // Waits for the job, errors ignored: it reads this queue.
  ~TMCDrawQueue();
  TMCDrawQueue(const TMCDrawQueue&) = delete;
  TMCDrawQueue& operator=(const TMCDrawQueue&) = delete;

  // Queues p; raises the error of a drawing that failed since the last Push or Wait, the
  // poses queued after it then left undrawn.
  void Push(const TPose& p);
  // Returns once every queued pose is drawn; raises as Push.
  void Wait();
  // Takes out the poses not yet started, in order, and returns them once the one being
  // drawn is done; raises as Push.
  std::vector<TPose> TakeRest();

 private:
  void Drain();

  TOPAsync& FDrawer;
  const std::function<void(const TPose&)> FDraw;
  std::mutex FLock;
  std::deque<TPose> FPending;
  bool FRunning = false;  // a job drains the queue
};

struct TMCPlaced {
  float X, Y, Size;
};

// Placed copies, each field in a list of its own for the nearness tests, in the order
// of x.
struct TMCPlacedList {
  std::vector<float> X, Y, Size;
  float MaxSize = 0;
  void push_back(const TMCPlaced& c) {
    const auto at = std::upper_bound(X.begin(), X.end(), c.X) - X.begin();
    X.insert(X.begin() + at, c.X);
    Y.insert(Y.begin() + at, c.Y);
    Size.insert(Size.begin() + at, c.Size);
    MaxSize = std::max(MaxSize, c.Size);
  }
  size_t size() const { return X.size(); }
  // Whether a copy lies nearer (x, y) than factor times the larger of size and its own.
  bool AnyNear(float x, float y, float size, float factor) const;
};

// Percent 0..99; Show asks for the destination to be displayed. May raise to cancel.
using TMCNotify = std::function<void(int percent, bool show)>;

struct TMCRun {
  const TMCPack* Pack = nullptr;
  TMCSettings Set_;
  int NObj = 0;
  int ww = 0, wh = 0, mw = 0, mh = 0;
  int Q = 1;
  int32_t Seed = 0;
  int Placement = 0;
  int Tries = 1;
  float ZScale = 1;
  std::vector<uint32_t> Target, Canvas;
  std::vector<int32_t> Err;
  std::vector<uint8_t> Cover;
  std::vector<uint8_t> Held;
  std::vector<float> FlowAngle, FlowCoh, PhotoCoh;
  std::vector<float> SweepC, SweepS;
  std::vector<uint32_t> Blurs[6];
  bool HasStrokes = false;
  bool Structure = false;
  std::vector<uint8_t> Calm, Lines, Smooth;
  // Per row, the Lines count at x plus x - 2, x - 4, ... (one parity), for Reused; at
  // most 350 on a working copy 700 pixels wide.
  std::vector<uint16_t> LinesEvery2;
  // Per block of kLineBlock x kLineBlock pixels and each parity of x and y, the Lines
  // count at the block's places of those parities, summed over the blocks up and left
  // of it (inclusive), with a zero row and column first; small enough to stay cached.
  static constexpr int kLineBlock = 8;
  std::vector<int32_t> LineBlocks;
  int lbw = 0;
  // Both counts from Lines.
  void BuildLineCounts();
  // At least the Lines pixels at the points of step 2 of x0 ... x0 + 2k and
  // y0 ... y0 + 2m (k, m at least 0) inside the picture: those of the blocks they meet.
  int LinesNear(int x0, int y0, int k, int m) const;
  float Progress = 0;
  int32_t StrictK = 0;
  std::vector<uint16_t> Depth;
  // What the scores read of a canvas pixel in one place (its colour, the target, the
  // error, the depth, the cover and held-on-smooth), one cache line holding four; kept by
  // UpdateErr once built. Empty: the scores read the planes.
  struct alignas(16) TMCState {
    uint32_t Canvas;
    uint32_t Target;
    int32_t Err;
    uint16_t Depth;
    uint8_t Cover, HeldSmooth;
  };
  std::vector<TMCState> State;
  // The state at the pixels whose x and y are multiples of 2 (of 4): all a straight pose
  // scored with that step reads, its samples along a row side by side.
  std::vector<TMCState> State2, State4;
  int sw2 = 0, sw4 = 0;
  // With a tint, the sum of the five error probes a new pose weighs each place by, kept
  // with the state. Empty: the poses sum the probes.
  std::vector<uint16_t> ErrProbes;
  void SetErrProbes(int x0, int y0, int x1, int y1);
  void BuildState();
  void SetState(size_t i, int x, int y) {
    const TMCState s = {Canvas[i], Target[i], Err[i],
                        Depth[i],  Cover[i],  uint8_t(Held[i] && !Smooth.empty() && Smooth[i])};
    State[i] = s;
    if (((x | y) & 1) == 0) State2[size_t(y / 2) * sw2 + x / 2] = s;
    if (((x | y) & 3) == 0) State4[size_t(y / 4) * sw4 + x / 4] = s;
  }
  std::vector<TMCPlacedList> Copies;
  TMCPlacedList Swirls;
  std::vector<float> VortW, VortX, VortY;
  float Reuse = 1.2f;
  std::vector<std::vector<float>> Maps;
  std::vector<TPose> Results;
  // Per object, the box of its pixels with alpha above 16 (the only ones a score sums),
  // as bounds of u and v: U0 <= u < U1, V0 <= v < V1. Empty: the scores walk whole objects.
  struct TSolidBox {
    float U0, U1, V0, V1;
  };
  std::vector<TSolidBox> SolidBoxes;
  void FindSolidBoxes();
  std::vector<TPose> Kept;
  std::vector<uint8_t> KeptOk;

  // Guide fields.
  void BuildFlow();
  void BuildBlurs();
  void BuildMap(int j);
  void AddVortex(const TPose& p);
  void AddSweep(const TPose& p);

  // Poses.
  float TopZoom() const;
  TPose RandomPose(TRng& r, int obj, int jitter, float cx, float cy) const;
  // RandomPose in two halves: the place, zoom and mirror (all that Reused reads), then
  // the turn, bend and tint; or, for a pose that is dropped, only the draws those take.
  TPose RandomPlace(TRng& r, int obj, int jitter, float cx, float cy) const;
  // A new pose's place (jitter below 0) in two halves: the draws, its six candidate
  // places' error probes fetched, then the choice among them, once they have come.
  struct TPlaceDraw {
    int Obj = 0;
    int Xs[6], Ys[6];
    float ZoomDraw = 0;
    bool Mirror = false;
  };
  void DrawPlace(TRng& r, int obj, TPlaceDraw& d) const;
  TPose ChoosePlace(const TPlaceDraw& d) const;
  float PlaceZoom(int obj, float draw) const;
  void TurnPose(TRng& r, TPose& p) const;
  void SkipTurn(TRng& r, const TPose& p) const;
  void SetTint(TPose& p) const;
  bool Reused(const TPose& p) const;
  int Gain(const TPose& p, int n, uint32_t op, int aa) const;
  int64_t Score(const TPose& p, int step) const;
  int64_t ScoreBent(const TPose& p, int step) const;
  // The planes under pose p brought up to date once it is drawn on the work canvas; the
  // error probes on the crew when one is given.
  void UpdateErr(const TPose& p, TMCCrew* crew = nullptr);
  // The object's alpha over the box UpdateErr changes, on the crew, for UpdateErr(p, crew)
  // to read: it reads nothing that the scores or the drawing change.
  void PoseAlpha(TMCCrew& crew, const TPose& p);
  struct TBox {
    int X0, Y0, X1, Y1;
  };
  TBox ErrBox(const TPose& p) const;
  // The StrictK of the last search and the box its placement's drawing changed (none: X1
  // below X0), set once the search is over: a pose kept by it scores as it did there
  // where neither changes what the score reads.
  int32_t SearchStrictK = std::numeric_limits<int32_t>::min();
  TBox Changed{0, 0, -1, -1};
  bool ScoreHolds(const TPose& p) const;
  void AlphaRow(const TPose& p, const TBox& b, int y, uint8_t* row) const;
  std::vector<uint8_t> Alpha;
  bool AlphaSet = false;
  void DrawPose(gfx::Canvas& canvas, const TPose& p, float scale) const;
  // The device box DrawPose(canvas, p, scale) covers, before the edges' smoothing.
  struct TDrawBounds {
    float X0, Y0, X1, Y1;
  };
  TDrawBounds DrawBounds(const TPose& p, float scale) const;
  void BentMesh(const TPose& p, float scale, gfx::VertexMesh& mesh) const;
  // The poses drawn onto the surface's pixels as DrawPose would in order, those apart
  // from each other side by side on the team.
  void DrawPosesApart(gfx::Surface& surface, const std::vector<TPose>& poses, float scale,
                      TOPTeam& team) const;

  // Jobs of the run.
  // The best pose of object j; keep is what the search leaves for the next one: 0
  // nothing, 1 the pose (kept if scored), 2 no pose. Run as item of a crew, it stops
  // short once another participant has kept the item.
  TPose SearchObject(int j, int& keep, const TMCCrew* crew = nullptr, int item = 0) const;
  // The search's poses and what each leaves (as keep above), applied once it is over.
  std::vector<uint8_t> KeepNext;
  void ApplyKeeps();
  // A refining round: each of kRefineJobs streams draws its poses round the centre (the
  // reused ones marked kNoScore), the poses are scored on the crew, and the first best
  // that beats the centre, in stream order, wins.
  static constexpr int kRefineJobs = 16;
  int RefineTries() const { return std::max(1, (Q * 200) / 16); }
  // A round's own inputs and results: a late runner of one of its items may still read
  // them while the next round runs.
  struct TMCRound {
    TPose Centre;
    int Round = 0, Step = 4;
    // Each stream is drawn into Trials, or into Spare by a participant that waited long
    // for it; Stream points at the copy finished first.
    std::vector<TPose> Trials, Spare;
    std::vector<int64_t> Scores;
    int64_t CentreScore = kNoScore;
    std::atomic<int> Drawn[kRefineJobs];
    std::atomic<const TPose*> Stream[kRefineJobs];
    TMCRound() = default;
    // A copy takes the inputs; the draw states and the poses are set afresh by each round.
    TMCRound(const TMCRound& o) : Centre(o.Centre), Round(o.Round), Step(o.Step) {}
    TMCRound& operator=(const TMCRound& o) {
      Centre = o.Centre;
      Round = o.Round;
      Step = o.Step;
      return *this;
    }
  };
  TMCRound Rounds[4];
  // Draws stream j of the round into out.
  void RefinePoses(const TMCRound& rd, int j, TPose* out) const;
  // With rescore the centre's score is taken afresh at step, beside the others.
  TPose RefineRound(TMCCrew& crew, int round, const TPose& centre, int step, bool rescore);
  // The objects in the order the search hands them out: the largest first.
  std::vector<int> SearchOrder;
  // The candidates are drawn in order and scored on the crew when one is given.
  TPose FillPose(int ax, int ay, TMCCrew* crew = nullptr) const;

  int Clamped(const TPose& p) const;
  // Lines pixels at the points of step 2 round (cx, cy) inside the circle of radius r
  // round (x, y); once past limit, any count above it.
  int CountLines(float x, float y, int cx, int cy, int r,
                 int limit = std::numeric_limits<int>::max()) const;
};

// Test hook: the scorers sum their pixels in batches (on, the default) or one by one.
void MCBatchedScoresForTest(bool on);

// In place: each value becomes the sum over the (2r + 1)^2 window around it, clipped.
void BoxSum(std::vector<float>& plane, int w, int h, int r);

// Paints image into dst (of the image's size) with the named pack. One run at a time;
// raises the pack errors and passes on the abort that notify raises.
void MonteCarloPaint(const gfx::Image& image, gfx::Surface& dst, const std::string& packName,
                     const TMCSettings& settings, const TMCNotify& notify);
void MCPaintRun(const gfx::Image& image, gfx::Surface& dst, const std::string& packName,
                const TMCSettings& settings, const TMCNotify& notify);
