/*
 * Paints the source as blobs in passes of shrinking radius, then boosts the vibrance and restores
 * the source's alpha. GouachePainting fills one TGouacheRun and calls RunPass in ascending order;
 * Work, Flat and Coverage carry over from pass to pass. Each pass scores random positions by how
 * far the flat paint still is from the source, sorts them and gives the best to PlaceBlob until an
 * area budget is used up. Stamps of the last blob may still be running on the pool, so
 * FinishStamps has to come before Work is read or changed elsewhere.
 */
#include "effects/painting/GouachePainting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/DiagFolder.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/IEffectHost.h"
#include "effects/painting/GouachePool.h"
#include "effects/painting/GouacheRun.h"
#include "effects/painting/GouacheTip.h"
#include "effects/photolab/Vibrance.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/gfx/Surface.h"

namespace gouache {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kRefreshMs = 1800;
// Offsets reach 4 * 80 = 320 to each side of the seed, plus the seed's own column.
constexpr int kAngleTableRadius = 80;  // up to 641 x 641 offsets
}  // namespace

// Edge strength is the colour distance to the right and lower neighbours, at most 1530, smoothed
// by a 3 x 3 mean. Pixels on the right and bottom borders count 0 for the missing neighbour.
void TGouacheRun::ComputeLumaAndEdges() {
  const size_t area = size_t(w) * h;
  LumaPlane.assign(area, 0);
  EdgeMap.assign(area, 0);
  For(h, [&](int y) {
    const uint32_t* s = Src.data() + size_t(y) * w;
    uint8_t* l = LumaPlane.data() + size_t(y) * w;
    uint16_t* e = EdgeMap.data() + size_t(y) * w;
    const bool last = y == h - 1;
    for (int x = 0; x < w; ++x) {
      l[x] = uint8_t(Luma(s[x]));
      const int right = x + 1 < w ? ColourDist(s[x], s[x + 1]) : 0;
      const int below = last ? 0 : ColourDist(s[x], s[x + w]);
      e[x] = uint16_t(right + below);
    }
  });
  // Rows are smoothed in parallel and read their neighbours' raw values, so the result needs its
  // own plane.
  std::vector<uint16_t> tmp(area);
  For(h, [&](int y) {
    // Border rows and columns are repeated, which keeps the divisor at 9 everywhere.
    const uint16_t* up = EdgeMap.data() + size_t(std::max(y - 1, 0)) * w;
    const uint16_t* mid = EdgeMap.data() + size_t(y) * w;
    const uint16_t* dn = EdgeMap.data() + size_t(std::min(y + 1, h - 1)) * w;
    uint16_t* o = tmp.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const int xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
      const int sum =
          up[xl] + up[x] + up[xr] + mid[xl] + mid[x] + mid[xr] + dn[xl] + dn[x] + dn[xr];
      o[x] = uint16_t(sum / 9);
    }
  });
  EdgeMap.swap(tmp);
}

// Copies Work to Dst, cut to the smaller of the two sizes; what lies beyond the picture stays
// transparent.
void TGouacheRun::Present() {
  FinishStamps();
  Dst->clear(gfx::kColorTransparent);
  const int rows = std::min(h, Dst->height());
  const int cols = std::min(w, Dst->width());
  const gfx::PixelMap pm = Dst->pixelMap();
  if (pm.isEmpty()) return;
  For(rows, [&](int y) {
    std::memcpy(pm.row32(y), Work.data() + size_t(y) * w, sizeof(uint32_t) * size_t(cols));
  });
}

