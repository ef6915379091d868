// The paint-tile resource: its loader and the two sampling routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engines/classicpainters/PaintTiles.h"
#include "engines/classicpainters/PainterRaster.h"
#include "platform/Exceptions.h"

namespace {

using namespace cpaint;

// Builds paint-tile resources in memory, a 16-byte header and then 512 by 128 signed bytes a tile,
// and checks what the loader and the two sampling routines make of them. The loaded tiles are
// state shared by the whole process, so the fixture puts the linked set back after every test.
// Expected samples are worked out here from single tile bytes, apart from the routines under test.
std::vector<uint8_t> Resource(const char* magic, int32_t count, int32_t w, int32_t h,
                              size_t tiles) {
  std::vector<uint8_t> d(16 + tiles * 65536);
  std::memcpy(d.data(), magic, 4);
  std::memcpy(d.data() + 4, &count, 4);
  std::memcpy(d.data() + 8, &w, 4);
  std::memcpy(d.data() + 12, &h, 4);
  for (size_t i = 0; i < tiles * 65536; ++i) {
    const size_t t = i >> 16, y = (i >> 9) & 127, x = i & 511;
    // The pattern runs from -85 to 114 and differs between neighbours and tiles, so a wrong
    // column, row or tile shows up. Tile 0 starts with -85.
    d[16 + i] = uint8_t(int8_t(int((x * 3 + y * 5 + t * 11) % 200) - 85));
  }
  return d;
}

class PaintTiles : public ::testing::Test {
 protected:
  void TearDown() override {
    // Unloading comes first because a load returns at once while tiles are held, which would leave
    // a test's own tiles in place.
    UnloadCPPaintTilesForTest();
    LoadCPPaintTiles();
  }
};

TEST_F(PaintTiles, BadHeadersAreRefused) {
  const struct {
    const char* Magic;
    int32_t Count, W, H;
    size_t Tiles;
    bool Bad;  // the header message, else a short read
  } cases[] = {{"CPPT", 0, 512, 128, 0, true},       {"CPPT", -5, 512, 128, 0, true},
               {"CPPT", 2, 511, 128, 2, true},       {"CPPT", 2, 512, 127, 2, true},
               {"XXXX", 2, 512, 128, 2, true},       {"CPPT", 17, 512, 128, 0, true},
               {"CPPT", 1 << 20, 512, 128, 0, true}, {"CPPT", 3, 512, 128, 2, false}};
  // The header is judged before the length: 17 tiles with no data give the header message, while 3
  // tiles announced with 2 present are a short read.
  for (const auto& c : cases) {
    const auto d = Resource(c.Magic, c.Count, c.W, c.H, c.Tiles);
    try {
      LoadCPPaintTilesFrom(d.data(), d.size());
      ADD_FAILURE() << "loaded " << c.Count;
    } catch (const plat::EInOutError&) {
      EXPECT_FALSE(c.Bad) << c.Count;
    } catch (const plat::Exception& e) {
      EXPECT_TRUE(c.Bad);
      EXPECT_STREQ(e.what(), "Classic Painters: bad paint tiles");
    }
    EXPECT_FALSE(CPPaintTilesLoaded());
  }
  const uint8_t tiny[8] = {'C', 'P', 'P', 'T'};
  EXPECT_THROW(LoadCPPaintTilesFrom(tiny, sizeof(tiny)), plat::EInOutError);
}

TEST_F(PaintTiles, SamplesAndMirrorSeams) {
  const auto d = Resource("CPPT", 2, 512, 128, 2);
  LoadCPPaintTilesFrom(d.data(), d.size());
  ASSERT_EQ(PaintTileCount(), 2);
  auto T = [](int t, int x, int y) { return TileValue(PaintTileBytes()[t * 65536 + y * 512 + x]); };
  EXPECT_FLOAT_EQ(T(0, 0, 0), float(int8_t(d[16])) * 0.6f / 127.0f);
  // Tiles mirror at their edges: column 512 reads 511, and 1024 reads 0 again. Where the fraction
  // is zero the second neighbour has no weight, so its entry may repeat the first.
  const struct {
    float X, Y;
    int X0, X1, Y0, Y1;
  } cases[] = {{511.5f, 3, 511, 511, 3, 3}, {1023.5f, 3, 0, 0, 3, 3},
               {2, 127.5f, 2, 2, 127, 127}, {2, 128, 2, 2, 127, 127},
               {512, 0, 511, 511, 0, 0},    {1024.25f, 255.5f, 0, 1, 0, 0}};
  for (const auto& c : cases) {
    const float fx = c.X - std::floor(c.X), fy = c.Y - std::floor(c.Y);
    const float expect = (T(1, c.X0, c.Y0) * (1 - fx) + T(1, c.X1, c.Y0) * fx) * (1 - fy) +
                         (T(1, c.X0, c.Y1) * (1 - fx) + T(1, c.X1, c.Y1) * fx) * fy;
    EXPECT_NEAR(TileSample(1, c.X, c.Y), expect, 1e-6) << c.X << "," << c.Y;
  }
}

TEST_F(PaintTiles, CutSampling) {
  LoadCPPaintTiles();
  ASSERT_EQ(PaintTileCount(), 16);
  const int sd = 77, pi = 3;
  const int k = (int(LatticeValue(0, 0, sd + 71) * 15) + pi + 1) % 16;
  EXPECT_EQ(TileSampleCut(false, false, sd, pi, -40.5f, 17.25f), TileSample(k, 40.5f, 17.25f));
  // Along: U = 400 lies in cell 1 at u = 16 (weight s(1/6)) and in cell 0 at u = 400.
  const float w1 = (1.0f / 6) * (1.0f / 6) * (3 - 2.0f / 6);
  EXPECT_NEAR(w1, 0.074, 0.001);
  auto tileOf = [&](int cu) { return (int(LatticeValue(cu, 0, sd + 71) * 15) + pi + 1) % 16; };
  const float e = w1 * TileSample(tileOf(1), 16 + 32 * LatticeValue(1, 0, sd + 72), 20) +
                  (1 - w1) * TileSample(tileOf(0), 400 + 32 * LatticeValue(0, 0, sd + 72), 20);
  EXPECT_NEAR(TileSampleCut(true, false, sd, pi, 400, 20), e, 1e-6);
}

TEST_F(PaintTiles, TheLinkedTilesAreZeroMean) {
  LoadCPPaintTiles();
  LoadCPPaintTiles();  // returns at once
  ASSERT_EQ(PaintTileCount(), 16);
  double s = 0;
  float lo = 1, hi = -1;
  for (int i = 0; i < 16 * 65536; ++i) {
    const float v = TileValue(PaintTileBytes()[i]);
    s += v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_NEAR(s / (16 * 65536), 0, 0.005);
  EXPECT_GE(lo, -0.41f);
  EXPECT_LE(hi, 0.572f);
  // Tiles of plain zeros would pass the mean and the outer bounds; these two ask for real
  // contrast.
  EXPECT_LT(lo, -0.2f);
  EXPECT_GT(hi, 0.3f);
}

}  // namespace
