// The serravento style: its map of the whole picture, the colour grade, the detail
// salience and the ruled lines along straight edges.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <random>

#include "PainterFixtures.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "engines/classicpainters/ClassicPaintersEffect.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/Pipeline.h"
#include "engines/classicpainters/VedutaGrade.h"
#include "engines/classicpainters/VedutaMap.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

using namespace cpaint;

// What the map hands to the palette transfer.
struct TTransferCall {
  // Src is a copy, so a test can still check the sample after CreateV2 has returned.
  std::vector<uint8_t> Src;
  size_t RefSize = 0;
  int S[4] = {};
  int Calls = 0;
};
// One record shared by the tests of this file. TTransferScope clears it, so a test that reads it
// must open a scope first.
TTransferCall gCall;

void RecordTransfer(std::vector<float>& table, const std::vector<uint8_t>& src,
                    const std::vector<uint8_t>& ref, int s1, int s2, int s3, int s4,
                    std::vector<uint32_t>& palette) {
  gCall.Src = src;
  gCall.RefSize = ref.size();
  gCall.S[0] = s1;
  gCall.S[1] = s2;
  gCall.S[2] = s3;
  gCall.S[3] = s4;
  ++gCall.Calls;
  // 33 grid points on each of three axes with three channels make 107811 floats, the table size
  // the map tests expect.
  table.assign(size_t(33 * 33 * 33 * 3), 0.5f);
  palette.clear();
}

struct TTransferScope {
  // The record is cleared before the function is installed, so calls counted by an earlier test do
  // not carry over. The destructor removes the function again even when an ASSERT leaves the test
  // early.
  TTransferScope() {
    gCall = TTransferCall();
    SetVedutaPaletteTransfer(&RecordTransfer);
  }
  ~TTransferScope() { SetVedutaPaletteTransfer(nullptr); }
};

TEST(VedutaMap, WhiteAndBlackPictures) {
  TTransferScope scope;
  const struct {
    uint8_t v;
    float lo, scale, gam;
    uint8_t sample;
  } cases[] = {{255, 0.6f, 0.97f / 0.4f, 1.0f, 247}, {0, 0, 0.97f / 0.95f, 0.93f, 0}};
  for (const auto& c : cases) {
    const TVedutaMap m = TVedutaMap::CreateV2(cptest::Flat(40, 30, c.v, c.v, c.v), false);
    EXPECT_NEAR(m.Lo, c.lo, 1e-6f) << int(c.v);
    EXPECT_NEAR(m.Scale, c.scale, 1e-5f) << int(c.v);
    EXPECT_NEAR(m.Gam, c.gam, 1e-6f) << int(c.v);
    // At 40 x 30 nothing is reduced, so the sample holds three bytes for each pixel of the
    // picture.
    ASSERT_EQ(gCall.Src.size(), size_t(40 * 30 * 3));
    for (uint8_t s : gCall.Src) ASSERT_EQ(s, c.sample) << int(c.v);
    EXPECT_EQ(m.Table.size(), size_t(107811));
  }
  // Read after the loop, so these values belong to the black picture's call. 13800 bytes are 4600
  // reference colours of three bytes.
  EXPECT_EQ(gCall.RefSize, size_t(13800));
  EXPECT_EQ(gCall.S[0], 100);
  EXPECT_EQ(gCall.S[1], 35);
  EXPECT_EQ(gCall.S[2], 40);
  EXPECT_EQ(gCall.S[3], 45);
}

// The long side is brought down to 800 for the map and to 200 for the sample, and smaller pictures
// are not enlarged. 1600 x 1000 becomes 800 x 500 and samples 200 x 125. The 4000 x 3 strip would
// be 0.6 rows high at 800, yet two rows are kept in both sizes.
TEST(VedutaMap, WorkingAndSampleSizes) {
  TTransferScope scope;
  const struct {
    int w, h, mw, mh, samples;
  } cases[] = {{1600, 1000, 800, 500, 200 * 125},
               {800, 300, 800, 300, 200 * 75},
               {4000, 3, 800, 2, 200 * 2},
               {150, 90, 150, 90, 150 * 90}};
  for (const auto& c : cases) {
    const TVedutaMap m = TVedutaMap::CreateV2(cptest::Scene(c.w, c.h), false);
    EXPECT_EQ(m.W, c.mw) << c.w;
    EXPECT_EQ(m.H, c.mh) << c.w;
    EXPECT_EQ(gCall.Src.size(), size_t(c.samples) * 3) << c.w;
  }
}

