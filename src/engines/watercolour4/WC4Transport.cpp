// The glaze stages that act after the water has moved: spreading between wet
// neighbours, pigment diffusion (explicit and RKL1 super-time-steps), adsorption
// and absorption, capillary flow in the paper and the creep of the wet front.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

#include "engines/watercolour4/WC4Glaze.h"
#include "engines/watercolour4/WC4Rows.h"

namespace U_WC4Sim {

namespace {

// The cells of a row piece whose per-cell weights serve every pigment plane in turn.
constexpr int kPiece = 256;

// Calls f(x, i) for every active cell of a row.
template <class F>
void Cells(const TWC4Glaze& g, int y, const std::vector<int>& sp, F f) {
  for (size_t s = 0; s < sp.size(); s += 2)
    for (int x = sp[s]; x <= sp[s + 1]; ++x) f(x, x + static_cast<size_t>(y) * g.W);
}

}  // namespace

void SpreadStep(TWC4Glaze& g, double dt) {
  const int W = g.W, H = g.H;
  const TSingleArray& mob = g.S_->Mob;
  // The fluxes over the right (fr, when given) and bottom (fb) faces of the active
  // cells of row y, 0 elsewhere in lo..hi, the columns the row reads. They read only
  // the water, which the pass below leaves as it is, so a row works out the bottom
  // faces of the row above itself.
  const TFluxRow fl = {g.Wt.data(), mob.data(), g.M.data(), dt, W, H};
  auto faces = [&](int y, const std::vector<int>& sp, double* fr, double* fb, int lo, int hi) {
    if (fr) std::fill(fr + lo, fr + hi + 1, 0.0);
    std::fill(fb + lo, fb + hi + 1, 0.0);
    for (size_t s = 0; s < sp.size(); s += 2) FluxRow(fl, y, sp[s], sp[s + 1], fr, fb);
  };
  // The new water of row y's active cells from the faces' fluxes, and each cell's
  // pigment weights (own, up, left, right, down: five rows of W) into co, or a copy
  // mark; then the pigments, one plane at a time.
  auto row = [&](int y, const std::vector<int>& sp, const double* fr, const double* fb,
                 const double* up, double* co, uint8_t* cp) {
    const TShareRow sr = {g.Wt.data(), g.BWt.data(), fr, fb, up, co, cp, W, H};
    const TSpreadCoef k = {co,         co + W, co + 2 * W,          co + 3 * W,
                           co + 4 * W, cp,     y == 0 || y == H - 1};
    const size_t at = static_cast<size_t>(y) * W;
    // A piece of the row at a time, its weights still in the cache for every pigment.
    for (size_t s = 0; s < sp.size(); s += 2)
      for (int x0 = sp[s]; x0 <= sp[s + 1]; x0 += kPiece) {
        const int x1 = std::min(sp[s + 1], x0 + kPiece - 1);
        ShareRow(sr, y, x0, x1);
        for (int j = 0; j < g.NP; ++j)
          SpreadRow(g.G[j].data() + at, g.BG[j].data() + at, k, W, x0, x1);
      }
  };
  // Runs of rows on one thread: a row whose row above came just before it in the same
  // tile row (so with the same spans) takes that row's bottom faces as they are.
  const std::vector<int>& rows = g.Rows;
  auto run = [&](int k0, int k1) {
    thread_local std::vector<double> rowBuf;
    thread_local std::vector<uint8_t> copyBuf;
    rowBuf.resize(8 * static_cast<size_t>(W));
    copyBuf.resize(W);
    double *fr = rowBuf.data(), *fb = fr + W, *up = fb + W, *co = up + W;
    int last = -2;
    for (int k = k0; k <= k1; ++k) {
      const int y = rows[k];
      const std::vector<int>& sp = g.Sp[y / 32];
      if (sp.empty()) {
        last = -2;
        continue;
      }
      const int lo = std::max(0, sp.front() - 1), hi = sp.back();
      const bool carried = last == y - 1 && y % 32 != 0;
      if (carried) std::swap(fb, up);
      faces(y, sp, fr, fb, lo, hi);
      if (y > 0 && !carried) faces(y - 1, g.Sp[(y - 1) / 32], nullptr, up, lo, hi);
      last = y;
      row(y, sp, fr, fb, up, co, copyBuf.data());
    }
  };
  if (g.ActCells < kSerialCells)
    run(0, static_cast<int>(rows.size()) - 1);
  else
    U_WC4Base::ParChunks(static_cast<int>(rows.size()), run);
  for (int j = 0; j < g.NP; ++j) std::swap(g.G[j], g.BG[j]);
  std::swap(g.Wt, g.BWt);
}

void Diffuse(TWC4Glaze& g) {
  const int W = g.W, H = g.H;
  const TSingleArray& dm = g.BDm;
  g.ForRows([&](int y, const std::vector<int>& sp) {
    Cells(g, y, sp, [&](int x, size_t c) {
      if (!(x > 0 && x < W - 1 && y > 0 && y < H - 1 && g.M[c] == 1)) {
        for (int j = 0; j < g.NP; ++j) g.BG[j][c] = g.G[j][c];
        return;
      }
      const size_t nb[4] = {c + 1, c - 1, c + W, c - W};
      double w[4];
      for (int d = 0; d < 4; ++d) w[d] = g.M[nb[d]] == 1 ? 0.5 * (double(dm[c]) + dm[nb[d]]) : -1;
      for (int j = 0; j < g.NP; ++j) {
        const TSingleArray& q = g.G[j];
        const float o = q[c];
        if (o == 0 && q[nb[0]] == 0 && q[nb[1]] == 0 && q[nb[2]] == 0 && q[nb[3]] == 0) {
          g.BG[j][c] = o;
          continue;
        }
        double sum = 0;
        for (int d = 0; d < 4; ++d)
          if (w[d] >= 0) sum += w[d] * (double(q[nb[d]]) - o);
        g.BG[j][c] = static_cast<float>(o + 0.25 * sum);
      }
    });
  });
  for (int j = 0; j < g.NP; ++j) std::swap(g.G[j], g.BG[j]);
}

namespace {

// One stage over row y's spans sp: out = mu y1 + nu y2 + mu b L(y1) where the cell
// diffuses (stage 1: y1 + b L(y1)), else a copy of y1; the last stage clamps at 0. The
// face coefficients are made for the row once and serve every pigment. A stage reads y2
// only at the cell it writes, so its output may replace y2 in place.
void RklRow(TWC4Glaze& g, TPlanes* const set[2], int y, const std::vector<int>& sp, int src1,
            int src2, int dst, const TRklStage& st) {
  const int W = g.W, H = g.H;
  const size_t row = static_cast<size_t>(y) * W;
  thread_local std::vector<double> coBuf;
  thread_local std::vector<uint8_t> onBuf;
  coBuf.resize(4 * static_cast<size_t>(W));
  onBuf.resize(W);
  const TRklCoef co = {coBuf.data(),         coBuf.data() + W,
                       coBuf.data() + 2 * W, coBuf.data() + 3 * static_cast<size_t>(W),
                       onBuf.data(),         y == 0 || y == H - 1};
  // A piece of the row at a time, its coefficients still in the cache for every pigment.
  for (size_t q = 0; q < sp.size(); q += 2)
    for (int x0 = sp[q]; x0 <= sp[q + 1]; x0 += kPiece) {
      const int x1 = std::min(sp[q + 1], x0 + kPiece - 1);
      RklCoefRow(g.BDm.data() + row, g.M.data() + row, W, x0, x1, co);
      for (int j = 0; j < g.NP; ++j) {
        const float* y1 = (*set[src1])[j].data() + row;
        const float* y2 = (*set[src2])[j].data() + row;
        float* out = (*set[dst])[j].data() + row;
        RklStageRow(y1, y2, out, co, W, x0, x1, st);
      }
    }
}

}  // namespace

void DiffuseRKL(TWC4Glaze& g, int S) {
  TPlanes* const set[2] = {&g.G, &g.BG};
  const double b = 2.0 / (S + double(S) * S);
  // Stage k over row y: stage k - 1 is in set[(k - 1) % 2], and the output replaces
  // stage k - 2 in set[k % 2]; the first stage writes set[1] from set[0].
  auto stage = [&](int k, int y) {
    TRklStage st;
    st.B = b;
    st.Clamp = k == S;
    if (k > 1) {
      st.Mu = (2.0 * k - 1) / k;
      st.Nu = (1.0 - k) / k;
      st.First = false;
    }
    const int src1 = k == 1 ? 0 : (k - 1) % 2, src2 = k == 1 ? 0 : k % 2, dst = k % 2;
    RklRow(g, set, y, g.Sp[y / 32], src1, src2, dst, st);
  };
  // Up to kSweep stages a sweep, each a row behind the one before, so that the planes
  // pass through the cache once for all of them. Stage k + j of a row follows stage
  // k + j - 1 of the row below, by when stage k + j - 2 of the row, which it replaces,
  // has no reader left. A run of rows takes stage k + j on the rows at least j from
  // either end: neighbouring rows never lie more than a stage apart.
  constexpr int kSweep = 6;
  const std::vector<int>& rows = g.Rows;
  const int n = static_cast<int>(rows.size());
  const bool serial = g.ActCells < kSerialCells;
  const int team = U_WC4Base::CurrentTeam ? U_WC4Base::CurrentTeam->Size() : 1;
  const int per = serial ? std::max(n, 1) : std::max(1, (n + 4 * team - 1) / (4 * team));
  const int runs = (n + per - 1) / per;
  auto each = [&](const std::function<void(int)>& f) {
    if (serial)
      for (int c = 0; c < runs; ++c) f(c);
    else
      U_WC4Base::ParFor(runs, f);
  };
  auto interior = [&](int k, int J, int c) {
    const int k0 = c * per, k1 = std::min(n, k0 + per);
    for (int t = k0; t < k1; ++t)
      for (int j = 0; j < J && t >= k0 + 2 * j; ++j) stage(k + j, rows[t - j]);
  };
  // The rows near where run c - 1 ends and run c starts (the first rows for c 0, the
  // last for c runs) take the stages they miss, stage by stage. Where every run holds
  // at least 2 (J - 1) rows, the rows a meeting reads and writes lie apart from those
  // any other meeting writes, so a meeting needs only its two runs done: the second
  // of them to finish takes it.
  const int shortest = runs > 0 ? n - (runs - 1) * per : 0;
  auto meeting = [&](int k, int J, int c) {
    const int b = std::min(n, c * per);
    for (int s = 1; s < J; ++s)
      for (int q = std::max(0, b - s); q < std::min(n, b + s); ++q) stage(k + s, rows[q]);
  };
  std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[runs + 1]);
  for (int k = 1; k <= S;) {
    const int J = std::min(kSweep, S - k + 1);
    if (J == 1 || shortest >= 2 * (J - 1)) {
      for (int c = 0; c <= runs; ++c) done[c].store(0, std::memory_order_relaxed);
      each([&](int c) {
        interior(k, J, c);
        if (J == 1) return;
        for (int m : {c, c + 1}) {
          const int need = m == 0 || m == runs ? 1 : 2;
          if (done[m].fetch_add(1, std::memory_order_acq_rel) + 1 == need) meeting(k, J, m);
        }
      });
    } else {
      // Runs too short to keep the meetings apart: the rows near the ends take the
      // stages they miss one stage a pass.
      each([&](int c) { interior(k, J, c); });
      for (int s = 1; s < J; ++s)
        each([&](int c) {
          const int k0 = c * per, k1 = std::min(n, k0 + per);
          for (int q = k0; q < k1; ++q)
            if (std::min(q - k0, k1 - 1 - q) < s) stage(k + s, rows[q]);
        });
    }
    k += J;
  }
  // Stage S becomes G, the other set the stage buffer.
  if (S % 2 == 1) std::swap(g.G, g.BG);
}

