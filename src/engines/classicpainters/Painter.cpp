/*
 * Builds painters and their shadows, and starts and stops the threads that serve them. A main
 * painter is set up in a fixed order: paint tiles, workers, unit and offsets, canvas textures,
 * scene analysis, then canvas planes. A large picture is analysed by a temporary second painter on
 * a reduced copy, whose maps are moved or enlarged into the outer one. SyncShadow hands a shadow
 * the large arrays by pointer and sizes its log of the 8 x 8 tiles it reads.
 */
#include "engines/classicpainters/Painter.h"

#include <cmath>

#include "engines/classicpainters/PaintTiles.h"
#include "platform/Rounding.h"
#include "platform/System.h"

namespace cpaint {

// The 256 entries cover half a turn, since a stroke direction and its opposite are the same line:
// entry 128 is a right angle, and entry 255 stops one step short of pi.
TDirTable::TDirTable() {
  for (int k = 0; k < 256; ++k) {
    Cos[k] = float(std::cos(k * M_PI / 256));
    Sin[k] = float(std::sin(k * M_PI / 256));
  }
}
const TDirTable DirTable;

void AnalysisSize(int w, int h, int& aw, int& ah) {
  // The product is taken in double so that large sides cannot overflow int. 4000 x 3000 gives d =
  // 0.408 and so 1633 x 1225; the floor of 2 keeps a very thin picture from losing a side.
  const double d = std::sqrt(2000000.0 / (double(w) * h));
  aw = std::max(2, plat::RoundI(w * d));
  ah = std::max(2, plat::RoundI(h * d));
}

int WideShadowCount(int workers) { return std::max(0, workers) + 2; }

// The two limits meet at 6 million pixels: a 12 million pixel picture allows boxes of 120,000, a
// smaller one than 6 million stays at 60,000.
int64_t WideBoxPixels(int64_t n) { return std::max<int64_t>(kAheadBoxPixels, n / 100); }

TBytes SourceLuma(const TOPImage& src, TOPTeam* team) {
  TBytes l = TeamFilled<uint8_t>(size_t(src.W) * size_t(src.H), 0, team);
  ParBands(team, src.H, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * src.W; i < size_t(y1 + 1) * src.W; ++i) {
      const uint8_t* p = src.Px.data() + i * 3;
      // The weights add up to 256, so white stays 255 after the shift. Source pixels are stored
      // blue, green, red.
      l[i] = uint8_t((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8);
    }
  });
  return l;
}

// With 7 workers this gives 1 thread, with 8 it gives 2, and from 12 on it stays at 3.
int ReliefThreadCount(int workers) { return workers >= 3 ? std::clamp(workers / 4, 1, 3) : 0; }

namespace {

// Builds the style's palette look-up on a thread of its own while the picture is read and
// analysed: the scene takes it from the cache, waiting under the cache's lock if need be.
class TPaletteAhead {
 public:
  explicit TPaletteAhead(const TCPStyle& s) {
    if (s.PaletteCount <= 0) return;
    try {
      // The style is captured by value, so the thread does not depend on the caller's object. An
      // exception leaving the thread function would end the process, hence the catch inside it.
      FThread = std::thread([s] {
        try {
          CachedPaletteLUT(s);
        } catch (...) {
          // The scene builds it again and raises there.
        }
      });
    } catch (...) {
      // Without a thread the scene builds it.
    }
  }
  ~TPaletteAhead() {
    // Destroying a std::thread that is still joinable ends the process, so leaving the scope waits
    // for the look-up to be built.
    if (FThread.joinable()) FThread.join();
  }
  TPaletteAhead(const TPaletteAhead&) = delete;
  TPaletteAhead& operator=(const TPaletteAhead&) = delete;

 private:
  std::thread FThread;
};

}  // namespace

