/*
 * Computes one row at a time of a simulation of water and pigment on a cell grid. Each step has a
 * plain loop and vector versions that do many cells at once and pass columns they cannot handle to
 * a narrower version or the plain loop; the functions at the end choose by processor and by the
 * row's place in the grid. Steps feed each other: RklCoefRow prepares RklStageRow, RelaxDivRow
 * fills what RelaxVelRow differences, and FluxRow's results become shares in ShareRow, the kind of
 * coefficients SpreadRow applies. Column ranges include both ends. A change to a plain loop has to
 * be repeated in its vector versions, or results will depend on the processor and the column.
 */
#include "engines/watercolour4/WC4Rows.h"

#include <cmath>
#include <cstring>

#include "engines/watercolour4/WC4RowsAvx2.h"
#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Vector code is built only for x86-64 with a compiler that knows GNU target attributes; elsewhere
// the dispatchers reduce to the plain loops.
#define MQ_WC4_AVX2 1
#endif

namespace U_WC4Sim {

// Prepares a row of diffusion: On tells which cells take part, and the four arrays hold a
// coefficient per neighbour. Edge rows and the first and last columns are switched off, because a
// neighbour would be missing there. Coefficients are written only where On is 1, so readers must
// test On first.
void RklCoefRowPlain(const float* aDm, const uint8_t* aM, int W, int x0, int x1,
                     const TRklCoef& aOut) {
  const int off[4] = {1, -1, W, -W};
  double* co[4] = {aOut.E, aOut.Wst, aOut.S, aOut.N};
  for (int x = x0; x <= x1; ++x) {
    const bool on = !aOut.Edge && x > 0 && x < W - 1 && aM[x] == 1;
    aOut.On[x] = on ? 1 : 0;
    if (!on) continue;
    for (int d = 0; d < 4; ++d) {
      const int n = x + off[d];
      // The mean of the two rates times a quarter, passed through float: rates 0.4 and 0.8 give
      // 0.15. A neighbour that is not wet gets 0, which closes that face. The same formula seen
      // from the other cell gives the same value, so an exchange balances.
      co[d][x] = aM[n] == 1 ? double(static_cast<float>(0.125 * (double(aDm[x]) + aDm[n]))) : 0.0;
    }
  }
}

// One stage of an explicit diffusion scheme. Cells that are off copy y1. The row reads y1 on both
// sides and above and below, so out must not be the same plane; y2 is read only when First is not
// set.
void RklStageRowPlain(const float* y1, const float* y2, float* out, const TRklCoef& aCo, int W,
                      int x0, int x1, const TRklStage& aSt) {
  const double b = aSt.B, mu = aSt.Mu, nu = aSt.Nu;
  for (int x = x0; x <= x1; ++x) {
    float r = y1[x];
    if (aCo.On[x]) {
      // A zero coefficient adds exactly 0, so no branch per direction.
      const double yc = y1[x];
      // The sum of coefficient times difference to each neighbour. With y1 = 1, one neighbour at
      // 3, a coefficient of 0.15 and the others equal to the cell, l is 0.3, and a first stage
      // with B = 0.5 gives 1.15.
      const double l = double(aCo.E[x]) * (double(y1[x + 1]) - yc) +
                       double(aCo.Wst[x]) * (double(y1[x - 1]) - yc) +
                       double(aCo.S[x]) * (double(y1[x + W]) - yc) +
                       double(aCo.N[x]) * (double(y1[x - W]) - yc);
      r = aSt.First ? static_cast<float>(yc + b * l)
                    : static_cast<float>(mu * yc + nu * y2[x] + mu * b * l);
    }
    // The clamp applies to copied cells as well. A NaN fails the comparison and passes through.
    if (aSt.Clamp && r < 0) r = 0;
    out[x] = r;
  }
}

// Mixes each cell from its own value and its four neighbours. A neighbour is read only if its
// coefficient is not 0, which lets this loop work on the rim of the grid, where the missing
// neighbours must carry 0.
void SpreadRowPlain(const float* q, float* out, const TSpreadCoef& aCo, int W, int x0, int x1) {
  for (int x = x0; x <= x1; ++x) {
    if (aCo.Copy[x]) {
      out[x] = q[x];
      continue;
    }
    double v = aCo.Own[x] * q[x];
    if (aCo.Up[x] != 0) v += aCo.Up[x] * q[x - W];
    if (aCo.Left[x] != 0) v += aCo.Left[x] * q[x - 1];
    if (aCo.Right[x] != 0) v += aCo.Right[x] * q[x + 1];
    if (aCo.Down[x] != 0) v += aCo.Down[x] * q[x + W];
    out[x] = static_cast<float>(v);
  }
}

namespace {

// Keeps a running maximum in which NaN sticks: once m or v is NaN, the result stays NaN. An
// ordinary maximum could lose it with the next comparison, and the caller would not see that the
// values have broken down.
inline void KeepMaxOf(double& m, double v) {
  if (m != m) return;
  m = v != v ? v : (m > v ? m : v);
}

}  // namespace

// Measures the divergence of each wet cell times Xi, lowers the pressure by it and returns the
// largest magnitude. U[x] and U[x + 1] are the left and right faces, V[x] and V[x + W] the upper
// and lower ones. With Xi = 0.1, faces 0.3 and 0.5 and equal V, Div is 0.02.
double RelaxDivRowPlain(const TRelaxRow& r, int W, int x0, int x1) {
  double md = 0;
  for (int x = x0; x <= x1; ++x) {
    if (r.M[x] != 1) {
      // Cells that are not wet must hold 0 rather than an old value, as Div is an output for the
      // whole range.
      r.Div[x] = 0;
      continue;
    }
    const double d = r.Xi * (double(r.U[x + 1]) - r.U[x] + double(r.V[x + W]) - r.V[x]);
    r.Div[x] = d;
    r.Pr[x] = static_cast<float>(r.Pr[x] - d);
    KeepMaxOf(md, std::abs(d));
  }
  return md;
}

// Corrects the left and upper face of each cell by the difference of Div across it, which works
// against the divergence RelaxDivRow measured. It needs Div complete for this row and the row
// above. Faces without a wet cell on both sides are set to 0, so nothing flows out of the wet
// area.
double RelaxVelRowPlain(const TRelaxRow& r, int W, int x0, int x1) {
  double mv = 0;
  for (int x = x0; x <= x1; ++x) {
    float nu = 0, nv = 0;
    if (x > 0 && r.M[x - 1] == 1 && r.M[x] == 1)
      nu = r.U[x] + static_cast<float>(r.Div[x] - r.Div[x - 1]);
    // Top is tested first because the mask and Div have no row above the first one.
    if (!r.Top && r.M[x - W] == 1 && r.M[x] == 1)
      nv = r.V[x] + static_cast<float>(r.Div[x] - r.Div[x - W]);
    r.U[x] = nu;
    r.V[x] = nv;
    KeepMaxOf(mv, std::abs(nu));
    KeepMaxOf(mv, std::abs(nv));
  }
  return mv;
}

namespace {

// Not below 0, but a NaN is returned as it is, since the comparison with it fails. A broken
// velocity therefore shows in the result instead of counting as 0.
inline double Pos(double v) { return 0.0 > v ? 0.0 : v; }

}  // namespace

// Carries every plane along the velocities, each cell gathering what its neighbours send and
// losing what it sends itself. The return value is the maximum of the last plane only, so Planes
// must be at least 1. Src and Dst must be different planes, as neighbours are read while the row
// is written.
double MoveRowPlain(const TMoveRow& r, int y, int x0, int x1) {
  const int W = r.W, H = r.H, W1 = W + 1;
  const double dt = r.Dt;
  const uint8_t* M = r.M;
  const float *U = r.U, *V = r.V, *Out = r.Out;
  double mx = 0;
  for (int x = x0; x <= x1; ++x) {
    // U has one face more per row than there are cells, so it has its own index with stride W + 1,
    // while V shares the stride of the cells.
    const size_t i = x + static_cast<size_t>(y) * W, fu = x + static_cast<size_t>(y) * W1;
    const bool up = y > 0 && M[i - W] == 1, left = x > 0 && M[i - 1] == 1, self = M[i] == 1;
    const bool right = x + 1 < W && M[i + 1] == 1, down = y + 1 < H && M[i + W] == 1;
    // With no wet cell here or next to it nothing can move, and the planes are copied so that Dst
    // is complete.
    if (!(up || left || self || right || down)) {
      for (int j = 0; j < r.Planes; ++j) r.Dst[j][i] = r.Src[j][i];
      KeepMaxOf(mx, r.Src[r.Planes - 1][i]);
      continue;
    }
    // A face counts only in the direction that leads out of the donor, and the donor's own Out
    // scales it. The same product stands in the donor's outflow, so what leaves one cell arrives
    // in the other. With dt 0.2, speed 0.5, Out 1 and 0.4 in the donor, 0.04 moves.
    const double aU = up ? dt * Pos(double(V[i])) * Out[i - W] : 0.0;
    const double aL = left ? dt * Pos(double(U[fu])) * Out[i - 1] : 0.0;
    const double aO = self ? dt *
                                 (Pos(double(U[fu + 1])) + Pos(-double(U[fu])) +
                                  Pos(double(V[i + W])) + Pos(-double(V[i]))) *
                                 Out[i]
                           : 0.0;
    const double aR = right ? dt * Pos(-double(U[fu + 1])) * Out[i + 1] : 0.0;
    const double aD = down ? dt * Pos(-double(V[i + W])) * Out[i + W] : 0.0;
    float v = 0;
    // The factors are the same for all planes; only the amounts differ. The result is rounded to
    // float after each neighbour, in the order up, left, own, right, down, which the vector
    // version follows.
    for (int j = 0; j < r.Planes; ++j) {
      const float* q = r.Src[j];
      v = q[i];
      if (up && q[i - W] != 0) v = static_cast<float>(v + aU * q[i - W]);
      if (left && q[i - 1] != 0) v = static_cast<float>(v + aL * q[i - 1]);
      if (q[i] != 0) v = static_cast<float>(v - aO * q[i]);
      if (right && q[i + 1] != 0) v = static_cast<float>(v + aR * q[i + 1]);
      if (down && q[i + W] != 0) v = static_cast<float>(v + aD * q[i + W]);
      // Outflow and rounding can take a nearly empty cell below 0, so it is cut there.
      if (v < 0) v = 0;
      r.Dst[j][i] = v;
    }
    KeepMaxOf(mx, v);
  }
  return mx;
}

namespace {

// The sum is rounded to float before the halving. Half8 does the same, so widening the operands
// first would make the two versions differ.
inline double Half(float a, float b) { return double(a + b) / 2; }

// The velocity planes' cells by column and row.
struct TVelAt {
  const TVelRow& R;
  // The horizontal faces lie W + 1 to a row; V, the mask and the cell planes lie W to a row.
  float U(int x, int y) const { return R.U[x + static_cast<size_t>(y) * (R.W + 1)]; }
  float V(int x, int y) const { return R.V[x + static_cast<size_t>(y) * R.W]; }
  uint8_t M(int x, int y) const { return R.M[x + static_cast<size_t>(y) * R.W]; }
  float P(int x, int y) const {
    const size_t i = x + static_cast<size_t>(y) * R.W;
    // The head that drives the flow: the water depth times Grav plus the pressure, computed in
    // float.
    return R.Grav * R.Wt[i] + R.Pr[i];
  }
};

}  // namespace

// New horizontal velocities for the faces between cells x - 1 and x, written to BU while U and V
// keep the old state. The mask is read at x - 1 without a test, so x0 must be at least 1. A face
// that does not lie between two wet cells gets 0.
void VelRowUPlain(const TVelRow& r, int y, int x0, int x1) {
  const int W = r.W, H = r.H, W1 = W + 1;
  const TVelAt at{r};
  const double dt = r.Dt;
  for (int x = x0; x <= x1; ++x) {
    float nu = 0;
    if (at.M(x - 1, y) == 1 && at.M(x, y) == 1) {
      const float c = at.U(x, y);
      // Velocities are averaged to where they are needed: ul and ur at the centres of the two
      // cells, the others at the corners above and below the face. Where the grid has no row above
      // or below, the face's own value stands in.
      const double ul = Half(at.U(x - 1, y), c), ur = Half(c, at.U(x + 1, y));
      const double uUp = y > 0 ? Half(c, at.U(x, y - 1)) : c;
      const double uDn = y < H - 1 ? Half(c, at.U(x, y + 1)) : c;
      const double vUp = Half(at.V(x - 1, y), at.V(x, y)),
                   vDn = Half(at.V(x - 1, y + 1), at.V(x, y + 1));
      const double A = ul * ul - ur * ur + vUp * uUp - vDn * uDn;
      // Beyond the last column and the first and last rows the face's own value is used, so that
      // side adds nothing to the viscous term. The last column's special case is the reason the
      // vector version stops at W - 2.
      const double R = x == W - 1 ? c : at.U(x + 1, y);
      const double Up = y == 0 ? c : at.U(x, y - 1), Dn = y == H - 1 ? c : at.U(x, y + 1);
      const double L = R + double(at.U(x - 1, y)) + Up + Dn - 4.0 * c;
      const float pL = at.P(x - 1, y), pR = at.P(x, y);
      // The terms are advection, viscosity, the head on the left less the head on the right, drag
      // and the slope of the paper. A higher head on the left thus pushes to the right, in the
      // direction of positive U.
      nu = static_cast<float>(c + dt * (A + r.Mu * L + double(pL) - double(pR) - r.Kappa * c -
                                        r.Slope * r.HX[x + static_cast<size_t>(y) * W1]));
    }
    r.BU[x + static_cast<size_t>(y) * W1] = nu;
  }
}

// The vertical counterpart of VelRowUPlain, for the faces between rows y - 1 and y. The mask above
// is read without a test, so y must be at least 1. V is read at y + 1 even on the last row and
// needs H + 1 rows.
void VelRowVPlain(const TVelRow& r, int y, int x0, int x1) {
  const int W = r.W, H = r.H;
  const TVelAt at{r};
  const double dt = r.Dt;
  for (int x = x0; x <= x1; ++x) {
    float nv = 0;
    if (at.M(x, y - 1) == 1 && at.M(x, y) == 1) {
      const float c = at.V(x, y);
      const double vu = Half(at.V(x, y - 1), c), vd = Half(c, at.V(x, y + 1));
      // At the first and last columns the face's own value replaces the missing side neighbour, so
      // the loop needs no cells outside the grid.
      const double vLf = x > 0 ? Half(c, at.V(x - 1, y)) : c;
      const double vRt = x < W - 1 ? Half(c, at.V(x + 1, y)) : c;
      const double uLf = Half(at.U(x, y - 1), at.U(x, y)),
                   uRt = Half(at.U(x + 1, y - 1), at.U(x + 1, y));
      const double A = vu * vu - vd * vd + uLf * vLf - uRt * vRt;
      const double Rt = x == W - 1 ? c : at.V(x + 1, y), Lf = x == 0 ? c : at.V(x - 1, y);
      const double Dn = y == H - 1 ? c : at.V(x, y + 1);
      const double L = Rt + Lf + double(at.V(x, y - 1)) + Dn - 4.0 * c;
      const float pU = at.P(x, y - 1), pD = at.P(x, y);
      nv = static_cast<float>(c + dt * (A + r.Mu * L + double(pU) - double(pD) - r.Kappa * c -
                                        r.Slope * r.HY[x + static_cast<size_t>(y) * W]));
    }
    r.BV[x + static_cast<size_t>(y) * W] = nv;
  }
}

// Exchanges amounts between D and G in the wet cells and lets the paper take up water. Each cell
// uses only its own values, so a range may start and end anywhere, also in the middle of a row.
void AbsorbCellsPlain(const TAbsorbCells& r, size_t c0, size_t c1) {
  for (size_t c = c0; c <= c1; ++c) {
    if (r.M[c] != 1) continue;
    const float wt = r.Wt[c];
    // Deep water slows the exchange: f is 1 up to a depth of WRef and falls as WRef / wt beyond
    // it, 0.25 for WRef 0.5 and depth 2. The floor of 0.001 avoids a division by 0.
    const float q = r.WRef / (wt > 0.001f ? wt : 0.001f), f = 1.0f < q ? 1.0f : q;
    const float h = r.Hh[c];
    for (int k = 0; k < r.Planes; ++k) {
      const float d = r.D[k][c], s = r.G[k][c];
      const float rho = r.Rho[k] * f, gam = r.Gamma[k] * r.Texture;
      // Both amounts come from the values before the exchange. `a` goes from G to D and `u` from D
      // to G, with h shifting the balance: for h = 1 and gam = 0.4 the factors are 0.6 and 1.
      float a = s * (1 - h * gam) * rho;
      float u = d * (1 + (h - 1) * gam) * rho / r.Omega[k];
      // An amount that would take the receiving side above 1 is cut to the room left there, and to
      // 0 if there is none.
      if (d + a > 1) a = 0.0f > 1 - d ? 0.0f : 1 - d;
      if (s + u > 1) u = 0.0f > 1 - s ? 0.0f : 1 - s;
      // What one side gains the other loses, so the sum of D and G stays the same up to rounding.
      r.D[k][c] = d + a - u;
      r.G[k][c] = s + u - a;
    }
    if (wt > 0) {
      // The paper takes at most Alpha per call, no more than it has room for and no more than the
      // water there is. If Sat already exceeds C, the room is negative and nothing moves.
      const float room = r.C[c] - r.Sat[c], b = r.Alpha < room ? r.Alpha : room;
      const float a = b < wt ? b : wt;
      if (a > 0) {
        r.Sat[c] += a;
        r.Wt[c] = wt - a;
      }
    }
  }
}

// Applies new wetting, then evaporation, then looks for cells that have dried. The columns of wet
// cells whose depth has fallen below WDry are appended to aCand in ascending order. The mask is
// left as it is for them, and aCand is not cleared here.
void EvapRowPlain(const TEvapRow& r, size_t aRow, int x0, int x1, std::vector<int>& aCand) {
  const float quarter = 0.25f * r.Evap;
  for (int x = x0; x <= x1; ++x) {
    const size_t i = aRow + x;
    // A value of 0 or more in Nv wets the cell with that depth; a negative one means no change.
    // This comes first so that newly wetted cells lose water in the same call.
    if (r.Nv[i] >= 0) {
      r.M[i] = 1;
      r.Wt[i] = r.Nv[i];
    }
    if (r.M[i] != 0) {
      // The loss grows with Edge and EtaVar where Mb is low. With Evap 0.01, Edge 2, EtaVar 1 and
      // Mb 0.5 it is 0.02, twice the plain rate; with Mb 1 it is 0.01.
      const float w = r.Wt[i] - r.Evap * (r.Edge * r.EtaVar[i] * (1 - r.Mb[i]) + 1);
      r.Wt[i] = w > 0.0f ? w : 0.0f;
    }
    const float s = r.Sat[i] - quarter;
    r.Sat[i] = s > 0.0f ? s : 0.0f;
    if (r.M[i] == 1 && r.Wt[i] < r.WDry) {
      // Only the column is stored, so the caller must remember which row it belongs to.
      aCand.push_back(x);
    } else if (r.M[i] == 0 && r.Sat[i] < r.SBond) {
      // In a dry cell whose saturation is below SBond all of G goes over to D, so their sum is
      // unchanged.
      for (int k = 0; k < r.Planes; ++k)
        if (r.G[k][i] != 0) {
          r.D[k][i] += r.G[k][i];
          r.G[k][i] = 0;
        }
    }
  }
}

// Exchanges saturation with the four neighbours. Sat is only read and the result goes to Out, so
// each cell works out its own gains and losses and rows do not depend on each other's results.
void CapillaryRowPlain(const TCapillaryRow& r, int y, int x0, int x1) {
  const int W = r.W, H = r.H;
  const float eps = r.Eps, del = r.Delta;
  const float *Sat = r.Sat, *C = r.C;
  for (int x = x0; x <= x1; ++x) {
    const size_t c = x + static_cast<size_t>(y) * W;
    const float s = Sat[c];
    float s2 = s;
    auto in = [&](bool ok, size_t n) {
      if (ok && Sat[n] >= eps && s < Sat[n] && s > del) {
        // A quarter of the smaller of the difference and the room left. With s = 0.2, a neighbour
        // at 0.6 and a capacity of 0.4, the cell gains 0.2 / 4 = 0.05. A cell already over its
        // capacity gains 0.
        const float t = (Sat[n] - s < C[c] - s ? Sat[n] - s : C[c] - s) / 4;
        s2 += 0.0f > t ? 0.0f : t;
      }
    };
    auto out = [&](bool ok, size_t n) {
      if (!ok) return;
      const float m = Sat[n];
      // These are the conditions of a gain seen from the giving side, with the receiver's
      // capacity, so a loss here equals the gain the neighbour works out for itself.
      if (s > m && m > del) {
        const float t = (s - m < C[n] - m ? s - m : C[n] - m) / 4;
        s2 -= 0.0f > t ? 0.0f : t;
      }
    };
    // Float sums depend on their order. The vector version adds in this same sequence, two gains,
    // the losses, two gains, and a change must be made in both.
    in(y > 0, c - W);
    in(x > 0, c - 1);
    if (s >= eps) {
      out(x + 1 < W, c + 1);
      out(x > 0, c - 1);
      out(y + 1 < H, c + W);
      out(y > 0, c - W);
    }
    in(x + 1 < W, c + 1);
    in(y + 1 < H, c + W);
    r.Out[c] = s2;
    // A dry cell becomes wet only if its saturation passes Sigma and has really risen in this
    // step. It receives twice the gain as depth unless it already holds more: a rise of 0.03 gives
    // 0.06.
    if (r.M[c] == 0 && s2 > r.Sigma && s2 - s > 1e-4f) {
      r.M[c] = 1;
      const float w = 2 * (s2 - s);
      r.Wt[c] = r.Wt[c] > w ? r.Wt[c] : w;
    }
  }
}

// Eight neighbouring sums of 2R + 1 weighted taps. p points at the first tap of the first sum, not
// at its centre, and aStep is the distance between taps, 1 along a row or the stride down a
// column. The sum runs in double and is rounded once.
template <class T>
void TapSums8Plain(const T* p, ptrdiff_t aStep, const double* k, int R, float* aOut) {
  for (int q = 0; q < 8; ++q) {
    double acc = 0;
    for (int j = 0; j <= 2 * R; ++j) acc += k[j] * p[j * aStep + q];
    aOut[q] = static_cast<float>(acc);
  }
}
// The template's body stands in this source file, so both element types are instantiated here for
// callers elsewhere.
template void TapSums8Plain(const float*, ptrdiff_t, const double*, int, float*);
template void TapSums8Plain(const uint8_t*, ptrdiff_t, const double*, int, float*);

namespace {

// The signed flow from c to n, positive when c holds more water. Mobility 0.4 on both sides,
// depths 1 and 0.5 and Dt 2 ask for 0.4, but the limit of a fifth of the donor's water makes it
// 0.2. Even over all four faces a cell can thus lose at most 80 percent.
inline double Flux(const TFluxRow& r, size_t c, size_t n) {
  const float *wt = r.Wt, *mob = r.Mob;
  double q = 0.5 * (double(mob[c]) + mob[n]) * double(wt[c] > wt[n] ? wt[c] : wt[n]) *
             (double(wt[c]) - wt[n]) * r.Dt;
  double sign = 1;
  size_t donor = c;
  if (q < 0) {
    donor = n;
    q = -q;
    sign = -1;
  }
  const double w = wt[donor], most = 0.2 * w;
  // A donor with practically no water gives nothing, which also keeps tiny depths out of the
  // divisions in ShareRow.
  return w > 1e-6 ? sign * (q < most ? q : most) : 0.0;
}

}  // namespace

// Writes fluxes through the right and lower faces, positive to the right and down. Faces not
// between two wet cells are left untouched, so the buffers have to be zeroed beforehand. aFr may
// be null when only the lower faces are wanted.
void FluxRowPlain(const TFluxRow& r, int y, int x0, int x1, double* aFr, double* aFb) {
  const int W = r.W;
  for (int x = x0; x <= x1; ++x) {
    const size_t c = x + static_cast<size_t>(y) * W;
    if (r.M[c] != 1) continue;
    if (aFr && x + 1 < W && r.M[c + 1] == 1) aFr[x] = Flux(r, c, c + 1);
    if (y + 1 < r.H && r.M[c + W] == 1) aFb[x] = Flux(r, c, c + W);
  }
}

// Turns the fluxes of a row's four faces into the new depth and the coefficients for moving
// pigment along. Up holds the lower-face fluxes of the row above. Co is five runs of W values:
// own, up, left, right and down.
void ShareRowPlain(const TShareRow& r, int y, int x0, int x1) {
  const int W = r.W;
  const float* wt = r.Wt;
  const double *fr = r.Fr, *fb = r.Fb, *up = r.Up;
  double* co = r.Co;
  for (int x = x0; x <= x1; ++x) {
    const size_t c = x + static_cast<size_t>(y) * W;
    const double fUp = y > 0 ? up[x] : 0.0, fL = x > 0 ? fr[x - 1] : 0.0;
    // The depth is rounded to float after every face, in the same order as the vector version.
    float nw = wt[c];
    if (y > 0) nw = static_cast<float>(nw + fUp);
    if (x > 0) nw = static_cast<float>(nw + fL);
    nw = static_cast<float>(nw - fr[x]);
    nw = static_cast<float>(nw - fb[x]);
    r.NewWt[c] = nw;
    // Pigment travels in proportion to water, so a flux counts as a share of the donor's old
    // depth. With 0.1 leaving a depth of 0.5 the share is 0.2: the donor keeps 0.8 of its pigment
    // and the receiver gets 0.2 of the donor's.
    auto share = [&](double fl, size_t donor) { return std::abs(fl) / double(wt[donor]); };
    double e = 1, gu = 0, gl = 0, gr = 0, gd = 0;
    if (y > 0 && fUp != 0) {
      // The sign tells who gives. An incoming flux sets the neighbour's coefficient; an outgoing
      // one is taken off the cell's own.
      if (fUp > 0)
        gu = share(fUp, c - W);
      else
        e = 1 - share(fUp, c);
    }
    if (x > 0 && fL != 0) {
      if (fL > 0)
        gl = share(fL, c - 1);
      else
        e -= share(fL, c);
    }
    if (fr[x] != 0) {
      if (fr[x] > 0)
        e -= share(fr[x], c);
      else
        gr = share(fr[x], c + 1);
    }
    if (fb[x] != 0) {
      if (fb[x] > 0)
        e -= share(fb[x], c);
      else
        gd = share(fb[x], c + W);
    }
    // The comparison is exact on purpose: Copy is set only if the coefficients would reproduce the
    // value, and then the multiplications can be left out.
    r.Copy[x] = gu == 0 && gl == 0 && gr == 0 && gd == 0 && e == 1;
    co[x] = e, co[W + x] = gu, co[2 * W + x] = gl, co[3 * W + x] = gr, co[4 * W + x] = gd;
  }
}

#ifdef MQ_WC4_AVX2
namespace {

// The target attribute enables AVX2 for single functions, so the file itself can be built without
// it. Such helpers can be inlined only into functions whose target includes AVX2.
#define MQ_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Four wet-mask bytes as lanes of all ones where the byte is 1.
MQ_AVX2_INLINE __m128 IsOne(const uint8_t* p) {
  // memcpy reads four bytes at any alignment without breaking the aliasing rules.
  int32_t v;
  std::memcpy(&v, p, 4);
  const __m128i b = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
  return _mm_castsi128_ps(_mm_cmpeq_epi32(b, _mm_set1_epi32(1)));
}

// Like IsOne, but for any non-zero byte. The bytes are widened without sign, so 255 also compares
// as greater than 0.
MQ_AVX2_INLINE __m128 IsSet(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  const __m128i b = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
  return _mm_castsi128_ps(_mm_cmpgt_epi32(b, _mm_setzero_si128()));
}

MQ_AVX2_INLINE __m256d Wide(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

// The face coefficient as in RklCoefRowPlain, with the same passage through float. The mask of the
// neighbour is widened to 64-bit lanes by sign extension, which keeps all ones as all ones, and
// clears the lanes of dry neighbours.
MQ_AVX2_INLINE __m256d Coef(__m256d c, const float* aDm, const uint8_t* aM, int x) {
  const __m256d s = _mm256_mul_pd(_mm256_set1_pd(0.125), _mm256_add_pd(c, Wide(aDm + x)));
  const __m256d wet = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_castps_si128(IsOne(aM + x))));
  return _mm256_and_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(s)), wet);
}

