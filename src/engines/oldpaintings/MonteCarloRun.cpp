#include "engines/oldpaintings/MonteCarloRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "core/WorkerTeam.h"
#include "core/toolkit/Parallel.h"
#include "engines/oldpaintings/OldPaintingsAsync.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

std::mutex& MCLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<gfx::Surface> SurfaceOver(std::vector<uint32_t>& px, int w, int h) {
  auto s = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w, h), px.data(), size_t(w) * 4);
  if (!s) throw plat::EOutOfMemory("MonteCarlo: out of memory");
  return s;
}

int DiffBGR(uint32_t a, uint32_t b) {
  int e = 0;
  for (int sh = 0; sh < 24; sh += 8) e += std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF));
  return e;
}

using TClock = std::chrono::steady_clock;

}  // namespace

void TMCRun::SearchObject(int j) {
  TRng r;
  r.Seed(uint32_t(Seed), uint32_t(Placement), uint32_t(j));
  TPose best = RandomPose(r, j, -1, 0, 0);
  best.Score = kNoScore;
  const TMCObject& o = Pack->Objects[size_t(j)];
  if (Structure && !o.Swirl && !o.Band) {
    Results[size_t(j)] = best;
    KeptOk[size_t(j)] = 0;
    return;
  }
  if (KeptOk[size_t(j)]) {
    float z = TopZoom() * ZScale * Set_.Size * 1.05f;
    if (o.Swirl) z *= Set_.SwirlZoom;
    const TPose& kept = Kept[size_t(j)];
    if (z >= kept.Zoom && !Reused(kept)) {
      best = kept;
      best.Score = Score(kept, 4);
    }
  }
  // The next pose's places are drawn, and their probes fetched, before this one is scored.
  TPlaceDraw next;
  if (Tries > 0) DrawPlace(r, j, next);
  for (int t = 0; t < Tries; ++t) {
    TPose p = ChoosePlace(next);
    if (Reused(p)) {
      SkipTurn(r, p);
      if (t + 1 < Tries) DrawPlace(r, j, next);
      continue;
    }
    TurnPose(r, p);
    if (t + 1 < Tries) DrawPlace(r, j, next);
    p.Score = Score(p, 4);
    if (p.Score > best.Score) best = p;
  }
  Results[size_t(j)] = best;
  Kept[size_t(j)] = best;
  KeptOk[size_t(j)] = best.Score > kNoScore;
}

void TMCRun::RefinePoses(int j) {
  static constexpr int kJitter[4] = {26, 13, 6, 2};
  TRng r;
  r.Seed(uint32_t(Seed), uint32_t(Placement), uint32_t((Round_ + 1) * 1000 + j));
  const int n = RefineTries();
  TPose* out = Trials.data() + size_t(j) * size_t(n);
  for (int t = 0; t < n; ++t) {
    TPose& p = out[t];
    p = RandomPlace(r, Centre.Obj, kJitter[Round_], Centre.X, Centre.Y);
    if (Reused(p)) {
      SkipTurn(r, p);
      p.Score = kNoScore;
    } else {
      TurnPose(r, p);
    }
  }
}

TPose TMCRun::RefineRound(TOPTeam& team) {
  // A score of step 4 reads a quarter of the samples of one of step 2: its chunks are
  // larger, so that a claim on the shared counter covers about as much work.
  const int chunk = RStep == 4 ? 16 : 4;
  const int n = RefineTries();
  const int total = kRefineJobs * n;
  Trials.resize(size_t(total));
  // One team step: the streams' items come first, and a chunk of scores draws a stream
  // it reads that no one has started, or waits for the one drawing it.
  enum : int { kUndrawn, kDrawing, kDrawn };
  std::atomic<int> drawn[kRefineJobs];
  for (auto& d : drawn) d.store(kUndrawn, std::memory_order_relaxed);
  const auto draw = [this, &drawn](int j) {
    int expected = kUndrawn;
    if (drawn[j].compare_exchange_strong(expected, kDrawing, std::memory_order_acquire)) {
      try {
        RefinePoses(j);
      } catch (...) {
        drawn[j].store(kDrawn, std::memory_order_release);
        throw;
      }
      drawn[j].store(kDrawn, std::memory_order_release);
      return;
    }
    for (int spin = 0; drawn[j].load(std::memory_order_acquire) != kDrawn; ++spin)
      if (spin >= 64) std::this_thread::yield();
  };
  team.Run(kRefineJobs + (total + chunk - 1) / chunk, [this, total, n, chunk, &draw](int item) {
    if (item < kRefineJobs) {
      draw(item);
      return;
    }
    const int lo = (item - kRefineJobs) * chunk, hi = std::min(total, lo + chunk);
    for (int j = lo / n; j <= (hi - 1) / n; ++j) draw(j);
    for (int i = lo; i < hi; ++i) {
      TPose& p = Trials[size_t(i)];
      if (p.Score != kNoScore) p.Score = Score(p, RStep);
    }
  });
  TPose best = Centre;
  for (const TPose& p : Trials)
    if (p.Score > best.Score) best = p;
  return best;
}