TPainter::TPainter(const TOPImage& src, const TCPStyle& style, int aRefLong, bool aAnalysis,
                   float aOffX, float aOffY, float aFullW, float aFullH, TOPTeam* aTeam,
                   bool aShapes, bool aLean) {
  LoadCPPaintTiles();
  Analysis = aAnalysis;
  WantShapes = aShapes;
  // Declared outside the try block so that the thread is joined on both the normal and the failing
  // way out. An analysis painter skips it because the outer painter has already started the
  // look-up.
  const std::unique_ptr<TPaletteAhead> palette =
      aAnalysis ? nullptr : std::make_unique<TPaletteAhead>(style);
  try {
    // The borrowed team leaves FOwnTeam false, so StopWorkers does not delete it.
    if (aAnalysis)
      Team = aTeam;
    else
      StartWorkers();
    St = style;
    W = src.W;
    H = src.H;
    N = W * H;
    // The unit is 1 at a long side of 1600 pixels; 4000 pixels give 2.5, and lengths multiplied by
    // it keep their proportion to the picture.
    U = aRefLong > 0 ? float(double(aRefLong) / 1600.0) : float(double(std::max(W, H)) / 1600.0);
    if (aFullW > 0) {
      OffX = aOffX;
      OffY = aOffY;
      FullW = aFullW;
      FullH = aFullH;
    } else {
      OffX = OffY = 0;
      FullW = float(W);
      FullH = float(H);
    }
    WOffX = std::max(0, plat::RoundI(OffX));
    WOffY = std::max(0, plat::RoundI(OffY));
    Rnd.Init(St.Seed);
    const size_t n = size_t(N);
    if (!aAnalysis) {
      BuildWeave();
      BuildGrain();
      if (St.RuledLines > 0) SrcL = SourceLuma(src, Team);
    }
    if (N > kAnalysisLimit && !aAnalysis) {
      const double d = std::sqrt(2000000.0 / N);
      int w, h;
      AnalysisSize(W, H, w, h);
      std::unique_ptr<TPainter> a;
      {
        const TOPImage reduced = DownsampleImage(src, w, h, Team);
        // The reference length shrinks by the same factor as the picture: unit 2.5 at d = 0.408
        // passes 1633. Offsets and full size are scaled too, so a tile keeps its place in the
        // whole. The true flag keeps the inner painter out of this branch and without a canvas.
        a.reset(new TPainter(reduced, style, plat::RoundI(double(U) * d * 1600), true, OffX * w / W,
                             OffY * h / H, FullW * w / W, FullH * h / H, Team, false));
      }
      LoW = w;
      LoH = h;
      for (int c = 0; c < 3; ++c) SceneLo[size_t(c)] = std::move(a->Scene[size_t(c)]);
      ImpLo = std::move(a->Imp);
      SalLo = std::move(a->SalP);
      if (!aLean) {
        ExpandScene();
        ExpandImportance();
        ExpandSaliency();
      }
      // Flesh, sky and water maps may be empty, and then their byte planes stay empty as well.
      if (!a->Flesh.empty()) FleshB = UpsampleBytes(a->Flesh.data(), w, h, W, H, 1, Team);
      if (!a->SkyP.empty()) {
        SkyB = UpsampleBytes(a->SkyP.data(), w, h, W, H, 1, Team);
        WatB = UpsampleBytes(a->WatP.data(), w, h, W, H, 1, Team);
      }
      Dir = std::make_shared<std::vector<uint8_t>>(
          UpsampleDir(a->FlowC.data(), a->FlowS.data(), w, h, W, H, Team));
      Pal = a->Pal;
    } else {
      for (auto& p : Src) p = TeamFilled(n, 0.0f, Team);
      ParFor(H, [&](int y0, int y1) {
        for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i) {
          const uint8_t* p = src.Px.data() + i * 3;
          // Plane 0 is red, which is the third byte of a source pixel.
          Src[0][i] = float(p[2]) / 255.0f;
          Src[1][i] = float(p[1]) / 255.0f;
          Src[2][i] = float(p[0]) / 255.0f;
        }
      });
      BuildScene();
      BuildImportance();
      BuildFlow();
      if (St.Veduta == 1)
        VedutaRegions();
      else if (St.Veduta == 2)
        Veduta2Regions();
      // Swapping with an empty plane releases the storage, which clear() would keep.
      for (auto& p : Src) TPlane().swap(p);
      // An analysis painter is not shrunk, because the outer constructor still reads its float
      // planes.
      if (!aAnalysis) Shrink();
    }
    // The canvas comes after the analysis, which does not read it: the two never
    // take memory at the same time. The analysis planes were small enough to come from
    // the heaps, where their pages would stay under the canvas.
    if (!aAnalysis) {
      plat::ReturnFreeMemory();
      // An underpainting replaces the ground planes.
      if (St.Underpaint <= 0)
        Cv = {NewShared<float>(n, St.GroundR, Team), NewShared<float>(n, St.GroundG, Team),
              NewShared<float>(n, St.GroundB, Team)};
      // An underpainting covers the whole canvas.
      Cov = NewShared<float>(n, St.Underpaint > 0 ? 1.0f : 0.0f, Team);
      Hgt = NewShared<float>(n, 0.0f, Team);
      HGv = NewShared<float>(n, 0.0f, Team);
    }
    if (St.Underpaint > 0 && !aAnalysis) {
      const float ground[3] = {St.GroundR, St.GroundG, St.GroundB};
      float* planes[3];
      for (int c = 0; c < 3; ++c) {
        // The scene plane is copied into the canvas, blurred in proportion to the unit and pulled
        // toward the ground colour: a mix of 0 leaves the blurred scene, 1 leaves plain ground.
        Cv[size_t(c)] = std::make_shared<std::vector<float>>(ScenePlane(c));
        planes[c] = Cv[size_t(c)]->data();
      }
      GaussBlur(planes, 3, W, H, St.Underpaint * U, Team);
      const float mix = St.UnderpaintMix;
      ParFor(H, [&](int y0, int y1) {
        for (int c = 0; c < 3; ++c) {
          const float g = ground[c];
          for (float *v = planes[c] + size_t(y0) * W, *e = planes[c] + size_t(y1 + 1) * W; v < e;
               ++v)
            *v = *v + (g - *v) * mix;
        }
      });
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the threads must be
    // joined here before their members are destroyed.
    StopWorkers();
    throw;
  }
}

