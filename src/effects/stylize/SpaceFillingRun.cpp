/*
 * Fills a picture with squares, circles or triangles that do not share a pixel, from large to
 * small, each in one colour taken from the source. RunSpaceFilling builds one TSpaceFillingRun,
 * whose Run prepares the source, the edge map, the coverage tiles, the ground and the summed
 * tables before the first shape is tried. Each size level first places shapes on uniform islands,
 * then lets parallel trial bodies propose candidates, which the calling thread sorts by score,
 * tests again and draws. A rescue pass on a grid fills what is left, and the contour layer goes on
 * last. The trial bodies only read the shared context; coverage, its tile counts and the canvas
 * change on the calling thread alone, between parallel sections.
 */
#include "effects/stylize/SpaceFillingRun.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectPixels.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/IEffectHost.h"
#include "effects/stylize/ShapeContours.h"
#include "effects/stylize/SpaceFilling.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/ThreadPool.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/Surface.h"

namespace {

// Share of the active pixels at which the size levels stop: with 1,000,000 active pixels they end
// once 999,800 are covered.
constexpr double kCoverageTarget = 0.9998;
constexpr int kMaxSubPasses = 25;
// Step from one size level to the next. Run walks the sizes with it and SpaceFillingSettings
// counts them with it, so both agree on the number of levels; the island band in Run uses the
// literal 0.93 for the same ratio and has to follow a change here.
constexpr float kSizeRatio = 0.93f;
constexpr int kSeedRetries = 150;
constexpr double kHalfPi = 1.5707963267948966;

// nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5 gives
// 4.
inline int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }
inline int64_t RoundHalfEven64(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

const gfx::SamplingOptions kLow = gfx::SamplingOptions::Low();

// Inclusive pixel box; it is empty when X0 > X1 or Y0 > Y1, and loops over it then do nothing.
struct TBox {
  int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
};

// Trial bodies of a size pass: a fixed number, so that the shapes do not depend on
// the worker count, and one that 2, 3, 4, 5, 6, 10, 12, 15, 20 and 30 threads share
// out in whole waves.
constexpr int kTrialBodies = 60;

// The pool of the trial bodies: a body is one generator chain and cannot be split,
// so the threads take whole bodies, in waves.
plat::ThreadPool& TrialPool(int workers) {
  // One pool serves all runs of the process and is built on first use; later runs can only raise
  // its size. The shapes do not depend on it, because the number of bodies is fixed.
  static plat::ThreadPool pool(workers);
  if (pool.MaxWorkers() < workers) pool.SetMaxWorkers(workers);
  return pool;
}

// A worker thread asks the cancellation of the run it works for.
class TRunStateOnWorker {
 public:
  // The two flags belong to the thread, so a pool thread does not see those of the run's own
  // thread. The former values are kept and put back by the destructor, since the pool thread
  // outlives the run.
  TRunStateOnWorker(bool preview, int generation)
      : preview_(ThreadIsPreview), generation_(ThreadPreviewGeneration) {
    ThreadIsPreview = preview;
    ThreadPreviewGeneration = generation;
  }
  ~TRunStateOnWorker() {
    ThreadIsPreview = preview_;
    ThreadPreviewGeneration = generation_;
  }
  TRunStateOnWorker(const TRunStateOnWorker&) = delete;
  TRunStateOnWorker& operator=(const TRunStateOnWorker&) = delete;

 private:
  bool preview_;
  int generation_;
};

// State and steps of a single run; it is built for one call of Run and then dropped. Members such
// as HasTransparency, BrushLimited and the two fractions start from their defaults and are not
// reset, so an object must not be run twice.
class TSpaceFillingRun {
 public:
  TSpaceFillingRun(TSFDShape shape, gfx::Surface& dst, bool preview)
      : F(SpaceFillingFamily(shape)), Final(dst), Preview(preview) {}

  void Run(const gfx::Image& src, int p1, int p2, int p3, int p4, int p5);

 private:
  void Lap(const char* name) {
    if (F.Timing) LapTiming(name);
  }
  void ComputeEdgeMap();
  void CollectContourPoints();
  void InitTiles();
  void CompactOpenTiles();
  void ExcludeBrushWork();
  void DrawGround();
  void ComputeUniformIslands();
  int RunSizePass(float half, float contourFrac, float edgeRejectLevel, float colorTolSq,
                  int trials, int progLo, int progHi);
  void Worker(int i, int trials);
  void PlaceIslands(float upper, float half);
  void RescuePass();
  void Feedback(int percent);

  TBox ShapeBox(float cx, float cy, float half, float cosR, float sinR) const;
  // The one definition of which pixels a shape owns. ShapeIsFree and MarkShape both go through it,
  // so a shape that was found free marks exactly the pixels that were tested.
  template <typename Visit>
  bool ForShapePixels(float cx, float cy, float half, float cosR, float sinR, Visit&& visit);
  bool ShapeIsFree(float cx, float cy, float half, float cosR, float sinR);
  void MarkShape(float cx, float cy, float half, float cosR, float sinR);
  void DrawShape(const TSFDCandidate& c);
  bool Evaluate(float cx, float cy, float half, float cosR, float sinR, float edgeRejectLevel,
                float colorTolSq, TSFDCandidate& out) const;
  // Number of covered pixels that makes up the given fraction of Active. Pixels covered from the
  // start for being transparent count towards it, since Active includes them.
  int64_t Target(double fraction) const { return RoundHalfEven64(double(Active) * fraction); }

  const TSFDFamily& F;
  // Final is the caller's surface. Dest is where shapes are drawn: Final itself in a full run, the
  // enlarged Work in a preview until the result is scaled back.
  gfx::Surface& Final;
  bool Preview;
  gfx::Surface* Dest = nullptr;
  std::shared_ptr<gfx::Surface> Work;
  gfx::IRect PR;
  bool HasTransparency = false;
  TSFDContext Ctx;
  int NumWorkers = 1, PoolThreads = 1;

  int w = 0, h = 0;
  TSFDSettings S;
  // Active is the number of pixels that can count, CoveredCount those of them already taken. Both
  // leave out what ExcludeBrushWork removes, although the removed pixels are set in the covered
  // mask.
  int64_t Active = 0, CoveredCount = 0;
  // Holds the pixels that Ctx.SrcRows points into, so it must stay alive and unchanged while the
  // rows are in use.
  gfx::Image Source;
  std::vector<int> TileCapacity;
  int TilesY = 0;
  gfx::Paint FillPaint, ContourPaint;
  bool ContoursOn = false;
  float ContourOpacity = 1;
  std::shared_ptr<gfx::Surface> ContourLayer;
  // With a brush limit, the shares of the picture and of the contour points that lie within reach
  // of the strokes; both stay 1 without one. Run uses them to cut the trials of a level.
  double ActiveFrac = 1, ContourKeepFrac = 1;
  bool BrushLimited = false;
  uint32_t LastFeedback = 0;
  bool Placed = false;
  std::unique_ptr<gfx::Path> UnitTriangle;

  // Size-pass state.
  std::vector<TSFDCandidates> WorkerCands;
  // Number of valid entries at the front of each body's candidate buffer; what lies behind them
  // may be left from an earlier sub-pass.
  std::vector<int> WorkerCounts;
  // Parameters of the current size pass. They are written before the bodies start and only read
  // while these run, so they need no lock.
  float PassTol = 0, PassEdge = 0, PassContourFrac = 0, PassHalf = 0;
  int NumRot = 1, SubPass = 0;
  std::vector<float> RotCos, RotSin;
};

// Clips to the picture, so the box can come out empty. Up to half size 2 it takes each pixel whose
// cell touches the shape's extent: centre 10.5 and half 1.5 give columns 8 to 12. Above that it
// reaches e pixels past the centre: a square of half 10 turned by 45 degrees spans 14.14 to each
// side, so e is 15, and centre 20.5 gives columns 5 to 36.
TBox TSpaceFillingRun::ShapeBox(float cx, float cy, float half, float cosR, float sinR) const {
  if (half <= 2)
    return {
        std::max(0, SFDCeil(double(cx) - half - 1)), std::max(0, SFDCeil(double(cy) - half - 1)),
        std::min(w - 1, SFDFloor(double(cx) + half)), std::min(h - 1, SFDFloor(double(cy) + half))};
  const int e = F.Shape == TSFDShape::Square
                    ? SFDCeil(double(half) * (std::fabs(double(cosR)) + std::fabs(double(sinR))))
                    : SFDCeil(half);
  return {std::max(0, SFDFloor(cx) - e), std::max(0, SFDFloor(cy) - e),
          std::min(w - 1, SFDCeil(cx) + e), std::min(h - 1, SFDCeil(cy) + e)};
}

// Calls visit(index, x, y) for every box pixel that belongs to the shape, in row order,
// until it returns false; the result is false when it did.
template <typename Visit>
bool TSpaceFillingRun::ForShapePixels(float cx, float cy, float half, float cosR, float sinR,
                                      Visit&& visit) {
  const TBox b = ShapeBox(cx, cy, half, cosR, sinR);
  const TSFDShapeTest::TKind kind = F.Shape == TSFDShape::Square   ? TSFDShapeTest::Square
                                    : F.Shape == TSFDShape::Circle ? TSFDShapeTest::Circle
                                                                   : TSFDShapeTest::Triangle;
  const TSFDShapeTest shape(kind, cx, cy, half, cosR, sinR);
  for (int y = b.Y0; y <= b.Y1; ++y) {
    int from, to, inFrom, inTo;
    shape.Row(y, b.X0, b.X1, from, to, inFrom, inTo);
    const float py = float(y) + 0.5f;
    for (int x = from; x <= to; ++x) {
      // Columns within inFrom..inTo surely belong to the shape; only the ones near the outline
      // need the exact test, made at the pixel centre.
      if ((x < inFrom || x > inTo) && !shape.Inside(float(x) + 0.5f, py)) continue;
      if (!visit(size_t(y) * w + x, x, y)) return false;
    }
  }
  return true;
}

// Looks at the tiles first, which settles a shape in untouched ground without scanning pixels;
// otherwise the scan ends at the first covered pixel. A shape whose box has no rows counts as
// free.
bool TSpaceFillingRun::ShapeIsFree(float cx, float cy, float half, float cosR, float sinR) {
  const TBox b = ShapeBox(cx, cy, half, cosR, sinR);
  if (b.Y0 > b.Y1 || Ctx.BboxAllTilesEmpty(b.X0, b.Y0, b.X1, b.Y1)) return true;
  return ForShapePixels(cx, cy, half, cosR, sinR,
                        [&](size_t, int x, int y) { return !Ctx.Covered.Get(x, y); });
}

// Counts only pixels that were not covered yet, so CoveredCount and the tile counts stay equal to
// the number of set flags even if a shape overlaps covered ground.
void TSpaceFillingRun::MarkShape(float cx, float cy, float half, float cosR, float sinR) {
  ForShapePixels(cx, cy, half, cosR, sinR, [&](size_t, int x, int y) {
    if (!Ctx.Covered.Get(x, y)) {
      Ctx.Covered.Set(x, y);
      ++CoveredCount;
      ++Ctx.TileCoveredCount[(y / 16) * Ctx.TilesX + x / 16];
    }
    return true;
  });
}

void TSpaceFillingRun::DrawShape(const TSFDCandidate& c) {
  FillPaint.setColor(gfx::ColorSetARGB(255, c.R8, c.G8, c.B8));
  gfx::Canvas* canvas = Dest->canvas();
  gfx::Canvas* layer = ContoursOn && ContourLayer ? ContourLayer->canvas() : nullptr;
  switch (F.Shape) {
    case TSFDShape::Square: {
      const gfx::Matrix m(c.CosR, -c.SinR, c.X, c.SinR, c.CosR, c.Y);
      const float e = float(double(c.Half) + 0.1);
      const gfx::Rect r = gfx::Rect::MakeLTRB(-e, -e, e, e);
      canvas->save();
      canvas->concat(m);
      canvas->drawRect(r, FillPaint);
      canvas->restore();
      if (layer) {
        ContourPaint.setStrokeWidth(float(std::max(F.MinContour, 0.08 * c.Half)));
        layer->save();
        layer->concat(m);
        layer->drawRect(r, ContourPaint);
        layer->restore();
      }
      break;
    }
    case TSFDShape::Circle:
      canvas->drawCircle(c.X, c.Y, float(double(c.Half) + 0.1), FillPaint);
      if (layer) {
        ContourPaint.setStrokeWidth(float(std::max(F.MinContour, 0.08 * c.Half)));
        layer->drawCircle(c.X, c.Y, c.Half, ContourPaint);
      }
      break;
    case TSFDShape::Triangle: {
      // A triangle of circumradius 1 with its first corner at angle 0, built once and reused; the
      // matrix scales, turns and moves it for each shape.
      if (!UnitTriangle) {
        UnitTriangle = std::make_unique<gfx::Path>();
        UnitTriangle->moveTo(1, 0);
        UnitTriangle->lineTo(-0.5f, 0.8660254f);
        UnitTriangle->lineTo(-0.5f, -0.8660254f);
        UnitTriangle->close();
      }
      const double s = double(c.Half) + 0.1;
      const gfx::Matrix m(s * c.CosR, -s * c.SinR, c.X, s * c.SinR, s * c.CosR, c.Y);
      canvas->save();
      canvas->concat(m);
      canvas->drawPath(*UnitTriangle, FillPaint);
      canvas->restore();
      if (layer) {
        // The matrix also scales the stroke by s, so the width is divided by s beforehand: a
        // wanted width of 2 at s = 20 is set as 0.1 and comes out as 2.
        ContourPaint.setStrokeWidth(float(std::max(F.MinContour, 0.08 * c.Half) / float(s)));
        layer->save();
        layer->concat(m);
        layer->drawPath(*UnitTriangle, ContourPaint);
        layer->restore();
      }
      break;
    }
  }
}

// Sends the test to the routine of the family's shape. The position, size and angle in out are
// written only on success, so a caller must not use out after a false result.
bool TSpaceFillingRun::Evaluate(float cx, float cy, float half, float cosR, float sinR,
                                float edgeRejectLevel, float colorTolSq, TSFDCandidate& out) const {
  bool ok;
  switch (F.Shape) {
    case TSFDShape::Square:
      ok = Ctx.EvaluateSquare(cx, cy, half, cosR, sinR, edgeRejectLevel, colorTolSq, out.R8, out.G8,
                              out.B8, out.Score);
      break;
    case TSFDShape::Circle:
      ok = Ctx.EvaluateCircle(cx, cy, half, edgeRejectLevel, colorTolSq, out.R8, out.G8, out.B8,
                              out.Score);
      break;
    default:
      ok = Ctx.EvaluateTriangle(cx, cy, half, cosR, sinR, edgeRejectLevel, colorTolSq, out.R8,
                                out.G8, out.B8, out.Score);
      break;
  }
  if (ok) {
    out.X = cx;
    out.Y = cy;
    out.Half = half;
    out.CosR = cosR;
    out.SinR = sinR;
  }
  return ok;
}

// Sobel gradient strength of the luma, scaled so that the strongest pixel of the picture is 1.
// Thresholds on it are therefore relative to the picture's own contrast. The outermost rows and
// columns keep the 0 from the assign, because the 3 x 3 window would leave the picture there.
void TSpaceFillingRun::ComputeEdgeMap() {
  Ctx.EdgeMap.assign(size_t(w) * h, 0.0f);
  std::vector<uint8_t> luma(size_t(w) * h);
  plat::ParallelFor(0, h, [&](int y) {
    const uint32_t* row = Ctx.SrcRows[y];
    uint8_t* out = luma.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      // The weights add up to 256, so the shift by 8 keeps the range: white gives 255 * 256 >> 8 =
      // 255.
      out[x] = uint8_t((77 * ((p >> 16) & 255) + 150 * ((p >> 8) & 255) + 29 * (p & 255)) >> 8);
    }
  });
  // Each row stores its own maximum, so the parallel rows share no variable; the overall maximum
  // is taken afterwards. The work is cut into blocks of 256 rows so that cancellation is asked
  // between them on the run's own thread.
  std::vector<float> rowMax(h, 0.0f);
  const int block = 256;
  for (int y0 = 1; y0 < h - 1; y0 += block) {
    const int y1 = std::min(h - 1, y0 + block);
    plat::ParallelFor(y0, y1, [&](int y) {
      const uint8_t* a = luma.data() + size_t(y - 1) * w;
      const uint8_t* b = a + w;
      const uint8_t* c = b + w;
      float* out = Ctx.EdgeMap.data() + size_t(y) * w;
      float m = 0;
      for (int x = 1; x < w - 1; ++x) {
        const int gx = a[x + 1] + 2 * b[x + 1] + c[x + 1] - a[x - 1] - 2 * b[x - 1] - c[x - 1];
        const int gy = c[x - 1] + 2 * c[x] + c[x + 1] - a[x - 1] - 2 * a[x] - a[x + 1];
        const float v = float(std::sqrt(double(gx * gx + gy * gy)));
        out[x] = v;
        m = std::max(m, v);
      }
      rowMax[y] = m;
    });
    CheckCancellation();
  }
  const float mx = *std::max_element(rowMax.begin(), rowMax.end());
  // A flat picture has a maximum of 0; it keeps its zeros and the division is skipped.
  if (mx > 1e-6) {
    plat::ParallelFor(0, h, [&](int y) {
      float* out = Ctx.EdgeMap.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) out[x] = float(double(out[x]) / mx);
    });
  }
  Lap("edgemap");
}