TPose TMCRun::FillPose(int ax, int ay, TOPTeam* team) const {
  TRng r;
  r.Seed(uint32_t(Seed), uint32_t(ax), uint32_t(ay + 1000000));
  std::vector<TPose> candidates;
  candidates.reserve(size_t(Q) * 20);
  for (int t = 0; t < Q * 20; ++t) {
    const int k = int(r.Below(uint32_t(NObj)));
    const TMCObject& o = Pack->Objects[size_t(k)];
    if (HasStrokes && (o.Swirl || o.Band)) continue;
    candidates.push_back(RandomPose(r, k, 3, float(ax), float(ay)));
  }
  const auto score = [&](int i) { candidates[size_t(i)].Score = Score(candidates[size_t(i)], 2); };
  if (team)
    team->Run(int(candidates.size()), score);
  else
    for (int i = 0; i < int(candidates.size()); ++i) score(i);
  TPose best;
  best.Score = kNoScore;
  for (const TPose& p : candidates)
    if (p.Score > best.Score) best = p;
  return best;
}

void MCPaintRun(const gfx::Image& image, gfx::Surface& dst, const std::string& packName,
                const TMCSettings& settings, const TMCNotify& notify) {
  const TMCPackPtr pack = ChooseRunPack(packName, settings.Opacity);
  auto run = std::make_unique<TMCRun>();
  std::unique_ptr<TOPTeam> team(U_WC4Base::NewWC4Team());
  TMCRun& R = *run;
  R.Pack = pack.get();
  R.Set_ = settings;
  const std::vector<TMCObject>& objects = pack->Objects;
  if (R.Set_.Tint == 0 &&
      std::all_of(objects.begin(), objects.end(), [](const TMCObject& o) { return o.Plain; }))
    R.Set_.Tint = 1;
  if (pack->Grain && R.Set_.Tint > 0) R.Set_.Tint = std::max(R.Set_.Tint, 0.94f);
  R.NObj = int(objects.size());
  R.Q = std::max(1, R.Set_.Quality);
  R.Tries = std::max(1, (R.Q * 80 * std::min(R.NObj, 100)) / (4 * R.NObj));
  R.Kept.assign(size_t(R.NObj), TPose());
  R.KeptOk.assign(size_t(R.NObj), 0);
  R.Seed = R.Set_.Seed;

  const int W = image.width(), H = image.height();
  const int L = std::max({W, H, R.Set_.RefLong});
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
  gfx::Canvas& dc = *dst.canvas();
  dc.clear(bg);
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
    dc.drawImage(base, 0, 0);
    std::fill(R.Cover.begin(), R.Cover.end(), uint8_t(255));
  }
  for (size_t i = 0; i < n; ++i) R.Err[i] = DiffBGR(R.Canvas[i], R.Target[i]) + (hasBase ? 0 : 90);
  if (notify) notify(0, true);

  R.mw = (ww + 1) / 2;
  R.mh = (wh + 1) / 2;
  R.Maps.resize(size_t(R.NObj));
  R.Copies.resize(size_t(R.NObj));
  if (R.Set_.Tint != 0)
    R.BuildBlurs();
  else
    team->Run(R.NObj, [&R](int j) { R.BuildMap(j); });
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
  TOPAsync drawer;
  const auto drawOut = [&](const TPose& p) {
    drawer.Start([&R, &out, p, os] { R.DrawPose(out, p, os); });
  };
  TClock::time_point lastShow = TClock::now();
  const auto report = [&](int percent) {
    if (!notify) return;
    const bool show = TClock::now() - lastShow >= std::chrono::milliseconds(3000);
    if (show) {
      drawer.Wait();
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
  std::stable_sort(R.SearchOrder.begin(), R.SearchOrder.end(), [&objects](int a, int b) {
    return int64_t(objects[size_t(a)].W) * objects[size_t(a)].H >
           int64_t(objects[size_t(b)].W) * objects[size_t(b)].H;
  });
  const int maxObjects = R.Set_.MaxObjects;
  const int limit = hasBase ? 150 : 20;
  int placed = 0, failures = 0;
  R.Reuse = 1.2f;
  while (placed < maxObjects && failures < limit) {
    ++R.Placement;
    R.Progress = std::min(1.f, float(placed) / float(std::max(1, maxObjects)));
    R.StrictK = int32_t(plat::Round(R.Set_.Strictness * 256 * (1 - R.Progress) * (1 - R.Progress)));
    if (R.Progress >= R.Set_.StructPhase) R.Structure = false;

    R.Results.assign(size_t(R.NObj), TPose());
    team->Run(R.NObj, [&R](int k) { R.SearchObject(R.SearchOrder[size_t(k)]); });
    TPose best = R.Results[0];
    for (int j = 1; j < R.NObj; ++j)
      if (R.Results[size_t(j)].Score > best.Score) best = R.Results[size_t(j)];

    R.RStep = 4;
    for (R.Round_ = 0; R.Round_ < 4; ++R.Round_) {
      if (R.Round_ == 2) {
        R.RStep = 2;
        best.Score = R.Score(best, 2);
      }
      R.Centre = best;
      best = R.RefineRound(*team);
    }
    R.Round_ = 3;

    if (best.Score <= 0) {
      R.KeptOk[size_t(best.Obj)] = 0;
      if (R.Structure) {
        R.Structure = false;
      } else {
        ++failures;
        R.Reuse *= 0.7f;
      }
    } else {
      const TMCObject& o = objects[size_t(best.Obj)];
      const float size = float(std::max(o.W, o.H)) * best.Zoom;
      R.DrawPose(*work->canvas(), best, 1);
      R.UpdateErr(best);
      R.Copies[size_t(best.Obj)].push_back({best.X, best.Y, size});
      drawOut(best);
      if (pack->Grain && o.Band) R.AddSweep(best);
      R.KeptOk[size_t(best.Obj)] = 0;
      if (o.Swirl && !R.VortW.empty()) {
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

  R.Progress = 1;
  R.StrictK = 0;
  std::vector<uint8_t> filled(n, 0);
  for (int ay = 0; ay < wh; ++ay)
    for (int ax = 0; ax < ww; ++ax) {
      const size_t i = size_t(ay) * ww + ax;
      if (R.Cover[i] >= 128 || filled[i]) continue;
      const TPose p = R.FillPose(ax, ay, team.get());
      for (int y = std::max(0, ay - 3); y <= std::min(wh - 1, ay + 3); ++y)
        for (int x = std::max(0, ax - 3); x <= std::min(ww - 1, ax + 3); ++x)
          filled[size_t(y) * ww + x] = 1;
      if (p.Score == kNoScore) continue;
      R.DrawPose(*work->canvas(), p, 1);
      R.UpdateErr(p);
      drawOut(p);
      report(99);
    }

  drawer.Wait();
  if (layer) {
    const gfx::Image strokes = layer->makeImageSnapshot();
    layer.reset();
    auto blurred = gfx::Surface::MakeRaster(W, H);
    if (!blurred) throw plat::EOutOfMemory("MonteCarlo: out of memory");
    gfx::Paint blur;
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
  std::lock_guard lock(MCLock());
  if (notify) notify(0, false);
  MCPaintRun(image, dst, packName, settings, notify);
}
