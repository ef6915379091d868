#pragma once
// The painter object of the classic painters: the picture to paint, the style, the
// analysis maps that steer the strokes, the canvas, and the worker team and relief
// threads that help.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "core/WorkerTeam.h"
#include "engines/classicpainters/PainterRaster.h"
#include "engines/classicpainters/PainterStyle.h"
#include "engines/classicpainters/PaletteLookup.h"
#include "engines/classicpainters/ReliefJob.h"
#include "engines/classicpainters/Stroke.h"
#include "platform/Sync.h"

namespace cpaint {

// Gives the heaps' free pages back on a thread of its own when asked, so that the thread
// that asks does not wait for the walk over every heap.
class TMemoryReturner {
 public:
  TMemoryReturner();
  ~TMemoryReturner();
  TMemoryReturner(const TMemoryReturner&) = delete;
  TMemoryReturner& operator=(const TMemoryReturner&) = delete;
  // Asks for a return without waiting for it; false when there is no thread to do it.
  bool Ask();
  // Returns done so far (for tests).
  int Done() const { return FDone.load(std::memory_order_acquire); }

 private:
  void Loop();
  std::atomic<uint32_t> FAsked{0};
  std::atomic<bool> FQuit{false};
  std::atomic<int> FDone{0};
  std::thread FThread;
};

// Arrays that shadows share with their main painter; a replaced array stays alive for
// whoever still holds it.
template <typename T>
using TShared = std::shared_ptr<std::vector<T>>;
template <typename T>
TShared<T> NewShared(size_t n, T v = T()) {
  return std::make_shared<std::vector<T>>(n, v);
}
// NewShared with the array's pages brought in by the team.
template <typename T>
TShared<T> NewShared(size_t n, T v, TOPTeam* team) {
  return std::make_shared<std::vector<T>>(TeamFilled(n, v, team));
}

struct TPointF {
  float X = 0, Y = 0;
};

// A band's sums of a checked stroke's error before, error after and laid alpha over its
// painted pixels (a cache line each: the bands run on several threads).
struct alignas(64) TJudgeSums {
  double So = 0, Sn = 0, Sa = 0;
  void Add(double so, double sn, double sa) {
    So += so;
    Sn += sn;
    Sa += sa;
  }
};

// A flat colour polygon: colour 0x00RRGGBB and points in work pixels.
struct TCPShape {
  uint32_t Color = 0;
  std::vector<TPointF> Pts;
};

// A straight edge segment of the ruled lines: end points, the unit normal toward the
// brighter side and the mean gradient strength along it.
struct TVedutaSeg {
  float X0 = 0, Y0 = 0, X1 = 0, Y1 = 0, NX = 0, NY = 0, Mag = 0;
};

// Progress of a run: a percent and the current preview picture (may be null).
using TOPProgress = std::function<void(int percent, const TOPImage* preview)>;

// HSV of a colour, hue in [0, 1).
void RgbToHsv(float r, float g, float b, float& hue, float& sat, float& val);
// Skin likelihood of a source colour before the blur.
float FleshScore(float r, float g, float b);

// Strokes whose box (or row spans) hold fewer pixels, or whose bristle simulation has
// fewer step x bristle cells, run their loops on the calling thread: below these sizes
// waking the worker team costs more than it saves.
constexpr int kParallelStrokePixels = 40000;
constexpr int kParallelTuftCells = 12000;
// The same size for a stroke left to the painting thread for its size: the stroke
// workers seldom have strokes of their own then.
constexpr int kFreeTeamStrokePixels = 8000;
// Strokes whose planned box holds more pixels run ahead only on the wide shadows, and
// those above WideBoxPixels are left to the painting thread, which splits them over the
// team: a shadow's buffers grow to the largest stroke it paints.
constexpr int kAheadBoxPixels = 60000;
// The wide shadows of a worker count and the largest planned box they take in an n-pixel
// picture (n / 100: a wide shadow's buffers hold under 1 byte a pixel). Two more wide
// shadows than workers keep a worker on wide strokes while its last results wait for
// their commit; every shadow wide would cost a 12 MP picture some 30 MB.
int WideShadowCount(int workers);
int64_t WideBoxPixels(int64_t n);
// Recycled relief jobs keep box arrays up to this many pixels.
constexpr size_t kKeptJobPixels = size_t(kAheadBoxPixels);

// Pictures above this many pixels are analysed on a reduced copy.
constexpr int kAnalysisLimit = 2200000;
// The reduced analysis size of a w x h picture (about 2 million pixels).
void AnalysisSize(int w, int h, int& aw, int& ah);

void HsvToRgb(float h, float s, float v, float& r, float& g, float& b);
// The weave tile of thread pitch s and its side.
std::vector<float> WeaveTile(float s, int& g);

// The luminance bytes of a source picture that the ruled lines follow.
TBytes SourceLuma(const TOPImage& src, TOPTeam* team);

// Relief threads for a worker count: none below 3, else count / 4 clamped to 1..3.
int ReliefThreadCount(int workers);

// Entry k: cos and sin of k * pi / 256.
struct TDirTable {
  float Cos[256], Sin[256];
  TDirTable();
};
extern const TDirTable DirTable;

// Test hooks: called at the start of ShapeRelief and between numbering a relief job and
// handing it over; either may raise.
void SetReliefFaultsForTest(std::function<void(const TReliefJob&)> shape,
                            std::function<void(int32_t seq)> submit);

// Test hook: called at the start of every stroke evaluation (track: on a shadow); may
// raise.
void SetStrokeFaultForTest(std::function<void(const TStrokeCall&, bool track)> fault);

class TPainter {
 public:
  // The painter of a picture or a tile of it (aFullW <= 0: not a tile). aRefLong fixes
  // the unit (<= 0: the long side of src); aTeam is used only by an analysis painter.
  // aLean: the scene, importance and saliency of a reduced analysis stay at its size
  // until Expand... makes their full planes (without it, they are made here).
  TPainter(const TOPImage& src, const TCPStyle& style, int aRefLong, bool aAnalysis, float aOffX,
           float aOffY, float aFullW, float aFullH, TOPTeam* aTeam, bool aShapes,
           bool aLean = false);
  ~TPainter();
  TPainter(const TPainter&) = delete;
  TPainter& operator=(const TPainter&) = delete;

