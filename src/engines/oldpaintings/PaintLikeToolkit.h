#pragma once
// Plane and pixel routines of the PaintLike painter: its lookup tables, the row loop on
// the worker team, Gaussian, box and min/max filters, block reduction, guided and
// rolling-guidance filters, the domain-transform filter, Lab conversion and the two
// colour moves toward the paintings' statistics.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"

namespace gfx {
class Image;
}

namespace U_PaintLike {

using TPlane = std::vector<float>;
// BGRA 8888 words, unpremultiplied: blue in bits 0-7, alpha in bits 24-31.
using TPixels = std::vector<uint32_t>;

struct TLabImg {
  int W = 0, H = 0;
  TPlane L, A, B;
};

using TV3 = std::array<double, 3>;
using TM3 = std::array<double, 9>;  // row-major

struct TPLTables {
  float Decode[256];     // sRGB byte -> linear value
  float LabF[8194];      // Lab f over t = k / 8192
  uint8_t Encode[8193];  // linear k / 8192 -> sRGB byte
  // Poses: five rotations, each also mirrored.
  float Cos[10], Sin[10], Flip[10], Cos2[10], Sin2[10];
};

// Fills the tables (the unit's start-up does it once).
void PLInitTables();
extern TPLTables gPLTables;
inline const TPLTables& PLTab() { return gPLTables; }

// Lab f of t in 0..1 by the table with linear interpolation.
inline float LabFT(const TPLTables& t, double v) {
  const double u = v * 8192.0;
  const int k = int(u);
  if (k < 8192) return float(t.LabF[k] + (u - k) * (double(t.LabF[k + 1]) - t.LabF[k]));
  return t.LabF[8192];
}

// body(start, end) over consecutive row ranges; at most four ranges a team member.
void ParRows(TOPTeam& team, int count, const std::function<void(int, int)>& body);
// The same, inline on the calling thread when the work (pixels) is too small to share.
void ParRows(TOPTeam& team, int count, size_t work, const std::function<void(int, int)>& body);

TPlane GaussP(const TPlane& p, int w, int h, double sigma, TOPTeam& team);
TPlane BoxR(const TPlane& p, int w, int h, int r, TOPTeam& team);
TPlane MorphR(const TPlane& p, int w, int h, int r, bool aMax, TOPTeam& team);
TPlane DownS(const TPlane& p, int w, int h, int step, TOPTeam& team, int& nw, int& nh);
// j = bilinear(ca) * j + bilinear(cb).
void UpApply(const TPlane& ca, const TPlane& cb, int nw, int nh, TPlane& j, int w, int h, int step,
             TOPTeam& team);
TPlane GuidedFilter(const TPlane& p, const TPlane& guide, int w, int h, int r, double eps,
                    TOPTeam& team);
TPlane RollingGuidance(const TPlane& s, int w, int h, double sigma, double eps, TOPTeam& team);
// Channels filtered in place along the domain-transform derivatives dh, dv.
void DTFilter(std::vector<TPlane*> channels, const TPlane& dh, const TPlane& dv, int w, int h,
              double sigma, TOPTeam& team);

// Raises "PaintLike: a picture cannot be read" when the pixels cannot be read.
TPixels PixelsOfImage(const gfx::Image& image);
TPixels ResamplePixels(const TPixels& px, int w, int h, int nw, int nh);
void Crisp(TPixels& px, int w, int h, double sigma, double amount, TOPTeam& team);
TLabImg ToLabImg(const TPixels& px, int w, int h, TOPTeam& team);

std::array<float, 257> QuantileTable(const TPlane& p);
void MatchPlane(TPlane& p, const std::array<float, 257>& target, double amount, TOPTeam& team);
void PlaneStats3(const TPlane& l, const TPlane& a, const TPlane& b, TV3& mean, TM3& cov);
TM3 Mat3Mul(const TM3& x, const TM3& y);
TM3 Mat3Pow(const TM3& s, double e);
// Moves the colours toward mean and cov (the paintings' statistics) by amount.
void MoveColours(TLabImg& lab, double amount, const TV3& mean, const TM3& cov, TOPTeam& team);

}  // namespace U_PaintLike