// Takes every third pixel of every third row whose edge strength is at least 0.16 of the maximum,
// as seed points for PickSeed. The list may be empty, and ContourCount, not the vector's size,
// tells how many entries are valid.
void TSpaceFillingRun::CollectContourPoints() {
  Ctx.ContourPts.clear();
  Ctx.ContourPts.reserve(4096);
  for (int y = 1; y < h - 1; y += 3)
    for (int x = 1; x < w - 1; x += 3)
      if (Ctx.EdgeMap[size_t(y) * w + x] >= 0.16f) Ctx.ContourPts.push_back({x, y});
  Ctx.ContourCount = int(Ctx.ContourPts.size());
}

// Tiles at the right and bottom border hold fewer pixels, so each has its own capacity: at w = 100
// there are 7 columns, and the last is 4 pixels wide with a capacity of 64 in a full row. All
// tiles start open.
void TSpaceFillingRun::InitTiles() {
  Ctx.TilesX = (w + 15) / 16;
  TilesY = (h + 15) / 16;
  const int n = Ctx.TilesX * TilesY;
  TileCapacity.resize(n);
  Ctx.TileCoveredCount.assign(n, 0);
  Ctx.OpenTiles.resize(n);
  for (int ty = 0; ty < TilesY; ++ty)
    for (int tx = 0; tx < Ctx.TilesX; ++tx) {
      const int t = ty * Ctx.TilesX + tx;
      TileCapacity[t] =
          (std::min(w, (tx + 1) * 16) - tx * 16) * (std::min(h, (ty + 1) * 16) - ty * 16);
      Ctx.OpenTiles[t] = t;
    }
  Ctx.OpenTilesCount = n;
}

