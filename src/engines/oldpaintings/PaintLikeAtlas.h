#pragma once
// The painting atlas: every picked painting side by side at atlas resolution with its
// features, a full-resolution copy of each for the render, and the paintings' colour
// statistics. Kept between runs and rebuilt when its key changes.
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "engines/oldpaintings/PaintLikeAnalysis.h"

namespace U_PaintLike {

struct THi {
  TPixels Px;  // opaque BGRA
  int W = 0, H = 0;
  float Rw = 1, Rh = 1;  // atlas -> full-resolution factors
  TPlane D;              // detail plane, W x H
};

struct TPieceRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TPaintingAtlas {
  int AtlasW = 0, AtlasH = 0;
  TPlane AtlasLab;   // 3 per pixel
  TPlane AtlasFeat;  // kFeatures per pixel
  TPlane AtlasR;
  std::vector<uint8_t> AtlasOwner;  // 255 = no painting
  std::vector<TPieceRect> PieceRects;
  std::vector<THi> HiRes;
  std::array<float, 257> QuantL{}, QuantAct{}, QuantR{};
  TV3 PLTargetMean{};
  TM3 PLTargetCov{};
  std::string AtlasKey;  // empty: none valid
};

// The atlas of the unit; use it only while holding PLLock.
TPaintingAtlas& PLAtlas();
std::mutex& PLLock();

// Most atlas pixels (all pieces together) a run may build.
constexpr int64_t kMaxAtlasPixels = 16'000'000;

// Fills every field of atlas but AtlasKey.
void BuildPaintingAtlas(TPaintingAtlas& atlas, const std::vector<std::string>& paths, int paintLong,
                        int hiLong, double detailRadius, TOPTeam& team);
TPlane HiDetail(const TPixels& px, int w, int h, double sigma, TOPTeam& team);
// "%d|%d|%.3f" and per path "|path|time"; raises "PaintLike: <path> not found".
std::string AtlasKeyOf(const std::vector<std::string>& paths, int paintLong, int hiLong,
                       double detailRadius);
// The atlas pixels the pieces will need, from the files' stored sizes; raises when
// above kMaxAtlasPixels. Unreadable headers count nothing here.
int64_t CheckAtlasBudget(const std::vector<std::string>& paths, int paintLong, int hiLong);

}  // namespace U_PaintLike