  // An empty painter that mirrors a main painter through SyncShadow.
  static std::unique_ptr<TPainter> CreateShadow();
  // A painter over a blank black canvas without source or analysis.
  static std::unique_ptr<TPainter> CreateBrush(int aw, int ah, const TCPStyle& style, int aFullLong,
                                               int aOffX, int aOffY);
  void SyncShadow(TPainter& s) const;

  // Read-tile log of a shadow.
  void Touch(int x, int y) {
    if (Track) TouchTile((y >> 3) * TilesW + (x >> 3));
  }
  void TouchTile(int t) {
    if (TileMark[size_t(t)] != TileN) {
      TileMark[size_t(t)] = uint8_t(TileN);
      if (NRd >= int(RdTiles.size())) RdTiles.resize(std::max<size_t>(256, RdTiles.size() * 2));
      RdTiles[size_t(NRd++)] = t;
    }
  }
  void TouchRows();
  // Starts a new read-tile log; the byte stamps start over after 255 logs.
  void NewReadLog() {
    if (++TileN > 255) {
      std::fill(TileMark.begin(), TileMark.end(), uint8_t(0));
      TileN = 1;
    }
    NRd = 0;
  }

  // Bands of rows (or other indices) on the painter's team.
  void ParFor(int count, const TBandProc& proc) const { ParBands(Team, count, proc); }

  // Scene analysis.
  void BuildScene();
  float SceneAt(int c, int j) const {
    return float(double((*SceneB[size_t(c)])[size_t(j)]) * 0.00392156862745098);
  }
  TPlane ScenePlane(int c) const;
  // The full byte planes of a lean painter's scene, importance and saliency, for the
  // readers that want them whole (nothing to do when they are whole already).
  void ExpandScene();
  void ExpandImportance();
  void ExpandSaliency();
  // A reduced analysis plane at the painter's size.
  TBytes FromLo(const TPlane& lo) const;
  // ScenePlane into N values at p.
  void ScenePlaneInto(int c, float* p) const;
  void BuildPlanes();
  // Breaks the planes of lb (labels 0..count-1) into cubist facets; lbF: a finer map of
  // accents, or empty.
  void BuildCubist(const std::vector<int32_t>& lb, int count, const std::vector<int32_t>& lbF);

  // Importance, flow and reference.
  void BuildImportance();
  void BuildFlow();
  void MakeDir();
  void Shrink();
  float Field(float x, float y, float scale, int32_t aSeed) const;
  // Field of aSeed, aSeed + 1 and aSeed + 2 at one point.
  void Field3(float x, float y, float scale, int32_t aSeed, float out[3]) const;
  TPointF FlowAt(float x, float y) const {
    const int ix = std::clamp(int(x), 0, W - 1), iy = std::clamp(int(y), 0, H - 1);
    return Tan(iy * W + ix);
  }
  TPointF Tan(int j) const {
    const uint8_t d = (*Dir)[size_t(j)];
    return {DirTable.Cos[d], DirTable.Sin[d]};
  }
  void SetReference(float sigma);
  bool RefAt(float x, float y, float& r, float& g, float& b) const;
  float GrainAt(float gx, float gy) const;

