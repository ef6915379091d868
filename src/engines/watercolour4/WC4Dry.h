#pragma once
// The drying of a glaze: the tear around gaps, the settle and edge stain, and on
// textured paper the rim and the pooling of pigment in the paper's grain.
#include "engines/watercolour4/WC4Glaze.h"

namespace U_WC4Sim {

// Rectangles cut from the sheet's texture planes and the glaze's Under.
struct TTexFields {
  TSingleArray HF, Grain, Fine, FineA, Group, Micro, FlocBase, TearAmp, TearN, Under;
};

// Planes one settle leaves for the next of a drying, which writes over them rather than
// making its own.
struct TSettleRoom {
  TDoubleArray Box, S, M4, Db;
};

void DryTexCropped(TWC4Glaze& g, int j, double aSettle);
void DryTexPaint(TDoubleArray& X, int w, int h, int y0, int hAll, const TTexFields& F, double gamma,
                 double omega, double aSettle, double aTexture, double aCrest, bool aTear);
void DryFlatPaint(TSingleArray& aPlane, int w, int h, double gamma, double omega,
                  TSettleRoom* aRoom = nullptr);
void SettleFlat(TDoubleArray& X, int w, int h, double gamma, double omega);
void SettleFlatAll(TDoubleArray& X, int w, int h, double gamma, double omega,
                   TSettleRoom* aRoom = nullptr);
// The distance of each cell to the nearest clear cell of its column, capped at 10.
TByteArray ColumnClearDistance(const TByteArray& aSet, int w, int h);
// From those distances: 1 where a cell lies nearer than 10 cells to a clear cell (as
// EDT(aSet) < 10), and the mask eroded four times (as BinErode(aSet, w, h, 4)).
TByteArray NearClear(const TByteArray& aCol, int w, int h);
TByteArray Eroded4(const TByteArray& aCol, int w, int h);
// The tear of one deposit plane with the given amplitude and noise planes.
void TearPlane(TDoubleArray& X, int w, int h, const TSingleArray& aAmp, const TSingleArray& aNoise);

}  // namespace U_WC4Sim
