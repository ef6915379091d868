/*
 * Pins the tables that tie effect codes to list rows, names, file suffixes and default slider
 * values. The list maps are checked in both directions, because a row must lead to a code that
 * leads back to the same row. EffectSuffix brings the tables together: it fills the template in
 * AdvancedSettings.Suffix with the effect's name and as many values as the effect has named
 * sliders. The template, the language and the translations are global, so a test that changes them
 * must not leave its own values behind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Dictionary.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/EffectCatalogue.h"
#include "effectpanel/ParameterTable.h"

namespace {

TParameterTable Defaults() {
  TParameterTable t;
  InitializeParameters(t);
  return t;
}

// A slider counts as present when its name is not empty. Slider numbers start at 1.
int NamedSliders(const TParameters& p) {
  int n = 0;
  for (int i = 1; i <= 5; ++i) n += !p.Name(i).empty();
  return n;
}

}  // namespace

TEST(EffectCatalogue, ListMaps) {
  EXPECT_EQ(ClassicPainterListIndex(600), 0);
  EXPECT_EQ(ClassicPainterListIndex(601), 1);
  // Rows do not follow the code numbers: 615 sits in row 2, which pushes 602 to row 3 and 611 to
  // row 12.
  EXPECT_EQ(ClassicPainterListIndex(615), 2);
  EXPECT_EQ(ClassicPainterListIndex(602), 3);
  EXPECT_EQ(ClassicPainterListIndex(611), 12);
  for (int c : {612, 613, 614, 599, 700}) EXPECT_EQ(ClassicPainterListIndex(c), -1) << c;
  for (int i = 0; i <= 12; ++i) EXPECT_EQ(ClassicPainterListIndex(ClassicPainterEffectAt(i)), i);

  EXPECT_EQ(PaintingEffectAt(-5), 300);
  // Index 20 is past the end and gives 307, the code of the last row, 13.
  EXPECT_EQ(PaintingEffectAt(20), 307);
  EXPECT_EQ(PaintingEffectAt(5), 308);
  EXPECT_EQ(PaintingListIndex(314), -1);
  EXPECT_EQ(PaintingListIndex(313), 3);
  // The round trip over all 14 rows also proves that no code appears twice.
  for (int i = 0; i <= 13; ++i) EXPECT_EQ(PaintingListIndex(PaintingEffectAt(i)), i);
}

TEST(EffectCatalogue, FindEffectListItem) {
  struct Case {
    int code;
    bool found;
    int list, index;
  };
  const Case cases[] = {
      {611, true, 6, 12}, {615, true, 6, 2},  {100, true, 1, 0},  {105, true, 1, 5},
      {307, true, 3, 13}, {510, true, 5, 10}, {406, true, 4, 6},  {106, false, 0, 0},
      {612, false, 0, 0}, {613, false, 0, 0}, {614, false, 0, 0}, {701, false, 0, 0},
      {900, false, 0, 0}, {901, false, 0, 0}, {-1, false, 0, 0},  {99, false, 0, 0}};
  for (const Case& c : cases) {
    // -7 is no valid list or row, so outputs left unset would fail the checks. They are compared
    // only on success, and nothing is promised about them otherwise.
    int list = -7, index = -7;
    EXPECT_EQ(FindEffectListItem(c.code, list, index), c.found) << c.code;
    if (c.found) {
      EXPECT_EQ(list, c.list) << c.code;
      EXPECT_EQ(index, c.index) << c.code;
    }
  }
}

TEST(EffectCatalogue, Names) {
  EXPECT_EQ(GetEffectName(104), "Crosshatch 2");
  EXPECT_EQ(GetEffectName(300), "Watercolor 1");
  EXPECT_EQ(GetEffectName(200), "Black & White");
  EXPECT_EQ(GetEffectName(203), "Comic print");
  EXPECT_EQ(GetEffectName(615), "Haverlund 2");
  EXPECT_EQ(GetEffectName(501), "Cartoon");
  // This code has a name although FindEffectListItem finds no row for it; the same holds for 900
  // and 901.
  EXPECT_EQ(GetEffectName(612), "Sony Watercolor");
  EXPECT_EQ(GetEffectName(900), "Brushstrokes Frame");
  EXPECT_EQ(GetEffectName(901), "Add a frame");
  EXPECT_EQ(GetEffectName(701), "Unknown Effect");
  EXPECT_EQ(GetEffectName(42), "Unknown Effect");
}

TEST(EffectCatalogue, NamesFollowTheLanguage) {
  // Entries for "Cartoon" and "Sony Watercolor" are supplied on purpose: the checks below expect
  // those two names to stay in English even when a translation exists. For "Crosshatch 2" the text
  // is translated and the number kept.
  BuildTranslations(
      {"Crosshatch", "Cartoon", "Sony Watercolor", "Unknown Effect", "Vintage / Sepia"},
      {"Hachures", "Dessin anime", "Aquarelle Sony", "Effet inconnu", "Ancien / Sepia"});
  SetCurrentLanguage("fr");
  EXPECT_EQ(GetEffectName(104), "Hachures 2");
  EXPECT_EQ(GetEffectName(501), "Cartoon");
  EXPECT_EQ(GetEffectName(612), "Sony Watercolor");
  EXPECT_EQ(GetEffectName(42), "Effet inconnu");
  const std::string saved = AdvancedSettings.Suffix;
  AdvancedSettings.Suffix = "_{effect}";
  TParameterTable t;
  InitializeParameters(t);
  // The separator is removed from the translated name too, so "Ancien / Sepia" becomes "Ancien
  // Sepia".
  EXPECT_EQ(EffectSuffix(402, std::vector<int>{1, 2, 3, 4, 5}, t), "_Ancien Sepia");
  AdvancedSettings.Suffix = saved;
  // Other tests compare English names, so the language and the dictionary are both put back.
  SetCurrentLanguage("en");
  ClearTranslations();
}

TEST(EffectCatalogue, Suffix) {
  const TParameterTable t = Defaults();
  AdvancedSettings.Suffix = "_{effect}_{parameters}";
  const std::vector<int> five = {35, 0, 0, 0, 0};
  // Effect 306 has two named sliders, so only the first two of the five values are written.
  EXPECT_EQ(EffectSuffix(306, five, t), "_Smooth painting_35, 0");
  const std::vector<int> sanguine = {50, 50, 50, 100, 0};
  EXPECT_EQ(EffectSuffix(105, sanguine, t), "_Sanguine_50, 50, 50, 100");
  // " / " becomes one blank.
  EXPECT_EQ(EffectSuffix(402, five, t), "_Vintage Sepia_35, 0, 0, 0, 0");
  // Fewer values than sliders stop early.
  const std::vector<int> two = {7, 8};
  EXPECT_EQ(EffectSuffix(100, two, t), "_Pencil Sketch 1_7, 8");
  // This effect has no sliders, so the parameter part is empty and the template's underscore
  // remains.
  EXPECT_EQ(EffectSuffix(900, five, t), "_Brushstrokes Frame_");
  // An unusable code gives an empty name here, not "Unknown Effect", which leaves just the two
  // underscores of the template.
  for (int code : {999, -1, 1000}) EXPECT_EQ(EffectSuffix(code, five, t), "__") << code;
  AdvancedSettings.Suffix = "_MQ";
  EXPECT_EQ(EffectSuffix(100, five, t), "_MQ");
}

TEST(ParameterTable, Defaults) {
  TParameterTable t = Defaults();
  const TParameters& p100 = t[ParameterSlot(100)];
  EXPECT_EQ(p100.Name1, "edge threshold");
  EXPECT_EQ((std::vector<int>{p100.Value1, p100.Value2, p100.Value3, p100.Value4, p100.Value5}),
            (std::vector<int>{20, 50, 65, 5, 80}));
  EXPECT_EQ(NamedSliders(t[ParameterSlot(105)]), 4);
  EXPECT_TRUE(t[ParameterSlot(105)].Name5.empty());
  EXPECT_EQ(NamedSliders(t[ParameterSlot(200)]), 3);
  EXPECT_EQ(NamedSliders(t[ParameterSlot(201)]), 3);
  EXPECT_EQ(NamedSliders(t[ParameterSlot(306)]), 2);
  EXPECT_EQ(t[ParameterSlot(306)].Value1, 35);
  EXPECT_EQ(t[ParameterSlot(306)].Value2, 0);
  for (int code : {100, 204, 300, 308, 313, 406, 510, 601, 615, 701})
    EXPECT_EQ(NamedSliders(t[ParameterSlot(code)]), 5) << code;
  EXPECT_EQ(t[ParameterSlot(601)].Value1, 40);
  EXPECT_EQ(t[ParameterSlot(602)].Value1, 30);
  EXPECT_EQ(t[ParameterSlot(309)].Value2, 31);
  EXPECT_EQ(t[ParameterSlot(308)].Value1, 70);
  const TParameters& p900 = t[ParameterSlot(900)];
  EXPECT_EQ(NamedSliders(p900), 0);
  EXPECT_EQ(p900.Value1 + p900.Value2 + p900.Value3 + p900.Value4 + p900.Value5, 0);
}

TEST(ParameterTable, ResetRestoresValuesAndSwitches) {
  TParameterTable t = Defaults();
  // This reference points into the table, so it shows the reset values after the second
  // InitializeParameters call.
  TParameters& p300 = t[ParameterSlot(300)];
  p300.Value1 = 99;
  p300.Value5 = 1;
  p300.Angular = true;
  p300.AngularLevel = 7;
  // The two switches are set against their defaults in opposite directions, so a reset that only
  // clears or only sets them would fail.
  t[ParameterSlot(510)].SmoothEdges = false;
  t[ParameterSlot(202)].SmoothEdges = true;
  InitializeParameters(t);
  EXPECT_EQ((std::vector<int>{p300.Value1, p300.Value2, p300.Value3, p300.Value4, p300.Value5}),
            (std::vector<int>{30, 40, 40, 100, 20}));
  EXPECT_TRUE(t[ParameterSlot(510)].SmoothEdges);
  for (int s = 0; s < kParameterSlots; ++s) {
    EXPECT_FALSE(t[s].Angular);
    EXPECT_EQ(t[s].AngularLevel, 50);
    if (s != ParameterSlot(510)) {
      EXPECT_FALSE(t[s].SmoothEdges) << s;
    }
  }
}