// v + c q where c is not 0, else v.
MQ_AVX2_INLINE __m256d AddWhereSet(__m256d v, const double* c, const float* q) {
  // The neighbour is loaded even where its coefficient is 0, unlike in the plain loop. The memory
  // must therefore exist, and the dispatcher keeps rows marked Edge away from here. The unordered
  // comparison treats a NaN coefficient as set, as != does.
  const __m256d k = _mm256_loadu_pd(c);
  const __m256d t = _mm256_add_pd(v, _mm256_mul_pd(k, Wide(q)));
  return _mm256_blendv_pd(v, t, _mm256_cmp_pd(k, _mm256_setzero_pd(), _CMP_NEQ_UQ));
}

// Requires a row that is not marked Edge. Column 0 is switched off by hand, the groups of four
// stop at W - 2 so that x + 1 stays inside the row, and the plain loop does the remainder
// including the last column.
__attribute__((target("avx2"))) void RklCoefRowAvx2(const float* aDm, const uint8_t* aM, int W,
                                                    int x0, int x1, const TRklCoef& aOut) {
  int x = x0;
  for (; x <= x1 && x < 1; ++x) aOut.On[x] = 0;
  const int hi = x1 < W - 2 ? x1 : W - 2;
  double *cE = aOut.E, *cW = aOut.Wst, *cS = aOut.S, *cN = aOut.N;
  uint8_t* on = aOut.On;
  for (; x + 3 <= hi; x += 4) {
    const __m128 wet = IsOne(aM + x);
    const int bits = _mm_movemask_ps(wet);
    for (int q = 0; q < 4; ++q) on[x + q] = (bits >> q) & 1;
    // Dry cells do not diffuse: their coefficients are left undefined.
    if (!bits) continue;
    const __m256d c = Wide(aDm + x);
    _mm256_storeu_pd(cE + x, Coef(c, aDm, aM, x + 1));
    _mm256_storeu_pd(cW + x, Coef(c, aDm, aM, x - 1));
    _mm256_storeu_pd(cS + x, Coef(c, aDm, aM, x + W));
    _mm256_storeu_pd(cN + x, Coef(c, aDm, aM, x - W));
  }
  if (x <= x1) RklCoefRowPlain(aDm, aM, W, x, x1, aOut);
}

