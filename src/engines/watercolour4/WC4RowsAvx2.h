#pragma once
// The AVX2 forms of the transport and spreading rows of WC4Rows.h, for processors
// without AVX-512: the same arguments, spans and bytes as the AVX-512 forms. Each needs
// plat::Avx2Enabled(); the rows ones take rows neither the first nor the last (FluxRowAvx2
// a row that is not the last).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/watercolour4/WC4Rows.h"

namespace U_WC4Sim {

double MoveRowAvx2(const TMoveRow& r, int y, int x0, int x1);
void ShareRowAvx2(const TShareRow& r, int y, int x0, int x1);
void FluxRowAvx2(const TFluxRow& r, int y, int x0, int x1, double* aFr, double* aFb);
void CapillaryRowAvx2(const TCapillaryRow& r, int y, int x0, int x1);
void EvapRowAvx2(const TEvapRow& r, size_t aRow, int x0, int x1, std::vector<int>& aCand);
void VelRowUAvx2(const TVelRow& r, int y, int x0, int x1);
void VelRowVAvx2(const TVelRow& r, int y, int x0, int x1);
void AbsorbCellsAvx2(const TAbsorbCells& r, size_t c0, size_t c1);
void TapSums8Avx2(const float* p, ptrdiff_t aStep, const double* k, int R, float* aOut);
void TapSums8Avx2(const uint8_t* p, ptrdiff_t aStep, const double* k, int R, float* aOut);

}  // namespace U_WC4Sim
