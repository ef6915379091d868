/*
 * Holds the tile model: the family names, the built-in tiles, the variant of a tile for a local
 * density and the hash that decides how a cell turns. A variant is computed from a copy, so the
 * source tile can serve many densities. A cell's turn follows from seed, column, row and jitter
 * alone, so cells may be drawn in any order and repeat exactly.
 */
#include "effects/stylize/Truchet.h"

#include <algorithm>

#include "platform/Rounding.h"
#include "platform/Text.h"

namespace {

// Indexed by the ordinal of TTruchetKind, so the order must follow the enum; tkDiamond at 13, for
// one, is shown as "Rings".
const char* const kFamilyNames[kTruchetKindCount] = {
    "Triangles", "Diagonals", "Arcs",     "Multi-arcs", "Waves", "Petals",
    "Steps",     "Sawtooth",  "Chevrons", "Hatching",   "Weave", "Beads",
    "Spirals",   "Rings",     "Pinwheel", "Scales",     "Fans"};

double Clamp01(double v) {
  // The negated test also sends NaN to 0.
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

}  // namespace

std::string TruchetFamilyName(int ordinal) {
  if (ordinal < 0 || ordinal >= kTruchetKindCount) return "Truchet";
  return kFamilyNames[ordinal];
}

std::string TruchetFamilyName(TTruchetKind kind) {
  return TruchetFamilyName(static_cast<int>(kind));
}

bool TruchetFamilyFromName(const std::string& name, TTruchetKind& kind) {
  for (int i = 0; i < kTruchetKindCount; ++i)
    if (plat::SameText(name, kFamilyNames[i])) {
      kind = static_cast<TTruchetKind>(i);
      return true;
    }
  kind = TTruchetKind::tkArc;
  return false;
}

TTruchetTileSet MakeTruchetTile(const std::string& name, TTruchetKind kind, int32_t bands,
                                float weight, float curvature, float fill) {
  TTruchetTileSet t;
  t.Name = name;
  t.Kind = kind;
  t.Bands = bands;
  t.Weight = weight;
  t.Curvature = curvature;
  t.Fill = fill;
  t.Jitter = 1;
  t.Seed = 1;
  t.EdgeWeight = 0;
  return t;
}

std::vector<TTruchetTileSet> BuiltInTruchetTiles() {
  using K = TTruchetKind;
  return {
      MakeTruchetTile("Triangles", K::tkTriangle, 1, 0.0f, 0.5f, 1.0f),
      MakeTruchetTile("Diagonals", K::tkDiagonal, 1, 0.12f, 0.0f, 0.0f),
      MakeTruchetTile("Arcs", K::tkArc, 1, 0.18f, 0.46f, 0.0f),
      MakeTruchetTile("Multi-arcs", K::tkMultiArc, 3, 0.07f, 0.46f, 0.0f),
      MakeTruchetTile("Waves", K::tkWave, 2, 0.09f, 0.8f, 0.0f),
      MakeTruchetTile("Petals", K::tkPetal, 1, 0.03f, 0.46f, 0.85f),
      MakeTruchetTile("Discs", K::tkArc, 1, 0.0f, 0.46f, 1.0f),
      MakeTruchetTile("Ribbons", K::tkDiagonal, 3, 0.06f, 0.0f, 0.0f),
      MakeTruchetTile("Steps", K::tkStep, 1, 0.14f, 0.0f, 0.0f),
      MakeTruchetTile("Circuits", K::tkStep, 3, 0.07f, 0.0f, 0.0f),
      MakeTruchetTile("Sawtooth", K::tkSaw, 3, 0.08f, 0.6f, 0.0f),
      MakeTruchetTile("Zigzag", K::tkSaw, 6, 0.06f, 0.85f, 0.0f),
      MakeTruchetTile("Kites", K::tkChevron, 1, 0.0f, 0.9f, 1.0f),
      MakeTruchetTile("Hatching", K::tkHatch, 4, 0.05f, 0.0f, 0.0f),
      MakeTruchetTile("Pebbles", K::tkBeads, 3, 0.2f, 0.0f, 1.0f),
  };
}

TTruchetTileSet TruchetTileForDensity(const TTruchetTileSet& tile, double density, double scale) {
  TTruchetTileSet t = tile;
  const double d = Clamp01(density);
  const double w = tile.Weight;
  // The factor runs from 0.3 at density 0 to 1.75 at density 1: a weight of 0.18 at scale 1
  // becomes 0.054 to 0.315.
  t.Weight = static_cast<float>(Clamp01(w * scale * (1.45 * d + 0.3)));
  // The same 0.3 as the stroke factor at density 0, so the lightest variant has a uniform stroke
  // and darker ones taper towards the border.
  t.EdgeWeight = static_cast<float>(Clamp01(w * scale * 0.3));
  switch (tile.Kind) {
    case TTruchetKind::tkTriangle:
      t.Curvature = static_cast<float>(Clamp01(d + tile.Curvature - 0.5));
      break;
    case TTruchetKind::tkPetal:
      t.Curvature = static_cast<float>(Clamp01(tile.Curvature * (1.5 * d + 0.25)));
      break;
    // Beads take their density from Weight alone, which sets the bead size; Fill stays as it was.
    case TTruchetKind::tkBeads:
      break;
    default:
      if (tile.Fill > 0) t.Fill = static_cast<float>(Clamp01(tile.Fill * (1.6 * d + 0.12)));
      break;
  }
  return t;
}

uint32_t TruchetCellHash(uint32_t a, uint32_t b, uint32_t c) {
  // Adding 1 keeps column 0 and row 0 from dropping out of the mix; the products wrap as unsigned
  // values.
  uint32_t h = (a * 73856093u) ^ ((b + 1u) * 19349663u) ^ ((c + 1u) * 83492791u);
  h ^= h >> 13;
  h *= 2654435761u;
  h ^= h >> 16;
  return h;
}

bool TruchetHashChance(uint32_t h, double p) {
  return static_cast<int64_t>(h % 1000u) < plat::Round(Clamp01(p) * 1000.0);
}

int TruchetCellTurn(int32_t seed, int32_t column, int32_t row, double jitter) {
  const uint32_t h = TruchetCellHash(static_cast<uint32_t>(seed), static_cast<uint32_t>(column),
                                     static_cast<uint32_t>(row));
  // A cell that passes the chance can still draw turn 0, so even jitter 1 leaves some cells
  // unturned.
  return TruchetHashChance(h, jitter) ? TruchetHashTurn(h) : 0;
}