// Drops full tiles in place and keeps the order of the rest. Coverage only grows, so a dropped
// tile never has to come back. The vector keeps its length; OpenTilesCount marks the valid part.
void TSpaceFillingRun::CompactOpenTiles() {
  int k = 0;
  for (int i = 0; i < Ctx.OpenTilesCount; ++i) {
    const int t = Ctx.OpenTiles[i];
    if (Ctx.TileCoveredCount[t] < TileCapacity[t]) Ctx.OpenTiles[k++] = t;
  }
  Ctx.OpenTilesCount = k;
}

// Limits the run to the neighbourhood of the brush strokes by marking everything farther away as
// covered. It needs the contour points, the tiles and the transparent pixels in place, and does
// nothing when no brush work is active.
void TSpaceFillingRun::ExcludeBrushWork() {
  const TBrushWork work = GetBrushWork();
  if (!work.Active() || work.Cols <= 0 || work.Rows <= 0) return;
  BrushLimited = true;
  // Distance from the strokes that is still worked on, in pixels: with a largest half size of 40
  // it is 171 + 32 = 203.
  const int reach = int(std::ceil(double(S.MaxHalf) * 4.26)) + 32;
  int64_t excluded = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (work.Near(x, y, reach)) continue;
      ++excluded;
      // A pixel already covered for being transparent leaves CoveredCount, as it also leaves
      // Active below. One not covered yet is flagged and counted in its tile but never enters
      // CoveredCount. So the covered share refers to the remaining pixels only.
      if (Ctx.Covered.Get(x, y)) {
        --CoveredCount;
      } else {
        Ctx.Covered.Set(x, y);
        ++Ctx.TileCoveredCount[(y / 16) * Ctx.TilesX + x / 16];
      }
    }
  Active -= excluded;
  ActiveFrac = 1.0 - double(excluded) / (double(w) * h);
  CompactOpenTiles();
  const int former = Ctx.ContourCount;
  int kept = 0;
  for (int i = 0; i < former; ++i)
    if (work.Near(Ctx.ContourPts[i].X, Ctx.ContourPts[i].Y, reach))
      Ctx.ContourPts[kept++] = Ctx.ContourPts[i];
  if (former > 0) ContourKeepFrac = double(kept) / former;
  Ctx.ContourCount = kept;
}

