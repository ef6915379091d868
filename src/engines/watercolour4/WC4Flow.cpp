// The glaze stages that move the standing water: velocity substeps on the
// staggered grid, divergence relaxation, the edge darkening and upwind transport.
#include <algorithm>
#include <cmath>

#include "core/toolkit/Blur.h"
#include "engines/watercolour4/WC4Glaze.h"
#include "engines/watercolour4/WC4Rows.h"

namespace U_WC4Sim {

using namespace U_WC4Base;

// Each row stores its maximum in its own slot of rm, so threads share no value. Rows outside the
// active tiles stay 0.
double AbsMax(TWC4Glaze& g) {
  std::vector<double> rm(g.H, 0.0);
  const int W = g.W;
  g.ForRows([&](int y, const std::vector<int>& sp) {
    double m = 0;
    for (size_t s = 0; s < sp.size(); s += 2)
      for (int x = sp[s]; x <= sp[s + 1]; ++x) {
        // U has W + 1 faces a row and V has W: with W = 100, cell (5, 2) has its left face at
        // U[207] and its top face at V[205].
        KeepMax(m, std::abs(g.U[x + static_cast<size_t>(y) * (W + 1)]));
        KeepMax(m, std::abs(g.V[x + static_cast<size_t>(y) * W]));
      }
    rm[y] = m;
  });
  return RowMax(rm);
}

// One substep: rows read U and V and write BU and BV, which must be sized already. Step calls it
// nv times with dt = 1 / nv.
void UpdateVelocities(TWC4Glaze& g, double dt) {
  const int W = g.W;
  const TVelRow r = {g.M.data(),
                     g.U.data(),
                     g.V.data(),
                     g.Wt.data(),
                     g.Pr.data(),
                     g.S_->HX.data(),
                     g.S_->HY.data(),
                     g.BU.data(),
                     g.BV.data(),
                     static_cast<float>(g.P.Gravity),
                     dt,
                     g.P.Mu,
                     g.P.Kappa,
                     g.P.Slope,
                     W,
                     g.H};
  g.ForRows([&](int y, const std::vector<int>& sp) {
    for (size_t s = 0; s < sp.size(); s += 2) {
      // Faces 0 and W, the sheet's sides, are left out, as is V's top row below; after the swap
      // they hold what the second buffers held, which Step makes anew as zeros.
      const int x0 = std::max(sp[s], 1), x1 = std::min(sp[s + 1], W - 1);
      if (x0 <= x1) VelRowU(r, y, x0, x1);
      if (y > 0) VelRowV(r, y, sp[s], sp[s + 1]);
    }
  });
  std::swap(g.U, g.BU);
  std::swap(g.V, g.BV);
}

// Returns the largest value velRow gave in the last sweep made, from which Step derives its
// transport substeps. BDiv must be sized before the call.
double Relax(TWC4Glaze& g) {
  if (g.P.RelaxIters <= 0) return AbsMax(g);
  const int W = g.W, W1 = W + 1;
  std::vector<double> rd(g.H), rv(g.H);
  double vel = 0;
  for (int it = 0; it < g.P.RelaxIters; ++it) {
    std::fill(rd.begin(), rd.end(), 0.0);
    std::fill(rv.begin(), rv.end(), 0.0);
    auto rowOf = [&](int y) {
      const size_t i = static_cast<size_t>(y) * W;
      return TRelaxRow{g.M.data() + i,
                       g.U.data() + static_cast<size_t>(y) * W1,
                       g.V.data() + i,
                       g.Pr.data() + i,
                       g.BDiv.data() + i,
                       g.P.Xi,
                       y == 0};
    };
    auto divRow = [&](int y) {
      // Spans are kept per row of 32-cell tiles, as pairs of inclusive first and last x: row 70
      // reads Sp[2].
      const std::vector<int>& sp = g.Sp[y / 32];
      const TRelaxRow r = rowOf(y);
      double md = 0;
      for (size_t s = 0; s < sp.size(); s += 2) KeepMax(md, RelaxDivRow(r, W, sp[s], sp[s + 1]));
      rd[y] = md;
    };
    auto velRow = [&](int y) {
      const std::vector<int>& sp = g.Sp[y / 32];
      const TRelaxRow r = rowOf(y);
      double mv = 0;
      for (size_t s = 0; s < sp.size(); s += 2) KeepMax(mv, RelaxVelRow(r, W, sp[s], sp[s + 1]));
      rv[y] = mv;
    };
    // One sweep: a row's velocities need the divergence of the row and the one above,
    // and change the faces only that row and the one above read for theirs. The first
    // row of a run waits for the run above, which reads its top faces.
    g.ForRowRuns(
        [&](int k0, int k1) {
          // k indexes g.Rows, not the sheet. A run holding rows 10, 11 and 12 does div 10, div 11,
          // vel 11, div 12, vel 12; vel 10 follows in the second pass, when the run above has
          // finished with row 9.
          divRow(g.Rows[k0]);
          for (int k = k0 + 1; k < k1; ++k) {
            divRow(g.Rows[k]);
            velRow(g.Rows[k]);
          }
        },
        [&](int k0, int) { velRow(g.Rows[k0]); });
    vel = RowMax(rv);
    // Tested after the velocities have moved, so at least one sweep is made.
    if (RowMax(rd) < g.P.Tau) break;
  }
  return vel;
}

// Lowers the pressure of wet cells by how far their blurred mask falls short of 1. BCls marks
// vertical windows as 1 all dry, 2 all wet or 0 otherwise, so the horizontal pass can skip uniform
// areas. BMb must be sized by the caller and is left filled, as Step's drying reads it later.
void EdgePull(TWC4Glaze& g) {
  const int W = g.W, H = g.H;
  const size_t N = static_cast<size_t>(W) * H;
  if (g.BCls.size() != N) g.BCls.assign(N, 0);
  const TDoubleArray k = GaussKernel(g.P.EdgeBlur);
  const int R = static_cast<int>(k.size() / 2);
  double v1d = 0, ksum = 0;
  for (double w : k) v1d += w * 1.0, ksum += w;
  // V1 is the vertical sum of an all-wet window, M1 the horizontal sum of a window full of V1.
  const float V1 = static_cast<float>(v1d);
  const float M1 = static_cast<float>(double(V1) * ksum);
  const TByteArray& M = g.M;
  // 1. Vertical blur of the wet mask, eight cells at a time inside uniform windows.
  g.ForRows([&](int y, const std::vector<int>& sp) {
    // Only rows whose whole window lies on the sheet may read M without mirroring: with R = 3 and
    // H = 100, rows 3 to 96.
    const bool inner = R <= y && y < H - R;
    for (size_t s = 0; s < sp.size(); s += 2) {
      const int last = sp[s + 1];
      int x = sp[s];
      while (x <= last) {
        if (inner && last - x + 1 >= 8) {
          uint8_t andB[8], orB[8];
          for (int q = 0; q < 8; ++q) andB[q] = 1, orB[q] = 0;
          for (int j = -R; j <= R; ++j) {
            const uint8_t* r = M.data() + static_cast<size_t>(y + j) * W + x;
            // This needs a mask of just 0 and 1: the AND stays 1 if all 2R + 1 cells are wet, the
            // OR stays 0 if all are dry.
            for (int q = 0; q < 8; ++q) andB[q] &= r[q], orB[q] |= r[q];
          }
          float sums[8];
          bool summed = false;
          for (int q = 0; q < 8; ++q) {
            const size_t i = static_cast<size_t>(y) * W + x + q;
            if (andB[q] == 1) {
              g.BVert[i] = V1;
              g.BCls[i] = 2;
            } else if (orB[q] == 0) {
              g.BVert[i] = 0;
              g.BCls[i] = 1;
            } else {
              if (!summed) {
                TapSums8(M.data() + static_cast<size_t>(y - R) * W + x, W, k.data(), R, sums);
                summed = true;
              }
              g.BVert[i] = sums[q];
              g.BCls[i] = 0;
            }
          }
          x += 8;
        } else {
          // Span ends and rows near the top or bottom get class 0 even where their window is
          // uniform, so the horizontal pass sums them in full.
          double acc = 0;
          for (int j = -R; j <= R; ++j)
            acc += k[j + R] * M[static_cast<size_t>(MirrorRepeat(y + j, H)) * W + x];
          const size_t i = static_cast<size_t>(y) * W + x;
          g.BVert[i] = static_cast<float>(acc);
          g.BCls[i] = 0;
          ++x;
        }
      }
    }
  });
  // 2. Horizontal blur and the pull.
  const float eta = static_cast<float>(g.P.Eta);
  g.ForRows([&](int y, const std::vector<int>& sp) {
    std::vector<int> c1, c2;
    std::vector<uint8_t> mixed;
    const size_t row = static_cast<size_t>(y) * W;
    for (size_t s = 0; s < sp.size(); s += 2) {
      const int first = sp[s], last = sp[s + 1];
      const int lo = std::max(first - R, 0), hi = std::min(last + R, W - 1);
      c1.assign(hi - lo + 2, 0);
      c2.assign(hi - lo + 2, 0);
      for (int x = lo; x <= hi; ++x) {
        const bool in = x >= first && x <= last;
        c1[x - lo + 1] = c1[x - lo] + (in && g.BCls[row + x] == 1);
        c2[x - lo + 1] = c2[x - lo] + (in && g.BCls[row + x] == 2);
      }
      // The uniform windows first; the others are summed after, eight at a time where
      // their windows stay inside the row.
      mixed.assign(last - first + 1, 0);
      // The difference of two running counts covers a window. With R = 2, lo = 0 and x = 4, c2[7]
      // - c2[2] counts cells 2 to 6; a result of 5 means all wet and gives M1.
      for (int x = first; x <= last; ++x) {
        const bool inside = R <= x && x + R < W && x - R >= first && x + R <= last;
        const int n1 = inside ? c1[x + R - lo + 1] - c1[x - R - lo] : 0;
        const int n2 = inside ? c2[x + R - lo + 1] - c2[x - R - lo] : 0;
        if (inside && n2 == 2 * R + 1)
          g.BMb[row + x] = M1;
        else if (inside && n1 == 2 * R + 1)
          g.BMb[row + x] = 0;
        else
          mixed[x - first] = 1;
      }
      for (int x = first; x <= last;) {
        if (!mixed[x - first]) {
          ++x;
          continue;
        }
        // Windows may reach past the span. Outside the active tiles BVert still holds the zeros it
        // was made with, so those cells count as dry.
        if (x >= R && x + 7 + R < W && x + 7 <= last) {
          float sums[8];
          TapSums8(g.BVert.data() + row + x - R, 1, k.data(), R, sums);
          for (int q = 0; q < 8; ++q)
            if (mixed[x + q - first]) g.BMb[row + x + q] = sums[q];
          x += 8;
          continue;
        }
        double acc = 0;
        for (int j = -R; j <= R; ++j) acc += k[j + R] * g.BVert[row + MirrorRepeat(x + j, W)];
        g.BMb[row + x] = static_cast<float>(acc);
        ++x;
      }
      // Dry cells keep their pressure. A wet cell with a blurred mask of 0.6 loses 0.4 of eta
      // times EtaVar.
      for (int x = first; x <= last; ++x)
        if (M[row + x] == 1) g.Pr[row + x] -= eta * g.S_->EtaVar[row + x] * (1 - g.BMb[row + x]);
    }
  });
}

void OutflowScale(TWC4Glaze& g, double dt) {
  const int W = g.W, W1 = W + 1;
  const TByteArray& M = g.M;
  // A cell never gives more than it holds.
  g.ForRows([&](int y, const std::vector<int>& sp) {
    for (size_t s = 0; s < sp.size(); s += 2)
      for (int x = sp[s]; x <= sp[s + 1]; ++x) {
        const size_t i = x + static_cast<size_t>(y) * W, fu = x + static_cast<size_t>(y) * W1;
        float sc = 1;
        if (M[i] == 1) {
          // Only flow leaving the cell counts: right and lower faces when positive, left and upper
          // when negative. With dt = 0.5 and outflows 2, 1, 0 and 1, aO is 2 and the scale 0.5.
          const double aO = dt * (Max(0.0, double(g.U[fu + 1])) + Max(0.0, -double(g.U[fu])) +
                                  Max(0.0, double(g.V[i + W])) + Max(0.0, -double(g.V[i])));
          if (aO > 1) sc = static_cast<float>(1 / aO);
        }
        g.BOut[i] = sc;
      }
  });
}

// BOut must come from OutflowScale with the same dt, velocities and mask. BG and BWt must already
// match G and Wt outside the active tiles, because only active cells are visited before the swap
// makes the buffers current.
double MoveScaled(TWC4Glaze& g, double dt) {
  std::vector<double> rm(g.H, 0.0);
  // The pigment planes, then the water, whose maximum the rows give.
  std::vector<const float*> src;
  std::vector<float*> dst;
  for (int j = 0; j < g.NP; ++j) src.push_back(g.G[j].data()), dst.push_back(g.BG[j].data());
  src.push_back(g.Wt.data());
  dst.push_back(g.BWt.data());
  const TMoveRow r = {g.M.data(), g.U.data(), g.V.data(), g.BOut.data(), src.data(),
                      dst.data(), g.NP + 1,   dt,         g.W,           g.H};
  g.ForRows([&](int y, const std::vector<int>& sp) {
    double mx = 0;
    for (size_t s = 0; s < sp.size(); s += 2) KeepMax(mx, MoveRow(r, y, sp[s], sp[s + 1]));
    rm[y] = mx;
  });
  // The swap waits for all rows, since r points into these planes; the next call gathers the
  // pointers again.
  for (int j = 0; j < g.NP; ++j) std::swap(g.G[j], g.BG[j]);
  std::swap(g.Wt, g.BWt);
  return RowMax(rm);
}

double MoveAll(TWC4Glaze& g, double dt) {
  OutflowScale(g, dt);
  return MoveScaled(g, dt);
}

}  // namespace U_WC4Sim
