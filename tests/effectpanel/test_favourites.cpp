// The pinned and recent effect lists: reading the settings, pinning, the recent-effect
// rules and what the list shows.
#include <gtest/gtest.h>

#include "core/Settings.h"
#include "core/found_test_support.h"
#include "effectpanel/Favourites.h"

namespace {

class Favourites : public ::testing::Test {
 protected:
  // The folders member is constructed before this body runs and destroyed after the destructor's
  // body, so both resets happen while the temporary folders exist.
  Favourites() { ResetSettingsStore(); }
  ~Favourites() override { ResetSettingsStore(); }
  found_test::TempFolders folders{"mq_fav_"};
};

// In the first case blanks are trimmed, "abc" is no number, the second 300 is a repeat and 612 has
// no list item, which leaves 300 and 105 in their stored order.
TEST_F(Favourites, ReadingSkipsJunkRepeatsAndCodesWithoutItems) {
  const struct {
    const char* Text;
    std::vector<int> Codes;
  } cases[] = {
      {" 300,abc,300,612, 105", {300, 105}},
      {"", {}},
      {",,", {}},
      {"100 , 200,3x0,-1,0,404", {100, 200, 404}},
  };
  for (const auto& c : cases) {
    SetSetting("favourites", c.Text);
    EXPECT_EQ(ReadEffectCodeList("favourites"), c.Codes) << c.Text;
  }
  EXPECT_EQ(JoinEffectCodes({300, 105, 404}), "300,105,404");
  EXPECT_EQ(JoinEffectCodes({}), "");
}

TEST_F(Favourites, LoadCutsTheRecentListToTwelve) {
  // Fifteen codes are stored. The first twelve stay, up to 300, and the last three are cut; only
  // the first three of them are shown.
  SetSetting("recenteffects", "100,101,102,103,104,105,200,201,202,203,204,300,301,302,303");
  SetSetting("favourites", "400");
  TFavourites f;
  f.Load();
  EXPECT_EQ(f.Pinned, std::vector<int>{400});
  ASSERT_EQ(f.Recent.size(), 12u);
  EXPECT_EQ(f.Recent.front(), 100);
  EXPECT_EQ(f.Recent.back(), 300);
  EXPECT_EQ(f.ShownRecent(), (std::vector<int>{100, 101, 102}));
}

TEST_F(Favourites, TogglePinsInOrderAndSaves) {
  TFavourites f;
  // The result says whether the list changed, not whether the effect is now pinned: unpinning
  // returns true as well, and only a code without an item gives false.
  EXPECT_TRUE(f.Toggle(300));
  EXPECT_TRUE(f.Toggle(105));
  EXPECT_FALSE(f.Toggle(612));  // no list item
  EXPECT_EQ(GetSetting("favourites", "?"), "300,105");
  EXPECT_TRUE(f.IsPinned(105));
  EXPECT_TRUE(f.Toggle(300));
  EXPECT_EQ(f.Pinned, std::vector<int>{105});
  EXPECT_EQ(GetSetting("favourites", "?"), "105");
  EXPECT_TRUE(f.Toggle(105));
  EXPECT_EQ(GetSetting("favourites", ""), "");
  EXPECT_TRUE(ReadEffectCodeList("favourites").empty());
}

TEST_F(Favourites, RecentEffectsNewestFirstWithoutRepeats) {
  TFavourites f;
  EXPECT_TRUE(f.NoteRecent(100));
  EXPECT_TRUE(f.NoteRecent(200));
  EXPECT_TRUE(f.NoteRecent(100));
  EXPECT_EQ(f.Recent, (std::vector<int>{100, 200}));
  EXPECT_EQ(GetSetting("recenteffects", "?"), "100,200");
  // The newest again changes nothing, not even the settings.
  SetSetting("recenteffects", "marker");
  EXPECT_FALSE(f.NoteRecent(100));
  EXPECT_EQ(GetSetting("recenteffects", "?"), "marker");
  EXPECT_FALSE(f.NoteRecent(612));

  // Twelve new codes follow 100 and 200, so with room for twelve both older ones are pushed out.
  for (int code : {101, 102, 103, 104, 105, 201, 202, 203, 204, 300, 301, 302}) f.NoteRecent(code);
  ASSERT_EQ(f.Recent.size(), 12u);
  EXPECT_EQ(f.Recent.front(), 302);
  EXPECT_EQ(IndexOfEffectCode(f.Recent, 200), -1);  // the oldest fell off

  // Pinned effects are left out of the shown recent ones.
  f.Toggle(302);
  f.Toggle(300);
  EXPECT_EQ(f.ShownRecent(), (std::vector<int>{301, 204, 203}));
}

}  // namespace