void TSpaceFillingRun::DrawGround() {
  auto clearOwn = [&] {
    Dest->canvas()->clear(HasTransparency ? gfx::kColorTransparent : gfx::kColorWhite);
  };
  // A preview that does not keep the picture starts from a plain ground: transparent if the source
  // has any transparency, else white.
  if (Preview && !PreviewKeepsPicture(Preview)) {
    clearOwn();
    return;
  }
  // The host's state and displayed picture are read inside Synchronize, and this thread waits for
  // it, which is why the lambda can use local references.
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    if (!host) return;
    if (host->EraseBackground()) {
      clearOwn();
      return;
    }
    if (host->DisplayedImage().isNull()) return;
    gfx::Canvas* canvas = Dest->canvas();
    canvas->clear(gfx::kColorTransparent);
    gfx::Image ground = KeptPictureOverride();
    if (ground.isNull()) ground = DisplayedImageCrop(Preview, PR);
    if (ground.isNull()) return;
    canvas->save();
    // The preview surface is 1.5 times the size of Final, so the kept picture is enlarged by the
    // same factor.
    if (Preview) canvas->scale(1.5f, 1.5f);
    // A displayed picture of another size is fitted to the run's picture.
    if (ground.width() == Final.width() && ground.height() == Final.height())
      canvas->drawImage(ground, 0, 0, kLow);
    else
      canvas->drawImageRect(ground, gfx::Rect::MakeWH(float(Final.width()), float(Final.height())),
                            kLow);
    canvas->restore();
  });
}

// Builds the summed tables, then looks for squares without strong edges and with little colour
// variation, which PlaceIslands later turns into shapes. Needs the edge map. The six colour tables
// stay in Ctx for the rest of the run; the edge count is released at the end.
void TSpaceFillingRun::ComputeUniformIslands() {
  const int stride = w + 1;
  const size_t entries = size_t(stride) * (h + 1);
  // The largest box any query reads; narrow tables are exact while its squared sums
  // stay below 2^32.
  const double hmax = std::max(double(S.MaxHalf), 1.2 * S.MinHalf) + 1;
  // Side of the largest box in pixels, with room for a square turned by 45 degrees. For a largest
  // half of 60 it is 2 * (87 + 1) + 3 = 179, and 179 * 179 * 255 * 255 is about 2.08e9, so the
  // narrow form is enough; it is left once the side exceeds 257.
  const double side = 2 * (std::ceil(hmax * 1.4143) + 1) + 3;
  const bool wide = side * side * 65025.0 >= 4294967296.0;
  TSFDSat edges;
  edges.Reset(false, entries);
  TSFDSat* tables[6] = {&Ctx.SatR, &Ctx.SatG, &Ctx.SatB, &Ctx.SatR2, &Ctx.SatG2, &Ctx.SatB2};
  for (TSFDSat* t : tables) t->Reset(wide, entries);
  const float* edgeMap = Ctx.EdgeMap.data();

  auto build = [&](auto* cnt, auto* r, auto* g, auto* b, auto* r2, auto* g2, auto* b2) {
    using T = std::remove_pointer_t<decltype(r)>;
    // Row prefixes, then the columns accumulated downwards.
    plat::ParallelFor(0, h, [&](int y) {
      const uint32_t* row = Ctx.SrcRows[y];
      const float* e = edgeMap + size_t(y) * w;
      // Starts at row y + 1, column 1 of the table, so that row 0 and column 0 stay zero and box
      // sums at the border need no special case.
      const size_t o = size_t(y + 1) * stride + 1;
      uint32_t sc = 0;
      T sr = 0, sg = 0, sb = 0, qr = 0, qg = 0, qb = 0;
      for (int x = 0; x < w; ++x) {
        const uint32_t p = row[x];
        const T pr = T((p >> 16) & 255), pg = T((p >> 8) & 255), pb = T(p & 255);
        sc += e[x] > 0.15f ? 1u : 0u;
        sr += pr;
        sg += pg;
        sb += pb;
        qr += pr * pr;
        qg += pg * pg;
        qb += pb * pb;
        cnt[o + x] = sc;
        r[o + x] = sr;
        g[o + x] = sg;
        b[o + x] = sb;
        r2[o + x] = qr;
        g2[o + x] = qg;
        b2[o + x] = qb;
      }
    });
    CheckCancellation();
    // Each task owns a strip of 512 columns and goes down the rows, so no two tasks write the same
    // entry and the row above is complete when it is added. Row 1 is already its own sum, hence
    // the start at row 2.
    const int chunk = 512;
    const int chunks = (stride + chunk - 1) / chunk;
    plat::ParallelFor(0, chunks, [&](int c) {
      const int x0 = c * chunk, x1 = std::min(stride, x0 + chunk);
      for (int y = 2; y <= h; ++y) {
        const size_t o = size_t(y) * stride, p = o - stride;
        for (int x = x0; x < x1; ++x) {
          cnt[o + x] += cnt[p + x];
          r[o + x] += r[p + x];
          g[o + x] += g[p + x];
          b[o + x] += b[p + x];
          r2[o + x] += r2[p + x];
          g2[o + x] += g2[p + x];
          b2[o + x] += b2[p + x];
        }
      }
    });
    CheckCancellation();
  };
  if (wide)
    build(edges.Narrow.data(), Ctx.SatR.Wide.data(), Ctx.SatG.Wide.data(), Ctx.SatB.Wide.data(),
          Ctx.SatR2.Wide.data(), Ctx.SatG2.Wide.data(), Ctx.SatB2.Wide.data());
  else
    build(edges.Narrow.data(), Ctx.SatR.Narrow.data(), Ctx.SatG.Narrow.data(),
          Ctx.SatB.Narrow.data(), Ctx.SatR2.Narrow.data(), Ctx.SatG2.Narrow.data(),
          Ctx.SatB2.Narrow.data());
  Ctx.SatStride = stride;

  const int maxR = int(S.MaxHalf);
  const int minR = std::max(1, int(std::ceil(S.MinHalf)));
  const float tol = S.ColorTolSq;
  // Tests the square of side 2r + 1 around a pixel. The box must lie within the picture, which the
  // caller's upper bound for r ensures. One pixel with edge strength above 0.15 is enough to fail.
  auto passes = [&](int x, int y, int r) {
    const int x1 = x - r, y1 = y - r, x2 = x + r, y2 = y + r;
    if (edges.Box(stride, x1, y1, x2, y2) != 0) return false;
    const double n = double(2 * r + 1) * (2 * r + 1);
    const TSFDSat* sums[3] = {&Ctx.SatR, &Ctx.SatG, &Ctx.SatB};
    const TSFDSat* squares[3] = {&Ctx.SatR2, &Ctx.SatG2, &Ctx.SatB2};
    double v = 0;
    for (int k = 0; k < 3; ++k) {
      const float m = float(double(sums[k]->Box(stride, x1, y1, x2, y2)) / n);
      // Variance as the mean of the squares minus the square of the mean, added over the three
      // channels. Equal shares of 100 and 110 in one channel give 11050 - 105 * 105 = 25, compared
      // with the squared colour tolerance.
      v += double(squares[k]->Box(stride, x1, y1, x2, y2)) / n - double(m) * m;
    }
    return float(v) <= tol;
  };
  std::vector<int> rows;
  for (int y = minR; y < h - minR; y += 3) rows.push_back(y);
  // One result list per row lets the rows run in parallel without a lock, and joining them in row
  // order makes the outcome independent of the thread count.
  std::vector<TSFDUniformCenters> found(rows.size());
  const int block = 64;
  for (size_t r0 = 0; r0 < rows.size(); r0 += block) {
    const int r1 = int(std::min(rows.size(), r0 + block));
    plat::ParallelFor(int(r0), r1, [&](int ri) {
      const int y = rows[ri];
      TSFDUniformCenters& out = found[ri];
      for (int x = minR; x < w - minR; x += 3) {
        // Bisection for a large radius that passes. The upper bound keeps the box inside the
        // picture: at x = 10 the radius is at most 10. A radius that fails rules out all larger
        // ones, and best is always one that was tested and passed.
        int lo = minR, hi = std::min({x, w - 1 - x, maxR, y, h - 1 - y}), best = -1;
        while (lo <= hi) {
          const int mid = (lo + hi) / 2;
          if (passes(x, y, mid)) {
            best = mid;
            lo = mid + 1;
          } else {
            hi = mid - 1;
          }
        }
        if (best >= minR) out.push_back({x, y, float(best)});
      }
    });
    CheckCancellation();
  }
  edges.Release();
  Ctx.UniformCenters.clear();
  for (TSFDUniformCenters& f : found)
    Ctx.UniformCenters.insert(Ctx.UniformCenters.end(), f.begin(), f.end());
  Ctx.UniformCount = int(Ctx.UniformCenters.size());
  Ctx.UniformCursor = 0;
  // Largest first, which PlaceIslands relies on to walk the list with a single cursor; the stable
  // sort leaves equal sizes in row order.
  std::stable_sort(
      Ctx.UniformCenters.begin(), Ctx.UniformCenters.end(),
      [](const TSFDUniformCenter& a, const TSFDUniformCenter& b) { return a.MaxHalf > b.MaxHalf; });
  Lap("islands");
}

