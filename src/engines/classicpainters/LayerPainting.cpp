// One layer of brush strokes: seeds where the canvas still differs from the reference,
// stroke groups and attempts with their colours, painted in seed order, serially or
// with speculative workers that give the same picture.
#include <cmath>
#include <stdexcept>

#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"
#include "engines/classicpainters/StrokeWorkers.h"

namespace cpaint {

namespace {

constexpr float kErr = 0.57735f;

inline float Lin(float v) { return float(DecodeSrgb(v)); }
inline float LumaLin(const float* c) {
  return 0.2126f * Lin(c[0]) + 0.7152f * Lin(c[1]) + 0.0722f * Lin(c[2]);
}
inline float Dist(const float* a, const float* b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return kErr * std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

}  // namespace

bool TPainter::NeedsPaint(size_t j, bool topUp) const {
  // Workers may be committing strokes over the pixel.
  const float cov = CanvasLoad(Cov->data() + j);
  if (topUp) return 1 - cov > St.TopUp;
  const float c[3] = {CanvasLoad(Cv[0]->data() + j), CanvasLoad(Cv[1]->data() + j),
                      CanvasLoad(Cv[2]->data() + j)};
  const float r[3] = {(*Ref[0])[j], (*Ref[1])[j], (*Ref[2])[j]};
  return Dist(c, r) + BareW * (1 - cov) >= St.Threshold;
}

bool TPainter::StrokeAttempt(float px, float py, float hs, float vs, float amount, float rad,
                             bool topUp, TStrokeCall& call) {
  if (!(px >= 0 && py >= 0 && px < float(W) && py < float(H))) return false;
  const size_t j0 = size_t(int(py)) * W + size_t(int(px));
  const float test[3] = {(*Ref[0])[j0], (*Ref[1])[j0], (*Ref[2])[j0]};
  TestR = test[0];
  TestG = test[1];
  TestB = test[2];
  float col[3] = {test[0], test[1], test[2]};
  float c = amount;
  if (!FleshB.empty()) c *= 1 - St.FleshCalm * float(FleshB[j0]) / 255;
  auto u = [this] { return Rnd.Next(); };
  auto randIndex = [this](int n) { return Rnd.Int(n); };
  const bool hasMixes = Pal.Mixes && !Pal.Mixes->empty();
  if (St.Divisionism > 0 && hasMixes) {
    int q[3];
    for (int k = 0; k < 3; ++k) q[k] = int(std::clamp(col[k], 0.0f, 1.0f) * 20 + u());
    const int idx = std::min(9260, q[0] * 441 + q[1] * 21 + q[2]);
    const TMix& m = (*Pal.Mixes)[size_t((*Pal.BestMix)[size_t(idx)])];
    const int tube = m.W > u() ? m.I : m.J;
    const float y = LumaLin(col);
    float sh[3];
    ColorAtLightness((*Pal.Tubes)[size_t(tube)].data(), y, sh[0], sh[1], sh[2]);
    const float k = St.Divisionism * SmoothUnit((y - 0.004f) / 0.046f);
    for (int ch = 0; ch < 3; ++ch) col[ch] += (sh[ch] - col[ch]) * k;
  }
  if (St.JitterH > 0 || St.JitterS > 0 || St.JitterV > 0 || hs != 0 || vs != 0) {
    float h, s, v;
    RgbToHsv(col[0], col[1], col[2], h, s, v);
    float jf[3];
    Field3(px, py, 45, 201, jf);
    h += hs + St.JitterH * c * (jf[0] * 0.8f + (2 * u() - 1) * 0.3f);
    s = std::clamp(s * (1 + St.JitterS * c * (jf[1] * 0.8f + (2 * u() - 1) * 0.3f)), 0.0f, 1.0f);
    v = std::clamp(v * (vs + 1 + St.JitterV * c * (jf[2] * 0.8f + (2 * u() - 1) * 0.3f)), 0.0f,
                   1.0f);
    HsvToRgb(h, s, v, col[0], col[1], col[2]);
  }
  if (St.Flecks > 0 && Pal.Tubes && !Pal.Tubes->empty()) {
    const float k = St.Flecks * c * u();
    const float y = LumaLin(col);
    const int nt = int(Pal.Tubes->size());
    float a[3], b[3];
    ColorAtLightness((*Pal.Tubes)[size_t(randIndex(nt))].data(), y, a[0], a[1], a[2]);
    ColorAtLightness((*Pal.Tubes)[size_t(randIndex(nt))].data(), y, b[0], b[1], b[2]);
    const float* sh = Dist(a, col) > Dist(b, col) ? b : a;
    for (int ch = 0; ch < 3; ++ch) col[ch] += (sh[ch] - col[ch]) * k;
  }
  const float u1 = u(), u2 = u(), u3 = u();
  const float nz = Field(px, py, 40, 205) * 0.6f + (u1 + u2 + u3 - 1.5f) * 1.6f;
  call.Wf = std::max(1.2f, rad * std::clamp(std::exp(St.WidthVar * nz), 0.45f, 2.0f));
  if (St.TwoTone > 0) {
    TPointF f = FlowAt(px, py);
    if (u() < 0.5f) f = {-f.X, -f.Y};
    const int qx = std::clamp(int(px - f.Y * rad * 0.9f), 0, W - 1);
    const int qy = std::clamp(int(py + f.X * rad * 0.9f), 0, H - 1);
    const size_t q = size_t(qy) * W + size_t(qx);
    TwoR = (*Ref[0])[q] + (col[0] - test[0]);
    TwoG = (*Ref[1])[q] + (col[1] - test[1]);
    TwoB = (*Ref[2])[q] + (col[2] - test[2]);
    HasTwo = true;
  }
  call.Wv = 0.92f + 0.14f * u();
  call.Seed = std::min(999999, int(u() * 1000000));
  call.PX = px;
  call.PY = py;
  call.R = col[0];
  call.G = col[1];
  call.B = col[2];
  call.TestR = test[0];
  call.TestG = test[1];
  call.TestB = test[2];
  call.TwoR = TwoR;
  call.TwoG = TwoG;
  call.TwoB = TwoB;
  call.HasTwo = HasTwo;
  call.RotC = RotC;
  call.RotS = RotS;
  call.Check = St.Quality > 0 && !topUp;
  HasTwo = false;
  return true;
}

void TPainter::StrokeGroup(int x, int y, float rad, bool topUp, bool fine,
                           const std::function<void(const TStrokeCall&)>& emit) {
  if (fine && !ImpB->empty()) {
    const float keep =
        1 - St.DetailFocus + St.DetailFocus * float((*ImpB)[size_t(y) * W + x]) / 255;
    if (Rnd.Next() > keep) return;
  }
  const float a = float(St.AngleJitter * M_PI / 180) *
                  (Field(float(x), float(y), 30, 204) * 0.8f + (2 * Rnd.Next() - 1) * 0.3f);
  RotC = std::cos(a);
  RotS = std::sin(a);
  TStrokeCall call;
  if (St.Hatch <= 1 || topUp) {
    if (StrokeAttempt(x + 0.5f, y + 0.5f, 0, 0, 1, rad, topUp, call)) emit(call);
    return;
  }
  const TPointF f = FlowAt(x + 0.5f, y + 0.5f);
  const float vx = f.X * RotC - f.Y * RotS, vy = f.X * RotS + f.Y * RotC;
  const float t = St.JitterH * (2 * Rnd.Next() - 1);
  const float w = St.JitterV * (2 * Rnd.Next() - 1);
  for (int k = 0; k < St.Hatch; ++k) {
    const float across = (float(k) - float(St.Hatch - 1) / 2) * St.HatchSpacing * 2 * rad;
    const float along = rad * (1.4f * Rnd.Next() - 0.7f);
    if (StrokeAttempt(x + 0.5f - vy * across + vx * along, y + 0.5f + vx * across + vy * along, t,
                      w, 0.6f, rad, topUp, call))
      emit(call);
  }
}

void TPainter::PaintLayer(float rad, bool topUp, bool fine) {
  if (fine && !ImpB) throw std::logic_error("a fine layer without its importance plane");
  // 1. Seed grid.
  const bool hatch = St.Hatch > 1 && !topUp;
  const int cell =
      std::max(1, int(std::nearbyint(hatch ? St.GridFactor * rad * std::sqrt(float(St.Hatch))
                                           : St.GridFactor * rad)));
  const float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  const float* rf[3] = {Ref[0]->data(), Ref[1]->data(), Ref[2]->data()};
  const float* cov = Cov->data();
  // Each cell's score on the team, a band of cell rows at a time; the seeds are then
  // taken in cell order, where the jitter draws.
  struct TCell {
    int32_t X, Y;
    bool Ok;
  };
  const int cols = (W + cell - 1) / cell, rows = (H + cell - 1) / cell;
  const int band = std::max(1, std::min(rows, 65536 / cols));
  std::vector<TCell> cells(size_t(band) * size_t(cols));
  std::vector<std::pair<int, int>> seeds;
  for (int b0 = 0; b0 < rows; b0 += band) {
    const int nb = std::min(band, rows - b0);
    ParFor(nb, [&](int ra, int rb) {
      for (int rr = ra; rr <= rb; ++rr) {
        const int cy = (b0 + rr) * cell, y1 = std::min(H, cy + cell);
        for (int ci = 0; ci < cols; ++ci) {
          const int cx = ci * cell, x1 = std::min(W, cx + cell);
          float best = -1;
          int bx = cx, by = cy;
          double sum = 0;
          for (int y = cy; y < y1; ++y)
            for (int x = cx; x < x1; ++x) {
              const size_t j = size_t(y) * W + x;
              float sc;
              if (topUp) {
                sc = 1 - cov[j];
              } else {
                const float c[3] = {cv[0][j], cv[1][j], cv[2][j]},
                            r[3] = {rf[0][j], rf[1][j], rf[2][j]};
                sc = Dist(c, r) + BareW * (1 - cov[j]);
              }
              sum += sc;
              if (sc > best) {
                best = sc;
                bx = x;
                by = y;
              }
            }
          const double mean = sum / double((x1 - cx) * (y1 - cy));
          cells[size_t(rr) * cols + size_t(ci)] = {bx, by,
                                                   topUp ? best > St.TopUp : mean > St.Threshold};
        }
      }
    });
    for (int rr = 0; rr < nb; ++rr)
      for (int ci = 0; ci < cols; ++ci) {
        const TCell& c = cells[size_t(rr) * cols + size_t(ci)];
        int bx = c.X, by = c.Y;
        if (!c.Ok || (!Gate.empty() && Gate[size_t(by) * W + bx] == 0)) continue;
        if (St.SeedJitter > 0) {
          const int cx = ci * cell, cy = (b0 + rr) * cell;
          bx = std::min(W - 1, cx + Rnd.Int(cell));
          by = std::min(H - 1, cy + Rnd.Int(cell));
        }
        seeds.push_back({bx, by});
      }
  }
  // 2. Shuffle.
  for (size_t k = seeds.size(); k-- > 1;) std::swap(seeds[k], seeds[size_t(Rnd.Int(int(k + 1)))]);
  const int nSeeds = int(seeds.size());
  // 3. Workers.
  // The relief threads seldom have work: their processors may go to the workers too, the
  // shadows staying those of the team's workers.
  int workers = 0, shadowWorkers = 0;
  if (Team != nullptr && !Analysis) {
    shadowWorkers = Team->Size() - 1;
    workers = shadowWorkers + (SpareWorkers ? ReliefThreads() : 0);
  }
  if (shadowWorkers < 2 || nSeeds == 0) workers = 0;
  int s = 0;
  if (workers > 0) {
    struct TDropShadowPlanes {
      TPainter& P;
      ~TDropShadowPlanes() {
        for (auto& sh : P.Shadows) {
          for (auto& a : sh->SceneB) a.reset();
          for (auto& a : sh->Ref) a.reset();
          for (auto& a : sh->Cv) a.reset();
          sh->ImpB.reset();
          sh->Dir.reset();
          sh->Cov.reset();
          sh->Hgt.reset();
          sh->HGv.reset();
          sh->ReleaseStrokeBuffers();
        }
      }
    } drop{*this};
    // Published items not yet settled: enough for the workers to find strokes whose
    // boxes are clear of every stroke before them. The ring also holds the settled items
    // behind a slow one, so that it does not stop the publishing.
    const int window = 16 * workers + 8;
    TSpecPainting run(*this, workers, 4 * (window + St.Hatch + 2), 0, topUp, shadowWorkers);
    int ticked = -1;
    auto publish = [&](const TStrokeCall& c) { run.PublishPlanned(c); };
    for (;;) {
      run.AdvanceLow();
      run.RaiseFailure();
      const int k = run.Low();
      int n = run.Published();
      while (s < nSeeds && run.Unsettled() < window && run.Room(St.Hatch + 2)) {
        if (s % 32 == 0 && s > ticked) {
          Tick(float(s) / float(nSeeds));
          ticked = s;
        }
        const auto [x, y] = seeds[size_t(s)];
        // Workers commit strokes meanwhile: the seed is looked at again when a stroke
        // still to be committed may cover it, or one committed since the stamp did.
        const int32_t c0 = run.CommitStamp();
        const bool need = NeedsPaint(size_t(y) * W + x, topUp);
        bool check = false;
        for (int i = k; i < n && !check; ++i) {
          TSpecItem& it = run.Item(i);
          if (it.IsSeed || run.Settled(i) || it.Dead.load(std::memory_order_relaxed)) continue;
          check = it.Holds(x, y);
        }
        if (check || run.WrittenAfter(c0, x, y)) run.PublishCheckpoint(need, x, y, s, Rnd, c0);
        if (need) StrokeGroup(x, y, rad, topUp, fine, publish);
        ++s;
        n = run.Published();
      }
      if (k == n) {
        if (s >= nSeeds) break;
        continue;
      }
      // Settle what can be, oldest first: nothing past a checkpoint that may still
      // step back, no stroke before an earlier stroke whose box meets its own.
      const int seen = run.FinishedCount();
      bool moved = false;
      int here = -1;
      // Whether a free stroke, narrow or wide, would be painted here rather than left to
      // the workers: only such a one is worth the test against the strokes before it.
      const bool hereNarrow = !run.AnyHungry(false) && !run.FreeShadow(false);
      const bool hereWide = !run.AnyHungry(true) && !run.FreeShadow(true);
      for (int j = k; j < n; ++j) {
        if (run.Settled(j)) continue;
        TSpecItem& it = run.Item(j);
        if (it.Dead.load(std::memory_order_relaxed)) {
          moved |= run.DropDead(j);
          continue;
        }
        if (it.IsSeed) {
          // Workers resolve the checkpoints that do not step back.
          if (run.SeedBlocked(j) || !run.ClaimFinished(j)) break;
          const bool back = run.WrittenSince(j, it.SX, it.SY) &&
                            NeedsPaint(size_t(it.SY) * W + it.SX, topUp) != it.Need;
          if (back) {
            run.KillAfter(j);
            Rnd = it.SRnd;
            HasTwo = false;
            ++NBack;
            s = it.SK;
          }
          run.Settle(j);
          moved = true;
          if (back) break;
          continue;
        }
        // Only a finished stroke is committed here and only the first free one that this
        // thread would paint may be painted here: a stroke a worker holds, or a later free
        // one, is passed by. One finished meanwhile moves the count that the wait below
        // looks at.
        const int32_t state = it.State.load(std::memory_order_acquire);
        if (state != 2 && (state != 0 || here >= 0)) continue;
        if (state == 0) run.Fitted(j);
        if (state == 0 && !it.Big.load(std::memory_order_relaxed) &&
            !(it.Wide ? hereWide : hereNarrow))
          continue;
        if (run.StrokeBlocked(j)) continue;
        if (state == 0) {
          here = j;
        } else if (run.ClaimFinished(j)) {
          run.Commit(j, false);
          moved = true;
        }
      }
      if (moved) continue;
      // A stroke that can be committed and that no worker can take, now or once it is
      // done with its stroke: paint it here. The commits and the publishing are this
      // thread's alone, so it leaves every other stroke to the workers.
      // Else, with every worker busy, rather than wait for the oldest stroke this thread
      // paints one of the first free fitted strokes that no earlier stroke's box meets.
      bool spare = false;
      for (int j = k, tested = 0; here < 0 && j < n && tested < 8; ++j) {
        if (run.Settled(j)) continue;
        const TSpecItem& it = run.Item(j);
        if (it.IsSeed) break;
        if (it.Dead.load(std::memory_order_relaxed) ||
            it.State.load(std::memory_order_acquire) != 0 ||
            it.Fit.load(std::memory_order_acquire) != 2)
          continue;
        ++tested;
        if (run.AnyHungry(it.Wide) || run.StrokeBlocked(j)) continue;
        here = j;
        spare = true;
      }
      const bool wide = here >= 0 && run.Item(here).Wide;
      if (here >= 0 &&
          (spare || run.Item(here).Big || (!run.AnyHungry(wide) && !run.FreeShadow(wide))) &&
          run.ClaimHere(here)) {
        run.Commit(here, true);
        continue;
      }
      run.WaitFinished(seen);
    }
  }
  for (; s < nSeeds; ++s) {
    if (s % 32 == 0) Tick(float(s) / float(nSeeds));
    const auto [x, y] = seeds[size_t(s)];
    if (!NeedsPaint(size_t(y) * W + x, topUp)) continue;
    StrokeGroup(x, y, rad, topUp, fine, [this](const TStrokeCall& c) {
      if (RunStroke(c)) KeepStroke(*this);
    });
  }
}

}  // namespace cpaint