// The stage's form as template arguments and the pointers in locals: a store through out
// could otherwise alias them, which reloads them every four cells.
template <bool First, bool Clamp>
MQ_AVX2_INLINE int RklStageLanes4(const float* y1, const float* y2, float* out, const TRklCoef& aCo,
                                  int W, int x0, int x1, const TRklStage& aSt) {
  // The product Mu * B is formed once up front, matching the plain expression, which multiplies
  // from left to right.
  const __m256d b = _mm256_set1_pd(aSt.B), mu = _mm256_set1_pd(aSt.Mu), nu = _mm256_set1_pd(aSt.Nu),
                mub = _mm256_set1_pd(aSt.Mu * aSt.B);
  const double *cE = aCo.E, *cW = aCo.Wst, *cS = aCo.S, *cN = aCo.N;
  const uint8_t* on = aCo.On;
  const __m128 zero = _mm_setzero_ps();
  int x = x0;
  for (; x + 3 <= x1; x += 4) {
    const __m128 y1f = _mm_loadu_ps(y1 + x);
    const __m128 set = IsSet(on + x);
    // With all four cells off, y1 is passed on and the coefficients, which may be undefined, are
    // not even loaded.
    if (!_mm_movemask_ps(set)) {
      // andnot clears the lanes below 0. A NaN compares false and is kept, as in the plain loop.
      _mm_storeu_ps(out + x, Clamp ? _mm_andnot_ps(_mm_cmplt_ps(y1f, zero), y1f) : y1f);
      continue;
    }
    const __m256d yc = _mm256_cvtps_pd(y1f);
    __m256d l = _mm256_mul_pd(_mm256_loadu_pd(cE + x), _mm256_sub_pd(Wide(y1 + x + 1), yc));
    l = _mm256_add_pd(l,
                      _mm256_mul_pd(_mm256_loadu_pd(cW + x), _mm256_sub_pd(Wide(y1 + x - 1), yc)));
    l = _mm256_add_pd(l,
                      _mm256_mul_pd(_mm256_loadu_pd(cS + x), _mm256_sub_pd(Wide(y1 + x + W), yc)));
    l = _mm256_add_pd(l,
                      _mm256_mul_pd(_mm256_loadu_pd(cN + x), _mm256_sub_pd(Wide(y1 + x - W), yc)));
    __m256d v;
    if (First)
      v = _mm256_add_pd(yc, _mm256_mul_pd(b, l));
    else
      v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(mu, yc), _mm256_mul_pd(nu, Wide(y2 + x))),
                        _mm256_mul_pd(mub, l));
    // In a mixed group the lanes that are off may have been computed from undefined coefficients;
    // the blend throws those away and takes y1.
    __m128 r = _mm_blendv_ps(y1f, _mm256_cvtpd_ps(v), set);
    if (Clamp) r = _mm_andnot_ps(_mm_cmplt_ps(r, zero), r);
    _mm_storeu_ps(out + x, r);
  }
  // The first column not yet done, where the caller goes on with the plain loop.
  return x;
}

__attribute__((target("avx2"))) void RklStageRowAvx2(const float* y1, const float* y2, float* out,
                                                     const TRklCoef& aCo, int W, int x0, int x1,
                                                     const TRklStage& aSt) {
  // The form of the stage is chosen once per row, which keeps the branches on First and Clamp out
  // of the cell loop.
  int x;
  if (aSt.First)
    x = aSt.Clamp ? RklStageLanes4<true, true>(y1, y2, out, aCo, W, x0, x1, aSt)
                  : RklStageLanes4<true, false>(y1, y2, out, aCo, W, x0, x1, aSt);
  else
    x = aSt.Clamp ? RklStageLanes4<false, true>(y1, y2, out, aCo, W, x0, x1, aSt)
                  : RklStageLanes4<false, false>(y1, y2, out, aCo, W, x0, x1, aSt);
  if (x <= x1) RklStageRowPlain(y1, y2, out, aCo, W, x, x1, aSt);
}

// The vector form of SpreadRowPlain. Groups in which all four cells are copies skip the
// arithmetic; in mixed groups the blend restores the exact old value of the copied cells.
__attribute__((target("avx2"))) void SpreadRowAvx2(const float* q, float* out,
                                                   const TSpreadCoef& aCo, int W, int x0, int x1) {
  const double *own = aCo.Own, *up = aCo.Up, *left = aCo.Left, *right = aCo.Right, *down = aCo.Down;
  const uint8_t* copy = aCo.Copy;
  int x = x0;
  for (; x + 3 <= x1; x += 4) {
    const __m128 qc = _mm_loadu_ps(q + x);
    const __m128 keep = IsSet(copy + x);
    if (_mm_movemask_ps(keep) == 0xF) {
      _mm_storeu_ps(out + x, qc);
      continue;
    }
    __m256d v = _mm256_mul_pd(_mm256_loadu_pd(own + x), _mm256_cvtps_pd(qc));
    v = AddWhereSet(v, up + x, q + x - W);
    v = AddWhereSet(v, left + x, q + x - 1);
    v = AddWhereSet(v, right + x, q + x + 1);
    v = AddWhereSet(v, down + x, q + x + W);
    _mm_storeu_ps(out + x, _mm_blendv_ps(_mm256_cvtpd_ps(v), qc, keep));
  }
  if (x <= x1) SpreadRowPlain(q, out, aCo, W, x, x1);
}

#if !defined(__clang__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined register.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// Besides the basic AVX-512 set, the code uses masks on 128- and 256-bit vectors (VL) and on bytes
// (BW), so the processor must have all three.
#define MQ_AVX512_TARGET __attribute__((target("avx2,avx512f,avx512vl,avx512bw")))
#define MQ_AVX512_INLINE MQ_AVX512_TARGET __attribute__((always_inline)) inline

MQ_AVX512_INLINE __m512d Wide8(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }

// Eight bytes as a lane mask, set where the byte is not 0.
MQ_AVX512_INLINE __mmask8 IsSet8(const uint8_t* p) {
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  // Only eight bytes are loaded and the upper half of the register is 0; the cast keeps the eight
  // mask bits that belong to them.
  return static_cast<__mmask8>(_mm_cmpneq_epi8_mask(b, _mm_setzero_si128()));
}

// Eight wet-mask bytes as a lane mask, set where the byte is 1.
MQ_AVX512_INLINE __mmask8 IsOne8(const uint8_t* p) {
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return static_cast<__mmask8>(_mm_cmpeq_epi8_mask(b, _mm_set1_epi8(1)));
}

// A face coefficient of the cells whose rate is c and whose neighbours over the face
// start at n: 0 where the neighbour is dry.
MQ_AVX512_INLINE __m512d Coef8(__m512d c, const float* aDm, const uint8_t* aM, int n) {
  const __m512d s = _mm512_mul_pd(_mm512_set1_pd(0.125), _mm512_add_pd(c, Wide8(aDm + n)));
  return _mm512_maskz_mov_pd(IsOne8(aM + n), _mm512_cvtps_pd(_mm512_cvtpd_ps(s)));
}

// The same division of the row as in RklCoefRowAvx2, with eight cells to a group: column 0 by
// hand, groups up to W - 2, the remainder in the plain loop.
MQ_AVX512_TARGET void RklCoefRowAvx512(const float* aDm, const uint8_t* aM, int W, int x0, int x1,
                                       const TRklCoef& aOut) {
  int x = x0;
  for (; x <= x1 && x < 1; ++x) aOut.On[x] = 0;
  const int hi = x1 < W - 2 ? x1 : W - 2;
  double *cE = aOut.E, *cW = aOut.Wst, *cS = aOut.S, *cN = aOut.N;
  uint8_t* on = aOut.On;
  for (; x + 7 <= hi; x += 8) {
    const __mmask8 wet = IsOne8(aM + x);
    // Writes exactly eight bytes of 0 or 1, so On next to the group is not touched.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(on + x), _mm_maskz_mov_epi8(wet, _mm_set1_epi8(1)));
    // Dry cells do not diffuse: their coefficients are left undefined.
    if (!wet) continue;
    const __m512d c = Wide8(aDm + x);
    _mm512_storeu_pd(cE + x, Coef8(c, aDm, aM, x + 1));
    _mm512_storeu_pd(cW + x, Coef8(c, aDm, aM, x - 1));
    _mm512_storeu_pd(cS + x, Coef8(c, aDm, aM, x + W));
    _mm512_storeu_pd(cN + x, Coef8(c, aDm, aM, x - W));
  }
  if (x <= x1) RklCoefRowPlain(aDm, aM, W, x, x1, aOut);
}

// The stage's form as template arguments and the pointers in locals: a store through out
// could otherwise alias them, which reloads them every eight cells.
template <bool First, bool Clamp>
MQ_AVX512_INLINE int RklStageLanes(const float* y1, const float* y2, float* out,
                                   const TRklCoef& aCo, int W, int x0, int x1,
                                   const TRklStage& aSt) {
  const __m512d b = _mm512_set1_pd(aSt.B), mu = _mm512_set1_pd(aSt.Mu), nu = _mm512_set1_pd(aSt.Nu),
                mub = _mm512_set1_pd(aSt.Mu * aSt.B);
  const double *cE = aCo.E, *cW = aCo.Wst, *cS = aCo.S, *cN = aCo.N;
  const uint8_t* on = aCo.On;
  const __m256 zero = _mm256_setzero_ps();
  int x = x0;
  for (; x + 7 <= x1; x += 8) {
    const __m256 y1f = _mm256_loadu_ps(y1 + x);
    const __mmask8 set = IsSet8(on + x);
    // As in the four-lane version, a group that is entirely off is copied without reading its
    // coefficients.
    if (!set) {
      _mm256_storeu_ps(out + x,
                       Clamp ? _mm256_andnot_ps(_mm256_cmp_ps(y1f, zero, _CMP_LT_OS), y1f) : y1f);
      continue;
    }
    const __m512d yc = _mm512_cvtps_pd(y1f);
    __m512d l = _mm512_mul_pd(_mm512_loadu_pd(cE + x), _mm512_sub_pd(Wide8(y1 + x + 1), yc));
    l = _mm512_add_pd(l,
                      _mm512_mul_pd(_mm512_loadu_pd(cW + x), _mm512_sub_pd(Wide8(y1 + x - 1), yc)));
    l = _mm512_add_pd(l,
                      _mm512_mul_pd(_mm512_loadu_pd(cS + x), _mm512_sub_pd(Wide8(y1 + x + W), yc)));
    l = _mm512_add_pd(l,
                      _mm512_mul_pd(_mm512_loadu_pd(cN + x), _mm512_sub_pd(Wide8(y1 + x - W), yc)));
    __m512d v;
    if (First)
      v = _mm512_add_pd(yc, _mm512_mul_pd(b, l));
    else
      v = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(mu, yc), _mm512_mul_pd(nu, Wide8(y2 + x))),
                        _mm512_mul_pd(mub, l));
    // Cells that are off take y1 here; their computed lanes have no meaning.
    __m256 r = _mm256_mask_blend_ps(set, y1f, _mm512_cvtpd_ps(v));
    if (Clamp) r = _mm256_andnot_ps(_mm256_cmp_ps(r, zero, _CMP_LT_OS), r);
    _mm256_storeu_ps(out + x, r);
  }
  return x;
}

MQ_AVX512_TARGET void RklStageRowAvx512(const float* y1, const float* y2, float* out,
                                        const TRklCoef& aCo, int W, int x0, int x1,
                                        const TRklStage& aSt) {
  int x;
  if (aSt.First)
    x = aSt.Clamp ? RklStageLanes<true, true>(y1, y2, out, aCo, W, x0, x1, aSt)
                  : RklStageLanes<true, false>(y1, y2, out, aCo, W, x0, x1, aSt);
  else
    x = aSt.Clamp ? RklStageLanes<false, true>(y1, y2, out, aCo, W, x0, x1, aSt)
                  : RklStageLanes<false, false>(y1, y2, out, aCo, W, x0, x1, aSt);
  // The remainder steps down through the widths: of 23 cells, 16 go in groups of eight, 4 in a
  // group of four and 3 in the plain loop.
  if (x <= x1) RklStageRowAvx2(y1, y2, out, aCo, W, x, x1, aSt);
}

// v + c q where c is not 0, else v.
MQ_AVX512_INLINE __m512d AddWhereSet8(__m512d v, const double* c, const float* q) {
  const __m512d k = _mm512_loadu_pd(c);
  const __mmask8 set = _mm512_cmp_pd_mask(k, _mm512_setzero_pd(), _CMP_NEQ_UQ);
  // The masked addition leaves v where the coefficient is 0, so an infinite or NaN neighbour
  // cannot leak in through a product with 0.
  return _mm512_mask_add_pd(v, set, v, _mm512_mul_pd(k, Wide8(q)));
}

MQ_AVX512_TARGET void SpreadRowAvx512(const float* q, float* out, const TSpreadCoef& aCo, int W,
                                      int x0, int x1) {
  int x = x0;
  for (; x + 7 <= x1; x += 8) {
    const __m256 qc = _mm256_loadu_ps(q + x);
    const __mmask8 copy = IsSet8(aCo.Copy + x);
    // All eight cells are copies, the common case away from moving water, so the row is passed on
    // directly.
    if (copy == 0xFF) {
      _mm256_storeu_ps(out + x, qc);
      continue;
    }
    __m512d v = _mm512_mul_pd(_mm512_loadu_pd(aCo.Own + x), _mm512_cvtps_pd(qc));
    v = AddWhereSet8(v, aCo.Up + x, q + x - W);
    v = AddWhereSet8(v, aCo.Left + x, q + x - 1);
    v = AddWhereSet8(v, aCo.Right + x, q + x + 1);
    v = AddWhereSet8(v, aCo.Down + x, q + x + W);
    _mm256_storeu_ps(out + x, _mm256_mask_blend_ps(copy, _mm512_cvtpd_ps(v), qc));
  }
  if (x <= x1) SpreadRowAvx2(q, out, aCo, W, x, x1);
}

// Max(0, v) of eight floats as doubles, or of their negations with aNeg.
MQ_AVX512_INLINE __m512d Pos8(const float* p, __m256 aNeg) {
  // The maximum instruction returns its second operand when one is NaN. With the value second, NaN
  // passes through as in Pos; swapping the operands would turn it into 0. The exclusive or with -0
  // flips the sign.
  return _mm512_max_pd(_mm512_setzero_pd(),
                       _mm512_cvtps_pd(_mm256_xor_ps(_mm256_loadu_ps(p), aNeg)));
}

// v + a n (v - a n with Sub) rounded to float where the lane is set and n is not 0,
// else v.
template <bool Sub = false>
MQ_AVX512_INLINE __m256 Take8(__m256 v, __mmask8 aSet, __m512d a, const float* n) {
  const __m256 q = _mm256_loadu_ps(n);
  // aSet picks the lanes whose donor is wet and the second test those with something to give, like
  // the two conditions in the plain loop.
  const __mmask8 on = aSet & _mm256_cmp_ps_mask(q, _mm256_setzero_ps(), _CMP_NEQ_UQ);
  const __m512d p = _mm512_mul_pd(a, _mm512_cvtps_pd(q)), w = _mm512_cvtps_pd(v);
  const __m256 t = _mm512_cvtpd_ps(Sub ? _mm512_sub_pd(w, p) : _mm512_add_pd(w, p));
  return _mm256_mask_blend_ps(on, v, t);
}

// Cells 1..W - 2 of a row that is neither the first nor the last.
MQ_AVX512_TARGET double MoveRowAvx512(const TMoveRow& r, int y, int x0, int x1) {
  const int W = r.W;
  double m = 0;
  int x = x0;
  // Column 0 has no left neighbour in its row, so the plain loop takes it and the groups can load
  // x - 1.
  if (x == 0) {
    KeepMaxOf(m, MoveRowPlain(r, y, 0, 0));
    ++x;
  }
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const __m512d dt = _mm512_set1_pd(r.Dt);
  // `keep` is all zero bits and does two jobs: it leaves signs unchanged in Pos8 and serves as the
  // number 0. `neg` holds only the sign bits.
  const __m256 keep = _mm256_setzero_ps(), neg = _mm256_set1_ps(-0.0f);
  __m256 mx = _mm256_setzero_ps();
  // NaN lanes are collected apart, because the vector maximum would drop a NaN from mx as soon as
  // the next ordinary value came.
  __mmask8 nan = 0;
  const size_t row = static_cast<size_t>(y) * W;
  const float* U = r.U + static_cast<size_t>(y) * (W + 1);
  const float *V = r.V + row, *Out = r.Out + row;
  const uint8_t* M = r.M + row;
  const int last = r.Planes - 1;
  for (; x + 7 <= hi; x += 8) {
    const __mmask8 up = IsOne8(M + x - W), left = IsOne8(M + x - 1), self = IsOne8(M + x);
    const __mmask8 right = IsOne8(M + x + 1), down = IsOne8(M + x + W);
    const __mmask8 any = up | left | self | right | down;
    if (!any) {
      // No wet cell near: every plane keeps its values.
      __m256 c = keep;
      for (int j = 0; j <= last; ++j) {
        c = _mm256_loadu_ps(r.Src[j] + row + x);
        _mm256_storeu_ps(r.Dst[j] + row + x, c);
      }
      // After the loop c holds the last plane, the one whose maximum is returned.
      mx = _mm256_max_ps(mx, c);
      nan |= _mm256_cmp_ps_mask(c, c, _CMP_UNORD_Q);
      continue;
    }
    // The neighbours' factors are not masked here, as Take8 applies the wet mask of the donor. The
    // cell's own outflow is masked on the spot instead and passed with all lanes set.
    const __m512d aU = _mm512_mul_pd(_mm512_mul_pd(dt, Pos8(V + x, keep)), Wide8(Out + x - W));
    const __m512d aL = _mm512_mul_pd(_mm512_mul_pd(dt, Pos8(U + x, keep)), Wide8(Out + x - 1));
    const __m512d o =
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(Pos8(U + x + 1, keep), Pos8(U + x, neg)),
                                    Pos8(V + x + W, keep)),
                      Pos8(V + x, neg));
    // The outflow is taken from every non-zero cell, 0 where the cell is dry.
    const __m512d aO =
        _mm512_maskz_mov_pd(self, _mm512_mul_pd(_mm512_mul_pd(dt, o), Wide8(Out + x)));
    const __m512d aR = _mm512_mul_pd(_mm512_mul_pd(dt, Pos8(U + x + 1, neg)), Wide8(Out + x + 1));
    const __m512d aD = _mm512_mul_pd(_mm512_mul_pd(dt, Pos8(V + x + W, neg)), Wide8(Out + x + W));
    __m256 v = keep;
    for (int j = 0; j <= last; ++j) {
      const float* q = r.Src[j] + row + x;
      const __m256 c = _mm256_loadu_ps(q);
      v = Take8(c, up, aU, q - W);
      v = Take8(v, left, aL, q - 1);
      v = Take8<true>(v, 0xFF, aO, q);
      v = Take8(v, right, aR, q + 1);
      v = Take8(v, down, aD, q + W);
      // Cuts negative values to 0 but leaves NaN, since the ordered comparison is false for it.
      v = _mm256_mask_blend_ps(_mm256_cmp_ps_mask(v, keep, _CMP_LT_OQ), v, keep);
      // Lanes with no wet cell near take back the source value, even a negative one, just as the
      // plain loop copies them before its cut.
      v = _mm256_mask_blend_ps(any, c, v);
      _mm256_storeu_ps(r.Dst[j] + row + x, v);
    }
    mx = _mm256_max_ps(mx, v);
    nan |= _mm256_cmp_ps_mask(v, v, _CMP_UNORD_Q);
  }
  alignas(32) float l[8];
  _mm256_store_ps(l, mx);
  for (float v : l) KeepMaxOf(m, v);
  // A single NaN lane makes the result NaN, and KeepMaxOf then holds on to it whatever the
  // remaining columns give.
  if (nan) m = NAN;
  if (x <= x1) KeepMaxOf(m, MoveRowPlain(r, y, x, x1));
  return m;
}