TEST(VedutaMap, WithoutATransferThereIsNoTable) {
  // Set to null here and not left to the order of the tests. The map must still measure its tones
  // without a transfer, which the positive Scale shows.
  SetVedutaPaletteTransfer(nullptr);
  const TVedutaMap m = TVedutaMap::CreateV2(cptest::Scene(50, 40), false);
  EXPECT_TRUE(m.Table.empty());
  EXPECT_GT(m.Scale, 0);
}

TEST(VedutaMap, ReferenceColours) {
  const std::vector<uint8_t>& ref = VedutaReference();
  ASSERT_EQ(ref.size(), size_t(3 * (kVedutaSky + kVedutaWater + kVedutaLand)));
  // The first colour of each set, and each set's mean within a few levels.
  const struct {
    // Both are counted in colours, not bytes, hence the factor 3 below. The sets lie one after
    // another: sky, water, land.
    int first, count;
    uint8_t r, g, b;
    double mr, mg, mb;
  } sets[] = {{0, kVedutaSky, 140, 168, 186, 157, 185, 200},
              {kVedutaSky, kVedutaWater, 98, 120, 112, 103, 124, 110},
              {kVedutaSky + kVedutaWater, kVedutaLand, 57, 78, 48, 98, 86, 57}};
  for (const auto& s : sets) {
    const uint8_t* p = ref.data() + size_t(s.first) * 3;
    EXPECT_EQ(p[0], s.r);
    EXPECT_EQ(p[1], s.g);
    EXPECT_EQ(p[2], s.b);
    double m[3] = {0, 0, 0};
    for (int i = 0; i < s.count; ++i)
      for (int c = 0; c < 3; ++c) m[c] += p[size_t(i) * 3 + size_t(c)];
    EXPECT_NEAR(m[0] / s.count, s.mr, 2) << s.first;
    EXPECT_NEAR(m[1] / s.count, s.mg, 2) << s.first;
    EXPECT_NEAR(m[2] / s.count, s.mb, 2) << s.first;
  }
}

TEST(VedutaMap, TableLookupCornersPlanesAndClamping) {
  std::vector<float> t(107811);
  std::mt19937 rng(7);
  // Random entries make a wrong index or a swapped axis show up as a wrong colour, which a smooth
  // table could hide. The fixed seed repeats the same table on each run.
  for (float& v : t) v = float(rng() % 1000) / 1000.0f;
  // Red varies slowest, then green, then blue, with the three channels of a grid point side by
  // side.
  auto at = [&](int r, int g, int b, int c) { return t[size_t(3 * ((r * 33 + g) * 33 + b) + c)]; };
  const struct {
    // A value maps to value * 32 on the grid, so 0.5 is point 16 and 0.25 is point 8. Values
    // outside 0 to 1 are held at the ends: -0.5 reads point 0, and 2 and 7 read point 32.
    float r, g, b;
    int gr, gg, gb;  // the grid point whose colour comes back exactly
  } cases[] = {{0, 0, 0, 0, 0, 0},     {1, 1, 1, 32, 32, 32},       {-0.5f, 2, 7, 0, 32, 32},
               {0.5f, 0, 0, 16, 0, 0}, {0.5f, 0.25f, 1, 16, 8, 32}, {1, 0, 0.5f, 32, 0, 16}};
  for (const auto& c : cases) {
    float o[3];
    TableLookup(t, c.r, c.g, c.b, o[0], o[1], o[2]);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(o[k], at(c.gr, c.gg, c.gb, k), 1e-6f) << c.r << " " << c.g << " " << c.b;
  }
  // Half way between two red planes: the mean of the two.
  float o[3];
  // (0.5 + 1/64) * 32 = 16.5, so planes 16 and 17 each weigh one half.
  TableLookup(t, 0.5f + 1.0f / 64, 0, 0, o[0], o[1], o[2]);
  EXPECT_NEAR(o[1], (at(16, 0, 0, 1) + at(17, 0, 0, 1)) / 2, 1e-6f);
}

