#include "engines/watercolour4/WC4Dry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"

namespace U_WC4Sim {

using namespace U_WC4Base;

TByteArray ColumnClearDistance(const TByteArray& aSet, int w, int h) {
  static constexpr uint8_t kCap = 10;
  TByteArray col = NewPlane<uint8_t>(aSet.size());
  // Runs of columns in fixed-width blocks, which the vectoriser takes, then the rest.
  constexpr int kB = 32;
  ParChunks(w, [&](int x0, int x1) {
    const int m = x1 - x0 + 1;
    std::vector<uint8_t> run(m, kCap);
    // a ? min(r + 1, kCap) : 0, without a branch.
    const auto Step = [](uint8_t a, uint8_t r) {
      return static_cast<uint8_t>(std::min<uint8_t>(r + 1, kCap) & -uint8_t(a != 0));
    };
    const auto down = [&](const uint8_t* a, uint8_t* c, uint8_t* rn, int n) {
      uint8_t r[kB];
      for (int k = 0; k < n; ++k) r[k] = Step(a[k], rn[k]);
      std::memcpy(rn, r, static_cast<size_t>(n));
      std::memcpy(c, r, static_cast<size_t>(n));
    };
    const auto up = [&](const uint8_t* a, uint8_t* c, uint8_t* rn, int n) {
      uint8_t r[kB], v[kB];
      for (int k = 0; k < n; ++k) {
        r[k] = Step(a[k], rn[k]);
        v[k] = std::min(c[k], r[k]);
      }
      std::memcpy(rn, r, static_cast<size_t>(n));
      std::memcpy(c, v, static_cast<size_t>(n));
    };
    const auto row = [&](int y, const auto& f) {
      const uint8_t* a = aSet.data() + static_cast<size_t>(y) * w + x0;
      uint8_t* c = col.data() + static_cast<size_t>(y) * w + x0;
      int x = 0;
      for (; x + kB <= m; x += kB) f(a + x, c + x, run.data() + x, kB);
      if (x < m) f(a + x, c + x, run.data() + x, m - x);
    };
    for (int y = 0; y < h; ++y) row(y, down);
    std::fill(run.begin(), run.end(), kCap);
    for (int y = h - 1; y >= 0; --y) row(y, up);
  });
  return col;
}

// The disc of radius 10 along each row.
TByteArray NearClear(const TByteArray& aCol, int w, int h) {
  // The largest column distance v with d * d + v * v < 100, for a row offset d.
  static constexpr uint8_t kLim[10] = {9, 9, 9, 9, 9, 8, 7, 7, 5, 4};
  TByteArray near = NewPlane<uint8_t>(aCol.size());
  ParFor(h, [&](int y) {
    const uint8_t* c = aCol.data() + static_cast<size_t>(y) * w;
    uint8_t* o = near.data() + static_cast<size_t>(y) * w;
    for (int d = -9; d <= 9; ++d) {
      const uint8_t lim = kLim[d < 0 ? -d : d];
      const int lo = std::max(0, -d), hi = std::min(w, w - d);
      // Blocks of a fixed width, which the vectoriser takes, then the rest.
      constexpr int kB = 32;
      int x = lo;
      for (; x + kB <= hi; x += kB)
        for (int k = 0; k < kB; ++k) o[x + k] |= c[x + k + d] <= lim;
      for (; x < hi; ++x) o[x] |= c[x + d] <= lim;
    }
  });
  return near;
}

// Four erosions by the cross keep a cell 4 cells inside the plane whose diamond of
// radius 4 is set: column x + d clear of 0s for 4 - |d| cells up and down.
TByteArray Eroded4(const TByteArray& aCol, int w, int h) {
  TByteArray inner = NewPlane<uint8_t>(aCol.size());
  ParFor(h, [&](int y) {
    if (y < 4 || y > h - 5) return;
    const uint8_t* c = aCol.data() + static_cast<size_t>(y) * w;
    uint8_t* o = inner.data() + static_cast<size_t>(y) * w;
    // Blocks of a fixed width, which the vectoriser takes, then the rest of the row.
    constexpr int kB = 32;
    const auto cells = [&](int x0, int n) {
      uint8_t acc[kB];
      for (int k = 0; k < n; ++k) acc[k] = c[x0 + k - 4] > 0;
      for (int d = -3; d <= 4; ++d) {
        const uint8_t lim = static_cast<uint8_t>(4 - (d < 0 ? -d : d));
        for (int k = 0; k < n; ++k) acc[k] &= c[x0 + k + d] > lim;
      }
      std::memcpy(o + x0, acc, static_cast<size_t>(n));
    };
    int x = 4;
    for (; x + kB <= w - 4; x += kB) cells(x, kB);
    if (x < w - 4) cells(x, w - 4 - x);
  });
  return inner;
}

namespace {

double Clamp(double v, double a, double b) { return Min(Max(v, a), b); }

// v holds n values, old ones or none: storage already there is not filled again.
template <class T>
void Sized(std::vector<T>& v, size_t n) {
  if (v.capacity() >= n)
    v.resize(n);
  else
    AssignPlane(v, n);
}

template <class F>
TDoubleArray Map(size_t n, F f) {
  TDoubleArray r = NewPlane<double>(n);
  Each(n, [&](size_t i) { r[i] = f(i); });
  return r;
}

// What the settle leaves for the rim and pool.
struct TSettled {
  TByteArray Sb;
  TDoubleArray Ex, Dl, Dsup;
};

// Each plane is dropped after its last reader: a whole-picture box holds a dozen. The
// settled fields are kept for the rim and pool when asked. The small maximum filters
// are taken where they are read; the values are never NaN, so any order gives them.
// With a room, S, M4 and Db are written over its planes, and Db's is left in it again as
// Dl's or Ex's.
TSettled SettleStain(TDoubleArray& X, int w, int h, double gamma, double omega, bool aKeep,
                     TSettleRoom* aRoom) {
  const size_t n = X.size();
  TSettled st;
  TSettleRoom own;
  TSettleRoom& room = aRoom ? *aRoom : own;
  AssignPlane(st.Sb, n);
  TDoubleArray& S = room.S;
  Sized(S, n);
  Each(n, [&](size_t i) {
    st.Sb[i] = X[i] > 1e-4 ? 1 : 0;
    S[i] = double(st.Sb[i]);
  });
  const TByteArray col = ColumnClearDistance(st.Sb, w, h);
  const double sm = 0.8 - 0.3 * gamma;
  if (sm > 0) {
    // Db takes the place of the blurred values it is made from, feat that of M4.
    TDoubleArray& M4 = room.M4;
    TDoubleArray& Db = room.Db;
    Sized(M4, n);
    Sized(Db, n);
    GaussIsoDInto(S, M4, w, h, 4.0);
    GaussIsoDInto(X, Db, w, h, 4.0);
    TDoubleArray& feat = M4;
    Each(n, [&](size_t i) {
      const double db = Db[i] / (M4[i] + 1e-6);
      Db[i] = db;
      feat[i] = Clamp((std::abs(X[i] - db) / (db + 1e-6) - 0.25) / 0.2, 0, 1);
    });
    const TByteArray inner = Eroded4(col, w, h);
    // An inner cell lies 4 cells inside the plane: its 3 x 3 window needs no mirroring.
    Each(n, [&](size_t i) {
      if (!inner[i]) return;
      double m = feat[i];
      for (const double* r : {&feat[i - w], &feat[i], &feat[i + w]})
        m = Max(m, Max(Max(r[-1], r[0]), r[1]));
      X[i] += sm * (1 - m) * (Db[i] - X[i]);
    });
    if (!aRoom) Release(M4);
  }
  {
    // M6 takes the place of S.
    GaussIsoDInto(S, S, w, h, 6.0);
    // Dl takes the place of Db.
    st.Dl = std::move(room.Db);
    Sized(st.Dl, n);
    GaussIsoDInto(X, st.Dl, w, h, 6.0);
  }
  auto excess = [&](size_t i, double dl) { return Clamp((X[i] - dl) / (dl + 1e-6), 0, 1.5); };
  if (aKeep) {
    Each(n, [&](size_t i) { st.Dl[i] = st.Dl[i] / (S[i] + 1e-6); });
    if (!aRoom) Release(S);
    st.Dsup = EDT(st.Sb, w, h);
    st.Ex = Map(n, [&](size_t i) { return st.Dsup[i] < 10 ? excess(i, st.Dl[i]) : 0.0; });
  } else {
    // Ex takes the place of Dl, in the pass that finishes Dl.
    const TByteArray near = NearClear(col, w, h);
    st.Ex = std::move(st.Dl);
    Each(n, [&](size_t i) {
      const double dl = st.Ex[i] / (S[i] + 1e-6);
      st.Ex[i] = near[i] ? excess(i, dl) : 0.0;
    });
    if (!aRoom) Release(S);
  }
  const double stain = Clamp((omega - 2) / 8, 0, 1);
  // The 2 x 2 window reaches back a cell, the edge repeated.
  ParFor(h, [&](int y) {
    const double* e = st.Ex.data() + static_cast<size_t>(y) * w;
    const double* up = y > 0 ? e - w : e;
    double* x = X.data() + static_cast<size_t>(y) * w;
    for (int c = 0; c < w; ++c) {
      if (!(e[c] > 0.05)) continue;
      const int b = c > 0 ? c - 1 : 0;
      x[c] *= 1 + stain * Max(Max(up[b], up[c]), Max(e[b], e[c]));
    }
  });
  return st;
}

void RimPool(TDoubleArray& X, int w, int h, int y0, int hAll, const TTexFields& F, double gamma,
             double aSettle, double aTexture, double aCrest, const TSettled& st) {
  const size_t n = X.size();
  TDoubleArray rim = MaxFilterD(st.Ex, w, h, 9);
  const TDoubleArray exr = Map(n, [&](size_t i) {
    const double r = st.Dsup[i] >= 3.5 ? 0.0 : rim[i];
    return Max(st.Ex[i], r);
  });
  Release(rim);
  TDoubleArray sup;
  for (size_t i = 0; i < n; ++i)
    if (st.Sb[i]) sup.push_back(X[i]);
  double med = 0;
  {
    const size_t m = sup.size(), k = m / 2;
    std::nth_element(sup.begin(), sup.begin() + k, sup.end());
    med = sup[k];
    if (m % 2 == 0) {
      const double lo = *std::max_element(sup.begin(), sup.begin() + k);
      med = (lo + med) / 2;
    }
  }
  const double c1 = 0.11 * std::pow(gamma, 1.3);
  const double fl = 0.2 * std::exp(-std::pow((gamma - 0.45) / 0.18, 2));
  const double mk = 0.02 * gamma + 0.035;
  const double sp = aSettle * (0.8 * gamma + 0.4);
  const float cr = static_cast<float>(aCrest * gamma);
  const bool under = !F.Under.empty();
  TDoubleArray pool = NewPlane<double>(n);
  ParFor(h, [&](int row) {
    const int y = y0 + row;
    const double t = y == hAll - 1 ? 1.0 : double(y) / (hAll - 1);
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(row) * w + x;
      const double u = under ? std::exp(-F.Under[i] / double(0.03f)) : 1.0;
      const double e = std::exp(-st.Dl[i] / 0.08);
      const double base = std::exp(-(sp * F.HF[i] + double(0.3f) * e * u * F.Grain[i]));
      const double r = Clamp(
          Max(-double(F.FineA[i]), 0.0) + double(0.6f) * Max(-double(0.3f) - F.Fine[i], 0.0), 0, 2);
      const double gg = double(F.Group[i]) * F.Group[i] * F.Group[i];
      const double hh = std::pow(Clamp(X[i] / (med + 1e-9), 0.5, 2), 0.7);
      const double k =
          (c1 * (2 * exr[i] + 1) * r * (double(1.6f) * gg + double(0.05f)) * hh * (t + 0.5) + 1) *
          (fl * F.FlocBase[i] * (double(1.4f) * F.Group[i] + double(0.3f)) + 1);
      const double micro = under ? Clamp(1 - mk * Max(u, double(0.6f)) * F.Micro[i], 0.8, 1.2)
                                 : Clamp(1 - mk * F.Micro[i], 0.8, 1.2);
      pool[i] = std::pow(base * k * micro, aTexture) * (1 - double(cr) * Clamp(F.Grain[i], 0, 2.5));
    }
  });
  double sum = 0;
  size_t cnt = 0;
  for (size_t i = 0; i < n; ++i)
    if (st.Sb[i]) sum += pool[i], ++cnt;
  const double mean = sum / double(cnt);
  // A pool that vanishes over the whole support would scale by infinity: leave it.
  if (!(mean > 0)) return;
  Each(n, [&](size_t i) { X[i] *= pool[i] / mean; });
}

}  // namespace