// Runs one pass: measures the area to paint, lists the uncovered pixels, ranks candidates, places
// blobs and shows the result. The last pass also runs the finishing steps.
void TGouacheRun::RunPass(int p) {
  if (p > 0) LapTiming("pass" + std::to_string(p - 1));
  FinishStamps();
  CheckCancellation();
  // The radius halves with each pass: Rmax 100 gives 100, 50, 25, 12, and never less than 3.
  const int R = std::max(S.Rmax >> p, 3);
  const int64_t area = int64_t(w) * h;
  int64_t A = area;
  int reach = 0;
  if (BrushActive) {
    // How far from the brushed area a seed may still lie. R = 40 without strokes gives 95 + 2 + 32
    // = 129.
    reach = int(plat::Ceil(2.375 * R)) + 2;
    if (S.StrokeAmp > 0)
      reach += std::min(reach + 10, 160) +
               int(plat::Ceil(2.0 * double(S.StrokeScale) * std::max(BrW, BrH)));
    reach += 32;
    std::vector<int64_t> nearRow(size_t(h), 0);
    For(h, [&](int y) {
      int64_t cnt = 0;
      uint8_t* cov = Coverage.data() + size_t(y) * w;
      // One test at x0 decides for the whole run of up to 16 pixels.
      for (int x0 = 0; x0 < w; x0 += 16) {
        const int x1 = std::min(w, x0 + 16);
        if (Brush.Near(x0, y, reach)) {
          cnt += x1 - x0;
        } else {
          // Pixels out of reach are marked painted, which keeps them out of the uncovered list and
          // out of FillGaps, in later passes too.
          for (int x = x0; x < x1; ++x)
            if (cov[x] == kUnpainted) cov[x] = kPainted;
        }
      }
      // Each row keeps its own count, so the parallel rows share no counter.
      nearRow[size_t(y)] = cnt;
    });
    A = 0;
    for (int64_t c : nearRow) A += c;
    // A is a divisor below, so it must not be 0.
    A = std::max<int64_t>(A, 1);
  }

  // Spokes of this pass.
  const int spokes = std::clamp(R, 16, 64);
  QSpokes = spokes;
  QAngleStep = float(2 * kPi / spokes);
  QInvStep = 1.0 / double(QAngleStep);
  SpokeCos.resize(size_t(spokes));
  SpokeSin.resize(size_t(spokes));
  SpokeR.assign(size_t(spokes), 0);
  for (int k = 0; k < spokes; ++k) {
    const double ang = k * 2 * kPi / spokes;
    SpokeCos[size_t(k)] = float(std::cos(ang));
    SpokeSin[size_t(k)] = float(std::sin(ang));
  }
  // Spokes reach about four radii at most; small radii look their angles up.
  AngleReach = -1;
  if (R <= kAngleTableRadius) {
    // No offset inside the picture exceeds its longer side, so the table need not either.
    AngleReach = std::min(4 * R, std::max(w, h));
    FastAngleTable(AngleReach, QInvStep, AngleTable);
  }

  // The uncovered opaque pixels in raster order.
  std::vector<int> rowCnt(size_t(h) + 1, 0);
  For(h, [&](int y) {
    const uint8_t* cov = Coverage.data() + size_t(y) * w;
    const uint32_t* s = Src.data() + size_t(y) * w;
    int cnt = 0;
    for (int x = 0; x < w; ++x) cnt += cov[x] == kUnpainted && ChA(s[x]) != 0;
    rowCnt[size_t(y)] = cnt;
  });
  int64_t U = 0;
  // Turns the counts into start positions: 3, 0, 5 become 0, 3, 3 with U = 8. Each row can then
  // write its part of BlobPix in parallel without overlap.
  for (int y = 0; y < h; ++y) {
    const int c = rowCnt[size_t(y)];
    rowCnt[size_t(y)] = int(U);
    U += c;
  }
  For(h, [&](int y) {
    const uint8_t* cov = Coverage.data() + size_t(y) * w;
    const uint32_t* s = Src.data() + size_t(y) * w;
    int o = rowCnt[size_t(y)];
    const int base = y * w;
    for (int x = 0; x < w; ++x)
      if (cov[x] == kUnpainted && ChA(s[x]) != 0) BlobPix[size_t(o++)] = base + x;
  });

  // Seeds and the area budget.
  int64_t seeds = std::max<int64_t>(plat::Round(2.5 * double(A) / (double(R) * R)), 1);
  seeds += seeds * U / A;
  const int64_t cap = std::max<int64_t>(int64_t(S.SeedCap) * A / area, 1);
  seeds = std::min(seeds, cap);
  // Half of R squared per seed: 1500 seeds at R = 50 allow 1875000 painted pixels.
  const int64_t budgetArea = seeds * ((int64_t(R) * R) / 2);
  // wt falls to 0 in the last pass while Q rises from 90 to 100; N = 5 gives wt 240, 180, 120, 60,
  // 0. Both divide by N - 1, so N must be at least 2.
  const int wt = 240 * (S.N - p - 1) / (S.N - 1);
  const int Q = 10 * p / (S.N - 1) + 90;
  const int half = R / 2;

  // Candidates as packed keys: score, then position.
  Keys.clear();
  Keys.reserve(size_t(8 * seeds));
  // Scores one position and stores its key; strong edges and fully transparent pixels get none.
  auto consider = [&](int x, int y) {
    const size_t i = size_t(y) * w + x;
    const uint32_t c = Src[i];
    if (EdgeMap[i] > S.EdgeThr || ChA(c) == 0) return;
    const uint32_t fl = Flat[i];
    const bool covered = Coverage[i] != kUnpainted;
    const int d = ColourDist(c, fl);
    // In late passes, covered spots already close to the source colour are left alone.
    if (wt < 90 && covered && d < 90) return;
    int64_t score = d;
    // The other terms add up to at most 765 + 765 + 3000 = 4530, so an uncovered pixel outranks
    // every covered one.
    if (!covered) score += 8000;
    if (p == 0) score += 3 * Luma(c);
    if (wt > 0 && covered) {
      auto cov = [&](int xx, int yy) {
        xx = std::clamp(xx, 0, w - 1);
        yy = std::clamp(yy, 0, h - 1);
        return Coverage[size_t(yy) * w + xx] != kUnpainted ? 1 : 0;
      };
      const int k =
          cov(x, y) + cov(x - half, y) + cov(x + half, y) + cov(x, y - half) + cov(x, y + half);
      // Covered surroundings cost up to five times wt. The floor of 0 matters because a negative
      // score would spoil the packed key.
      score = std::max<int64_t>(score - int64_t(wt) * k, 0);
    }
    // Near-white paint under a darker source still looks like bare ground, so it is raised even
    // where covered.
    if (DoClear && NearWhite(fl) && !NearWhite(c)) score += 3000;
    // The pixel index sorts as y, then x would, and holds any picture width.
    Keys.push_back((score << 40) | (int64_t(y) * w + x));
  };
  for (int64_t k = 0; k < 6 * seeds; ++k) {
    int x, y;
    // Positions out of the brush's reach are drawn again, so they do not use up a try.
    do {
      x = plat::Random(w);
      y = plat::Random(h);
    } while (BrushActive && !Brush.Near(x, y, reach));
    consider(x, y);
  }
  // Further tries go straight to uncovered pixels, which uniform draws would rarely hit once few
  // are left.
  if (U > 0)
    for (int64_t k = 0; k < 2 * seeds; ++k) {
      const int i = BlobPix[size_t(plat::Random(int32_t(U)))];
      consider(i % w, i / w);
    }
  std::sort(Keys.begin(), Keys.end());

  // Blobs from the best key down, until the pass has painted its budget.
  int64_t painted = 0;
  int64_t taken = 0;
  const int64_t nKeys = int64_t(Keys.size());
  // The sort is ascending, so the walk starts at the end; it stops at the budget or when the keys
  // run out.
  for (int64_t k = nKeys - 1; k >= 0 && painted < budgetArea; --k, ++taken) {
    if (taken % 256 == 0) {
      CheckCancellation();
      const uint64_t now = plat::TickCount64();
      if (now - LastRefresh > kRefreshMs) {
        LastRefresh = now;
        Present();
        // Either limit can end the loop, so the larger share counts as progress. N = 5, p = 2 and
        // 50 percent within the pass give (45 + 180) / 5 + 5 = 50.
        const int inPass = int(std::max(painted * 100 / std::max<int64_t>(budgetArea, 1),
                                        taken * 100 / std::max<int64_t>(nKeys, 1)));
        const int percent = (inPass * 90 / 100 + 90 * p) / S.N + 5;
        if (Preview) {
          SafeUpdatePreview(Dst, percent);
        } else {
          SafeUpdateProgress(percent);
          QueueIntermediateResult(Dst->makeImageSnapshot(), -1);
        }
      }
    }
    // The low 40 bits hold the position: with w = 100, 207 is x = 7, y = 2.
    const int64_t pos = Keys[size_t(k)] & ((int64_t(1) << 40) - 1);
    painted += PlaceBlob(int(pos % w), int(pos / w), R, Q);
  }

  FinishStamps();
  // Gaps are closed before Relief and Contours, so these work on the filled picture.
  if (p == S.N - 1) {
    if (DoClear) FillGaps();
    if (S.StrokeAmp > 0) Relief();
    if (S.P5 > 0) Contours();
  }

  if (DiagOn(TDiagDump::Effects)) {
    // The pass's best seeds and the coverage map (0 unpainted stays black).
    std::string seedsText;
    for (int64_t k = nKeys - 1; k >= 0 && k >= nKeys - seeds; --k) {
      const int64_t key = Keys[size_t(k)], pos = key & ((int64_t(1) << 40) - 1);
      seedsText += std::to_string(p) + " " + std::to_string(pos % w) + " " +
                   std::to_string(pos / w) + " " + std::to_string(key >> 40) + "\n";
    }
    WriteDiagFile(TDiagDump::Effects, "wcpoc_seeds_p" + std::to_string(p) + ".txt", seedsText);
    std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    const size_t head = pgm.size();
    pgm.resize(head + Coverage.size());
    // Negating in 8 bits spreads the values: painted 1 becomes 255, merged 2 becomes 254.
    for (size_t i = 0; i < Coverage.size(); ++i) pgm[head + i] = char(uint8_t(-int(Coverage[i])));
    WriteDiagFile(TDiagDump::Effects, "wcpoc_cov_p" + std::to_string(p) + ".pgm", pgm);
  }

  Present();
  const int percent = (90 * p + 90) / S.N + 5;
  if (Preview)
    SafeUpdatePreview(Dst, percent);
  else
    SafeUpdateProgress(percent);
}

}  // namespace gouache