// The painter tests share this style. 611 is also the effect code that the last tile test runs
// through the host.
TCPStyle Serravento() { return StyleForEffect(611, 30, 60, 50, 50, 50); }

TEST(VedutaGrade, SaturationCap) {
  // Hue 0 at full saturation: cap 0.8, knee 0.48.
  EXPECT_NEAR(CapSaturation(1, 0, 1, 1), 0.48f + 0.32f * std::tanh(1.625f), 1e-5f);
  // The curve bends towards the cap and does not cut at it: (1 - 0.48) / 0.32 = 1.625, tanh of
  // that is about 0.925, and 0.48 + 0.32 * 0.925 gives 0.776, still under 0.8.
  EXPECT_NEAR(CapSaturation(1, 0, 1, 1), 0.776f, 1e-3f);
  EXPECT_EQ(CapSaturation(0.3f, 0, 1, 1), 0.3f);  // below the knee
  // Caps are interpolated along the hue in degrees, so 7.5 gets the mean of its two neighbours,
  // 0.71. The value at 360 has to equal the one at 0, or reds would jump where the circle closes.
  EXPECT_NEAR(HueSatCap(7.5f), (0.80f + 0.62f) / 2, 1e-6f);
  EXPECT_NEAR(HueSatCap(359.9f), 0.80f, 1e-3f);
  EXPECT_NEAR(HueSatCap(360), 0.80f, 1e-6f);  // the last interval's right end
}

TEST(VedutaGrade, ToneCurveGreysAndBlack) {
  TVedutaMap m;
  m.Lo = 0.2f;
  m.Scale = 2;
  m.Gam = 1;
  const TCPStyle st = Serravento();
  // At or below the black point: black, which stays black; at Lo + 1/Scale and
  // above: white; a light grey passes the colour steps unchanged.
  const struct {
    // With Lo = 0.2 and Scale = 2, white is reached at 0.2 + 1/2 = 0.7, and 0.6 becomes (0.6 -
    // 0.2) * 2 = 0.8. With Gam = 1 the power changes nothing.
    float in, out;
  } cases[] = {{0.1f, 0}, {0.2f, 0}, {0.7f, 1}, {0.9f, 1}, {0.6f, 0.8f}};
  for (const auto& c : cases) {
    float r = c.in, g = c.in, b = c.in;
    GradeVedutaColour(m, st, r, g, b);
    EXPECT_NEAR(r, c.out, 1e-6f) << c.in;
    EXPECT_NEAR(g, c.out, 1e-6f) << c.in;
    EXPECT_NEAR(b, c.out, 1e-6f) << c.in;
  }
  // A dark grey is deepened but stays grey.
  float r = 0.3f, g = 0.3f, b = 0.3f;
  GradeVedutaColour(m, st, r, g, b);
  // The tone curve alone would give (0.3 - 0.2) * 2 = 0.2, so a result below that proves the later
  // deepening step ran.
  EXPECT_LT(r, 0.2f);
  EXPECT_FLOAT_EQ(r, g);
  EXPECT_FLOAT_EQ(g, b);
}

TEST(VedutaGrade, BrightGreensTurnOliveAndCalmer) {
  TVedutaMap m;
  const TCPStyle st = Serravento();
  float r = 0.2f, g = 0.9f, b = 0.2f;  // hue 120
  GradeVedutaColour(m, st, r, g, b);
  float h, s, v;
  RgbToHsv(r, g, b, h, s, v);
  // RgbToHsv returns the hue as a fraction of a turn, hence the 360. The green moves 0.3 * 45 =
  // 13.5 degrees towards yellow, to 106.5.
  EXPECT_NEAR(360 * h, 120 - 0.3f * 45, 0.5f);
  // The input's saturation is (0.9 - 0.2) / 0.9, about 0.78, so this asks for roughly half of it.
  EXPECT_LT(s, 0.4f + 0.001f);
}