void TearPlane(TDoubleArray& X, int w, int h, const TSingleArray& aAmp,
               const TSingleArray& aNoise) {
  const size_t n = X.size();
  double dmx = -1;
  for (double v : X) dmx = Max(dmx, v);
  if (!(dmx > 0)) return;
  const TDoubleArray L = GaussIsoD(MaxFilterD(X, w, h, 7), w, h, 2.0);
  const TDoubleArray Q = Map(n, [&](size_t i) { return Clamp(X[i] / (L[i] + 1e-6), 0, 1); });
  const TDoubleArray Gq = GaussIsoD(Q, w, h, 1.5);
  const TDoubleArray hard =
      MaxFilterD(Map(n, [&](size_t i) { return std::abs(Q[i] - Gq[i]); }), w, h, 5);
  const TDoubleArray Mn = MinFilterD(Q, w, h, 7);
  TByteArray inner = NewPlane<uint8_t>(n);
  Each(n, [&](size_t i) { inner[i] = Q[i] > 0.5 ? 1 : 0; });
  TDoubleArray Wd = Map(n, [&](size_t i) {
    return Mn[i] < 0.05 && L[i] > 0.02 * dmx ? Clamp(hard[i] / 0.12, 0, 1) : 0.0;
  });
  const TDoubleArray thick = MaxFilterD(EDT(inner, w, h), w, h, 9);
  Each(n, [&](size_t i) { Wd[i] *= Clamp((thick[i] - 2) / 4, 0, 1); });
  Wd = GaussIsoD(Wd, w, h, 1.0);
  const TDoubleArray Ga = GaussIsoD(Map(n, [&](size_t i) { return X[i] * inner[i]; }), w, h, 3.0);
  const TDoubleArray Gb = GaussIsoD(Map(n, [&](size_t i) { return double(inner[i]); }), w, h, 3.0);
  const TDoubleArray Q12 = GaussIsoD(Q, w, h, 1.2);
  Each(n, [&](size_t i) {
    const double a = Clamp((Q12[i] - 0.5 + double(aAmp[i]) * aNoise[i]) / 0.45 + 0.5, 0, 1);
    const double b = Clamp((Q12[i] - 0.1) / 0.2, 0, 1);
    X[i] = (1 - Wd[i]) * X[i] + Wd[i] * (Ga[i] / (Gb[i] + 1e-6)) * a * b;
  });
}