void DiffuseRKLPlain(TWC4Glaze& g, int S) {
  TPlanes* const set[2] = {&g.G, &g.BG};
  const double b = 2.0 / (S + double(S) * S);
  auto stage = [&](int y, const std::vector<int>& sp, int src1, int src2, int dst,
                   const TRklStage& st) { RklRow(g, set, y, sp, src1, src2, dst, st); };
  {
    TRklStage st;
    st.B = b;
    st.Clamp = S == 1;
    g.ForRows([&](int y, const std::vector<int>& sp) { stage(y, sp, 0, 0, 1, st); });
  }
  int prev2 = 0, prev = 1;
  for (int k = 2; k <= S; ++k) {
    TRklStage st;
    st.B = b;
    st.Mu = (2.0 * k - 1) / k;
    st.Nu = (1.0 - k) / k;
    st.First = false;
    st.Clamp = k == S;
    g.ForRows([&](int y, const std::vector<int>& sp) { stage(y, sp, prev, prev2, prev2, st); });
    std::swap(prev, prev2);
  }
  // The last stage becomes G, the other the stage buffer.
  if (prev == 1) std::swap(g.G, g.BG);
}

void TransferAbsorb(TWC4Glaze& g) {
  std::vector<float*> gs, ds;
  for (int k = 0; k < g.NP; ++k) gs.push_back(g.G[k].data()), ds.push_back(g.D[k].data());
  const TAbsorbCells r = {g.M.data(),
                          g.Wt.data(),
                          g.Sat.data(),
                          g.S_->C.data(),
                          g.S_->Hh.data(),
                          gs.data(),
                          ds.data(),
                          g.Rho.data(),
                          g.Gamma.data(),
                          g.Omega.data(),
                          g.NP,
                          static_cast<float>(g.P.WRef),
                          static_cast<float>(g.P.Texture),
                          static_cast<float>(g.P.Alpha)};
  g.ForRows([&](int y, const std::vector<int>& sp) {
    const size_t row = static_cast<size_t>(y) * g.W;
    for (size_t s = 0; s < sp.size(); s += 2) AbsorbCells(r, row + sp[s], row + sp[s + 1]);
  });
}