// Painter of a picture at the unit of a 1600-pixel long side (U = 1).
std::unique_ptr<TPainter> PainterOf(const TOPImage& img) {
  // 1600 is passed whatever the size of img, so the pixel distances checked below hold at one
  // scale for a 60 and for a 90 pixel wide picture.
  return std::make_unique<TPainter>(img, Serravento(), 1600, false, 0, 0, 0, 0, nullptr, false);
}

// A light ground with a dark rectangle over columns x0 to x1 - 1 and rows 0 to y1 - 1. The
// rectangle starts at the top, so y1 = h leaves vertical edges only.
TOPImage Blocks(int w, int h, int x0, int x1, int y1) {
  TOPImage img = cptest::Flat(w, h, 200, 190, 170);
  for (int y = 0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = img.Row(y) + size_t(x) * 3;
      p[0] = 40;
      p[1] = 50;
      p[2] = 60;
    }
  return img;
}

TEST(VedutaSalience, FlatIsZeroAndStrongEdgesAreFull) {
  auto flat = PainterOf(cptest::Flat(60, 40, 120, 130, 140));
  // The salience is one byte per pixel and is already filled once the painter has been
  // constructed.
  ASSERT_EQ(flat->SalB.size(), size_t(60 * 40));
  for (uint8_t v : flat->SalB) ASSERT_EQ(v, 0);
  auto edge = PainterOf(Blocks(60, 40, 0, 30, 40));
  // Row 20, column 30 is the first light pixel beside the edge. Column 5 lies 25 columns inside
  // the dark block, out of the edge's reach.
  EXPECT_EQ(edge->SalB[size_t(20 * 60 + 30)], 255);
  EXPECT_EQ(edge->SalB[size_t(20 * 60 + 5)], 0);
}

TEST(VedutaLines, FlatPictureHasNoSegmentsAndKeepsTheCanvas) {
  auto p = PainterOf(cptest::Flat(80, 60, 120, 130, 140));
  // Cv holds pointers to the colour planes, so the plane itself is copied here. A second pointer
  // would follow the painting and the comparison below could not fail.
  const std::vector<float> before = *p->Cv[0];
  EXPECT_TRUE(p->VedutaSegments().empty());
  p->PaintVedute();
  EXPECT_EQ(*p->Cv[0], before);
}

TEST(VedutaLines, AVerticalEdgeIsOneSegmentShadedOnItsDarkSide) {
  auto p = PainterOf(Blocks(90, 70, 0, 45, 70));
  const std::vector<TVedutaSeg> segs = p->VedutaSegments();
  ASSERT_EQ(segs.size(), 1u);
  const TVedutaSeg& g = segs[0];
  // The dark block ends with column 44 and the light ground starts with column 45, so the edge
  // runs at 44.5.
  EXPECT_NEAR(g.X0, 44.5f, 1.0f);
  EXPECT_NEAR(g.X1, 44.5f, 1.0f);
  // The absolute value is taken because either end of a segment may come first.
  EXPECT_GT(std::fabs(g.Y1 - g.Y0), 60);
  EXPECT_NEAR(g.NX, 1, 1e-4f);  // toward the bright side
  // On an even canvas of 0.8, each changed pixel comes from the ruled lines.
  for (auto& c : p->Cv) std::fill(c->begin(), c->end(), 0.8f);
  p->ImpB.reset();
  p->PaintVedute();
  // One shade line: never darker than the shade colour times the canvas.
  const float floor[3] = {0.64f, 0.60f, 0.55f};
  int shaded = 0;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 90; ++x) {
        const float v = (*p->Cv[size_t(c)])[size_t(y * 90 + x)];
        // In red the bound is 0.8 * 0.64 = 0.512. Shading the same pixel twice at full strength
        // would give about 0.33 and fail, so this also catches a line drawn double.
        ASSERT_GE(v, 0.8f * floor[c] - 1e-5f);
        // 0.78 leaves out the faint rim of the stroke, so only clearly shaded pixels must lie
        // close to column 44, the last dark one.
        if (v < 0.78f) {
          ++shaded;
          EXPECT_LE(std::abs(x - 44), 4) << x << "," << y;
        }
      }
  // The count runs over all three planes, so a pixel shaded in each of them counts three times.
  EXPECT_GT(shaded, 60);
}