void SettleFlatAll(TDoubleArray& X, int w, int h, double gamma, double omega, TSettleRoom* aRoom) {
  TSettled st = SettleStain(X, w, h, gamma, omega, false, aRoom);
  if (aRoom) aRoom->Db = std::move(st.Ex);
}

void SettleFlat(TDoubleArray& X, int w, int h, double gamma, double omega) {
  int x0 = 0, y0 = 0, bw = 0, bh = 0;
  if (!ActiveBox(
          w, h, 48, [&](size_t i) { return X[i] > 1e-4; }, x0, y0, bw, bh))
    return;
  TDoubleArray box = CutBox(X, w, x0, y0, bw, bh);
  SettleFlatAll(box, bw, bh, gamma, omega);
  PasteBox(box, X, w, x0, y0, bw, bh);
}

void DryFlatPaint(TSingleArray& aPlane, int w, int h, double gamma, double omega,
                  TSettleRoom* aRoom) {
  // SettleFlat on the plane's box alone: a value outside it goes to double and back.
  int x0 = 0, y0 = 0, bw = 0, bh = 0;
  if (!ActiveBox(
          w, h, 48, [&](size_t i) { return double(aPlane[i]) > 1e-4; }, x0, y0, bw, bh))
    return;
  TSettleRoom own;
  TDoubleArray& box = aRoom ? aRoom->Box : own.Box;
  Sized(box, static_cast<size_t>(bw) * bh);
  ParFor(bh, [&](int y) {
    const float* from = aPlane.data() + static_cast<size_t>(y0 + y) * w + x0;
    double* to = box.data() + static_cast<size_t>(y) * bw;
    for (int x = 0; x < bw; ++x) to[x] = from[x];
  });
  SettleFlatAll(box, bw, bh, gamma, omega, aRoom);
  PasteBox(box, aPlane, w, x0, y0, bw, bh);
}