TPainter::~TPainter() { StopWorkers(); }

// A shadow has no team or relief threads of its own, and its planes stay null until SyncShadow has
// run.
std::unique_ptr<TPainter> TPainter::CreateShadow() {
  std::unique_ptr<TPainter> p(new TPainter());
  p->Track = true;
  return p;
}

std::unique_ptr<TPainter> TPainter::CreateBrush(int aw, int ah, const TCPStyle& style,
                                                int aFullLong, int aOffX, int aOffY) {
  LoadCPPaintTiles();
  std::unique_ptr<TPainter> p(new TPainter());
  p->StartWorkers();
  p->St = style;
  p->W = aw;
  p->H = ah;
  p->N = aw * ah;
  p->U =
      aFullLong > 0 ? float(double(aFullLong) / 1600.0) : float(double(std::max(aw, ah)) / 1600.0);
  p->OffX = float(aOffX);
  p->OffY = float(aOffY);
  p->FullW = float(aw);
  p->FullH = float(ah);
  p->WOffX = std::max(0, aOffX);
  p->WOffY = std::max(0, aOffY);
  p->Rnd.Init(style.Seed);
  const size_t n = size_t(p->N);
  p->Cv = {NewShared<float>(n), NewShared<float>(n), NewShared<float>(n)};
  p->Cov = NewShared<float>(n);
  p->Hgt = NewShared<float>(n);
  p->HGv = NewShared<float>(n);
  p->BuildWeave();
  p->BuildGrain();
  p->DryMul = 1;
  return p;
}