// One trial body: for each seed point it tries the angles of the pass and keeps at most the best
// candidate, so count never exceeds trials and the buffer sized by RunSizePass is large enough. It
// runs on pool threads and writes only its own slot of WorkerCands and WorkerCounts.
void TSpaceFillingRun::Worker(int i, int trials) {
  TSFDCandidates& cands = WorkerCands[i];
  int count = 0;
  // The generator starts from the seed, the body number and the sub-pass, not from the thread, so
  // the same input gives the same trials on any number of threads. A start of 0 is replaced, since
  // xorshift would stay at 0 for ever.
  uint32_t state =
      uint32_t(SpaceFillingSeed()) + uint32_t(i + 1) * 7919u + uint32_t(SubPass) * 31337u;
  if (state == 0) state = 1;
  // When the pass has a single rotation, shapes larger than 2 get one random angle per seed;
  // smaller ones stay unturned, as they take their whole pixel box anyway.
  const bool randomAngle = NumRot == 1 && PassHalf > 2 && F.AngleSpan > 0;
  TSFDCandidate cand;
  for (int k = 0; k < trials; ++k) {
    if (k % 512 == 0 && IsEffectCancelled()) break;
    float sx = 0, sy = 0;
    Ctx.PickSeed(PassHalf, PassContourFrac, kSeedRetries, state, sx, sy);
    float best = -1;
    int slot = -1;
    for (int r = 0; r < NumRot; ++r) {
      float cosR = 1, sinR = 0;
      if (NumRot > 1) {
        cosR = RotCos[r];
        sinR = RotSin[r];
      } else if (randomAngle) {
        const double a = double(TSFDContext::RngFloat(state)) * F.AngleSpan;
        cosR = float(std::cos(a));
        sinR = float(std::sin(a));
      }
      if (Evaluate(sx, sy, PassHalf, cosR, sinR, PassEdge, PassTol, cand) && cand.Score > best) {
        // The slot is claimed at the first angle that passes and overwritten by better ones, so a
        // seed adds one candidate or none.
        if (slot < 0) slot = count++;
        cands[slot] = cand;
        best = cand.Score;
      }
    }
  }
  WorkerCounts[i] = count;
}

// Fills the picture with shapes of one size in up to 25 rounds of proposing in parallel and
// placing in sequence. It ends early when the coverage target is met or three rounds in a row
// place nothing, and returns the number of shapes placed.
int TSpaceFillingRun::RunSizePass(float half, float contourFrac, float edgeRejectLevel,
                                  float colorTolSq, int trials, int progLo, int progHi) {
  PassHalf = half;
  PassContourFrac = contourFrac;
  PassEdge = edgeRejectLevel;
  PassTol = colorTolSq;
  // The angles cover one symmetry step of the shape, a quarter turn for squares and a third for
  // triangles; beyond it they would repeat.
  NumRot = F.AngleSpan > 0 ? SpaceFillingRotationCount(half, S.RotationCap) : 1;
  if (NumRot > 1) {
    // The fixed angles of the pass, spread over the family's span.
    const double span = F.Shape == TSFDShape::Triangle ? 2.0943951023931953 : kHalfPi;
    RotCos.resize(NumRot);
    RotSin.resize(NumRot);
    for (int k = 0; k < NumRot; ++k) {
      const double a = double(k) / NumRot * span;
      RotCos[k] = float(std::cos(a));
      RotSin[k] = float(std::sin(a));
    }
  }
  SubPass = 0;
  int total = 0, idle = 0;
  WorkerCands.resize(NumWorkers);
  WorkerCounts.assign(NumWorkers, 0);
  // The last body also takes the remainder: 14721 trials over 60 bodies are 245 each and 266 for
  // the last.
  std::vector<int> share(NumWorkers, std::max(0, trials / NumWorkers));
  share[NumWorkers - 1] = std::max(0, trials / NumWorkers + trials % NumWorkers);
  TSFDCandidates merged;
  for (;;) {
    if (++SubPass > kMaxSubPasses) break;
    CheckCancellation();
    if (CoveredCount >= Target(kCoverageTarget)) break;
    for (int i = 0; i < NumWorkers; ++i) {
      WorkerCands[i].resize(size_t(share[i]) + 64);
      WorkerCounts[i] = 0;
    }
    // Read here, on the run's own thread, because inside the loop the names would mean the pool
    // thread's own values.
    const bool threadPreview = ThreadIsPreview;
    const int generation = ThreadPreviewGeneration;
    TrialPool(PoolThreads).ParallelFor(0, NumWorkers, [&](int i) {
      TRunStateOnWorker state(threadPreview, generation);
      Worker(i, share[i]);
    });
    int sum = 0;
    for (int c : WorkerCounts) sum += c;
    if (sum == 0) {
      if (++idle >= 3) break;
      continue;
    }
    merged.clear();
    for (int i = 0; i < NumWorkers; ++i)
      merged.insert(merged.end(), WorkerCands[i].begin(), WorkerCands[i].begin() + WorkerCounts[i]);
    // Best score first, so that of two overlapping candidates the better one wins. Ties keep the
    // order of the bodies, which keeps the result repeatable.
    std::stable_sort(
        merged.begin(), merged.end(),
        [](const TSFDCandidate& a, const TSFDCandidate& b) { return a.Score > b.Score; });
    int placed = 0;
    for (const TSFDCandidate& c : merged) {
      // The bodies worked in parallel and could not see each other's proposals, so each candidate
      // is tested against the coverage as it is now, including the shapes just placed.
      if (!ShapeIsFree(c.X, c.Y, c.Half, c.CosR, c.SinR)) continue;
      MarkShape(c.X, c.Y, c.Half, c.CosR, c.SinR);
      DrawShape(c);
      ++placed;
    }
    total += placed;
    // Needed before the next round, so that its seeds are drawn from tiles that still have room.
    CompactOpenTiles();
    if (placed == 0) {
      if (++idle >= 3) break;
    } else {
      idle = 0;
    }
    // Progress moves from progLo to progHi over 20 rounds and then stays there.
    Feedback(std::clamp(RoundHalfEven((progHi - progLo) * std::min(1.0, SubPass / 20.0)) + progLo,
                        0, 99));
  }
  return total;
}