void DryTexPaint(TDoubleArray& X, int w, int h, int y0, int hAll, const TTexFields& F, double gamma,
                 double omega, double aSettle, double aTexture, double aCrest, bool aTear) {
  if (aTear) TearPlane(X, w, h, F.TearAmp, F.TearN);
  if (!(aSettle > 0)) return;
  bool any = false;
  for (double v : X) any = any || v > 1e-4;
  if (!any) return;
  const TSettled st = SettleStain(X, w, h, gamma, omega, true, nullptr);
  RimPool(X, w, h, y0, hAll, F, gamma, aSettle, aTexture, aCrest, st);
}

void DryTexCropped(TWC4Glaze& g, int j, double aSettle) {
  const int W = g.W, H = g.H;
  int x0 = 0, y0 = 0, bw = 0, bh = 0;
  const TSingleArray& dj = g.D[j];
  if (!ActiveBox(
          W, H, 64, [&](size_t i) { return dj[i] > 0; }, x0, y0, bw, bh))
    return;
  TDoubleArray X;
  const TWC4Sheet& s = *g.S_;
  TTexFields F;
  std::vector<std::pair<const TSingleArray*, TSingleArray*>> cuts = {
      {&s.HF, &F.HF},       {&s.Grain, &F.Grain}, {&s.Fine, &F.Fine},        {&s.FineA, &F.FineA},
      {&s.Group, &F.Group}, {&s.Micro, &F.Micro}, {&s.FlocBase, &F.FlocBase}};
  // The tear's fields are read only by a glaze that tears.
  if (g.Tear) {
    cuts.emplace_back(&s.TearAmp, &F.TearAmp);
    cuts.emplace_back(&s.TearN, &F.TearN);
  }
  cuts.emplace_back(&g.Under, &F.Under);
  // Each box is cut on the team, a box an item, on storage taken here first.
  const size_t cells = static_cast<size_t>(bw) * bh;
  X.reserve(cells);
  for (const auto& c : cuts)
    if (!c.first->empty()) c.second->reserve(cells);
  const int items = static_cast<int>(cuts.size());
  ParFor(items + 1, [&](int k) {
    if (k == items)
      CutBoxInto(dj, W, x0, y0, bw, bh, X);
    else
      CutBoxInto(*cuts[k].first, W, x0, y0, bw, bh, *cuts[k].second);
  });
  DryTexPaint(X, bw, bh, y0, H, F, g.Gamma[j], g.Omega[j], aSettle, g.P.Texture, g.Crest, g.Tear);
  PasteBox(X, g.D[j], W, x0, y0, bw, bh);
}