TEST(VedutaLines, HorizontalEdgesAreDrawnOnlyNearOthers) {
  const struct {
    TOPImage img;
    // Both pictures have the same edge at row 35, and it must be found as a segment in both. Only
    // the painting tells them apart: the second has vertical edges at columns 30 and 60 next to
    // it.
    bool drawn;
  } cases[] = {{Blocks(90, 70, 0, 90, 35), false},   // a horizon alone
               {Blocks(90, 70, 30, 60, 35), true}};  // the foot of a facade
  for (const auto& c : cases) {
    auto p = PainterOf(c.img);
    bool horizontal = false;
    for (const TVedutaSeg& g : p->VedutaSegments())
      horizontal |= std::fabs(g.Y1 - g.Y0) < 0.3f * std::fabs(g.X1 - g.X0);
    EXPECT_TRUE(horizontal);
    for (auto& pl : p->Cv) std::fill(pl->begin(), pl->end(), 0.8f);
    p->ImpB.reset();
    p->PaintVedute();
    bool changed = false;
    // The window surrounds row 35 but stays five columns away from the vertical edges at 30 and
    // 60, so that their own lines are not taken for the horizontal one.
    for (int x = 35; x < 55; ++x)
      for (int y = 30; y < 40; ++y) changed |= (*p->Cv[0])[size_t(y * 90 + x)] != 0.8f;
    EXPECT_EQ(changed, c.drawn);
  }
}

TEST(VedutaLines, VLineEndsDirectionAndStrength) {
  auto p = PainterOf(cptest::Flat(60, 60, 100, 100, 100));
  auto reset = [&] {
    // Each stroke starts from a white canvas, so a pixel counts as painted when it differs from
    // exactly 1.
    for (auto& c : p->Cv) std::fill(c->begin(), c->end(), 1.0f);
  };
  auto changed = [&] {
    int n = 0;
    for (float v : *p->Cv[0]) n += v != 1.0f;
    return n;
  };
  reset();
  // Black at full strength would show in any pixel it touched, so an unchanged canvas means the
  // short line was skipped.
  p->VLine(20, 20, 20.6f, 20.6f, 3, 0, 0, 0, 1, 3, true);  // less than a pixel long
  EXPECT_EQ(changed(), 0);
  // A 45-degree line is walked along x; both directions paint the same pixels.
  p->VLine(10, 10, 50, 50, 2, 0.5f, 0.5f, 0.5f, 1, 3, true);
  const std::vector<float> forward = *p->Cv[0];
  EXPECT_GT(changed(), 40);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x)
      if (forward[size_t(y * 60 + x)] != 1.0f) {
        EXPECT_LE(std::abs(x - y), 4) << x << "," << y;
      }
  // No column may be left out, or the line would have gaps. The range stops two columns short of
  // the ends at 10 and 50.
  for (int x = 12; x <= 48; ++x) {
    bool any = false;
    for (int y = 0; y < 60; ++y) any |= forward[size_t(y * 60 + x)] != 1.0f;
    EXPECT_TRUE(any) << x;
  }
  reset();
  p->VLine(50, 50, 10, 10, 2, 0.5f, 0.5f, 0.5f, 1, 3, true);
  // Exact equality, since a segment may be handed over with either end first and has to look the
  // same.
  EXPECT_EQ(*p->Cv[0], forward);
  // Painting over: full strength at most reaches the colour.
  reset();
  // The last argument is false here: the colour is laid over the canvas and not multiplied into
  // it. From 1.0, a blend of strength 1 or less can come down to 0.2 in red but not pass it.
  p->VLine(5, 30, 55, 30, 6, 0.2f, 0.4f, 0.6f, 1, 9, false);
  for (size_t i = 0; i < p->Cv[0]->size(); ++i) {
    ASSERT_GE((*p->Cv[0])[i], 0.2f - 1e-5f);
    ASSERT_GE((*p->Cv[2])[i], 0.6f - 1e-5f);
  }
}