// Leaves dst untouched when the source is null or a side is 3 pixels or less.
void GouachePainting(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                     int p5, bool preview) {
  using namespace gouache;
  if (src.isNull()) return;
  CheckCancellation();
  TGouacheRun run;
  run.Raster = src.asPremulBGRA();
  if (run.Raster.isNull() || run.Raster.pixels() == nullptr) return;
  run.w = run.Raster.width();
  run.h = run.Raster.height();
  if (run.w <= 3 || run.h <= 3) return;
  const int w = run.w, h = run.h;
  const size_t area = size_t(w) * h;
  run.Dst = &dst;
  run.Preview = preview;
  // The code indexes pixels as y * w + x, so padded rows are copied together first. Otherwise Src
  // points into Raster, which must live as long as the run.
  if (run.Raster.rowBytes() == sizeof(uint32_t) * size_t(w)) {
    run.Src = std::span<const uint32_t>(run.Raster.row32(0), area);
  } else {
    run.SrcPixels.resize(area);
    for (int y = 0; y < h; ++y)
      std::memcpy(run.SrcPixels.data() + size_t(y) * w, run.Raster.row32(y),
                  sizeof(uint32_t) * size_t(w));
    run.Src = run.SrcPixels;
  }
  bool transparent = false;
  for (int y = 0; y < h && !transparent; ++y) {
    const uint32_t* r = run.Src.data() + size_t(y) * w;
    for (int x = 0; x < w && !transparent; ++x) transparent = ChA(r[x]) != 255;
  }
  run.HasTransparency = transparent;
  run.Pool = &GouachePool();

  run.ComputeLumaAndEdges();
  CheckCancellation();

  // The working size stands in when no whole picture is available.
  int fullW = w, fullH = h;
  if (IEffectHost* host = EffectHost()) {
    const gfx::Image whole = host->SourceImage();
    if (!whole.isNull()) {
      fullW = whole.width();
      fullH = whole.height();
    }
  }
  run.S = MakeGouacheSettings(p1, p2, p3, p4, p5, w, h, fullW, fullH);

  run.Brush = GetBrushWork();
  run.BrushActive = run.Brush.Active();

  // Paint on white, or over the displayed picture.
  run.DoClear = true;
  gfx::Image base;
  const gfx::IRect pr = GetPreviewRect();
  if (!preview || PreviewKeepsPicture(preview)) {
    // The host and the displayed picture are read through the main thread; base is used right
    // afterwards, so the call must have finished by then.
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      if (!host) return;
      run.DoClear = host->EraseBackground();
      if (!run.DoClear) {
        base = KeptPictureOverride();
        if (base.isNull()) base = DisplayedImageCrop(preview, pr);
      }
    });
  }
  if (base.isNull()) run.DoClear = true;
  run.Work.assign(area, 0xFFFFFFFFu);
  // If the kept picture cannot be read, whatever landed in Work is replaced by white.
  if (!run.DoClear &&
      !base.readPixels(gfx::ImageInfo::MakeBGRA(w, h), run.Work.data(), size_t(w) * 4, 0, 0)) {
    run.DoClear = true;
    std::fill(run.Work.begin(), run.Work.end(), 0xFFFFFFFFu);
  }
  // Candidates are scored against Flat, so it has to start as the same ground as Work.
  run.Flat = run.Work;
  run.Coverage.assign(area, kUnpainted);
  // Over a kept picture every visible pixel starts as painted, so no candidate gets the uncovered
  // bonus.
  if (!run.DoClear)
    for (size_t i = 0; i < area; ++i)
      if (ChA(run.Src[i]) != 0) run.Coverage[i] = kPainted;
  run.BlobPix.resize(area);
  // This size is the limit that MergeSmallUncoveredRegion checks n against.
  run.MergeQueue.resize(size_t(run.S.MergeLimit));

  if (run.S.StrokeAmp > 0) {
    std::vector<uint8_t> tip;
    int tipW = 0, tipH = 0;
    LoadGouacheTip(tip, tipW, tipH);
    run.PrepareStrokes(tip, tipW, tipH);
  }

  if (preview)
    SafeUpdatePreview(&dst, 5);
  else
    SafeUpdateProgress(5);
  run.LastRefresh = plat::TickCount64();
  LapTiming("setup");

  for (int p = 0; p < run.S.N; ++p) run.RunPass(p);

  LapTiming("lastpass+fill");
  CheckCancellation();
  // The painting is on dst: from here on only the source is read.
  auto drop = [](auto& v) { std::decay_t<decltype(v)>().swap(v); };
  drop(run.LumaPlane);
  drop(run.EdgeMap);
  drop(run.Work);
  drop(run.Flat);
  drop(run.Coverage);
  drop(run.BlobPix);
  drop(run.Hgt);
  drop(run.Keys);
  drop(run.AngleTable);
  dst.flush();
  VibrancePop(dst.makeImageSnapshot(), dst, 12, 0, 0, 40, 100, false);

  // The source's alpha; the colour premultiplied by it, so the pixels stay valid.
  const gfx::PixelMap pm = run.HasTransparency && dst.width() >= w && dst.height() >= h
                               ? dst.pixelMap()
                               : gfx::PixelMap();
  if (!pm.isEmpty()) {
    dst.flush();
    run.For(h, [&](int y) {
      uint32_t* d = pm.row32(y);
      const uint32_t* s = run.Src.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const int a = ChA(s[x]);
        if (a == 255) {
          d[x] |= 0xFF000000u;
          continue;
        }
        const uint32_t c = d[x];
        const int ca = ChA(c);
        // Undoes the painting's own premultiplication before the source's alpha is applied; alpha
        // 0 leaves the value as it is. Opaque red 200 under source alpha 128 becomes 200 * 128 /
        // 255 = 100.
        auto un = [&](int v) { return ca == 0 ? v : std::min(255, v * 255 / ca); };
        const int r = un(ChR(c)) * a / 255, g = un(ChG(c)) * a / 255, b = un(ChB(c)) * a / 255;
        d[x] = (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
      }
    });
    dst.flush();
  }

  if (preview)
    SafeUpdatePreview(&dst, 101);
  else
    SafeUpdateProgress(101);
}