// Turns the islands whose size suits the current level into shapes. The cursor moves on through
// the sorted list across levels, so each island is tried once. At half 40 the band runs from 36 to
// below about 43; the next level, 37.2, continues down to about 33.5.
void TSpaceFillingRun::PlaceIslands(float upper, float half) {
  if (Ctx.UniformCount == 0) return;
  uint32_t state = uint32_t(SpaceFillingSeed()) + 104729u;
  if (state == 0) state = 1;
  int placed = 0;
  const float lower = std::max(S.MinHalf, float(0.9 * half));
  TSFDCandidate cand;
  while (Ctx.UniformCursor < Ctx.UniformCount) {
    const TSFDUniformCenter& u = Ctx.UniformCenters[Ctx.UniformCursor];
    const float m = u.MaxHalf;
    if (m >= upper) {
      ++Ctx.UniformCursor;
      continue;
    }
    // The list falls in size, so all further islands are too small as well; they wait for a later
    // level and the cursor stays put.
    if (m < lower) break;
    ++Ctx.UniformCursor;
    if (Ctx.Covered.Get(u.X, u.Y)) continue;
    float cosR = 1, sinR = 0;
    if (F.AngleSpan > 0) {
      const double a = double(TSFDContext::RngFloat(state)) * F.AngleSpan;
      cosR = float(std::cos(a));
      sinR = float(std::sin(a));
    }
    const float cx = float(u.X + 0.5), cy = float(u.Y + 0.5);
    // The free test comes before the evaluation because the island search knew nothing of
    // coverage, and its axis-parallel square does not ensure that a turned shape fits.
    if (ShapeIsFree(cx, cy, m, cosR, sinR) &&
        Evaluate(cx, cy, m, cosR, sinR, 0.9f, S.ColorTolSq, cand)) {
      MarkShape(cx, cy, m, cosR, sinR);
      DrawShape(cand);
      Placed = true;
      ++placed;
    }
  }
  if (placed > 0) CompactOpenTiles();
}

// Covers leftover gaps with shapes near the smallest size, centred on uncovered grid pixels.
// Skipped when 99.9 percent is covered already. With MinHalf 4 and w = 100 the columns are 0, 8,
// ..., 96 and then 99.
void TSpaceFillingRun::RescuePass() {
  if (CoveredCount >= Target(0.999)) return;
  const int step = std::max(1, RoundHalfEven(2.0 * S.MinHalf));
  uint32_t state = uint32_t(SpaceFillingSeed()) + 57781u;
  if (state == 0) state = 1;
  bool any = false;
  TSFDCandidate cand;
  // The grid of rows and columns 0, step, ... also takes the last row and column, so
  // that the bottom and right borders get shapes like the top and left ones.
  auto next = [step](int v, int n) { return v + step < n || v == n - 1 ? v + step : n - 1; };
  for (int y = 0; y < h;) {
    for (int x = 0; x < w; x = next(x, w)) {
      if (Ctx.Covered.Get(x, y)) continue;
      const float cx = float(x + 0.5), cy = float(y + 0.5);
      float half = 0;
      // A square keeps one size, 0.8 to 1.2 times MinHalf, for all seven tries and changes only
      // its angle; circles and triangles draw a new size for each try.
      if (F.Shape == TSFDShape::Square)
        half = float(double(S.MinHalf) * (0.8 + 0.4 * TSFDContext::RngFloat(state)));
      for (int t = 0; t < 7; ++t) {
        float cosR = 1, sinR = 0;
        if (F.Shape == TSFDShape::Circle)
          half = float(double(S.MinHalf) * (0.8 + 0.4 * TSFDContext::RngFloat(state)));
        else if (F.Shape == TSFDShape::Triangle)
          half = float(double(S.MinHalf) * (1.0 + 0.2 * TSFDContext::RngFloat(state)));
        if (F.AngleSpan > 0) {
          const double a = double(TSFDContext::RngFloat(state)) * F.AngleSpan;
          cosR = float(std::cos(a));
          sinR = float(std::sin(a));
        }
        // The edge map never exceeds 1 and the colour limit is far above any variance of 8-bit
        // channels, so here only the free space should decide. The first try that fits is taken.
        if (ShapeIsFree(cx, cy, half, cosR, sinR) &&
            Evaluate(cx, cy, half, cosR, sinR, 100.0f, 1e10f, cand)) {
          DrawShape(cand);
          MarkShape(cx, cy, half, cosR, sinR);
          any = true;
          break;
        }
      }
    }
    y = next(y, h);
    if (y % 32 == 0) {
      CheckCancellation();
      Feedback(std::clamp(RoundHalfEven(double(y) / h * 4) + 95, 95, 99));
    }
  }
  if (any) CompactOpenTiles();
}

// Asks for cancellation on each call but limits the costly display updates by the time since the
// last one. The unsigned difference stays right when the tick counter wraps.
void TSpaceFillingRun::Feedback(int percent) {
  CheckCancellation();
  const uint32_t now = plat::TickCount32();
  const uint32_t d = now - LastFeedback;
  if (Preview) {
    if (d >= 80) {
      LastFeedback = now;
      SafeUpdatePreview(Dest, percent);
    }
    return;
  }
  SafeUpdateProgress(percent);
  if (d > 200) {
    LastFeedback = now;
    // The snapshot is taken here, on the thread that draws, so the main thread never touches the
    // surface itself.
    gfx::Image snap = Dest->makeImageSnapshot();
    if (snap.isNull()) return;
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      if (!host || host->GetCancel() || host->IsBeingDestroyed()) return;
      ShowIntermediateResult(snap, -1);
    });
  }
}