// The shared pointers make the shadow see the main painter's canvas itself, not a copy. If the
// main painter replaces an array, the shadow holds the old one until the next sync.
void TPainter::SyncShadow(TPainter& s) const {
  s.W = W;
  s.H = H;
  s.N = N;
  s.U = U;
  s.BareW = BareW;
  s.LenMul = LenMul;
  s.DryMul = DryMul;
  s.OffX = OffX;
  s.OffY = OffY;
  s.FullW = FullW;
  s.FullH = FullH;
  s.St = St;
  s.RefSigma = RefSigma;
  s.WeaveN = WeaveN;
  s.WOffX = WOffX;
  s.WOffY = WOffY;
  s.Pal = Pal;
  s.SceneB = SceneB;
  s.Ref = Ref;
  s.Cv = Cv;
  s.ImpB = ImpB;
  s.Dir = Dir;
  s.Cov = Cov;
  s.Hgt = Hgt;
  s.HGv = HGv;
  s.Weave = Weave;
  s.Grain = Grain;
  s.GrainPairs = GrainPairs;
  // Partial tiles at the right and bottom edges count as whole ones: a width of 1001 gives 126
  // tiles.
  s.TilesW = (W + 7) / 8;
  const size_t tiles = size_t(s.TilesW) * size_t((H + 7) / 8);
  if (s.TileMark.size() != tiles) {
    // With stamps and log number both 0, each tile looks already logged, so NewReadLog must run
    // before the first touch.
    s.TileMark.assign(tiles, 0);
    s.TileN = 0;
  }
}

void TPainter::TouchRows() {
  for (int r = 0; r < BH; ++r) {
    // Spans include both ends and an empty row has its right end below its left. Columns are
    // canvas positions while rows count from BY0: a span of 10 to 25 touches tile columns 1 to 3.
    if (RowR[size_t(r)] < RowL[size_t(r)]) continue;
    const int ty = (BY0 + r) >> 3;
    for (int tx = RowL[size_t(r)] >> 3; tx <= RowR[size_t(r)] >> 3; ++tx)
      TouchTile(ty * TilesW + tx);
  }
}

void TPainter::StartWorkers() {
  const int r = ReliefThreadCount(DefaultWorkerCount());
  Team = new TOPTeam(r);
  FOwnTeam = true;
  if (r > 0) {
    RQueue = std::make_unique<TBoundedQueue<std::unique_ptr<TReliefJob>>>(size_t(r + 2));
    RPool = std::make_unique<TBoundedQueue<std::unique_ptr<TReliefJob>>>(size_t(r + 3));
    // The event starts set, as no relief job is pending yet. Queues and event are created before
    // the first thread that could use them.
    RIdle = std::make_unique<plat::Event>(plat::Event::Kind::ManualReset, true);
    RThreads.reserve(size_t(r));
    for (int i = 0; i < r; ++i) RThreads.emplace_back([this] { ReliefLoop(); });
  }
  Team->Spin.store(50);
}

// The order matters: quit is set before the turn moves, so a woken thread sees it, and the queues
// are freed after the join. A second call finds no threads and a null team.
void TPainter::StopWorkers() {
  Shadows.clear();
  if (!RThreads.empty()) {
    // Threads waiting for a turn give up; queued jobs are dropped unapplied.
    RQuit.store(true);
    // Moving the turn wakes the threads blocked on it; they see the quit.
    RDone.fetch_add(1, std::memory_order_acq_rel);
    RDone.notify_all();
    // One null job per thread wakes those waiting on an empty queue.
    for (size_t i = 0; i < RThreads.size(); ++i) RQueue->Push(nullptr, true);
    for (auto& t : RThreads) t.join();
    RThreads.clear();
  }
  RQueue.reset();
  RPool.reset();
  RIdle.reset();
  {
    std::lock_guard<std::mutex> lock(RErrorLock);
    RError = nullptr;
  }
  if (FOwnTeam) delete Team;
  Team = nullptr;
  FOwnTeam = false;
}

}  // namespace cpaint
