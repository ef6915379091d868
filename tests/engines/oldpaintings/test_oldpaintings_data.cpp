// The embedded data of the old paintings: layouts, and damaged data named in the error.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "engines/oldpaintings/OldPaintingsData.h"
#include "platform/Exceptions.h"

// Loads the embedded brushes, watercolor tables and painting data and checks their sizes and two
// table values, then feeds damaged bytes straight to the parsers. The Load calls come before the
// accessors that are read. Each damaged case must end in an EInOutError whose text holds the
// resource name.
TEST(OldPaintingsData, BuiltInDataHasItsLayouts) {
  LoadOldBrushes();
  LoadWatercolor1Data();
  LoadPainting7Data();
  const int sizes[5][2] = {{94, 95}, {255, 180}, {354, 114}, {300, 126}, {223, 115}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(OldBrushes()[i].W, sizes[i][0]);
    EXPECT_EQ(OldBrushes()[i].H, sizes[i][1]);
    EXPECT_EQ(OldBrushes()[i].Px.size(), size_t(sizes[i][0]) * sizes[i][1] * 4);
  }
  EXPECT_EQ(Watercolor1Data().Blob.size(), 62500u);
  EXPECT_EQ(Watercolor1Data().Paper.size(), 786432u);
  EXPECT_EQ(Painting7Data().size(), 2375000u);
  const std::vector<double>& a = Watercolor1Data().Angles;
  ASSERT_EQ(a.size(), 511u * 511u);
  // Entry (i, j) sits at row 255 + i, column 255 + j; the next line takes i = j = 10. The
  // constants are compared as written, so a full-precision pi would not match.
  EXPECT_DOUBLE_EQ(a[255 * 511 + 300], 3.14159);  // i = 0
  EXPECT_DOUBLE_EQ(a[(255 + 10) * 511 + 255 + 10], std::atan(1.0) + 1.5707);
}

TEST(OldPaintingsData, DamagedDataRaisesAnErrorNamingTheResource) {
  const auto expectNamed = [](auto&& parse, const char* name) {
    try {
      parse();
      ADD_FAILURE() << name << " accepted";
    } catch (const plat::EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  };
  // The header claims 94 x 95 pixels, 35720 bytes at four each, but three follow.
  const std::vector<uint8_t> shortBrush = {94, 0, 0, 0, 95, 0, 0, 0, 1, 2, 3};
  expectNamed([&] { ParseOldBrushes(shortBrush.data(), shortBrush.size()); },
              "MARQUEVELLIN_OLDBRUSHES");
  // Little-endian 0x80000000 is the lowest signed 32-bit width.
  const std::vector<uint8_t> negative = {0, 0, 0, 0x80, 1, 0, 0, 0};
  expectNamed([&] { ParseOldBrushes(negative.data(), negative.size()); },
              "MARQUEVELLIN_OLDBRUSHES");
  const std::vector<uint8_t> wc(1000);
  expectNamed([&] { ParseWatercolor1(wc.data(), wc.size()); }, "MARQUEVELLIN_WATERCOLOR1");

  // A zlib stream one byte short, and bytes that are no zlib stream.
  std::vector<uint8_t> plain(2375000 - 1, 7);
  // compress overwrites n with the real length, so n, not packed.size(), is passed on.
  uLongf n = compressBound(uLong(plain.size()));
  std::vector<uint8_t> packed(n);
  ASSERT_EQ(compress(packed.data(), &n, plain.data(), uLong(plain.size())), Z_OK);
  expectNamed([&] { InflatePainting7(packed.data(), n); }, "MARQUEVELLIN_PAINTING7");
  expectNamed([&] { InflatePainting7(plain.data(), 100); }, "MARQUEVELLIN_PAINTING7");
}
