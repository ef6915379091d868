/*
 * Checks the effect lists against the catalogue and drives the list navigator through clicks,
 * selection by code, category expanders, availability, hover and retranslation. A click or code
 * enters through the navigator; its results are read from the rig's host, which records the
 * selected code, the preview timer and the open categories, and from the list widgets. The
 * catalogue functions count lists from 1, while the navigator and the rig count them from 0.
 * Translations and the current language are shared state, so the test that changes them has to put
 * them back.
 */
#include <gtest/gtest.h>

#include <QListWidget>

#include "PanelTestSupport.h"
#include "core/Dictionary.h"
#include "effectpanel/EffectCatalogue.h"
#include "effectpanel/EffectLists.h"

namespace {

using panel_test::TPanelRig;

TEST(EffectLists, ItemTextsMatchTheCatalogue) {
  for (int list = 1; list <= 6; ++list) {
    ASSERT_EQ(int(EffectListItemTexts(list).size()), EffectListCount(list)) << list;
    for (int p = 0; p < EffectListCount(list); ++p) {
      // Start values that no list item has, so a lookup that returned true without filling them in
      // would be noticed.
      int l = 0, i = -1;
      ASSERT_TRUE(FindEffectListItem(EffectAtListPosition(list, p), l, i));
      EXPECT_EQ(l, list);
      EXPECT_EQ(i, p);
    }
  }
  // The item texts differ in letter case from the display names of these.
  EXPECT_EQ(EffectListItemTexts(2)[0], "Black & white");
  EXPECT_EQ(EffectListItemTexts(2)[3], "Comic Print");
  EXPECT_EQ(EffectListItemTexts(3)[6], "Oil pastel");
  EXPECT_EQ(EffectListItemTexts(3)[13], "Stochastic painting");
}

TEST(EffectLists, ItemClickSelectsTheCodeAndMarksOnlyThatItem) {
  struct TCase {
    int List, Position, Code;
  };
  // Codes do not follow positions: in list 2 position 3 holds 313 and position 11 holds 309. The
  // pairs therefore have to come from the catalogue and cannot be computed.
  const TCase cases[] = {{0, 0, 100},  {0, 5, 105},  {1, 4, 204}, {2, 0, 300},  {2, 3, 313},
                         {2, 11, 309}, {2, 13, 307}, {3, 2, 402}, {4, 10, 510}, {5, 0, 600},
                         {5, 2, 615},  {5, 3, 602},  {5, 12, 611}};
  TPanelRig rig;
  for (const TCase& c : cases) {
    // Cleared for each case, so a set flag afterwards belongs to this click and not to an earlier
    // one.
    rig.host.Timer = false;
    rig.navigator->ListBoxItemClick(c.List, c.Position);
    EXPECT_EQ(rig.host.Selected, c.Code) << c.List << "/" << c.Position;
    // Selecting in one list must also clear the mark in the other five, otherwise two effects
    // would look selected at once.
    for (int n = 0; n < 6; ++n)
      EXPECT_EQ(rig.lists[n]->currentRow(), n == c.List ? c.Position : -1) << c.Code;
    ASSERT_NE(rig.navigator->AccentBar(), nullptr);
    EXPECT_FALSE(rig.navigator->AccentBar()->isHidden()) << c.Code;
    EXPECT_EQ(rig.navigator->AccentBar()->parentWidget(), rig.root.get());
    EXPECT_TRUE(rig.host.Timer) << "a preview follows the selection of " << c.Code;
  }
  EXPECT_EQ(rig.host.MonteCarlo, 1);   // only "Haverlund 2" takes the built-in object pack
  EXPECT_TRUE(rig.host.Runs.empty());  // selecting never starts a run
}

TEST(EffectLists, PhotoLabExtrasOnlyOnItemClicks) {
  TPanelRig rig;
  // Selection by code opens the category but does not load the extras. A click on the same effect
  // at position 4 does, and position 6 (code 406) brings the palettes.
  rig.navigator->SelectEffectByNumber(404);
  EXPECT_EQ(rig.host.Selected, 404);
  EXPECT_EQ(rig.host.Luts, 0);
  for (int n = 0; n < 7; ++n) EXPECT_EQ(rig.host.Expanded[n], n == 3) << n;
  rig.navigator->ListBoxItemClick(3, 4);
  EXPECT_EQ(rig.host.Luts, 1);
  rig.navigator->ListBoxItemClick(3, 6);
  EXPECT_EQ(rig.host.Palettes, 1);
  EXPECT_EQ(rig.host.Selected, 406);
}

TEST(EffectLists, SelectionByCodeRefusesCodesWithoutAnItem) {
  TPanelRig rig;
  // A valid selection comes first, so that each refused code below has something it must leave
  // untouched.
  rig.navigator->SelectEffectByNumber(611);
  ASSERT_EQ(rig.host.Selected, 611);
  EXPECT_EQ(rig.lists[5]->currentRow(), 12);
  EXPECT_TRUE(rig.host.Expanded[5]);
  for (int code : {612, 613, 614, 701, 900, 901, -1, 99}) {
    rig.navigator->SelectEffectByNumber(code);
    EXPECT_EQ(rig.host.Selected, 611) << code;
  }
  // Shown without an item (the key combinations do this): no list mark, no accent bar.
  rig.Select(612);
  for (QListWidget* lb : rig.lists) EXPECT_EQ(lb->currentRow(), -1);
  EXPECT_TRUE(rig.navigator->AccentBar()->isHidden());
}

TEST(EffectLists, AtMostOneCategoryIsOpen) {
  TPanelRig rig;
  rig.navigator->ExpanderClick(2);  // Painting
  EXPECT_TRUE(rig.host.Expanded[2]);
  rig.navigator->ExpanderClick(4);  // Stylize closes Painting
  EXPECT_FALSE(rig.host.Expanded[2]);
  EXPECT_TRUE(rig.host.Expanded[4]);
  rig.navigator->ExpanderClick(4);  // and again: none open
  for (bool open : rig.host.Expanded) EXPECT_FALSE(open);
  // The height can be asked for while the category is closed: at this point none is open.
  EXPECT_EQ(rig.navigator->ExpandedHeight(2), 375);
  EXPECT_EQ(rig.navigator->ExpandedHeight(1), 150);
}

TEST(EffectLists, EffectsWithoutARoutineAreShownButNotSelectable) {
  TPanelRig rig;
  // Code 301 sits at position 1 of list 2. It keeps its place, so the list still has 14 items, but
  // a click on it leaves both the selection and the marked row at 300.
  rig.navigator->SetAvailability([](int code) { return code != 301; });
  rig.navigator->ListBoxItemClick(2, 0);
  ASSERT_EQ(rig.host.Selected, 300);
  EXPECT_EQ(rig.lists[2]->count(), 14);
  EXPECT_FALSE(rig.navigator->ItemAvailable(2, 1));
  rig.navigator->ListBoxItemClick(2, 1);
  EXPECT_EQ(rig.host.Selected, 300);
  EXPECT_EQ(rig.lists[2]->currentRow(), 0);
}

TEST(EffectLists, HoverColours) {
  TPanelRig rig;
  QListWidgetItem* item = rig.lists[0]->item(1);
  rig.navigator->SetEffectItemHover(item, true);
  EXPECT_EQ(item->foreground().color().rgba(), 0xFFFFFFFFu);
  rig.navigator->SetEffectItemHover(item, false);
  EXPECT_EQ(item->foreground().color().rgba(), 0xFFD5D5D5u);
  rig.navigator->SetEffectItemHover(nullptr, true);  // nothing under the pointer
}

}  // namespace