// The order of the steps matters: settings need the final w and h, the contour points need the
// edge map, covered pixels need the tiles, and the ground must be down before the first shape.
// Pictures under 4 pixels in either direction leave the destination as it is.
void TSpaceFillingRun::Run(const gfx::Image& src, int p1, int p2, int p3, int p4, int p5) {
  RequireEffectSource(src);
  Dest = &Final;
  w = src.width();
  h = src.height();
  if (w < 4 || h < 4) return;
  gfx::Image input = src;
  // The preview works on a picture enlarged 1.5 times and is scaled back at the end. From here on
  // w and h mean the enlarged size.
  if (Preview) {
    w = RoundHalfEven(1.5 * w);
    h = RoundHalfEven(1.5 * h);
    auto big = gfx::Surface::MakeRaster(w, h);
    Work = gfx::Surface::MakeRaster(w, h);
    if (!big || !Work) return;
    big->canvas()->clear(gfx::kColorTransparent);
    big->canvas()->scale(1.5f, 1.5f);
    big->canvas()->drawImage(src, 0, 0, kLow);
    input = big->makeImageSnapshot();
    Dest = Work.get();
  }
  Active = int64_t(w) * h;
  CheckCancellation();
  {
    auto copy = gfx::Surface::MakeRaster(w, h);
    if (!copy) return;
    copy->canvas()->clear(gfx::kColorTransparent);
    copy->canvas()->drawImage(input, 0, 0, kLow);
    Source = copy->makeImageSnapshot();
  }
  if (!Preview) {
    Source = SpaceFillingSoften(Source);
    if (Source.isNull()) return;
  }
  Source = Source.asPremulBGRA();
  if (Source.isNull() || Source.pixels() == nullptr) return;
  Ctx.w = w;
  Ctx.h = h;
  Ctx.SrcRows.resize(h);
  for (int y = 0; y < h; ++y) Ctx.SrcRows[y] = Source.row32(y);
  for (int y = 0; y < h && !HasTransparency; ++y) {
    const uint32_t* row = Ctx.SrcRows[y];
    for (int x = 0; x < w; ++x)
      if ((row[x] >> 24) < 255) {
        HasTransparency = true;
        break;
      }
  }
  S = SpaceFillingSettings(p1, p2, p3, p4, p5, w, h, Preview);
  Lap("setup");

  ComputeEdgeMap();

  CollectContourPoints();
  InitTiles();
  Ctx.Covered.Reset(w, h);
  CoveredCount = 0;
  if (HasTransparency) {
    // Pixels less than half opaque count as covered from the start, so no shape takes them. More
    // opaque ones are filled like any other.
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = Ctx.SrcRows[y];
      for (int x = 0; x < w; ++x)
        if ((row[x] >> 24) < 128) {
          Ctx.Covered.Set(x, y);
          ++CoveredCount;
          ++Ctx.TileCoveredCount[(y / 16) * Ctx.TilesX + x / 16];
        }
    }
    CompactOpenTiles();
  }
  if (F.BrushWork) ExcludeBrushWork();
  PR = GetPreviewRect();
  DrawGround();
  FillPaint.setAntiAlias(true);
  FillPaint.setStyle(gfx::PaintStyle::Fill);
  const TShapeContours contours = CurrentShapeContours();
  ContoursOn = contours.On;
  ContourPaint.setAntiAlias(true);
  ContourPaint.setStyle(gfx::PaintStyle::Stroke);
  // Contours are stroked opaque and the alpha is applied once, when the whole layer is drawn;
  // overlapping strokes therefore do not add up to a darker line.
  ContourPaint.setColor(contours.Color | 0xFF000000u);
  ContourOpacity = float(((contours.Color >> 24) & 255) / 255.0);
  if (ContoursOn) {
    ContourLayer = gfx::Surface::MakeRaster(w, h);
    if (ContourLayer) ContourLayer->canvas()->clear(gfx::kColorTransparent);
  }
  LastFeedback = plat::TickCount32();
  // The pool runs the fixed trial bodies on the threads allowed.
  NumWorkers = kTrialBodies;
  PoolThreads = std::clamp(EffectWorkerLimit(), 1, 16);
  Placed = false;
  if (Preview)
    SafeUpdatePreview(Dest, 0);
  else
    SafeUpdateProgress(0);
  Lap("init");

  ComputeUniformIslands();

  float half = S.MaxHalf;
  int level = 0, idleLevels = 0;
  while (half >= S.MinHalf) {
    CheckCancellation();
    if (CoveredCount >= Target(kCoverageTarget)) break;
    if (F.Timing && level % 5 == 0)
      LapTiming(plat::Format("lv%d(h%.0f,cov%.0f%%)", level, double(half),
                             double(CoveredCount) * 100.0 / double(std::max<int64_t>(1, Active))));
    TSFDLevel lv = SpaceFillingLevel(F, S, half, CoveredCount, Active);
    if (BrushLimited) {
      // Trials split into contour seeds and others, and each part shrinks by the share still
      // within reach. With ContourFrac 0.3, ContourKeepFrac 0.5 and ActiveFrac 0.2, mix is 0.15 +
      // 0.14 = 0.29: 1000 trials become 290, and the contour share rises to 0.15 / 0.29, about
      // 0.52.
      const double mix =
          double(lv.ContourFrac) * ContourKeepFrac + (1 - lv.ContourFrac) * ActiveFrac;
      lv.Trials = std::max<int64_t>(1, RoundHalfEven64(lv.Trials * mix));
      if (mix > 0) lv.ContourFrac = float(lv.ContourFrac * ContourKeepFrac / mix);
    }
    const int progLo = RoundHalfEven(double(level) / S.LevelCount * 95);
    const int progHi = RoundHalfEven(double(level + 1) / S.LevelCount * 95);
    // Islands come before the random trials of a level, so that large even areas are not cut up by
    // them. The upper limit is the size of the level before.
    PlaceIslands(float(double(half) / 0.93), half);
    const int placed = RunSizePass(half, lv.ContourFrac, lv.EdgeRejectLevel, lv.ColorTol, lv.Trials,
                                   progLo, progHi);
    if (placed > 0) {
      Placed = true;
      idleLevels = 0;
    } else if (Placed) {
      ++idleLevels;
    }
    // Idle levels count only after the first shape, because a detailed picture may accept nothing
    // at the large sizes.
    if (Placed && idleLevels >= 12) break;
    half = half * kSizeRatio;
    ++level;
  }
  Lap("levels");

  RescuePass();
  Lap("rescue");

  // Drawn after all fills, so that no later shape hides part of an earlier contour.
  if (ContoursOn && ContourLayer) {
    const gfx::Image layer = ContourLayer->makeImageSnapshot();
    if (!layer.isNull()) {
      gfx::Paint p;
      p.setAlphaf(ContourOpacity);
      Dest->canvas()->drawImage(layer, 0, 0, kLow, &p);
    }
  }
  if (Preview) {
    const gfx::Image snap = Work->makeImageSnapshot();
    Final.canvas()->clear(gfx::kColorTransparent);
    Final.canvas()->drawImageRect(snap, gfx::Rect::MakeWH(float(w), float(h)),
                                  gfx::Rect::MakeWH(float(Final.width()), float(Final.height())),
                                  kLow, nullptr);
    // The last update must show the surface at its proper size, not the enlarged working one.
    Dest = &Final;
    SafeUpdatePreview(Dest, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

}  // namespace

// The tables are static and constant, so the reference held by a run stays valid. Any value other
// than Circle and Triangle gives the square family.
const TSFDFamily& SpaceFillingFamily(TSFDShape shape) {
  static const TSFDFamily kSquare{TSFDShape::Square, 0.5, 0.85, 2.5, 1.5, 0,
                                  kHalfPi,           0.5, true, true};
  static const TSFDFamily kCircle{
      TSFDShape::Circle, 0.55, 0.9, 3.5, 2.0, 1.6, 0, 2.5, false, false};
  static const TSFDFamily kTriangle{TSFDShape::Triangle, 0.5, 0.85,  2.5,  1.5, 0,
                                    2.0943951023931953,  0.5, false, false};
  switch (shape) {
    case TSFDShape::Circle:
      return kCircle;
    case TSFDShape::Triangle:
      return kTriangle;
    default:
      return kSquare;
  }
}

// Turns the five parameters into sizes and limits. For example p2 = 50 gives a smallest half of
// 4.75, p3 = 50 a largest of 31, and p4 = 20 a tolerance of 28, stored squared as 784.
TSFDSettings SpaceFillingSettings(int p1, int p2, int p3, int p4, int p5, int w, int h,
                                  bool preview) {
  TSFDSettings s;
  s.TrialBase = p1 * 180 + 500;
  s.MinHalf = float(p2 / 100.0 * 6.5 + 1.5);
  s.MaxHalf = float(p3 / 100.0 * 58 + 2);
  // Keeps the largest shape below the shorter side of the picture: at 4 pixels the half size is
  // 1.8.
  s.MaxHalf = float(std::min(double(s.MaxHalf), 0.45 * std::min(w, h)));
  const double tol = p4 / 100.0 * 115 + 5;
  s.ColorTolSq = float(tol * tol);
  s.RotationCap = RoundHalfEven(p5 / 80.0 * 8) + 4;
  // Keeps a range of sizes to walk through when the two limits come too close: 1.8 as the largest
  // gives 1.5 as the smallest.
  if (s.MinHalf > 0.7 * s.MaxHalf) s.MinHalf = float(std::max(1.5, 0.5 * s.MaxHalf));
  // Sizes are in pixels of the enlarged preview; the full run is not enlarged, so a half of 30
  // there becomes 20 here.
  if (!preview) {
    s.MinHalf = float(s.MinHalf / 1.5);
    s.MaxHalf = float(s.MaxHalf / 1.5);
  }
  int n = 0;
  // Same steps as the loop in Run, in single precision too, so that progress ends at 95 on the
  // last level: from 40 down to 4 there are 32 levels.
  for (float v = s.MaxHalf; v >= s.MinHalf; v = v * kSizeRatio) ++n;
  s.LevelCount = std::max(1, n);
  return s;
}

// Small shapes up to half 2 are not turned and get one try. Middle sizes get fewer fixed angles as
// they grow; above 25 the result is 1, which makes Worker draw a random angle.
int SpaceFillingRotationCount(float half, int rotationCap) {
  if (half <= 2 || half > 25) return 1;
  if (half > 12) return std::min(rotationCap, 3);
  if (half > 5) return std::min(rotationCap, 5);
  return rotationCap;
}

// Derives the limits and the number of trials of a level from its size and the coverage so far.
// Small sizes and a nearly full picture loosen the edge and colour limits, so that the last gaps
// can still be filled.
TSFDLevel SpaceFillingLevel(const TSFDFamily& f, const TSFDSettings& st, float half,
                            int64_t covered, int64_t active) {
  TSFDLevel v;
  v.T = st.MaxHalf > st.MinHalf
            ? float((double(half) - st.MinHalf) / (double(st.MaxHalf) - st.MinHalf))
            : 0.5f;
  v.ContourFrac = float(0.4 * v.T + 0.1);
  v.C = float(double(covered) / double(std::max<int64_t>(1, active)));
  // Grows from 1 on an empty picture to 1.39 at 78 percent coverage, where both branches meet, and
  // then falls to about 0.91 at full coverage.
  v.CoverageBoost = v.C <= 0.78f ? float(0.5 * v.C + 1)
                                 : float(std::max(0.45, 1.39 - 2.2 * (double(v.C) - 0.78)));
  v.G = v.C > 0.85f ? float(std::min(1.0, (double(v.C) - 0.85) / 0.15)) : 0.0f;
  v.S = v.T < 0.7f ? float((0.7 - v.T) / 0.7) : 0.0f;
  v.EdgeRejectLevel =
      float(std::min(f.EdgeCap, 0.25 * v.T + 0.15 + f.EdgeWeightS * v.S + 0.45 * v.G));
  v.ColorTol = float(double(st.ColorTolSq) * (f.TolWeightS * v.S + 1 + f.TolWeightG * v.G));
  const float ratio = float(double(st.MaxHalf) / std::max(1.0, double(half)));
  // Below half of the largest size the ratio is squared, since small shapes cover less area each:
  // with a largest half of 40, a half of 22 gives 1.82 and a half of 10 gives 16, limited to 8.
  double boost =
      0.5 * st.MaxHalf > half ? std::min(8.0, double(ratio) * ratio) : std::min(5.0, double(ratio));
  v.SizeBoost = float(std::max(1.0, boost));
  v.Damping = half > 15 ? float(std::max(0.5, 15.0 / half)) : 1.0f;
  double trials = st.TrialBase;
  if (f.TrialFactor > 0) trials *= f.TrialFactor;
  // With TrialBase 9500, half coverage, a largest half of 40 and a half of 22, this is 9500 * 1.25
  // * 1.82 * 0.68, about 14721, before any family factor.
  trials = trials * v.CoverageBoost * v.SizeBoost * v.Damping;
  v.Trials = int(RoundHalfEven64(trials));
  return v;
}

// Softens by drawing the picture at half size and back at full size, which loses fine detail.
// Returns a null image when a surface cannot be made, and Run then stops.
gfx::Image SpaceFillingSoften(const gfx::Image& source) {
  const int w = source.width(), h = source.height();
  auto half = gfx::Surface::MakeRaster(std::max(1, w / 2), std::max(1, h / 2));
  auto full = gfx::Surface::MakeRaster(w, h);
  if (!half || !full) return {};
  half->canvas()->clear(gfx::kColorTransparent);
  half->canvas()->drawImageRect(source, gfx::Rect::MakeWH(float(w / 2), float(h / 2)), kLow);
  const gfx::Image small = half->makeImageSnapshot();
  full->canvas()->clear(gfx::kColorTransparent);
  full->canvas()->drawImageRect(small, gfx::Rect::MakeWH(float(w), float(h)), kLow);
  return full->makeImageSnapshot();
}

void RunSpaceFilling(TSFDShape shape, const gfx::Image& src, gfx::Surface& dst, int p1, int p2,
                     int p3, int p4, int p5, bool preview) {
  TSpaceFillingRun run(shape, dst, preview);
  run.Run(src, p1, p2, p3, p4, p5);
}