  // Canvas textures and the render of the canvas into a picture (lit: the final
  // render with relief light; release: the coverage, reference and relief planes are
  // freed as the render is done with them, their storage used for its own planes).
  void BuildWeave();
  void BuildGrain();
  void PairGrain();
  void Render(TOPImage& out, bool lit, bool release = false);

  // The painting pipeline's passes.
  void PaintLayer(float rad, bool topUp, bool fine);
  // Whether pixel j still needs paint in the current pass.
  bool NeedsPaint(size_t j, bool topUp) const;
  // The stroke calls of one seed, handed to emit in order.
  void StrokeGroup(int x, int y, float rad, bool topUp, bool fine,
                   const std::function<void(const TStrokeCall&)>& emit);
  bool StrokeAttempt(float px, float py, float hs, float vs, float amount, float rad, bool topUp,
                     TStrokeCall& call);
  void FlatBlend();
  void PaintHighlights();
  void FineLayer(float rad);
  // Reports progress frac of the current stage, with an intermediate picture when due.
  void Tick(float frac);
  // The means of f x f cells of count planes, into lw x lh planes, in one pass; the
  // cells of a plane lie stride floats apart.
  void DownPlanes(const float* const* a, float* const* out, int count, int lw, int lh, float f,
                  int stride = 1) const;
  void VedutaTexture();
  void VedutaGrade();
  void Veduta2Grade();
  void VedutaRegions();
  void Veduta2Regions();
  // The ruled lines of the veduta style along the long straight edges of the scene.
  void PaintVedute();
  // The straight edge segments that PaintVedute draws, in the order of acceptance.
  std::vector<TVedutaSeg> VedutaSegments();
  // One wavering line of nominal width wd into the canvas; shade multiplies the canvas
  // by the colour, else the colour is painted over it.
  void VLine(float x0, float y0, float x1, float y1, float wd, float cr, float cg, float cb,
             float alpha, int32_t seed, bool shade);

  // Strokes: tracing, scoring, the brush model and the laying of one stroke into the
  // stroke buffers, and the commit to the canvas.
  bool RunStroke(const TStrokeCall& c);
  const std::vector<TPointF>& TraceStroke(float x0, float y0, float rad, float cr, float cg,
                                          float cb);
  // The box of every point the trace of c can reach, whatever the canvas holds: the
  // canvas only ends a trace sooner.
  void TraceBounds(const TStrokeCall& c, float& x0, float& y0, float& x1, float& y1);
  float StrokeGain(const std::vector<TPointF>& pts, float rad, float cr, float cg, float cb);
  // Frees the per-stroke box buffers (they grow again on the next stroke).
  void ReleaseStrokeBuffers();
  bool EvalStroke(const std::vector<TPointF>& pts, float rad, float cr, float cg, float cb,
                  bool check, int32_t seed);
  bool PaintStroke(const std::vector<TPointF>& pts, float rad, float cr, float cg, float cb,
                   bool check, int32_t seed);
  // Canvas error of pixel p against the reference.
  float CanvasError(size_t p) const {
    const float d0 = CanvasLoad(Cv[0]->data() + p) - (*Ref[0])[p];
    const float d1 = CanvasLoad(Cv[1]->data() + p) - (*Ref[1])[p];
    const float d2 = CanvasLoad(Cv[2]->data() + p) - (*Ref[2])[p];
    return 0.57735f * std::sqrt(d0 * d0 + d1 * d1 + d2 * d2) +
           BareW * (1 - CanvasLoad(Cov->data() + p));
  }
  void ParUV(const std::vector<TPointF>& pts, const std::vector<float>& seg, float reach, int x0,
             int y0, int x1, int y1);
  void UVRows(const std::vector<TPointF>& pts, const std::vector<float>& seg, float reach, int x0,
              int y0, int x1, int y1, int ya, int yb);
  // Fills the bristles, steps and laying constants of a stroke; returns the relief factor.
  float BuildBrush(const std::vector<TPointF>& pts, float len, float rad, float cr, float cg,
                   float cb, int32_t seed, bool check, TStrokeLay& lay);
  void TuftSteps(const TTuftRun& tr);
  void TuftContact(const TTuftRun& tr, int ja, int jb);
  void TuftPaint(const TTuftRun& tr, int ja, int jb);
  void TuftSpread(const TTuftRun& tr, int ka, int kb);
  // The laying (or with finish the deferred finishing); sums: for a checked stroke's
  // laying, its judging sums, added band by band.
  void ParRows(const TStrokeLay& lay, bool finish, TJudgeSums* sums = nullptr);
  void LayRows(const TStrokeLay& lay, int ya, int yb, TJudgeSums* sums);
  // Whether a checked stroke fails the quality test, from the laying's sums over its n
  // row-span pixels.
  bool JudgeRejects(const TJudgeSums& sums, int64_t n) const;
  float FinishPaint(const TStrokeLay& lay, int x, int y, size_t bi, size_t si, float cr1, float cg1,
                    float cb1, float edgeD, float landD, float uu, float vv, float th, float cover);
  void FinishRows(const TStrokeLay& lay, int ya, int yb);
  // The commit of kept stroke s. With strokes committed on several threads, order is
  // held while a relief job is numbered and queued.
  void KeepStroke(TPainter& s, std::mutex* order = nullptr);
  // The relief of kept stroke s shaped into job; the planes its commit reads stay as
  // they are, and the shaping reads nothing of the canvas.
  static void ShapeAhead(TPainter& s, std::unique_ptr<TReliefJob>& job);
  // KeepStroke with the relief shaped ahead; job is left to the caller when its relief
  // is added here at once. team: a large stroke's canvas is split over the team.
  void KeepShaped(TPainter& s, std::unique_ptr<TReliefJob>& job, std::mutex* order = nullptr,
                  bool team = true);
  void CommitRows(int x0, int y0, int ya, int yb);
  void TeamCommit(TPainter& s);