// Sixteen cells at a time, with a lane mask for the end of the range: 5 cells left give the mask
// 11111 in binary. Masked loads and stores do not touch memory outside it, so no plain loop has to
// follow.
MQ_AVX512_TARGET void AbsorbCellsAvx512(const TAbsorbCells& r, size_t c0, size_t c1) {
  const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
  const __m512 wref = _mm512_set1_ps(r.WRef), alpha = _mm512_set1_ps(r.Alpha);
  const __m512 low = _mm512_set1_ps(0.001f);
  for (size_t c = c0; c <= c1; c += 16) {
    const size_t n = c1 - c + 1;
    const __mmask16 in = n >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
    const __m128i mb = _mm_maskz_loadu_epi8(in, r.M + c);
    const __mmask16 wet = _mm_mask_cmpeq_epi8_mask(in, mb, _mm_set1_epi8(1));
    if (!wet) continue;
    // Lanes that are not wet load as 0 and are computed along, but the stores below write only wet
    // lanes.
    const __m512 wt = _mm512_maskz_loadu_ps(wet, r.Wt + c);
    // The operand order follows the plain conditions: a NaN depth falls back to the floor of 0.001
    // in both versions.
    const __m512 f = _mm512_min_ps(one, _mm512_div_ps(wref, _mm512_max_ps(wt, low)));
    const __m512 h = _mm512_maskz_loadu_ps(wet, r.Hh + c);
    for (int k = 0; k < r.Planes; ++k) {
      const __m512 d = _mm512_maskz_loadu_ps(wet, r.D[k] + c);
      const __m512 s = _mm512_maskz_loadu_ps(wet, r.G[k] + c);
      const __m512 rho = _mm512_mul_ps(_mm512_set1_ps(r.Rho[k]), f);
      const __m512 gam = _mm512_set1_ps(r.Gamma[k] * r.Texture);
      __m512 a = _mm512_mul_ps(_mm512_mul_ps(s, _mm512_sub_ps(one, _mm512_mul_ps(h, gam))), rho);
      __m512 u = _mm512_div_ps(
          _mm512_mul_ps(
              _mm512_mul_ps(d, _mm512_add_ps(one, _mm512_mul_ps(_mm512_sub_ps(h, one), gam))), rho),
          _mm512_set1_ps(r.Omega[k]));
      // The cap on the receiving side, applied only in lanes where the sum passes 1.
      a = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(_mm512_add_ps(d, a), one, _CMP_GT_OQ), a,
                               _mm512_max_ps(zero, _mm512_sub_ps(one, d)));
      u = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(_mm512_add_ps(s, u), one, _CMP_GT_OQ), u,
                               _mm512_max_ps(zero, _mm512_sub_ps(one, s)));
      _mm512_mask_storeu_ps(r.D[k] + c, wet, _mm512_sub_ps(_mm512_add_ps(d, a), u));
      _mm512_mask_storeu_ps(r.G[k] + c, wet, _mm512_sub_ps(_mm512_add_ps(s, u), a));
    }
    const __mmask16 wat = _mm512_mask_cmp_ps_mask(wet, wt, zero, _CMP_GT_OQ);
    if (!wat) continue;
    const __m512 sat = _mm512_maskz_loadu_ps(wat, r.Sat + c);
    const __m512 room = _mm512_sub_ps(_mm512_maskz_loadu_ps(wat, r.C + c), sat);
    const __m512 a = _mm512_min_ps(_mm512_min_ps(alpha, room), wt);
    // Only lanes with a positive amount are stored, so a cell without room keeps its saturation
    // and depth.
    const __mmask16 take = _mm512_mask_cmp_ps_mask(wat, a, zero, _CMP_GT_OQ);
    _mm512_mask_storeu_ps(r.Sat + c, take, _mm512_add_ps(sat, a));
    _mm512_mask_storeu_ps(r.Wt + c, take, _mm512_sub_ps(wt, a));
  }
}

// max_ps(v, 0) takes the second operand for a NaN and for -0, as the plain loop's
// v > 0 ? v : 0 does.
MQ_AVX512_TARGET void EvapRowAvx512(const TEvapRow& r, size_t aRow, int x0, int x1,
                                    std::vector<int>& aCand) {
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
  const __m512 evap = _mm512_set1_ps(r.Evap), edge = _mm512_set1_ps(r.Edge);
  const __m512 quarter = _mm512_set1_ps(0.25f * r.Evap);
  const __m512 wdry = _mm512_set1_ps(r.WDry), sbond = _mm512_set1_ps(r.SBond);
  for (int x = x0; x <= x1; x += 16) {
    const size_t c = aRow + x;
    const int n = x1 - x + 1;
    const __mmask16 in = n >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
    const __m512 nv = _mm512_maskz_loadu_ps(in, r.Nv + c);
    // The comparison must run under the mask: lanes beyond x1 load as 0 and would otherwise pass
    // as cells to be wetted.
    const __mmask16 creep = _mm512_mask_cmp_ps_mask(in, nv, zero, _CMP_GE_OQ);
    __m128i m = _mm_maskz_loadu_epi8(in, r.M + c);
    __m512 wt = _mm512_maskz_loadu_ps(in, r.Wt + c);
    if (creep) {
      m = _mm_mask_mov_epi8(m, creep, _mm_set1_epi8(1));
      _mm_mask_storeu_epi8(r.M + c, creep, m);
      wt = _mm512_mask_mov_ps(wt, creep, nv);
    }
    // Any non-zero mask value evaporates, while further down only the value 1 can make a cell a
    // drying candidate, as in the plain loop.
    const __mmask16 wet = _mm_mask_test_epi8_mask(in, m, m);
    if (wet) {
      const __m512 eta = _mm512_maskz_loadu_ps(wet, r.EtaVar + c);
      const __m512 mb = _mm512_maskz_loadu_ps(wet, r.Mb + c);
      const __m512 loss = _mm512_mul_ps(
          evap,
          _mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(edge, eta), _mm512_sub_ps(one, mb)), one));
      // The masked form keeps the old depth in lanes that are not wet, so the full store that
      // follows does not change them.
      wt = _mm512_mask_max_ps(wt, wet, _mm512_sub_ps(wt, loss), zero);
    }
    _mm512_mask_storeu_ps(r.Wt + c, in, wt);
    const __m512 sat =
        _mm512_max_ps(_mm512_sub_ps(_mm512_maskz_loadu_ps(in, r.Sat + c), quarter), zero);
    _mm512_mask_storeu_ps(r.Sat + c, in, sat);
    const __mmask16 one1 = _mm_mask_cmpeq_epi8_mask(in, m, _mm_set1_epi8(1));
    // Walks the set bits from the lowest up, b & (b - 1) clearing the one just handled. The mask
    // 1010 in binary appends x + 1 and x + 3, so the columns ascend as in the plain loop.
    for (unsigned b = _mm512_mask_cmp_ps_mask(one1, wt, wdry, _CMP_LT_OQ); b != 0; b &= b - 1)
      aCand.push_back(x + __builtin_ctz(b));
    const __mmask16 dry = _mm512_mask_cmp_ps_mask(
        _mm_mask_cmpeq_epi8_mask(in, m, _mm_setzero_si128()), sat, sbond, _CMP_LT_OQ);
    if (!dry) continue;
    for (int k = 0; k < r.Planes; ++k) {
      const __m512 g = _mm512_maskz_loadu_ps(dry, r.G[k] + c);
      // Only cells that really hold something in G are written; planes with none in this group are
      // skipped.
      const __mmask16 held = _mm512_mask_cmp_ps_mask(dry, g, zero, _CMP_NEQ_UQ);
      if (!held) continue;
      _mm512_mask_storeu_ps(r.D[k] + c, held,
                            _mm512_add_ps(_mm512_maskz_loadu_ps(held, r.D[k] + c), g));
      _mm512_mask_storeu_ps(r.G[k] + c, held, zero);
    }
  }
}

// Sixteen floats from p where the lane is set, else 0.
MQ_AVX512_INLINE __m512 Load16(__mmask16 aIn, const float* p) {
  return _mm512_maskz_loadu_ps(aIn, p);
}

// A cell of saturation s and capacity cc gains from a neighbour holding sn at least eps,
// more than s. A quarter of a difference is exact, so a product serves for the division.
MQ_AVX512_INLINE __m512 CapIn(__m512 s2, __m512 s, __m512 cc, __m512 sn, __m512 eps, __m512 del) {
  // The three conditions of the plain gain as lane masks. They are false for NaN, so such a
  // neighbour gives nothing.
  const __mmask16 on = _mm512_cmp_ps_mask(sn, eps, _CMP_GE_OQ) &
                       _mm512_cmp_ps_mask(s, sn, _CMP_LT_OQ) &
                       _mm512_cmp_ps_mask(s, del, _CMP_GT_OQ);
  const __m512 t = _mm512_mul_ps(_mm512_min_ps(_mm512_sub_ps(sn, s), _mm512_sub_ps(cc, s)),
                                 _mm512_set1_ps(0.25f));
  return _mm512_mask_add_ps(s2, on, s2, _mm512_max_ps(_mm512_setzero_ps(), t));
}

// ... and gives, where it holds at least eps (aGives), to a drier neighbour holding m
// of capacity cn.
MQ_AVX512_INLINE __m512 CapOut(__m512 s2, __mmask16 aGives, __m512 s, __m512 m, __m512 cn,
                               __m512 del) {
  // The giving side is tested once per cell and arrives as aGives; here the neighbour must be
  // drier yet above the threshold.
  const __mmask16 on =
      aGives & _mm512_cmp_ps_mask(s, m, _CMP_GT_OQ) & _mm512_cmp_ps_mask(m, del, _CMP_GT_OQ);
  const __m512 t = _mm512_mul_ps(_mm512_min_ps(_mm512_sub_ps(s, m), _mm512_sub_ps(cn, m)),
                                 _mm512_set1_ps(0.25f));
  return _mm512_mask_sub_ps(s2, on, s2, _mm512_max_ps(_mm512_setzero_ps(), t));
}