void TWC4Glaze::TearFlat() {
  for (int j = 0; j < NP; ++j) {
    TDoubleArray X(D[j].begin(), D[j].end());
    TearPlane(X, W, H, S_->TearAmp, S_->TearN);
    for (size_t i = 0; i < X.size(); ++i) D[j][i] = static_cast<float>(X[i]);
  }
}

const TPlanes& TWC4Glaze::Dry(double aSettle) {
  const size_t n = static_cast<size_t>(W) * H;
  // The flow is not read by the drying: it is cleared first, its pages given back.
  plat::ZeroLeavingPages(M);
  plat::ZeroLeavingPages(U);
  plat::ZeroLeavingPages(V);
  plat::ZeroLeavingPages(Pr);
  plat::ZeroLeavingPages(Wt);
  for (int j = 0; j < NP; ++j) {
    Each(n, [&](size_t i) { D[j][i] += G[j][i]; });
    Release(G[j]);
  }
  if (P.Texture != 0 || Crest != 0) {
    for (int j = 0; j < NP; ++j) DryTexCropped(*this, j, aSettle);
    Tear = false;
  } else {
    if (Tear) TearFlat();
    if (aSettle > 0) {
      TSettleRoom room;
      for (int j = 0; j < NP; ++j) DryFlatPaint(D[j], W, H, Gamma[j], Omega[j], &room);
    }
  }
  return D;
}

}  // namespace U_WC4Sim
