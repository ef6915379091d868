#include "engines/watercolour4/WC4Glaze.h"

#include <algorithm>
#include <cmath>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "engines/watercolour4/WC4Optics.h"
#include "engines/watercolour4/WC4Rows.h"
#include "platform/System.h"

namespace U_WC4Sim {

using namespace U_WC4Base;

TWC4Glaze::TWC4Glaze(const TWC4Sheet& aSheet, const std::vector<int>& aPig)
    : S_(&aSheet), W(aSheet.W), H(aSheet.H), NP(static_cast<int>(aPig.size())) {
  WC4ParamsDefaults(P);
  const size_t n = static_cast<size_t>(W) * H;
  G.resize(NP);
  D.resize(NP);
  // The planes' storage is taken here; each plane is then zeroed on the team, a plane an
  // item, rather than all of them one after another on this thread.
  std::vector<std::pair<TSingleArray*, size_t>> planes = {{&Pr, n},
                                                          {&Wt, n},
                                                          {&Sat, n},
                                                          {&U, static_cast<size_t>(W + 1) * H},
                                                          {&V, static_cast<size_t>(W) * (H + 1)}};
  for (TSingleArray& g : G) planes.emplace_back(&g, n);
  for (TSingleArray& d : D) planes.emplace_back(&d, n);
  for (const auto& [a, size] : planes) a->reserve(size);
  M.reserve(n);
  const int items = static_cast<int>(planes.size());
  ParFor(items + 1, [&](int k) {
    if (k == items)
      M.resize(n);
    else
      planes[k].first->resize(planes[k].second);
  });
  for (int p : aPig) {
    Rho.push_back(static_cast<float>(U_WC4Optics::Pigments[p].Rho));
    Omega.push_back(static_cast<float>(U_WC4Optics::Pigments[p].Omega));
    Gamma.push_back(static_cast<float>(U_WC4Optics::Pigments[p].Gamma));
  }
}

void TWC4Glaze::Paint(const TSingleArray& aFoot, double aWater, const TPlanes& aConc,
                      bool aOverFoot) {
  const float wdry = static_cast<float>(P.WDry);
  Each(static_cast<size_t>(W) * H, [&](size_t i) {
    const float a = aFoot[i];
    const bool wet = Wt[i] > wdry;
    for (int j = 0; j < NP; ++j) {
      const float c = aOverFoot ? aConc[j][i] / Max(a, 0.05f) : aConc[j][i], g0 = G[j][i];
      const float g = wet ? g0 + a * 0.5f * (c - g0) : g0 + a * c;
      G[j][i] = std::clamp(g, 0.0f, 1.0f);
    }
    if (a > 0.1f) M[i] = 1;
    const double w = wet ? a * Max(aWater - Wt[i], 0.0) : aWater * a;
    Wt[i] = static_cast<float>(Wt[i] + w);
    Pr[i] = static_cast<float>(Pr[i] + 0.5 * w);
  });
}

void TWC4Glaze::Track() {
  if (TW == 0) {
    TW = (W + 31) / 32;
    TH = (H + 31) / 32;
    Core.assign(static_cast<size_t>(TW) * TH, 0);
    Act.assign(Core.size(), 0);
    Sp.assign(TH, {});
  }
  const bool full = !Tracked;
  Tracked = true;
  TByteArray hit(Core.size(), 0);
  ParFor(TH, [&](int j) {
    for (int i = 0; i < TW; ++i) {
      const size_t t = static_cast<size_t>(j) * TW + i;
      if (Core[t] || (!full && !Act[t])) continue;
      bool found = false;
      for (int y = 32 * j; y < std::min(H, 32 * j + 32) && !found; ++y)
        for (int x = 32 * i; x < std::min(W, 32 * i + 32); ++x) {
          const size_t c = static_cast<size_t>(y) * W + x;
          bool any = M[c] != 0 || Sat[c] != 0;
          if (!any && full) {
            any = Wt[c] != 0;
            for (int k = 0; k < NP && !any; ++k) any = G[k][c] != 0;
          }
          if (any) {
            found = true;
            break;
          }
        }
      hit[t] = found;
    }
  });
  bool grew = false;
  for (int j = 0; j < TH; ++j)
    for (int i = 0; i < TW; ++i) {
      if (!hit[static_cast<size_t>(j) * TW + i]) continue;
      Core[static_cast<size_t>(j) * TW + i] = 1;
      for (int b = std::max(0, j - 1); b <= std::min(TH - 1, j + 1); ++b)
        for (int a = std::max(0, i - 1); a <= std::min(TW - 1, i + 1); ++a) {
          uint8_t& act = Act[static_cast<size_t>(b) * TW + a];
          if (!act) act = 1, grew = true;
        }
    }
  if (!grew) return;
  Covered = true;
  ActCells = 0;
  Rows.clear();
  for (int j = 0; j < TH; ++j) {
    std::vector<int> sp;
    int i = 0;
    while (i < TW) {
      if (!Act[static_cast<size_t>(j) * TW + i]) {
        Covered = false;
        ++i;
        continue;
      }
      int l = i;
      while (l < TW && Act[static_cast<size_t>(j) * TW + l]) ++l;
      sp.push_back(32 * i);
      sp.push_back(std::min(W, 32 * l) - 1);
      i = l;
    }
    if (!sp.empty()) {
      int64_t width = 0;
      for (size_t k = 0; k < sp.size(); k += 2) width += sp[k + 1] - sp[k] + 1;
      for (int y = 32 * j; y < std::min(H, 32 * j + 32); ++y) {
        Rows.push_back(y);
        ActCells += width;
      }
    }
    Sp[j] = std::move(sp);
  }
}

void TWC4Glaze::ForRows(const TWC4RowProc& aProc) {
  const std::vector<int>& rows = Rows;
  // A small wet area is cheaper on this thread than woken workers; rows are
  // independent, so the result is the same.
  if (ActCells < kSerialCells) {
    for (int y : rows) aProc(y, Sp[y / 32]);
    return;
  }
  // Runs of rows per item: a claim per row costs the team more than a short row's work.
  const int n = static_cast<int>(rows.size());
  const int team = CurrentTeam ? CurrentTeam->Size() : 1;
  const int per = std::max(1, n / (16 * team));
  ParFor((n + per - 1) / per, [&](int c) {
    for (int k = c * per; k < std::min(n, c * per + per); ++k) {
      const int y = rows[k];
      aProc(y, Sp[y / 32]);
    }
  });
}

void TWC4Glaze::ForRowRuns(const std::function<void(int k0, int k1)>& aRun,
                           const std::function<void(int k0, int k1)>& aEnds) {
  const int n = static_cast<int>(Rows.size());
  if (n == 0) return;
  if (ActCells < kSerialCells) {
    aRun(0, n);
    aEnds(0, n);
    return;
  }
  const int team = CurrentTeam ? CurrentTeam->Size() : 1;
  const int per = std::max(1, n / (16 * team));
  const int runs = (n + per - 1) / per;
  ParFor(runs, [&](int c) { aRun(c * per, std::min(n, c * per + per)); });
  ParFor(runs, [&](int c) { aEnds(c * per, std::min(n, c * per + per)); });
}

double RowMax(const std::vector<double>& aRows) {
  double m = 0;
  for (double v : aRows) KeepMax(m, v);
  return m;
}

float TCoarse::Sample(int x, int y) const {
  const float fx = static_cast<float>((x + 0.5) / F - 0.5);
  const float fy = static_cast<float>((y + 0.5) / F - 0.5);
  int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  const float tx = fx - ix, ty = fy - iy;
  const int ix1 = std::min(ix + 1, CW - 1), iy1 = std::min(iy + 1, CH - 1);
  ix = std::max(ix, 0);
  iy = std::max(iy, 0);
  auto a = [&](int i, int j) { return A[static_cast<size_t>(j) * CW + i]; };
  return (1 - ty) * ((1 - tx) * a(ix, iy) + tx * a(ix1, iy)) +
         ty * ((1 - tx) * a(ix, iy1) + tx * a(ix1, iy1));
}

void CoarseFinish(TCoarse& c, double aSigma) { c.A = GaussIsoS(c.A, c.CW, c.CH, aSigma / c.F); }

TCoarse CoarseBlur(const TSingleArray& aVal, const TByteArray& aMask, int w, int h, int f,
                   double aSigma) {
  if (!aVal.empty())
    return CoarseBlurOf([&](size_t k) { return double(aVal[k]); }, w, h, f, aSigma);
  return CoarseBlurOf([&](size_t k) { return double(aMask[k]); }, w, h, f, aSigma);
}

namespace {

template <class T>
void Need(std::vector<T>& a, size_t n) {
  if (a.size() != n) AssignPlane(a, n, T(0));
}

void Need(TUnzeroedDoubles& a, size_t n) {
  if (a.size() == n) return;
  if (a.capacity() < n) {
    TUnzeroedDoubles t;
    t.reserve(n);
    a.swap(t);
  }
  TouchPages(a.data(), n * sizeof(double));
  a.resize(n);
}

// Gives an empty buffer the storage of a spare, room for n values at least. Every
// spare plane is kept big enough for either face plane, so any of them serves any stage.
void TakeSpare(std::vector<TSingleArray>& aSpare, TSingleArray& a, size_t n, size_t aCap) {
  if (a.capacity() == 0 && !aSpare.empty()) {
    a.swap(aSpare.back());
    aSpare.pop_back();
  }
  if (a.capacity() < n) {
    TSingleArray t;
    t.reserve(std::max(aCap, n));
    a.swap(t);
  }
  TouchPages(a.data(), n * sizeof(float));
}

// A spare keeps its size, so a buffer of about the size wanted is fitted without writing
// its values on this thread; the team then writes them.
void Fit(TSingleArray& a, size_t n) { a.resize(n); }

// Need on spare storage.
void Need(std::vector<TSingleArray>& aSpare, TSingleArray& a, size_t n, size_t aCap) {
  if (a.size() == n) return;
  TakeSpare(aSpare, a, n, aCap);
  // Values the resize appends are zeros already.
  const size_t kept = std::min(a.size(), n);
  Fit(a, n);
  float* p = a.data();
  Each(kept, [&](size_t i) { p[i] = 0.0f; });
}

// Empties buffers, their storage going to the spares.
template <class... A>
void ToSpare(std::vector<TSingleArray>& aSpare, A&... a) {
  ((a.capacity() ? aSpare.push_back(std::move(a)) : void()), ...);
  ((a = TSingleArray()), ...);
}

// A substep or stage count; a runaway or undefined count is an unstable glaze.
int Count(double v, const char* what) {
  if (!(v >= 0) || v > kMaxSubsteps)
    throw EWC4Unstable(std::string("Watercolour simulation became unstable (") + what + ")");
  return static_cast<int>(v);
}

}  // namespace

// A block outside the active tiles is dry and without water: its means are 0.
void CoarseWet(const TWC4Glaze& g, TCoarse& aPin, TCoarse& aMask) {
  constexpr int f = 4;
  const int w = g.W, h = g.H;
  for (TCoarse* c : {&aPin, &aMask}) {
    c->F = f;
    c->CW = (w + f - 1) / f;
    c->CH = (h + f - 1) / f;
    c->A.assign(static_cast<size_t>(c->CW) * c->CH, 0.0f);
  }
  const int cw = aPin.CW;
  ParFor(aPin.CH, [&](int j) {
    const uint8_t* act = g.Act.data() + static_cast<size_t>(j * f / 32) * g.TW;
    for (int i = 0; i < cw; ++i) {
      if (!act[i * f / 32]) continue;
      double s1 = 0, s2 = 0;
      const int x1 = std::min(w, i * f + f), y1 = std::min(h, j * f + f);
      for (int y = j * f; y < y1; ++y)
        for (int x = i * f; x < x1; ++x) {
          const size_t k = static_cast<size_t>(y) * w + x;
          const float m = g.M[k] ? 1.0f : 0.0f;
          s1 += double(g.Wt[k] * m);
          s2 += double(m);
        }
      const double area = static_cast<double>(x1 - i * f) * (y1 - j * f);
      aPin.A[static_cast<size_t>(j) * cw + i] = static_cast<float>(s1 / area);
      aMask.A[static_cast<size_t>(j) * cw + i] = static_cast<float>(s2 / area);
    }
  });
  CoarseFinish(aPin, g.P.Pin);
  CoarseFinish(aMask, g.P.Pin);
}

void TWC4Glaze::CopyOutside(TSingleArray& a, const TSingleArray& aFrom, size_t aCap) {
  const size_t n = aFrom.size();
  TakeSpare(Spare, a, n, aCap);
  Fit(a, n);
  float* p = a.data();
  const float* q = aFrom.data();
  ParFor(H, [&](int y) {
    const std::vector<int>& sp = Sp[y / 32];
    const size_t row = static_cast<size_t>(y) * W;
    int x = 0;
    for (size_t s = 0; s < sp.size(); s += 2) {
      std::copy(q + row + x, q + row + sp[s], p + row + x);
      x = sp[s + 1] + 1;
    }
    std::copy(q + row + x, q + row + W, p + row + x);
  });
}

void TWC4Glaze::ReleaseStageBuffers() {
  Release(BU, BV, BWt, BSat, BVert, BMb, BDm, BNv, BOut, BDiv, BG, BCls);
  Release(Spare);
}

void TWC4Glaze::MakeStageBuffers() {
  const size_t N = static_cast<size_t>(W) * H;
  Need(BU, static_cast<size_t>(W + 1) * H);
  Need(BV, static_cast<size_t>(W) * (H + 1));
  Need(BDiv, N);
  for (TSingleArray* b : {&BVert, &BMb, &BDm, &BNv, &BOut}) Need(*b, N);
  CopyPlane(BWt, Wt);
  CopyPlane(BSat, Sat);
  BG.resize(G.size());
  for (size_t j = 0; j < G.size(); ++j) CopyPlane(BG[j], G[j]);
}

void TWC4Glaze::Step(int n) {
  const size_t N = static_cast<size_t>(W) * H;
  // Each stage's second buffers exist while it runs. A stage writes every active cell
  // of them before it reads one, and cells outside the active tiles never change, so a
  // buffer made anew (zeroed, or a copy of its plane) holds what it held before.
  const size_t cap = std::max(static_cast<size_t>(W + 1) * H, static_cast<size_t>(W) * (H + 1));
  Need(Spare, BMb, N, cap);
  std::vector<std::vector<int>> cand(H);
  std::vector<double> rowMax(H);
  // The drying's pigment planes, found again every step: the stages swap them.
  std::vector<float*> gs, ds;
  const float wdry = static_cast<float>(P.WDry), lim = static_cast<float>(1.5 * P.WDry);
  const float sbond = static_cast<float>(P.SBond);
  double a = -1;
  for (int step = 0; step < n; ++step) {
    CheckPoll();
    Track();
    if (a < 0) {
      a = AbsMax(*this);
      if (!std::isfinite(a)) throw EWC4Unstable("Watercolour simulation became unstable (flow)");
      a = Max(a, 0.001);
    }
    const int nv = std::max(1, Count(std::ceil(a / P.DtMaxVel), "velocity"));
    Need(Spare, BU, static_cast<size_t>(W + 1) * H, cap);
    Need(Spare, BV, static_cast<size_t>(W) * (H + 1), cap);
    for (int k = 0; k < nv; ++k) {
      UpdateVelocities(*this, 1.0 / nv);
      if ((k & 7) == 7) CheckPoll();
    }
    // The relaxation's double plane takes the room of the two face planes, which go
    // back to the system: the spares never add to the step's largest stage. Their pages
    // go back now, as the heap's holes seldom fit the double plane.
    Release(BU, BV);
    plat::ReturnFreeMemory();
    Need(BDiv, N);
    const double c = Relax(*this);
    Release(BDiv);
    Need(Spare, BVert, N, cap);
    EdgePull(*this);
    ToSpare(Spare, BVert);
    Release(BCls);
    CheckPoll();
    if (!std::isfinite(c)) throw EWC4Unstable("Watercolour simulation became unstable (flow)");
    a = Max(c, 0.001);
    const int m = std::max(1, Count(std::ceil(a / P.DtMaxVel), "transport"));
    double f = 0;
    BG.resize(G.size());
    for (size_t j = 0; j < G.size(); ++j) CopyOutside(BG[j], G[j], cap);
    CopyOutside(BWt, Wt, cap);
    Need(Spare, BOut, N, cap);
    // The transport leaves the velocities and the wet mask alone: one outflow scale
    // serves all its substeps.
    OutflowScale(*this, 1.0 / m);
    for (int k = 0; k < m; ++k) {
      f = MoveScaled(*this, 1.0 / m);
      if ((k & 7) == 7) CheckPoll();
    }
    ToSpare(Spare, BOut);
    if (!std::isfinite(f)) throw EWC4Unstable("Watercolour simulation became unstable (depth)");
    if (P.Spread > 0) {
      const int ks = std::max(1, Count(std::ceil(S_->MobMax * 4 * f * f / 0.8 / 2), "spreading"));
      for (int k = 0; k < ks; ++k) {
        SpreadStep(*this, 1.0 / ks);
        if ((k & 7) == 7) CheckPoll();
      }
    }
    ToSpare(Spare, BWt);
    Need(Spare, BDm, N, cap);
    // Diffusivity.
    std::fill(rowMax.begin(), rowMax.end(), 0.0);
    const float wdiff = static_cast<float>(P.WDiff);
    const float spread = static_cast<float>(Max(P.Spread, 1e-6));
    ForRows([&](int y, const std::vector<int>& sp) {
      double mx = 0;
      for (size_t s = 0; s < sp.size(); s += 2)
        for (int x = sp[s]; x <= sp[s + 1]; ++x) {
          const size_t i = static_cast<size_t>(y) * W + x;
          const float e = std::clamp(Wt[i] / wdiff, 0.0f, 1.5f);
          // The diffusivity goes into BDm, which the scaling below turns into the rate.
          BDm[i] = (S_->Mob[i] / spread) * (e * e);
          KeepMax(mx, BDm[i]);
        }
      rowMax[y] = mx;
    });
    const double v = RowMax(rowMax);
    const int count = Count(std::ceil(P.Diffusion * v), "diffusion");
    int s = 1;
    while (s * (s + 1) / 2 < count) ++s;
    CheckPoll();
    if (count > 2) {
      const float df = static_cast<float>(P.Diffusion);
      ForRows([&](int y, const std::vector<int>& sp) {
        for (size_t q = 0; q < sp.size(); q += 2)
          for (int x = sp[q]; x <= sp[q + 1]; ++x) {
            const size_t i = static_cast<size_t>(y) * W + x;
            BDm[i] = BDm[i] * df;
          }
      });
      DiffuseRKL(*this, s);
    } else if (count > 0) {
      ForRows([&](int y, const std::vector<int>& sp) {
        for (size_t q = 0; q < sp.size(); q += 2)
          for (int x = sp[q]; x <= sp[q + 1]; ++x) {
            const size_t i = static_cast<size_t>(y) * W + x;
            BDm[i] = static_cast<float>(Min(BDm[i] * P.Diffusion / count, 1.0));
          }
      });
      for (int k = 0; k < count; ++k) Diffuse(*this);
    }
    for (TSingleArray& b : BG) ToSpare(Spare, b);
    BG.clear();
    ToSpare(Spare, BDm);
    TransferAbsorb(*this);
    CopyOutside(BSat, Sat, cap);
    Capillary(*this);
    ToSpare(Spare, BSat);
    Need(Spare, BNv, N, cap);
    Creep(*this);
    ++T;
    // Drying bookkeeping.
    gs.clear();
    ds.clear();
    for (int k = 0; k < NP; ++k) gs.push_back(G[k].data()), ds.push_back(D[k].data());
    const TEvapRow er = {BNv.data(),
                         S_->EtaVar.data(),
                         BMb.data(),
                         M.data(),
                         Wt.data(),
                         Sat.data(),
                         gs.data(),
                         ds.data(),
                         NP,
                         static_cast<float>(P.Evap),
                         static_cast<float>(P.EdgeEvap),
                         wdry,
                         sbond};
    bool anyCand = false;
    std::vector<uint8_t> rowCand(H, 0);
    ForRows([&](int y, const std::vector<int>& sp) {
      std::vector<int>& cl = cand[y];
      const size_t row = static_cast<size_t>(y) * W;
      for (size_t q = 0; q < sp.size(); q += 2) EvapRow(er, row, sp[q], sp[q + 1], cl);
      rowCand[y] = !cl.empty();
    });
    for (uint8_t r : rowCand) anyCand = anyCand || r;
    if (anyCand) {
      // The standing water of the wet cells and the wet mask, as they are now.
      TCoarse cpin, cmf;
      CoarseWet(*this, cpin, cmf);
      ForRows([&](int y, const std::vector<int>&) {
        for (int x : cand[y]) {
          const float p = cpin.Sample(x, y), q = cmf.Sample(x, y);
          if (p / (q + 1e-6f) < lim) {
            const size_t i = static_cast<size_t>(y) * W + x;
            M[i] = 0;
            Pr[i] = 0;
            if (Sat[i] < sbond)
              for (int k = 0; k < NP; ++k)
                if (G[k][i] != 0) {
                  D[k][i] += G[k][i];
                  G[k][i] = 0;
                }
          }
        }
      });
    }
    for (auto& c2 : cand) c2.clear();
    ToSpare(Spare, BNv);
  }
}

}  // namespace U_WC4Sim