void Capillary(TWC4Glaze& g) {
  const TCapillaryRow r = {g.Sat.data(),
                           g.S_->C.data(),
                           g.BSat.data(),
                           g.Wt.data(),
                           g.M.data(),
                           static_cast<float>(g.P.EpsCap),
                           static_cast<float>(g.P.DeltaCap),
                           static_cast<float>(g.P.SigmaCap),
                           g.W,
                           g.H};
  g.ForRows([&](int y, const std::vector<int>& sp) {
    for (size_t s = 0; s < sp.size(); s += 2) CapillaryRow(r, y, sp[s], sp[s + 1]);
  });
  std::swap(g.Sat, g.BSat);
}

void Creep(TWC4Glaze& g) {
  const int W = g.W, H = g.H;
  const float wf = static_cast<float>(g.P.WFront), damp = static_cast<float>(g.P.DampMin);
  const float phase = static_cast<float>(g.T) * 0.618f;
  const double mobMean = g.S_->MobMean;
  g.ForRows([&](int y, const std::vector<int>& sp) {
    Cells(g, y, sp, [&](int x, size_t c) {
      g.BNv[c] = -1;
      if (!(g.Wt[c] < wf && g.Sat[c] > damp)) return;
      auto feeds = [&](size_t n) { return g.M[n] == 1 && g.Wt[n] > wf; };
      const bool near = (x + 1 < W && feeds(c + 1)) || (x > 0 && feeds(c - 1)) ||
                        (y + 1 < H && feeds(c + W)) || (y > 0 && feeds(c - W));
      if (!near) return;
      const float e = g.S_->FrontRnd[c] + phase;
      const float frac = e - std::floor(e);
      if (!(g.P.Creep * (g.S_->Mob[c] / (mobMean + 1e-9)) > frac)) return;
      float best = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= W || yy >= H) continue;
          const size_t n = xx + static_cast<size_t>(yy) * W;
          if (feeds(n)) best = Max(best, g.Wt[n]);
        }
      g.BNv[c] = Max(g.Wt[c], 0.5f * best);
    });
  });
}

}  // namespace U_WC4Sim
