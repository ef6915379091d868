// The painter object: construction, the scene, importance, flow and reference.
#include <gtest/gtest.h>

#include <cmath>

#include "PainterFixtures.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterStyle.h"

namespace {

using namespace cpaint;
using cptest::Flat;
using cptest::Neutral;

// Constructs small painters and checks what the constructor derives from picture and style: sizes,
// place in the whole picture, scene, importance and flow. Asking for analysis keeps the float
// planes for inspection; otherwise byte maps and directions remain. Later tests go through the
// readers, which clamp, wrap or refuse a position, and the shadows, which borrow a painter's
// planes once synchronised. The last ones cross the size limit above which a picture is analysed
// reduced and enlarged again, either at once or, for a lean painter, when asked.
std::unique_ptr<TPainter> Make(const TOPImage& img, const TCPStyle& s, bool analysis = false,
                               int refLong = 0, float offX = 0, float offY = 0, float fullW = 0,
                               float fullH = 0) {
  return std::make_unique<TPainter>(img, s, refLong, analysis, offX, offY, fullW, fullH, nullptr,
                                    false);
}

TEST(Painter, AnalysisSizes) {
  int w, h;
  // 2.4 million pixels come down to 2 million, so each side shrinks by sqrt(2 / 2.4), about 0.913:
  // 2000 gives 1826 and 1200 gives 1095.
  AnalysisSize(2000, 1200, w, h);
  EXPECT_EQ(w, 1826);
  EXPECT_EQ(h, 1095);
  AnalysisSize(4000, 3000, w, h);
  EXPECT_NEAR(double(w) * h, 2e6, 5000);
  EXPECT_LE(2000 * 1000, kAnalysisLimit);
  EXPECT_GT(2000 * 1200, kAnalysisLimit);
}

TEST(Painter, ReliefThreadCounts) {
  // The cases fit a quarter of the processors, with at least one thread from three processors on
  // and at most three.
  const int cases[][2] = {{1, 0}, {2, 0}, {3, 1}, {7, 1}, {8, 2}, {12, 3}, {16, 3}};
  for (const auto& c : cases) EXPECT_EQ(ReliefThreadCount(c[0]), c[1]) << c[0];
  // The limit is global and read by painters made later, so it is saved here and restored below.
  // The checks in between are of the kind that carries on after a failure, so the restoring lines
  // are reached.
  const int limit = OPCoresLimit.load();
  // The limit, not the machine, decides (a machine of fewer than 8 processors too).
  SetOPProcessorCountForTest(16);
  for (const auto& c : {std::pair{2, 0}, std::pair{8, 2}}) {
    OPCoresLimit.store(c.first);
    auto p = TPainter::CreateBrush(16, 16, Neutral(), 0, 0, 0);
    EXPECT_EQ(p->ReliefThreads(), c.second);
    EXPECT_EQ(p->RQueue != nullptr, c.second > 0);
    EXPECT_EQ(p->Team->Spin.load(), 50);
  }
  OPCoresLimit.store(limit);
  SetOPProcessorCountForTest(0);
}

TEST(Painter, UnitsAndOffsets) {
  const TOPImage img = Flat(160, 90, 100, 100, 100);
  // The unit is the long side over 1600, here 160 / 1600. With a reference length given, the
  // tile's own size no longer matters: 3200 / 1600 = 2.
  EXPECT_NEAR(Make(img, Neutral())->U, 0.1, 1e-7);
  auto tile = Make(img, Neutral(), false, 3200, -3.6f, 7.4f, 400, 300);
  EXPECT_EQ(tile->U, 2);
  // Offsets become whole pixels and are not let below zero, so -3.6 gives 0 and 7.4 gives 7.
  EXPECT_EQ(tile->WOffX, 0);
  EXPECT_EQ(tile->WOffY, 7);
  EXPECT_EQ(tile->FullW, 400);
  auto whole = Make(img, Neutral());
  EXPECT_EQ(whole->FullW, 160);
  EXPECT_EQ(whole->FullH, 90);
  // The painter keeps only byte maps and directions.
  EXPECT_TRUE(whole->Scene[0].empty());
  EXPECT_TRUE(whole->Imp.empty());
  EXPECT_TRUE(whole->FlowC.empty());
  EXPECT_TRUE(whole->Src[0].empty());
  ASSERT_TRUE(whole->Dir);
  EXPECT_EQ(whole->Dir->size(), size_t(160 * 90));
}

TEST(Painter, GroundAndUnderpainting) {
  const TOPImage img = cptest::Scene(60, 40);
  TCPStyle s = Neutral();
  auto plain = Make(img, s);
  for (float v : *plain->Cov) EXPECT_EQ(v, 0);
  for (float v : *plain->Cv[1]) EXPECT_EQ(v, s.GroundG);
  s.Underpaint = 3;
  s.UnderpaintMix = 0.25f;
  auto under = Make(img, s);
  // An underpainting covers the whole canvas, so coverage is 1 everywhere, where a bare ground
  // leaves it 0.
  for (float v : *under->Cov) EXPECT_EQ(v, 1);
  // The expected canvas is the scene blurred by 3 units and then moved a quarter of the way to the
  // ground colour. At 60 pixels the unit is 0.0375, so the blur is about 0.11 pixels.
  TPlane expect = under->ScenePlane(0);
  GaussBlur(expect, 60, 40, 3 * under->U, nullptr);
  for (size_t i = 0; i < expect.size(); ++i)
    EXPECT_FLOAT_EQ((*under->Cv[0])[i], expect[i] + (s.GroundR - expect[i]) * 0.25f);
}

TEST(Painter, NeutralSceneIsTheSource) {
  const TOPImage img = cptest::Scene(50, 30);
  auto a = Make(img, Neutral(), true);
  for (int i = 0; i < 50 * 30; ++i) {
    // Equality is exact: neutral settings may not disturb even the last bit. Red sits at byte 2 of
    // a pixel, blue at byte 0.
    EXPECT_EQ(a->Scene[0][size_t(i)], float(img.Px[size_t(i * 3 + 2)]) / 255.0f);
    EXPECT_EQ(a->Scene[2][size_t(i)], float(img.Px[size_t(i * 3)]) / 255.0f);
  }
  EXPECT_FALSE(a->Pal.Colors);
  EXPECT_TRUE(a->Flesh.empty());
}

// A grey has no chroma to limit or strengthen, so all five settings together must leave 90 / 255
// where it was.
TEST(Painter, GreyIsLeftAloneByTheChromaSteps) {
  TCPStyle s = Neutral();
  s.ChromaLimit = 0.1f;
  s.SkyLift = 1;
  s.CoolShift = 1;
  s.Saturation = 1.7f;
  s.Vivid = 0.8f;
  auto a = Make(Flat(20, 10, 90, 90, 90), s, true);
  for (int c = 0; c < 3; ++c)
    for (float v : a->Scene[size_t(c)]) EXPECT_NEAR(v, 90 / 255.0f, 1e-6);
}

TEST(Painter, VignetteFollowsTheWholePicture) {
  TCPStyle s = Neutral();
  s.Vignette = 1;
  auto a = Make(Flat(41, 41, 200, 200, 200), s, true);
  EXPECT_NEAR(a->Scene[0][size_t(20 * 41 + 20)], 200 / 255.0f, 0.01);
  EXPECT_NEAR(a->Scene[0][0], 0, 0.02);
  EXPECT_LT(a->Scene[0][0], 0.02f);
  // A tile at the whole picture's lower right corner darkens its own lower right.
  auto t = Make(Flat(20, 20, 200, 200, 200), s, true, 0, 21, 21, 41, 41);
  EXPECT_NEAR(t->Scene[0][size_t(19 * 20 + 19)], a->Scene[0][size_t(40 * 41 + 40)], 1e-6);
  EXPECT_NEAR(t->Scene[0][0], a->Scene[0][size_t(21 * 41 + 21)], 1e-6);
}

TEST(Painter, FleshScores) {
  // Valid for hues up to 60 degrees, where red is the largest channel and blue the smallest. Hue
  // 12, saturation 0.4 and value 0.7 give 0.7, 0.476, 0.42.
  auto hsv = [](float hDeg, float s, float v, float& r, float& g, float& b) {
    const float c = v * s, hp = hDeg / 60, x = c * (1 - std::fabs(std::fmod(hp, 2.0f) - 1));
    r = c, g = x, b = 0;  // hue below 60 degrees
    const float m = v - c;
    r += m, g += m, b += m;
  };
  // The first case is skin; each of the others moves one of hue, saturation and value out of
  // range, which alone must bring the score to zero.
  const struct {
    float H, S, V, Score;
  } cases[] = {{12, 0.4f, 0.7f, 1}, {50, 0.4f, 0.7f, 0}, {12, 0.9f, 0.7f, 0}, {12, 0.4f, 0.2f, 0}};
  for (const auto& c : cases) {
    float r, g, b;
    hsv(c.H, c.S, c.V, r, g, b);
    EXPECT_NEAR(FleshScore(r, g, b), c.Score, 1e-4) << c.H << " " << c.S << " " << c.V;
  }
  float h, s, v;
  RgbToHsv(0.2f, 0.4f, 0.8f, h, s, v);
  // With blue largest the hue starts from 4/6: -0.2 / 0.6 / 6 + 4/6 is about 0.611.
  EXPECT_NEAR(h, (0.2f - 0.4f) / 0.6f / 6 + 4.0f / 6, 1e-6);
  EXPECT_NEAR(s, 0.75f, 1e-6);
  EXPECT_EQ(v, 0.8f);
  RgbToHsv(0.5f, 0.1f, 0.3f, h, s, v);
  // Red is largest and green below blue, so the raw hue is negative, about -0.083, and one turn is
  // added to keep it in 0 to 1.
  EXPECT_NEAR(h, (0.1f - 0.3f) / 0.4f / 6 + 1, 1e-6);
  // Skin of a style with flesh settings saturates after the blur.
  TCPStyle fs = Neutral();
  fs.FleshTint = 0.01f;
  float r, g, b;
  hsv(12, 0.4f, 0.7f, r, g, b);
  auto a = Make(Flat(30, 30, uint8_t(r * 255), uint8_t(g * 255), uint8_t(b * 255)), fs, true);
  ASSERT_FALSE(a->Flesh.empty());
  EXPECT_EQ(a->Flesh[size_t(15 * 30 + 15)], 1.0f);
}

TEST(Painter, FlatPictureFollowsTheDefaultAngle) {
  // A direction is a line without a sense, 256 steps to half a turn, with y pointing down. An
  // angle of 45 rises to the right, which is the line at 135 degrees in these coordinates: 135 /
  // 180 * 256 = 192. With weight 0 the angle has no say and the byte falls back to 0.
  const struct {
    float Angle, Weight;
    int Dir;
    float FX, FY;
  } cases[] = {{0, 0.05f, 0, 1, 0},
               {90, 0.05f, 128, 0, 1},
               {45, 0.05f, 192, -0.70710678f, 0.70710678f},
               {45, 0, 0, 1, 0}};
  for (const auto& c : cases) {
    TCPStyle s = Neutral();
    s.DefaultAngle = c.Angle;
    s.DefaultWeight = c.Weight;
    auto p = Make(Flat(32, 24, 120, 130, 140), s);
    for (uint8_t d : *p->Dir) ASSERT_EQ(int(d), c.Dir) << c.Angle;
    for (uint8_t v : *p->ImpB) ASSERT_EQ(int(v), 0);
    if (c.Weight > 0 || c.Dir == 0) {
      const TPointF f = p->FlowAt(3, 4);
      EXPECT_NEAR(f.X, c.FX, 1e-6);
      EXPECT_NEAR(f.Y, c.FY, 1e-6);
    }
  }
  TCPStyle s = Neutral();
  s.DefaultWeight = 0;
  s.Swirl = 0.8f;
  auto a = Make(Flat(16, 16, 50, 50, 50), s, true);
  // Swirl can turn a flow but not create one, so a flat picture without a default direction keeps
  // zero vectors.
  for (size_t i = 0; i < a->FlowC.size(); ++i) {
    EXPECT_EQ(a->FlowC[i], 0);
    EXPECT_EQ(a->FlowS[i], 0);
  }
}

TEST(Painter, ReadersClampAndWrap) {
  auto p = Make(cptest::Scene(40, 30), Neutral());
  (*p->Dir)[size_t(29 * 40)] = 64;
  // Both coordinates are clamped to the picture, which leads to column 0 of row 29, the entry set
  // just above.
  const TPointF f = p->FlowAt(-5, 1e9f);
  EXPECT_EQ(f.X, DirTable.Cos[64]);
  EXPECT_EQ(f.Y, DirTable.Sin[64]);
  // So small a blur must leave the reference equal to the scene bit for bit.
  p->SetReference(0.3f);
  EXPECT_EQ(p->RefSigma, 0.3f);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(*p->Ref[size_t(c)], p->ScenePlane(c));
  for (int i = 0; i < 40 * 30; ++i)
    EXPECT_EQ(p->ScenePlane(1)[size_t(i)], (*p->SceneB[1])[size_t(i)] / 255.0f);
  float r = -1, g = -1, b = -1;
  // Outside the picture the call returns false and leaves the outputs alone, hence the -1 still in
  // r. Column 39.999 is inside and reads pixel 39.
  EXPECT_FALSE(p->RefAt(40, 0, r, g, b));
  EXPECT_FALSE(p->RefAt(-0.001f, 0, r, g, b));
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(p->RefAt(39.999f, 0, r, g, b));
  EXPECT_EQ(r, (*p->Ref[0])[39]);
  // The old reference stays alive for whoever holds it.
  const auto old = p->Ref[0];
  p->SetReference(2);
  EXPECT_NE(old, p->Ref[0]);
  EXPECT_EQ(*old, p->ScenePlane(0));
  // A plane nobody else holds is written over by the next reference, the blur of the
  // last one gone.
  const float* kept = p->Ref[1]->data();
  p->SetReference(0.3f);
  EXPECT_EQ(p->Ref[1]->data(), kept);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(*p->Ref[size_t(c)], p->ScenePlane(c));
  // The grain repeats every 512 in both directions. The second check blends the last row with the
  // first, so it also covers the neighbour across the seam.
  for (int i = 0; i < 512 * 512; ++i) (*p->Grain)[size_t(i)] = float((i * 37) % 101) / 100;
  EXPECT_FLOAT_EQ(p->GrainAt(512.25f, 0), p->GrainAt(0.25f, 0));
  EXPECT_FLOAT_EQ(p->GrainAt(3.5f, 1023.75f), p->GrainAt(3.5f, 511.75f));
}

TEST(Painter, FieldIsBoundedAndPlacedOnTheWholePicture) {
  TCPStyle s = Neutral();
  s.Seed = 42;
  auto whole = Make(Flat(64, 48, 90, 90, 90), s);
  // The tile gets the whole picture's long side as reference, so both have the same unit. Without
  // that the fields would differ in scale and the exact match below, which keeps tile seams
  // invisible, would fail.
  auto tile = Make(Flat(32, 24, 90, 90, 90), s, false, 64, 32, 24, 64, 48);
  for (int k = 0; k < 300; ++k) {
    const float x = float(k % 31), y = float(k / 31) * 2.3f;
    const float v = whole->Field(x + 32, y + 24, 9, 5);
    EXPECT_GE(v, -1.0f);
    EXPECT_LE(v, 1.0f);
    EXPECT_EQ(v, tile->Field(x, y, 9, 5));
    EXPECT_EQ(v, whole->Field(x + 32, y + 24, 9, 5));
  }
}

TEST(Painter, SameSeedSameDraws) {
  const TOPImage img = cptest::Scene(48, 36);
  TCPStyle s = Neutral();
  s.Seed = 9;
  auto a = Make(img, s), b = Make(img, s);
  // The generator's state is compared after construction, so both painters must have drawn equally
  // often as well as from the same seed.
  EXPECT_EQ(a->Rnd.S, b->Rnd.S);
  EXPECT_EQ(*a->ImpB, *b->ImpB);
  EXPECT_EQ(*a->Dir, *b->Dir);
  s.Seed = 10;
  EXPECT_NE(Make(img, s)->Rnd.S, a->Rnd.S);
}

TEST(Painter, ShadowsShareTheCanvas) {
  auto p = Make(cptest::Scene(40, 20), Neutral());
  p->SetReference(1);
  auto s = TPainter::CreateShadow();
  EXPECT_TRUE(s->Track);
  EXPECT_EQ(s->Team, nullptr);
  p->SyncShadow(*s);
  EXPECT_EQ(s->Cv[0].get(), p->Cv[0].get());
  EXPECT_EQ(s->Ref[2].get(), p->Ref[2].get());
  EXPECT_EQ(s->Dir.get(), p->Dir.get());
  // Tiles are 8 pixels wide and high, and a partly filled one counts: 40 by 20 gives 5 by 3, so 15
  // marks.
  EXPECT_EQ(s->TilesW, 5);
  EXPECT_EQ(s->TileMark.size(), 15u);
  // A tile whose mark equals the current stamp is already logged. A stamp the fresh marks do not
  // hold lets the first touch of a tile count.
  s->TileN = 3;
  s->Touch(9, 9);
  s->Touch(15, 15);  // the same tile
  s->Touch(39, 19);
  EXPECT_EQ(s->NRd, 2);
  // Pixel 9,9 lies in column 1 of row 1, so 1 + 5 = 6; pixel 39,19 lies in column 4 of row 2, so 4
  // + 10 = 14.
  EXPECT_EQ(s->RdTiles[0], 6);
  EXPECT_EQ(s->RdTiles[1], 14);
  EXPECT_GE(s->RdTiles.size(), 256u);
  p->SyncShadow(*s);  // same size: the log keeps its stamp
  EXPECT_EQ(s->TileN, 3);
}

TEST(Painter, ReadLogsStayWholePastTheStampWrap) {
  auto p = Make(cptest::Scene(40, 20), Neutral());
  p->SetReference(1);
  auto s = TPainter::CreateShadow();
  p->SyncShadow(*s);
  // A tile read in one log is logged again in every later one, also where the stamps
  // start over.
  for (int log = 0; log < 600; ++log) {
    // 600 logs would carry a byte-wide stamp past its end twice. The far tile is touched in one
    // log out of seven, so its mark grows old, and a stamp used again must not take it for already
    // logged.
    s->NewReadLog();
    s->Touch(9, 9);
    s->Touch(10, 10);
    if (log % 7 == 0) s->Touch(39, 19);
    ASSERT_EQ(s->NRd, log % 7 == 0 ? 2 : 1) << "log " << log;
    ASSERT_EQ(s->RdTiles[0], 6) << "log " << log;
  }
}

TEST(Painter, LargePictureIsAnalysedReduced) {
  const TOPImage img = cptest::Scene(1500, 1480);  // 2.22 MP
  TCPStyle s = Neutral();
  s.FleshTint = 0.2f;
  auto p = Make(img, s);
  // The analysis ran on fewer pixels, yet the maps must come back at full size, since they are
  // indexed by picture pixel.
  ASSERT_TRUE(p->SceneB[0]);
  EXPECT_EQ(p->SceneB[0]->size(), size_t(1500 * 1480));
  EXPECT_EQ(p->Dir->size(), size_t(1500 * 1480));
  EXPECT_EQ(p->FleshB.size(), size_t(1500 * 1480));
  // The scene is close to the source where it is flat.
  const size_t i = size_t(1400 * 1500 + 1400);
  EXPECT_NEAR(int((*p->SceneB[2])[i]), int(img.Px[i * 3]), 3);
}

TEST(Painter, ALeanPainterMakesTheSamePlanesWhenAsked) {
  // Above the analysis limit, with a salience map (the veduta style) and flesh.
  const TOPImage img = cptest::Scene(1500, 1480);
  TCPStyle s = StyleForEffect(611, 30, 60, 50, 50, 50);
  s.FleshTint = 0.2f;
  const auto whole = Make(img, s);
  // The last argument makes the painter lean. It keeps the reduced planes and puts off enlarging
  // them until one of the Expand calls.
  const auto lean = std::make_unique<TPainter>(img, s, 0, false, 0, 0, 0, 0, nullptr, false, true);
  ASSERT_FALSE(whole->SalB.empty());
  // Until expanded the lean painter holds none of the three.
  for (const auto& b : lean->SceneB) EXPECT_FALSE(b);
  EXPECT_FALSE(lean->ImpB);
  EXPECT_TRUE(lean->SalB.empty());
  // Painting reads the full planes directly, so it must refuse with an exception before they
  // exist.
  EXPECT_THROW(lean->PaintLayer(4, false, true), std::logic_error);
  // Planes made from the reduced analysis are those of the whole painter.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(lean->ScenePlane(c), whole->ScenePlane(c)) << c;
  EXPECT_EQ(lean->FleshB, whole->FleshB);
  EXPECT_EQ(*lean->Dir, *whole->Dir);
  lean->ExpandScene();
  lean->ExpandImportance();
  lean->ExpandSaliency();
  for (int c = 0; c < 3; ++c) {
    ASSERT_TRUE(lean->SceneB[size_t(c)]);
    EXPECT_EQ(*lean->SceneB[size_t(c)], *whole->SceneB[size_t(c)]) << c;
    // Expanding releases the reduced plane, so one form of the scene is held at a time.
    EXPECT_TRUE(lean->SceneLo[size_t(c)].empty());
  }
  ASSERT_TRUE(lean->ImpB);
  EXPECT_EQ(*lean->ImpB, *whole->ImpB);
  EXPECT_EQ(lean->SalB, whole->SalB);
  EXPECT_TRUE(lean->ImpLo.empty() && lean->SalLo.empty());
  // A plane with neither form has no reader to give.
  lean->SceneB[1].reset();
  EXPECT_THROW(lean->ScenePlane(1), std::logic_error);
}

}  // namespace