// Cells 1..W - 2 of a row that is neither the first nor the last.
MQ_AVX512_TARGET void CapillaryRowAvx512(const TCapillaryRow& r, int y, int x0, int x1) {
  const int W = r.W;
  int x = x0;
  // The first column has no left neighbour in its row and goes to the plain loop.
  if (x == 0) {
    CapillaryRowPlain(r, y, 0, 0);
    ++x;
  }
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const __m512 eps = _mm512_set1_ps(r.Eps), del = _mm512_set1_ps(r.Delta);
  const size_t row = static_cast<size_t>(y) * W;
  const float *Sat = r.Sat, *C = r.C;
  for (; x <= hi; x += 16) {
    const int n = hi - x + 1;
    // The last group is masked down to hi, so after the loop only the column W - 1 can be left for
    // the plain loop.
    const __mmask16 all = n >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
    const size_t c = row + x;
    const __m512 s = Load16(all, Sat + c), cc = Load16(all, C + c);
    __m512 s2 = s;
    // Gains from above and from the left, then the losses, then gains from the right and below:
    // the plain loop's order, which decides the rounding.
    s2 = CapIn(s2, s, cc, Load16(all, Sat + c - W), eps, del);
    s2 = CapIn(s2, s, cc, Load16(all, Sat + c - 1), eps, del);
    const __mmask16 gives = _mm512_mask_cmp_ps_mask(all, s, eps, _CMP_GE_OQ);
    if (gives) {
      s2 = CapOut(s2, gives, s, Load16(all, Sat + c + 1), Load16(all, C + c + 1), del);
      s2 = CapOut(s2, gives, s, Load16(all, Sat + c - 1), Load16(all, C + c - 1), del);
      s2 = CapOut(s2, gives, s, Load16(all, Sat + c + W), Load16(all, C + c + W), del);
      s2 = CapOut(s2, gives, s, Load16(all, Sat + c - W), Load16(all, C + c - W), del);
    }
    s2 = CapIn(s2, s, cc, Load16(all, Sat + c + 1), eps, del);
    s2 = CapIn(s2, s, cc, Load16(all, Sat + c + W), eps, del);
    _mm512_mask_storeu_ps(r.Out + c, all, s2);
    const __m128i mb = _mm_maskz_loadu_epi8(all, r.M + c);
    const __m512 gain = _mm512_sub_ps(s2, s);
    // Only cells that were dry are woken, and the mask is written in just those lanes. Mask values
    // of neighbours are not read, so the order of the groups does not matter.
    const __mmask16 wets = _mm_mask_cmpeq_epi8_mask(all, mb, _mm_setzero_si128()) &
                           _mm512_cmp_ps_mask(s2, _mm512_set1_ps(r.Sigma), _CMP_GT_OQ) &
                           _mm512_cmp_ps_mask(gain, _mm512_set1_ps(1e-4f), _CMP_GT_OQ);
    if (!wets) continue;
    _mm_mask_storeu_epi8(r.M + c, wets, _mm_set1_epi8(1));
    const __m512 w = _mm512_mul_ps(_mm512_set1_ps(2.0f), gain);
    _mm512_mask_storeu_ps(r.Wt + c, wets, _mm512_max_ps(Load16(wets, r.Wt + c), w));
  }
  if (x1 > hi) CapillaryRowPlain(r, y, hi + 1, x1);
}

// The byte version of Wide8; with both overloads one template body serves float and byte planes.
MQ_AVX512_INLINE __m512d Wide8(const uint8_t* p) {
  return _mm512_cvtepi32_pd(
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// All eight sums advance together, tap by tap in the plain loop's order, and are rounded to float
// once at the end.
template <class T>
MQ_AVX512_INLINE void TapSums8Of(const T* p, ptrdiff_t aStep, const double* k, int R, float* aOut) {
  __m512d acc = _mm512_setzero_pd();
  for (int j = 0; j <= 2 * R; ++j)
    acc = _mm512_add_pd(acc, _mm512_mul_pd(_mm512_set1_pd(k[j]), Wide8(p + j * aStep)));
  _mm256_storeu_ps(aOut, _mm512_cvtpd_ps(acc));
}

MQ_AVX512_TARGET void TapSums8Avx512(const float* p, ptrdiff_t aStep, const double* k, int R,
                                     float* aOut) {
  TapSums8Of(p, aStep, k, R, aOut);
}

MQ_AVX512_TARGET void TapSums8Avx512(const uint8_t* p, ptrdiff_t aStep, const double* k, int R,
                                     float* aOut) {
  TapSums8Of(p, aStep, k, R, aOut);
}

// The fluxes from the cells holding wc (mobility mc) to the neighbours holding wn (mn).
MQ_AVX512_INLINE __m512d Flux8(const float* wc, const float* wn, const float* mc, const float* mn,
                               __m512d dt) {
  const __m256 a = _mm256_loadu_ps(wc), b = _mm256_loadu_ps(wn);
  const __m512d da = _mm512_cvtps_pd(a), db = _mm512_cvtps_pd(b);
  const __m512d m = _mm512_mul_pd(_mm512_set1_pd(0.5), _mm512_add_pd(Wide8(mc), Wide8(mn)));
  __m512d q = _mm512_mul_pd(
      _mm512_mul_pd(_mm512_mul_pd(m, _mm512_cvtps_pd(_mm256_max_ps(a, b))), _mm512_sub_pd(da, db)),
      dt);
  const __m512d zero = _mm512_setzero_pd();
  const __mmask8 neg = _mm512_cmp_pd_mask(q, zero, _CMP_LT_OQ);
  // Negative fluxes are turned positive for the limit, and the donor is then the neighbour, so its
  // depth is selected. Afterwards the sign is put back.
  q = _mm512_mask_sub_pd(q, neg, zero, q);
  const __m512d w = _mm512_mask_blend_pd(neg, da, db);
  __m512d f = _mm512_min_pd(q, _mm512_mul_pd(_mm512_set1_pd(0.2), w));
  f = _mm512_mask_sub_pd(f, neg, zero, f);
  // Lanes whose donor holds no more than 1e-6 become 0, the same rule as in Flux.
  return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(w, _mm512_set1_pd(1e-6), _CMP_GT_OQ), f);
}

// Cells up to W - 2 of a row that is not the last.
MQ_AVX512_TARGET void FluxRowAvx512(const TFluxRow& r, int y, int x0, int x1, double* aFr,
                                    double* aFb) {
  const int W = r.W;
  // The groups read x + 1 in the mask, depth and mobility, so they end at W - 2. The last column
  // has no right face to another cell and is left to the plain loop, which tests for it.
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const __m512d dt = _mm512_set1_pd(r.Dt);
  const size_t row = static_cast<size_t>(y) * W;
  const float *wt = r.Wt + row, *mob = r.Mob + row;
  const uint8_t* M = r.M + row;
  int x = x0;
  for (; x + 7 <= hi; x += 8) {
    const __mmask8 wet = IsOne8(M + x);
    if (!wet) continue;
    const __mmask8 right = wet & IsOne8(M + x + 1), down = wet & IsOne8(M + x + W);
    // The masked store leaves the other entries as they are, so here too the buffers must have
    // been zeroed before.
    if (aFr && right)
      _mm512_mask_storeu_pd(aFr + x, right, Flux8(wt + x, wt + x + 1, mob + x, mob + x + 1, dt));
    if (down)
      _mm512_mask_storeu_pd(aFb + x, down, Flux8(wt + x, wt + x + W, mob + x, mob + x + W, dt));
  }
  if (x <= x1) FluxRowPlain(r, y, x, x1, aFr, aFb);
}

// A flux f's share of the water w: |f| / w.
MQ_AVX512_INLINE __m512d Share8(__m512d f, const float* w) {
  // A lane without flux may divide by a depth of 0. That does no harm, because the callers use the
  // result only in lanes whose flux is not 0.
  return _mm512_div_pd(_mm512_abs_pd(f), Wide8(w));
}

// Cells 1..W - 2 of a row that is neither the first nor the last.
MQ_AVX512_TARGET void ShareRowAvx512(const TShareRow& r, int y, int x0, int x1) {
  const int W = r.W;
  int x = x0;
  if (x == 0) {
    ShareRowPlain(r, y, 0, 0);
    ++x;
  }
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const size_t row = static_cast<size_t>(y) * W;
  const float* wt = r.Wt + row;
  const double *fr = r.Fr, *fb = r.Fb, *up = r.Up;
  double* co = r.Co;
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
  for (; x + 7 <= hi; x += 8) {
    // The flux through a cell's left face is the right-face flux of the cell before it, hence the
    // load shifted by one. Column 0 has none and was done above.
    const __m512d fU = _mm512_loadu_pd(up + x), fL = _mm512_loadu_pd(fr + x - 1);
    const __m512d fR = _mm512_loadu_pd(fr + x), fD = _mm512_loadu_pd(fb + x);
    __m256 nw = _mm256_loadu_ps(wt + x);
    nw = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(nw), fU));
    nw = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(nw), fL));
    nw = _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_cvtps_pd(nw), fR));
    nw = _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_cvtps_pd(nw), fD));
    _mm256_storeu_ps(r.NewWt + row + x, nw);
    // Two masks per face: n for any flux, p for a positive one. Negative lanes are n without p,
    // which also puts a NaN where the plain loop's else branch would.
    const __mmask8 nU = _mm512_cmp_pd_mask(fU, zero, _CMP_NEQ_UQ),
                   pU = _mm512_cmp_pd_mask(fU, zero, _CMP_GT_OQ);
    const __mmask8 nL = _mm512_cmp_pd_mask(fL, zero, _CMP_NEQ_UQ),
                   pL = _mm512_cmp_pd_mask(fL, zero, _CMP_GT_OQ);
    const __mmask8 nR = _mm512_cmp_pd_mask(fR, zero, _CMP_NEQ_UQ),
                   pR = _mm512_cmp_pd_mask(fR, zero, _CMP_GT_OQ);
    const __mmask8 nD = _mm512_cmp_pd_mask(fD, zero, _CMP_NEQ_UQ),
                   pD = _mm512_cmp_pd_mask(fD, zero, _CMP_GT_OQ);
    if (!(nU | nL | nR | nD)) {
      // No flux over any face: the pigment stays where it is.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(r.Copy + x), _mm_set1_epi8(1));
      // Even without flux the coefficients are written in full, own 1 and the rest 0, so no values
      // of an earlier row remain in Co.
      _mm512_storeu_pd(co + x, one);
      for (int d = 1; d < 5; ++d) _mm512_storeu_pd(co + d * W + x, zero);
      continue;
    }
    const __m512d gu = _mm512_maskz_mov_pd(nU & pU, Share8(fU, wt + x - W));
    // The own share is reduced in the order up, left, right, down, as in the plain loop, so that
    // the exact test against 1 below comes out alike.
    __m512d e = _mm512_mask_sub_pd(one, nU & ~pU, one, Share8(fU, wt + x));
    const __m512d gl = _mm512_maskz_mov_pd(nL & pL, Share8(fL, wt + x - 1));
    e = _mm512_mask_sub_pd(e, nL & ~pL, e, Share8(fL, wt + x));
    e = _mm512_mask_sub_pd(e, nR & pR, e, Share8(fR, wt + x));
    const __m512d gr = _mm512_maskz_mov_pd(nR & ~pR, Share8(fR, wt + x + 1));
    e = _mm512_mask_sub_pd(e, nD & pD, e, Share8(fD, wt + x));
    const __m512d gd = _mm512_maskz_mov_pd(nD & ~pD, Share8(fD, wt + x + W));
    // Lane by lane the same test as in the plain loop; a mixed group may hold both copied and
    // mixed cells.
    const __mmask8 cp =
        _mm512_cmp_pd_mask(gu, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(gl, zero, _CMP_EQ_OQ) &
        _mm512_cmp_pd_mask(gr, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(gd, zero, _CMP_EQ_OQ) &
        _mm512_cmp_pd_mask(e, one, _CMP_EQ_OQ);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r.Copy + x),
                     _mm_maskz_mov_epi8(cp, _mm_set1_epi8(1)));
    _mm512_storeu_pd(co + x, e);
    _mm512_storeu_pd(co + W + x, gu);
    _mm512_storeu_pd(co + 2 * W + x, gl);
    _mm512_storeu_pd(co + 3 * W + x, gr);
    _mm512_storeu_pd(co + 4 * W + x, gd);
  }
  if (x <= x1) ShareRowPlain(r, y, x, x1);
}