  // Relief.
  static void ShapeRelief(TReliefJob& j);
  void AddRelief(const TReliefJob& j);
  // Numbers the job and hands it to the relief threads (or shapes and adds it at once
  // without them); the turn is released even when handing over fails.
  void SubmitRelief(std::unique_ptr<TReliefJob> job);
  // A recycled job, or a new one.
  std::unique_ptr<TReliefJob> TakeReliefJob();
  void WaitRelief();
  int ReliefThreads() const { return int(RThreads.size()); }

  // Geometry and unit.
  int W = 0, H = 0, N = 0;
  float U = 1;
  float BareW = 1, LenMul = 1;
  TOPTeam* Team = nullptr;
  bool Analysis = false;

  // Relief machinery.
  std::vector<std::thread> RThreads;
  std::unique_ptr<TBoundedQueue<std::unique_ptr<TReliefJob>>> RQueue, RPool;
  std::atomic<int32_t> RPending{0};
  int32_t RSeq = 0;
  std::atomic<int32_t> RDone{0};
  std::unique_ptr<plat::Event> RIdle;
  std::mutex RErrorLock;
  std::exception_ptr RError;
  // Workers hold it shared while they commit to the canvas; a progress picture holds it
  // alone while it reads the canvas.
  std::shared_mutex CommitGate;
  std::atomic<bool> RQuit{false};

  float OffX = 0, OffY = 0, FullW = 0, FullH = 0;
  TOPProgress Progress;
  // Progress reports carry a rendered picture (off when no partial result is shown).
  bool ProgressPictures = true;
  int64_t LastRender = 0, RenderMs = 0, LastTrim = 0;
  // Takes the returns of free memory that Tick asks for (null: Tick returns it itself).
  TMemoryReturner* Returner = nullptr;
  std::chrono::steady_clock::time_point ProgStart;
  TOPImage ProgImg;
  float PctFrom = 0, PctTo = 100;
  int32_t NTried = 0, NLaid = 0, NSkipped = 0;
  int64_t NBox = 0, NShaded = 0;
  int32_t NAhead = 0, NAgain = 0, NBack = 0;
  // Strokes a worker left to the painting thread for their box.
  int32_t NLeft = 0;
  int64_t SPixels = 0;
  int32_t SJobK = 1;
  float SKeep = 1;

  // Read-tile log of a shadow.
  bool Track = false;
  // The most box pixels a shadow's stroke may take (0: no limit); a stroke over it is
  // left unevaluated with OverCap set.
  int64_t BoxCap = 0;
  // The pixels from which a stroke's coordinate field and laying run on the team (half as
  // many for its commit).
  int32_t TeamPixels = kParallelStrokePixels;
  bool OverCap = false;
  int32_t TilesW = 0, TileN = 0, NRd = 0;
  std::vector<uint8_t> TileMark;
  std::vector<int32_t> RdTiles;
  std::vector<std::unique_ptr<TPainter>> Shadows;
  // The layer's stroke workers also take the processors of the relief threads. Their
  // threads' heaps hold more pages, so the layers of the largest strokes, where the
  // memory peaks, go without.
  bool SpareWorkers = false;

