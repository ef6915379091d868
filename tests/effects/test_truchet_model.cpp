// The tile record's families, built-in tiles, density variants and the turn hash.
#include <gtest/gtest.h>

#include <set>

#include "effects/stylize/Truchet.h"

namespace {

using K = TTruchetKind;

// Ordinals with no family fall back to the general name "Truchet": 17 is the first one past "Fans"
// at 16, while 255 and -1 stand for damaged or unset values.
TEST(TruchetModel, FamilyNames) {
  const struct {
    int Ordinal;
    const char* Name;
  } cases[] = {{0, "Triangles"}, {3, "Multi-arcs"}, {7, "Sawtooth"},  {13, "Rings"},
               {16, "Fans"},     {17, "Truchet"},   {255, "Truchet"}, {-1, "Truchet"}};
  for (const auto& c : cases) EXPECT_EQ(TruchetFamilyName(c.Ordinal), c.Name) << c.Ordinal;
  EXPECT_EQ(TruchetFamilyName(K::tkDiamond), "Rings");
}

// The lookup ignores case but compares the whole text, so the leading blank in " Arcs" makes it
// fail. "Truchet" is the fallback name rather than a family, and is therefore not found either.
TEST(TruchetModel, FamilyFromName) {
  const struct {
    const char* Name;
    bool Found;
    K Kind;
  } cases[] = {
      {"MULTI-ARCS", true, K::tkMultiArc}, {"rings", true, K::tkDiamond}, {"Fans", true, K::tkFan},
      {"Triangles", true, K::tkTriangle},  {"Truchet", false, K::tkArc},  {"", false, K::tkArc},
      {" Arcs", false, K::tkArc},          {"Diamond", false, K::tkArc}};
  for (const auto& c : cases) {
    // Starts at a kind other than tkArc, so the failing cases prove that the function itself
    // writes tkArc when it finds nothing.
    K k = K::tkFan;
    EXPECT_EQ(TruchetFamilyFromName(c.Name, k), c.Found) << c.Name;
    EXPECT_EQ(k, c.Kind) << c.Name;
  }
}

TEST(TruchetModel, BuiltInTiles) {
  const auto tiles = BuiltInTruchetTiles();
  // A hard stop, because the lines below index up to tiles[14].
  ASSERT_EQ(tiles.size(), 15u);
  EXPECT_EQ(tiles[0].Name, "Triangles");
  EXPECT_EQ(tiles[0].Kind, K::tkTriangle);
  EXPECT_EQ(tiles[14].Name, "Pebbles");
  EXPECT_EQ(tiles[14].Bands, 3);
  EXPECT_EQ(tiles[1].Weight, 0.12f);
  std::multiset<K> kinds;
  for (const auto& t : tiles) {
    EXPECT_EQ(t.Jitter, 1.0f);
    EXPECT_EQ(t.Seed, 1);
    EXPECT_EQ(t.EdgeWeight, 0.0f);
    kinds.insert(t.Kind);
  }
  // These four kinds take 8 of the 15 tiles and the next list takes none, which leaves 7 tiles for
  // the remaining kinds.
  for (K k : {K::tkArc, K::tkDiagonal, K::tkStep, K::tkSaw}) EXPECT_EQ(kinds.count(k), 2u);
  for (K k : {K::tkWeave, K::tkSpiral, K::tkDiamond, K::tkPinwheel, K::tkScale, K::tkFan})
    EXPECT_EQ(kinds.count(k), 0u);
  EXPECT_EQ(tiles[6].Name, "Discs");
  EXPECT_EQ(tiles[6].Kind, K::tkArc);
}

// Values far outside the useful range are stored as given. Jitter and Seed are not parameters;
// they start at 1.
TEST(TruchetModel, MakeTileDoesNotClamp) {
  const TTruchetTileSet t = MakeTruchetTile("x", K::tkFan, 40, 3.0f, -1.0f, 2.0f);
  EXPECT_EQ(t.Bands, 40);
  EXPECT_EQ(t.Weight, 3.0f);
  EXPECT_EQ(t.Curvature, -1.0f);
  EXPECT_EQ(t.Jitter, 1.0f);
  EXPECT_EQ(t.Seed, 1);
}

TEST(TruchetModel, DensityVariant) {
  const TTruchetTileSet arcs = MakeTruchetTile("a", K::tkArc, 1, 0.2f, 0.46f, 0.5f);
  // Density 0: the inner width equals the border width.
  TTruchetTileSet v = TruchetTileForDensity(arcs, 0, 1);
  // The inner width at density 0 is 0.3 of the base weight: 0.2 * 0.3 = 0.06. The border keeps
  // that width at density 1 too, while the inner width grows to 0.35.
  EXPECT_FLOAT_EQ(v.Weight, 0.06f);
  EXPECT_FLOAT_EQ(v.EdgeWeight, 0.06f);
  EXPECT_FLOAT_EQ(v.Fill, 0.06f);  // 0.5 * 0.12
  // Out-of-range densities act as 0 and 1.
  const TTruchetTileSet lo = TruchetTileForDensity(arcs, -3, 1);
  const TTruchetTileSet hi = TruchetTileForDensity(arcs, 7, 1);
  EXPECT_EQ(lo.Weight, v.Weight);
  EXPECT_FLOAT_EQ(hi.Weight, 0.2f * 1.75f);
  // At full density the fill of 0.5 is multiplied by 1.72, against 0.12 at density 0.
  EXPECT_FLOAT_EQ(hi.Fill, 0.86f);
  EXPECT_FLOAT_EQ(hi.EdgeWeight, 0.06f);
  // Scale widens; the result is clamped to 1.
  EXPECT_EQ(TruchetTileForDensity(arcs, 1, 10).Weight, 1.0f);
  // Zero weight stays zero.
  const TTruchetTileSet discs = BuiltInTruchetTiles()[6];
  // Both widths derive from the base weight, so a tile without lines gains neither lines nor
  // borders at any density.
  v = TruchetTileForDensity(discs, 0.7, 1);
  EXPECT_EQ(v.Weight, 0.0f);
  EXPECT_EQ(v.EdgeWeight, 0.0f);
  // A fill of 0 stays 0.
  EXPECT_EQ(TruchetTileForDensity(BuiltInTruchetTiles()[2], 1, 1).Fill, 0.0f);
}

// Density acts on different fields per family: it sets the curvature of triangles, scales that of
// petals, and leaves the curvature of beads alone.
TEST(TruchetModel, DensityVariantByFamily) {
  const TTruchetTileSet tri = MakeTruchetTile("t", K::tkTriangle, 2, 0.1f, 0.5f, 0.4f);
  TTruchetTileSet v = TruchetTileForDensity(tri, 0.8, 1);
  // The density itself becomes the curvature, so the 0.5 given to the tile has no influence: 0.8
  // gives 0.8 and 0 gives 0.
  EXPECT_FLOAT_EQ(v.Curvature, 0.8f);
  EXPECT_EQ(v.Fill, 0.4f);  // triangles never change their fill
  EXPECT_EQ(TruchetTileForDensity(tri, 0, 1).Curvature, 0.0f);

  const TTruchetTileSet petal = MakeTruchetTile("p", K::tkPetal, 1, 0.03f, 0.46f, 0.85f);
  v = TruchetTileForDensity(petal, 1, 1);
  EXPECT_FLOAT_EQ(v.Curvature, 0.46f * 1.75f);
  EXPECT_EQ(v.Fill, 0.85f);  // petals keep their fill

  TTruchetTileSet beads = MakeTruchetTile("b", K::tkBeads, 3, 0.2f, 0.3f, 0.6f);
  // Values other than the default of 1 show that the variant copies Jitter and Seed from its
  // source instead of taking fresh defaults.
  beads.Jitter = 0.4f;
  beads.Seed = -9;
  v = TruchetTileForDensity(beads, 0.9, 1.5);
  EXPECT_EQ(v.Curvature, beads.Curvature);
  EXPECT_EQ(v.Fill, beads.Fill);
  EXPECT_EQ(v.Bands, beads.Bands);
  EXPECT_EQ(v.Jitter, beads.Jitter);
  EXPECT_EQ(v.Seed, beads.Seed);
  EXPECT_EQ(v.Name, beads.Name);
  EXPECT_NE(v.Weight, beads.Weight);
  EXPECT_NE(v.EdgeWeight, beads.EdgeWeight);
}

// Turns are taken from this hash, so a change in its values would rearrange existing patterns. The
// exact numbers pin it down.
TEST(TruchetModel, CellHashReferenceValues) {
  // Computed independently with 32-bit wrap-around arithmetic.
  EXPECT_EQ(TruchetCellHash(0, 0, 0), 0xFE4FB082u);
  EXPECT_EQ(TruchetCellHash(1, 2, 3), 0xBA3738EDu);
  EXPECT_EQ(TruchetCellHash(0xFFFFFFFFu, 0xFFFFFFFFu, 7), 0xC61750FBu);
}

// The chance test compares the hash modulo 1000 with the chance times 1000. The comparison is
// strict, so chance 0 fails even for hash 0, and chance 1 passes even for remainder 999.
TEST(TruchetModel, HashChanceAndTurn) {
  EXPECT_FALSE(TruchetHashChance(0, 0));
  EXPECT_TRUE(TruchetHashChance(999, 1));
  EXPECT_TRUE(TruchetHashChance(1499, 0.5));   // 499 < 500
  EXPECT_FALSE(TruchetHashChance(1500, 0.5));  // 500
  EXPECT_TRUE(TruchetHashChance(0, 7));        // clamped to 1
  EXPECT_FALSE(TruchetHashChance(0, -1));
  // The turn is read from bits 8 and 9: 0x300 has both set and gives 3, while 0xFFFFFCFF has just
  // these two clear and gives 0.
  EXPECT_EQ(TruchetHashTurn(0x300), 3);
  EXPECT_EQ(TruchetHashTurn(0xFFFFFCFFu), 0);
}

// Jitter 0 leaves each cell unturned and jitter 1 gives it the turn its hash names.
TEST(TruchetModel, CellTurnFollowsJitter) {
  int counts[4] = {0, 0, 0, 0};
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) {
      EXPECT_EQ(TruchetCellTurn(5, c, r, 0), 0);
      const int t = TruchetCellTurn(5, c, r, 1);
      EXPECT_EQ(t, TruchetHashTurn(TruchetCellHash(5, c, r)));
      ++counts[t];
    }
  // 1600 cells over four turns average 400 each; the bound of 300 allows for uneven spread but
  // catches a turn that is strongly underused.
  for (int k = 0; k < 4; ++k) EXPECT_GT(counts[k], 300) << k;
  // Negative seeds and columns are accepted, and a fractional jitter still gives the same answer
  // for the same cell.
  EXPECT_EQ(TruchetCellTurn(-3, -2, 9, 0.5), TruchetCellTurn(-3, -2, 9, 0.5));
}

}  // namespace