// (a + b) / 2 of eight float pairs, the sum rounded to float.
MQ_AVX512_INLINE __m512d Half8(__m256 a, __m256 b) {
  // The addition is done in float, as in Half, before the result is widened.
  return _mm512_div_pd(_mm512_cvtps_pd(_mm256_add_ps(a, b)), _mm512_set1_pd(2.0));
}

MQ_AVX512_INLINE __m512d Dbl(__m256 a) { return _mm512_cvtps_pd(a); }

// The pressure head g Wt + Pr of eight cells.
MQ_AVX512_INLINE __m256 Head8(const TVelRow& r, size_t i) {
  return _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(r.Grav), _mm256_loadu_ps(r.Wt + i)),
                       _mm256_loadu_ps(r.Pr + i));
}

// c + dt (A + mu L + pa - pb - kappa c - slope h) rounded to float.
MQ_AVX512_INLINE __m256 VelOf(const TVelRow& r, __m256 c, __m512d A, __m512d L, __m256 pa,
                              __m256 pb, const float* h) {
  // The terms are added one after another in the sequence of the plain formula, and only the final
  // velocity is rounded to float.
  const __m512d cd = Dbl(c);
  __m512d t = _mm512_add_pd(A, _mm512_mul_pd(_mm512_set1_pd(r.Mu), L));
  t = _mm512_add_pd(t, Dbl(pa));
  t = _mm512_sub_pd(t, Dbl(pb));
  t = _mm512_sub_pd(t, _mm512_mul_pd(_mm512_set1_pd(r.Kappa), cd));
  t = _mm512_sub_pd(t, _mm512_mul_pd(_mm512_set1_pd(r.Slope), Wide8(h)));
  return _mm512_cvtpd_ps(_mm512_add_pd(cd, _mm512_mul_pd(_mm512_set1_pd(r.Dt), t)));
}

// a a - b b + c d - e f.
MQ_AVX512_INLINE __m512d Adv8(__m512d a, __m512d b, __m512d c, __m512d d, __m512d e, __m512d f) {
  return _mm512_sub_pd(
      _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(a, a), _mm512_mul_pd(b, b)), _mm512_mul_pd(c, d)),
      _mm512_mul_pd(e, f));
}

// Rows neither the first nor the last; cells up to W - 2.
MQ_AVX512_TARGET void VelRowUAvx512(const TVelRow& r, int y, int x0, int x1) {
  // Like the plain loop it needs x0 to be at least 1, since the mask and the heads are read at x -
  // 1. It stops at W - 2 because column W - 1 uses a replacement for its right neighbour.
  const int W = r.W, W1 = W + 1;
  int x = x0;
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const float* U = r.U + static_cast<size_t>(y) * W1;
  const float* V = r.V + static_cast<size_t>(y) * W;
  const size_t row = static_cast<size_t>(y) * W;
  const __m512d four = _mm512_set1_pd(4.0);
  for (; x + 7 <= hi; x += 8) {
    const __mmask8 on = IsOne8(r.M + row + x - 1) & IsOne8(r.M + row + x);
    float* out = r.BU + static_cast<size_t>(y) * W1 + x;
    // With no face between two wet cells in the group, the new velocities are 0; they must still
    // be written, as BU may hold older values.
    if (!on) {
      _mm256_storeu_ps(out, _mm256_setzero_ps());
      continue;
    }
    const __m256 c = _mm256_loadu_ps(U + x), uL = _mm256_loadu_ps(U + x - 1),
                 uR = _mm256_loadu_ps(U + x + 1), uU = _mm256_loadu_ps(U + x - W1),
                 uD = _mm256_loadu_ps(U + x + W1);
    // The pairs are, in order: U averaged to the left and right cell centres, then V and U at the
    // upper corner, then V and U at the lower corner.
    const __m512d A =
        Adv8(Half8(uL, c), Half8(c, uR), Half8(_mm256_loadu_ps(V + x - 1), _mm256_loadu_ps(V + x)),
             Half8(c, uU), Half8(_mm256_loadu_ps(V + x - 1 + W), _mm256_loadu_ps(V + x + W)),
             Half8(c, uD));
    const __m512d L = _mm512_sub_pd(
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(Dbl(uR), Dbl(uL)), Dbl(uU)), Dbl(uD)),
        _mm512_mul_pd(four, Dbl(c)));
    const __m256 nu = VelOf(r, c, A, L, Head8(r, row + x - 1), Head8(r, row + x),
                            r.HX + static_cast<size_t>(y) * W1 + x);
    // Faces without water on both sides are computed along with the rest and set to 0 here.
    _mm256_storeu_ps(out, _mm256_maskz_mov_ps(on, nu));
  }
  if (x <= x1) VelRowUPlain(r, y, x, x1);
}

// Rows below the first and above the last; cells 1..W - 2.
MQ_AVX512_TARGET void VelRowVAvx512(const TVelRow& r, int y, int x0, int x1) {
  const int W = r.W, W1 = W + 1;
  int x = x0;
  // Column 0 lacks a left neighbour for the side terms, so the plain loop handles it with its
  // replacement.
  if (x < 1) {
    VelRowVPlain(r, y, x, 0);
    x = 1;
  }
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const float* U = r.U + static_cast<size_t>(y) * W1;
  const float* V = r.V + static_cast<size_t>(y) * W;
  const size_t row = static_cast<size_t>(y) * W;
  const __m512d four = _mm512_set1_pd(4.0);
  for (; x + 7 <= hi; x += 8) {
    const __mmask8 on = IsOne8(r.M + row + x - W) & IsOne8(r.M + row + x);
    float* out = r.BV + row + x;
    if (!on) {
      _mm256_storeu_ps(out, _mm256_setzero_ps());
      continue;
    }
    const __m256 c = _mm256_loadu_ps(V + x), vU = _mm256_loadu_ps(V + x - W),
                 vD = _mm256_loadu_ps(V + x + W), vL = _mm256_loadu_ps(V + x - 1),
                 vR = _mm256_loadu_ps(V + x + 1);
    // The same sum as for U with the axes exchanged: V at the centres of the cells above and
    // below, then U and V at the left corner and at the right corner.
    const __m512d A =
        Adv8(Half8(vU, c), Half8(c, vD), Half8(_mm256_loadu_ps(U + x - W1), _mm256_loadu_ps(U + x)),
             Half8(c, vL), Half8(_mm256_loadu_ps(U + x + 1 - W1), _mm256_loadu_ps(U + x + 1)),
             Half8(c, vR));
    const __m512d L = _mm512_sub_pd(
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(Dbl(vR), Dbl(vL)), Dbl(vU)), Dbl(vD)),
        _mm512_mul_pd(four, Dbl(c)));
    const __m256 nv = VelOf(r, c, A, L, Head8(r, row + x - W), Head8(r, row + x), r.HY + row + x);
    _mm256_storeu_ps(out, _mm256_maskz_mov_ps(on, nv));
  }
  if (x <= x1) VelRowVPlain(r, y, x, x1);
}

// The largest of the eight lanes and m, NaN if a lane of aNaN is set.
MQ_AVX512_INLINE double Fold8(__m512d mx, __mmask8 aNaN, double m) {
  // The NaN mask is asked first, because the lanes of mx need not show a NaN that passed through
  // earlier.
  if (aNaN) return NAN;
  alignas(64) double l[8];
  _mm512_store_pd(l, mx);
  for (double v : l) m = m > v ? m : v;
  return m;
}

MQ_AVX512_TARGET double RelaxDivRowAvx512(const TRelaxRow& r, int W, int x0, int x1) {
  // No column needs special care here: the loop reads only the right and lower faces beyond the
  // cell, and U has one face more than the row has cells.
  const __m512d xi = _mm512_set1_pd(r.Xi);
  const uint8_t* M = r.M;
  const float *U = r.U, *V = r.V;
  float* Pr = r.Pr;
  double* Div = r.Div;
  __m512d mx = _mm512_setzero_pd();
  __mmask8 nan = 0;
  int x = x0;
  for (; x + 7 <= x1; x += 8) {
    const __mmask8 wet = IsOne8(M + x);
    if (!wet) {
      _mm512_storeu_pd(Div + x, _mm512_setzero_pd());
      continue;
    }
    const __m512d s = _mm512_sub_pd(Wide8(U + x + 1), Wide8(U + x));
    const __m512d d =
        _mm512_mul_pd(xi, _mm512_sub_pd(_mm512_add_pd(s, Wide8(V + x + W)), Wide8(V + x)));
    _mm512_storeu_pd(Div + x, _mm512_maskz_mov_pd(wet, d));
    const __m512d pr = Wide8(Pr + x);
    // The pressure is written in wet lanes only, while Div is written in all of them, with 0 for
    // the others.
    _mm256_mask_storeu_ps(Pr + x, wet, _mm512_cvtpd_ps(_mm512_sub_pd(pr, d)));
    // Dry lanes are cleared before the maximum and the NaN test, so meaningless velocities there
    // cannot affect the returned value.
    const __m512d ad = _mm512_maskz_mov_pd(wet, _mm512_abs_pd(d));
    mx = _mm512_max_pd(mx, ad);
    nan |= _mm512_cmp_pd_mask(ad, ad, _CMP_UNORD_Q);
  }
  double m = Fold8(mx, nan, 0.0);
  if (x <= x1) KeepMaxOf(m, RelaxDivRowPlain(r, W, x, x1));
  return m;
}

// Rows below the first.
MQ_AVX512_TARGET double RelaxVelRowAvx512(const TRelaxRow& r, int W, int x0, int x1) {
  double m = 0;
  int x = x0;
  // The correction needs the mask and Div at x - 1, which column 0 does not have; the plain loop
  // tests for that.
  if (x == 0) {
    KeepMaxOf(m, RelaxVelRowPlain(r, W, 0, 0));
    ++x;
  }
  const uint8_t* M = r.M;
  float *U = r.U, *V = r.V;
  const double* Div = r.Div;
  const __m256 sign = _mm256_set1_ps(-0.0f);
  __m512d mx = _mm512_setzero_pd();
  __mmask8 nan = 0;
  for (; x + 7 <= x1; x += 8) {
    const __mmask8 wc = IsOne8(M + x);
    // If none of the eight cells is wet, none of their left or upper faces can lie between two wet
    // cells, so all are 0.
    if (!wc) {
      _mm256_storeu_ps(U + x, _mm256_setzero_ps());
      _mm256_storeu_ps(V + x, _mm256_setzero_ps());
      continue;
    }
    const __mmask8 mu = wc & IsOne8(M + x - 1), mv = wc & IsOne8(M + x - W);
    // Div is differenced in double and rounded to float before it is added to the velocity, as in
    // the plain loop.
    const __m512d dc = _mm512_loadu_pd(Div + x);
    const __m256 nu = _mm256_maskz_mov_ps(
        mu, _mm256_add_ps(_mm256_loadu_ps(U + x),
                          _mm512_cvtpd_ps(_mm512_sub_pd(dc, _mm512_loadu_pd(Div + x - 1)))));
    const __m256 nv = _mm256_maskz_mov_ps(
        mv, _mm256_add_ps(_mm256_loadu_ps(V + x),
                          _mm512_cvtpd_ps(_mm512_sub_pd(dc, _mm512_loadu_pd(Div + x - W)))));
    _mm256_storeu_ps(U + x, nu);
    _mm256_storeu_ps(V + x, nv);
    const __m512d au = _mm512_cvtps_pd(_mm256_andnot_ps(sign, nu)),
                  av = _mm512_cvtps_pd(_mm256_andnot_ps(sign, nv));
    mx = _mm512_max_pd(_mm512_max_pd(mx, au), av);
    // An unordered comparison of the two magnitudes is true if either is NaN, so one test covers
    // both components.
    nan |= _mm512_cmp_pd_mask(au, av, _CMP_UNORD_Q);
  }
  KeepMaxOf(m, Fold8(mx, nan, 0.0));
  if (x <= x1) KeepMaxOf(m, RelaxVelRowPlain(r, W, x, x1));
  return m;
}

#undef MQ_AVX512_INLINE
#undef MQ_AVX512_TARGET
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Lanes of four bytes as 64-bit lanes of all ones where the byte is 1.
MQ_AVX2_INLINE __m256d IsOne64(__m128 m) {
  // Sign extension turns a 32-bit lane of all ones into a 64-bit lane of all ones, so the mask of
  // IsOne fits operations on doubles.
  return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_castps_si128(m)));
}