namespace {

// Entries the translation table knows under another spelling or without their number.
TEST(EffectLists, RetranslateUsesTheTableKeysOfEachEntry) {
  TPanelRig rig;
  // The two lists run in parallel, each text facing its translation. "Watercolor 1" has no entry
  // of its own, so its name is looked up without the number, which is added again: "Aquarell 1".
  // "Watercolor 2" has an entry. "Oil pastel" is found under "Oil Pastel".
  BuildTranslations(
      {"Watercolor", "Oil Pastel", "Stochastic Painting", "Haverlund", "Cartoon", "Watercolor 2"},
      {"Aquarell", "Ölpastell", "Stochastische Malerei", "Haverlund", "Karikatur", "Aquarell 2"});
  SetCurrentLanguage("de");
  rig.navigator->Retranslate();
  EXPECT_EQ(rig.lists[2]->item(0)->text(), QString::fromUtf8("Aquarell 1"));
  EXPECT_EQ(rig.lists[2]->item(1)->text(), QString::fromUtf8("Aquarell 2"));
  EXPECT_EQ(rig.lists[2]->item(6)->text(), QString::fromUtf8("Ölpastell"));
  EXPECT_EQ(rig.lists[2]->item(13)->text(), QString::fromUtf8("Stochastische Malerei"));
  EXPECT_EQ(rig.lists[4]->item(1)->text(), QStringLiteral("Cartoon"));  // never translated
  EXPECT_EQ(rig.lists[5]->item(2)->text(), QStringLiteral("Haverlund 2"));
  // Table and language outlive this test, so both are reset before the English texts are checked
  // and before another test reads them.
  ClearTranslations();
  SetCurrentLanguage("en");
  rig.navigator->Retranslate();
  EXPECT_EQ(rig.lists[2]->item(0)->text(), QStringLiteral("Watercolor 1"));
  EXPECT_EQ(rig.lists[2]->item(6)->text(), QStringLiteral("Oil pastel"));
}

}  // namespace