TEST(VedutaPaint, TheGivenWholePictureSetsTheGrade) {
  TTransferScope scope;
  // A dark corner of a light picture is graded by the tones of the whole.
  const TOPImage part = cptest::Flat(48, 36, 60, 55, 50);
  // The whole picture is four times the area of the part, which is copied into its top left corner
  // to match the offset 0, 0 passed below.
  TOPImage whole = cptest::Flat(96, 72, 230, 225, 215);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 48; ++x) std::copy_n(part.Row(y) + x * 3, 3, whole.Row(y) + x * 3);
  const TCPStyle st = Serravento();
  TOPImage alone, inWhole;
  // The two calls differ only in the last argument. The recorded transfer returns the same table
  // to both, so a difference cannot come from the table's colours.
  ClassicPaint(part, alone, st, nullptr, 96, 0, 0, 96, 72, nullptr);
  ClassicPaint(part, inWhole, st, nullptr, 96, 0, 0, 96, 72, &whole);
  ASSERT_EQ(inWhole.Px.size(), alone.Px.size());
  double a = 0, b = 0;
  for (size_t i = 0; i < alone.Px.size(); ++i) {
    a += alone.Px[i];
    b += inWhole.Px[i];
  }
  // More than one call shows that the map was built again for the second painting.
  EXPECT_GT(gCall.Calls, 1);
  EXPECT_NE(a, b);
}

TEST(VedutaPaint, TheRuledLinesReadALetGoSourceAgain) {
  TTransferScope scope;
  // The lines follow the source's luminance, not the painted scene's: a source let go
  // while painting is read again for them, once.
  const TOPImage src = cptest::Scene(160, 120);
  const TCPStyle st = Serravento();
  // Without ruled lines there would be no reason to read the source again, and the count below
  // would test nothing.
  ASSERT_GT(st.RuledLines, 0);
  TOPImage kept, again;
  // src is passed as a named object here, so it stays available and no way to read it again is
  // needed.
  ClassicPaint(src, kept, st, nullptr, 0, 0, 0, 0, 0, nullptr);
  int reads = 0;
  // A temporary copy is handed over, which the painter is free to let go, while src itself stays
  // alive for the callback to return.
  ClassicPaint(TOPImage(src), again, st, nullptr, 0, 0, 0, 0, 0, nullptr, [&] {
    ++reads;
    return src;
  });
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(again.Px, kept.Px);
  // A source that comes back at another size is an error, not other lines.
  EXPECT_THROW(ClassicPaint(TOPImage(src), again, st, nullptr, 0, 0, 0, 0, 0, nullptr,
                            [] { return cptest::Flat(80, 60, 10, 20, 30); }),
               plat::Exception);
}