// The largest of the lanes and m, NaN if a lane of nan is set.
MQ_AVX2_INLINE double Fold(__m256d mx, __m256d nan, double m) {
  if (_mm256_movemask_pd(nan)) return NAN;
  alignas(32) double l[4];
  _mm256_store_pd(l, mx);
  for (double v : l) m = m > v ? m : v;
  return m;
}

#undef MQ_AVX2_INLINE

__attribute__((target("avx2"))) double RelaxDivRowAvx2(const TRelaxRow& r, int W, int x0, int x1) {
  const __m256d xi = _mm256_set1_pd(r.Xi);
  // All bits but the sign bit: an and with it gives the magnitude of a double.
  const __m256d abs = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  __m256d mx = _mm256_setzero_pd(), nan = _mm256_setzero_pd();
  int x = x0;
  for (; x + 3 <= x1; x += 4) {
    const __m128 wet = IsOne(r.M + x);
    if (!_mm_movemask_ps(wet)) {
      _mm256_storeu_pd(r.Div + x, _mm256_setzero_pd());
      continue;
    }
    const __m256d wet64 = IsOne64(wet);
    const __m256d s = _mm256_sub_pd(Wide(r.U + x + 1), Wide(r.U + x));
    const __m256d d =
        _mm256_mul_pd(xi, _mm256_sub_pd(_mm256_add_pd(s, Wide(r.V + x + W)), Wide(r.V + x)));
    _mm256_storeu_pd(r.Div + x, _mm256_and_pd(d, wet64));
    const __m128 pr = _mm_loadu_ps(r.Pr + x);
    const __m128 npr = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtps_pd(pr), d));
    // Cells that are not wet keep their pressure; AVX2 has no lane masks for stores like the
    // eight-lane version's, so the old values are blended in and written back.
    _mm_storeu_ps(r.Pr + x, _mm_blendv_ps(pr, npr, wet));
    const __m256d ad = _mm256_and_pd(_mm256_and_pd(d, abs), wet64);
    mx = _mm256_max_pd(mx, ad);
    nan = _mm256_or_pd(nan, _mm256_cmp_pd(ad, ad, _CMP_UNORD_Q));
  }
  double m = Fold(mx, nan, 0.0);
  if (x <= x1) KeepMaxOf(m, RelaxDivRowPlain(r, W, x, x1));
  return m;
}

// The four-lane form of the velocity correction, with column 0 and the remainder in the plain
// loop. As in the other versions, Div must be finished for this row and the one above.
__attribute__((target("avx2"))) double RelaxVelRowAvx2(const TRelaxRow& r, int W, int x0, int x1) {
  double m = 0;
  int x = x0;
  if (x == 0) {
    KeepMaxOf(m, RelaxVelRowPlain(r, W, 0, 0));
    ++x;
  }
  const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m256d mx = _mm256_setzero_pd(), nan = _mm256_setzero_pd();
  for (; x + 3 <= x1; x += 4) {
    const __m128 wc = IsOne(r.M + x);
    if (!_mm_movemask_ps(wc)) {
      _mm_storeu_ps(r.U + x, _mm_setzero_ps());
      _mm_storeu_ps(r.V + x, _mm_setzero_ps());
      continue;
    }
    const __m128 mu = _mm_and_ps(wc, IsOne(r.M + x - 1)), mv = _mm_and_ps(wc, IsOne(r.M + x - W));
    const __m256d dc = _mm256_loadu_pd(r.Div + x);
    const __m128 nu = _mm_and_ps(
        mu, _mm_add_ps(_mm_loadu_ps(r.U + x),
                       _mm256_cvtpd_ps(_mm256_sub_pd(dc, _mm256_loadu_pd(r.Div + x - 1)))));
    const __m128 nv = _mm_and_ps(
        mv, _mm_add_ps(_mm_loadu_ps(r.V + x),
                       _mm256_cvtpd_ps(_mm256_sub_pd(dc, _mm256_loadu_pd(r.Div + x - W)))));
    _mm_storeu_ps(r.U + x, nu);
    _mm_storeu_ps(r.V + x, nv);
    const __m256d au = _mm256_cvtps_pd(_mm_and_ps(nu, abs)),
                  av = _mm256_cvtps_pd(_mm_and_ps(nv, abs));
    mx = _mm256_max_pd(_mm256_max_pd(mx, au), av);
    nan = _mm256_or_pd(nan, _mm256_cmp_pd(au, av, _CMP_UNORD_Q));
  }
  KeepMaxOf(m, Fold(mx, nan, 0.0));
  if (x <= x1) KeepMaxOf(m, RelaxVelRowPlain(r, W, x, x1));
  return m;
}

}  // namespace
#endif

// Rows marked Edge must take the plain loop, which switches all their cells off; the vector
// versions do not look at the flag and would read rows outside the grid.
void RklCoefRow(const float* aDm, const uint8_t* aM, int W, int x0, int x1, const TRklCoef& aOut) {
#ifdef MQ_WC4_AVX2
  if (!aOut.Edge && plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return RklCoefRowAvx512(aDm, aM, W, x0, x1, aOut);
    return RklCoefRowAvx2(aDm, aM, W, x0, x1, aOut);
  }
#endif
  RklCoefRowPlain(aDm, aM, W, x0, x1, aOut);
}

// The coefficients must come from RklCoefRow for the same row. On an Edge row all cells are off
// there, so the plain loop merely copies y1, with the clamp if asked.
void RklStageRow(const float* y1, const float* y2, float* out, const TRklCoef& aCo, int W, int x0,
                 int x1, const TRklStage& aSt) {
#ifdef MQ_WC4_AVX2
  if (!aCo.Edge && plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return RklStageRowAvx512(y1, y2, out, aCo, W, x0, x1, aSt);
    return RklStageRowAvx2(y1, y2, out, aCo, W, x0, x1, aSt);
  }
#endif
  RklStageRowPlain(y1, y2, out, aCo, W, x0, x1, aSt);
}

// Needs no condition on the row: only the row's own cells and the faces to the right and below are
// read.
double RelaxDivRow(const TRelaxRow& r, int W, int x0, int x1) {
#ifdef MQ_WC4_AVX2
  if (plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return RelaxDivRowAvx512(r, W, x0, x1);
    return RelaxDivRowAvx2(r, W, x0, x1);
  }
#endif
  return RelaxDivRowPlain(r, W, x0, x1);
}

// The top row has no row above for the mask and Div, and only the plain loop tests for it. Run
// this after RelaxDivRow has filled Div for both rows.
double RelaxVelRow(const TRelaxRow& r, int W, int x0, int x1) {
#ifdef MQ_WC4_AVX2
  if (!r.Top && plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return RelaxVelRowAvx512(r, W, x0, x1);
    return RelaxVelRowAvx2(r, W, x0, x1);
  }
#endif
  return RelaxVelRowPlain(r, W, x0, x1);
}

// The vector versions load the rows above and below without a test, so the first and last rows go
// to the plain loop with its replacement values.
void VelRowU(const TVelRow& r, int y, int x0, int x1) {
#ifdef MQ_WC4_AVX2
  if (y > 0 && y + 1 < r.H && plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return VelRowUAvx512(r, y, x0, x1);
    return VelRowUAvx2(r, y, x0, x1);
  }
#endif
  VelRowUPlain(r, y, x0, x1);
}

void VelRowV(const TVelRow& r, int y, int x0, int x1) {
#ifdef MQ_WC4_AVX2
  if (y > 0 && y + 1 < r.H && plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return VelRowVAvx512(r, y, x0, x1);
    return VelRowVAvx2(r, y, x0, x1);
  }
#endif
  VelRowVPlain(r, y, x0, x1);
}

// Works on cells alone, without neighbours, so all rows may use the vector versions.
void AbsorbCells(const TAbsorbCells& r, size_t c0, size_t c1) {
#ifdef MQ_WC4_AVX2
  if (plat::Avx512Enabled()) return AbsorbCellsAvx512(r, c0, c1);
  if (plat::Avx2Enabled()) return AbsorbCellsAvx2(r, c0, c1);
#endif
  AbsorbCellsPlain(r, c0, c1);
}

// Like AbsorbCells this has no neighbours to read, so the row's place in the grid does not matter;
// aRow is the index of the row's first cell.
void EvapRow(const TEvapRow& r, size_t aRow, int x0, int x1, std::vector<int>& aCand) {
#ifdef MQ_WC4_AVX2
  if (plat::Avx512Enabled()) return EvapRowAvx512(r, aRow, x0, x1, aCand);
  if (plat::Avx2Enabled()) return EvapRowAvx2(r, aRow, x0, x1, aCand);
#endif
  EvapRowPlain(r, aRow, x0, x1, aCand);
}

// The neighbours above and below are loaded before they are tested in the vector versions, so only
// inner rows may go there.
void CapillaryRow(const TCapillaryRow& r, int y, int x0, int x1) {
#ifdef MQ_WC4_AVX2
  if (y > 0 && y + 1 < r.H && plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return CapillaryRowAvx512(r, y, x0, x1);
    return CapillaryRowAvx2(r, y, x0, x1);
  }
#endif
  CapillaryRowPlain(r, y, x0, x1);
}

// The caller must make sure that all 2R + 1 taps of the eight sums lie inside its buffer; neither
// version checks it.
void TapSums8(const float* p, ptrdiff_t aStep, const double* k, int R, float* aOut) {
#ifdef MQ_WC4_AVX2
  if (plat::Avx512Enabled()) return TapSums8Avx512(p, aStep, k, R, aOut);
  if (plat::Avx2Enabled()) return TapSums8Avx2(p, aStep, k, R, aOut);
#endif
  TapSums8Plain(p, aStep, k, R, aOut);
}

void TapSums8(const uint8_t* p, ptrdiff_t aStep, const double* k, int R, float* aOut) {
#ifdef MQ_WC4_AVX2
  if (plat::Avx512Enabled()) return TapSums8Avx512(p, aStep, k, R, aOut);
  if (plat::Avx2Enabled()) return TapSums8Avx2(p, aStep, k, R, aOut);
#endif
  TapSums8Plain(p, aStep, k, R, aOut);
}

// Only the row below is read, so the first row can use the vector versions and just the last one
// cannot.
void FluxRow(const TFluxRow& r, int y, int x0, int x1, double* aFr, double* aFb) {
#ifdef MQ_WC4_AVX2
  if (y + 1 < r.H && plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return FluxRowAvx512(r, y, x0, x1, aFr, aFb);
    return FluxRowAvx2(r, y, x0, x1, aFr, aFb);
  }
#endif
  FluxRowPlain(r, y, x0, x1, aFr, aFb);
}

// The vector versions read depths above and below and use Up without a test, so they are limited
// to inner rows; the plain loop treats y = 0 as having no flux from above.
void ShareRow(const TShareRow& r, int y, int x0, int x1) {
#ifdef MQ_WC4_AVX2
  if (y > 0 && y + 1 < r.H && plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return ShareRowAvx512(r, y, x0, x1);
    return ShareRowAvx2(r, y, x0, x1);
  }
#endif
  ShareRowPlain(r, y, x0, x1);
}

// Rows on the rim need the plain loop's tests for a missing row. The returned maximum is NaN if
// the last plane has a NaN in the range, whichever version runs.
double MoveRow(const TMoveRow& r, int y, int x0, int x1) {
#ifdef MQ_WC4_AVX2
  if (y > 0 && y + 1 < r.H && plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return MoveRowAvx512(r, y, x0, x1);
    return MoveRowAvx2(r, y, x0, x1);
  }
#endif
  return MoveRowPlain(r, y, x0, x1);
}

// Rows marked Edge go to the plain loop, because the vector versions load all four neighbours even
// where the coefficient is 0.
void SpreadRow(const float* q, float* out, const TSpreadCoef& aCo, int W, int x0, int x1) {
#ifdef MQ_WC4_AVX2
  if (!aCo.Edge && plat::Avx2Enabled()) {
    if (plat::Avx512Enabled()) return SpreadRowAvx512(q, out, aCo, W, x0, x1);
    return SpreadRowAvx2(q, out, aCo, W, x0, x1);
  }
#endif
  SpreadRowPlain(q, out, aCo, W, x0, x1);
}

}  // namespace U_WC4Sim