  float DryMul = 1;
  float RotC = 1, RotS = 0;
  float TestR = 0, TestG = 0, TestB = 0;
  float TwoR = 0, TwoG = 0, TwoB = 0;
  bool HasTwo = false;

  TCPStyle St{};
  TCPRandom Rnd;

  // Float analysis maps; a main painter keeps only their byte forms.
  std::array<TPlane, 3> Src, Scene;
  TPlane Imp, TexQ, TexK, SkyP, WatP, SalP, Flesh, FlowC, FlowS;
  TBytes SkyB, WatB, SalB, Gate, SrcL, FleshB;
  std::array<TShared<uint8_t>, 3> SceneB;
  TShared<uint8_t> ImpB, Dir;
  // A lean painter's reduced analysis planes, LoW x LoH, kept until expanded (SceneB,
  // ImpB and SalB stay null or empty till then).
  int32_t LoW = 0, LoH = 0;
  std::array<TPlane, 3> SceneLo;
  TPlane ImpLo, SalLo;
  bool WantShapes = false;
  std::vector<TCPShape> Shapes;
  TPaletteLUT Pal;
  std::array<TShared<float>, 3> Ref;
  float RefSigma = 0;

  // The canvas.
  std::array<TShared<float>, 3> Cv;
  TShared<float> Cov, Hgt, HGv;
  TShared<float> Weave, Grain;
  // Grain with each texel beside the one below it, g(r, c) and g(r + 1, c) at
  // 2 (kGrainPairRow r + c) (GrainLanes.h), c up to 512: the four texels of a bilinear
  // sample are four consecutive floats and never wrap. Made from Grain by PairGrain.
  TShared<float> GrainPairs;
  int32_t WeaveN = 0;
  int32_t WOffX = 0, WOffY = 0;

  // Box of the current stroke, its coordinate field and its buffers.
  int32_t BX0 = 0, BY0 = 0, BW = 0, BH = 0;
  TStrokePlane SDist, SU, SV;
  std::vector<int32_t> SMark;
  int32_t Stamp = 0;
  std::vector<int32_t> RowL, RowR;
  TStrokePlane SA, SHt, SAh, SCv, SGr, STmp;
  // Planes packed by row span: pixel x of box row r is at SOff[r] + x. The last five
  // belong to a checked stroke.
  TStrokePlane SR, SG, SB, SRim, SVis, SEo, SEn, SAl;
  std::vector<ptrdiff_t> SOff;
  // Bristles of the current stroke (at most 96), its steps and steps x bristles.
  std::vector<float> TP, THW, TInvHW, TReach, TLO, TLoad, TRate, TFirst, TOpen, TShade, TCR, TCG,
      TCB, TDR, TDG, TDB, TXR, TXG, TXB, TXS, TPick, TQ1R, TQ1G, TQ1B, TS1, TQ2R, TQ2G, TQ2B, TS2;
  std::vector<int32_t> TFirstK;
  std::vector<float> PUa, PAx, PAy, PDx, PDy, PWd, PPr, KSpl;
  std::vector<float> KPos, KDep, KLip, KIL, KIR, KR, KG, KB, KC, KLf, KDp, KUb, KUa;
  // The laying's eight tables of each cell side by side: position, right and left inverse
  // half widths, depth, colour and lip.
  std::vector<float> KRec;
  std::vector<float> LandU;
  std::vector<TPointF> TrHalf[2], TrTmp, TrPath;
  std::vector<float> SSeg;
  std::vector<int32_t> RelPA, RelPB, RelFA, RelFB;
  std::vector<double> RelSums;

 private:
  TPainter() = default;
  void StartWorkers();
  void StopWorkers();
  void ReliefLoop();
  void CommitCanvas(TPainter& s);
  // The job's box and spans from stroke s, and with planes its box planes, swapped with
  // the stroke's.
  static void FillReliefJob(TPainter& s, TReliefJob& job, bool planes);
  // Waits until every earlier job is added (or the threads quit).
  void WaitTurn(int32_t seq);
  void SkipTurn(int32_t seq);
  void FinishTurn();
  // One half of a trace from (x0, y0), each step's point handed to keep; past the
  // protected length it also ends where the canvas is closer to the reference than the
  // colour.
  template <typename Keep>
  void TraceHalf(float x0, float y0, float rad, float rotC, float rotS, float cr, float cg,
                 float cb, int half, Keep&& keep);
  bool FOwnTeam = false;
  std::unique_ptr<TReliefJob> FSpareJob;
};

}  // namespace cpaint