// Masked-brush tiles: the effect routine renders one tile of the host's picture.
class VedutaTiles : public ::testing::Test {
 protected:
  // The host has to be set before a test runs an effect, and it outlives each run because it is a
  // member of the fixture.
  void SetUp() override {
    RegisterClassicPainterEffects();
    SetEffectHost(&host);
    ThreadPreviewGeneration = 0;
  }
  // This state lives outside the fixture and would reach the next test. The host pointer is
  // withdrawn here because the host is destroyed with the fixture.
  void TearDown() override {
    SetKeptPictureOverride(gfx::Image());
    ThreadEffectCropOrigin = {};
    SetEffectHost(nullptr);
    ResetProgressThrottle(0);
  }
  static gfx::Image Picture(int w, int h) {
    std::vector<uint32_t> px(size_t(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The disc has its centre at (w/3, h/2) and a radius of h/3. With the ramps and the 7 x 5
        // checks the picture has no symmetry, so a tile read at a wrong offset looks different.
        const bool disc = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < h * h / 9;
        const uint32_t r = disc ? 220 : uint32_t(40 + 150 * x / w);
        const uint32_t g = disc ? 120 : uint32_t(60 + ((x / 7 + y / 5) % 2) * 40);
        const uint32_t b = uint32_t(y < h / 3 ? 200 : 80 + 100 * y / h);
        // Opaque pixels packed as 0xAARRGGBB, which a little-endian machine stores in the order B,
        // G, R, A that MakeCopyBGRA takes.
        px[size_t(y * w + x)] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
  }
  gfx::Image Run(const gfx::Image& src, int code) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    ProcessEffectOnSurface(src, *dst, code, 50, 50, 50, 50, 50, false);
    // Delivers the Qt events posted during the run, as no event loop is running here to do so.
    QCoreApplication::sendPostedEvents();
    return dst->makeImageSnapshot();
  }
  // The effect on the tile (x, y, w, h) of whole, as the masked brush runs it.
  gfx::Image RunTile(const gfx::Image& whole, int code, int x, int y, int w, int h) {
    // The host shows the whole picture while the routine gets only the tile. The crop origin tells
    // it where the tile lies, so it must be set before Run.
    host.SetSourceImage(whole);
    const gfx::IRect r = gfx::IRect::MakeXYWH(x, y, w, h);
    SetKeptPictureOverride(whole.makeSubset(r));
    ThreadEffectCropOrigin = {x, y};
    const gfx::Image out = Run(whole.makeSubset(r), code);
    // Cleared straight away, or a later Run on a whole picture in the same test would still count
    // as a tile at (x, y).
    SetKeptPictureOverride(gfx::Image());
    ThreadEffectCropOrigin = {};
    return out;
  }
  THeadlessEffectHost host;
};

TEST_F(VedutaTiles, APopArtTileIsItsPartOfTheWholePoster) {
  const gfx::Image src = Picture(120, 90);
  const gfx::Image whole = Run(src, 614);
  const gfx::Image tile = RunTile(src, 614, 50, 20, 40, 50);
  // Equality to the bit: tile pixel (0, 0) is pixel (50, 20) of the whole, so the pattern must be
  // laid out from the picture's origin and not from the tile's.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(tile.row32(y)[x], whole.row32(y + 20)[x + 50]) << x << "," << y;
}

TEST_F(VedutaTiles, CameraWatercolourTilesKeepTheDabPatternOfTheWhole) {
  const gfx::Image src = Picture(160, 120);
  const gfx::Image whole = Run(src, 612);
  // m is the border left out on each side, so 56 x 40 pixels of the 80 x 64 tile are compared.
  const int ox = 48, oy = 40, tw = 80, th = 64, m = 12;
  const gfx::Image tile = RunTile(src, 612, ox, oy, tw, th);
  // Away from the tile's border, where the filters see the same neighbourhood.
  int worst = 0;
  for (int y = m; y < th - m; ++y)
    for (int x = m; x < tw - m; ++x) {
      const uint32_t a = tile.row32(y)[x], b = whole.row32(y + oy)[x + ox];
      // Shifts 0, 8 and 16 compare blue, green and red, and leave out alpha.
      for (int s = 0; s < 24; s += 8)
        worst = std::max(worst, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    }
  EXPECT_LE(worst, 2);
}

TEST_F(VedutaTiles, TheVedutaRendersWholePicturesAndTiles) {
  // Checked first, so a missing registration is reported as such and not as a wrong picture.
  ASSERT_TRUE(FindEffectRoutine(611));
  const gfx::Image src = Picture(96, 72);
  const gfx::Image whole = Run(src, 611);
  const gfx::Image tile = RunTile(src, 611, 30, 20, 48, 36);
  EXPECT_EQ(tile.width(), 48);
  EXPECT_EQ(whole.row32(10)[10] >> 24, 255u);
  EXPECT_EQ(host.ProgressBarValues().back(), 101);
}

}  // namespace
