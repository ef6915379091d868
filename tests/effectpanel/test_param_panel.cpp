/*
 * Drives the parameter panel through a rig that pairs it with a host holding the effects' records,
 * and checks what selecting, clicking and dragging do to both. Selecting an effect loads its
 * record into sliders, labels and switches and sets the panel's height by the rows shown. Option
 * switches take effect at once, while a moved value slider updates its label and arms the host's
 * preview timer without storing the value. Several tests clear the timer flag or note the
 * generation count before an action, so that a change can be put down to that action.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QSlider>

#include "PanelTestSupport.h"
#include "app/shell_test_support.h"
#include "core/EffectServices.h"
#include "core/Settings.h"
#include "effectpanel/PanelSwitch.h"

namespace {

using panel_test::TPanelRig;

int EnabledSliders(const TParamPanel& p) {
  int n = 0;
  for (QSlider* s : p.TrackBars) n += s->isEnabled();
  return n;
}

TEST(ParamPanel, CaptionsDecideWhichSlidersAreUsed) {
  struct TCase {
    int Code, Enabled;
    std::array<int, 5> Values;
  };
  // A value of 0 does not mean an unused slider: 201 has three sliders enabled, and at least two
  // of them stand at 0.
  const TCase cases[] = {{306, 2, {35, 0, 0, 0, 0}},      {105, 4, {50, 50, 50, 100, 0}},
                         {200, 3, {50, 50, 0, 0, 0}},     {201, 3, {50, 0, 0, 0, 0}},
                         {300, 5, {30, 40, 40, 100, 20}}, {204, 5, {40, 80, 60, 50, 60}}};
  TPanelRig rig;
  for (const TCase& c : cases) {
    rig.Select(c.Code);
    EXPECT_EQ(EnabledSliders(*rig.panel), c.Enabled) << c.Code;
    EXPECT_EQ(rig.panel->SliderValues(), c.Values) << c.Code;
    const TParameters& r = rig.host.Record(c.Code);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(rig.panel->ParamLabels[i]->text().toStdString(), r.Name(i + 1)) << c.Code;
      EXPECT_EQ(rig.panel->ValueLabels[i]->text().toInt(), c.Values[i]) << c.Code;
      // An unused slider's value shows as disabled too.
      EXPECT_EQ(rig.panel->ValueLabels[i]->isEnabled(), !r.Name(i + 1).empty()) << c.Code;
    }
  }
}

TEST(ParamPanel, SwitchRowsAndPanelHeight) {
  struct TCase {
    int Code;
    bool Angular;  // the record's switch
    bool Contour, PathsOnly, Svg, Smooth, AngularRow;
    int Height;
  };
  // The base height is 435 and each row shown adds 34. Effect 300 has the angular row, 435 + 34 =
  // 469, and with its switch on the track bar takes another row, which makes 503. Effect 503 with
  // its switch on shows contour, angular switch and track bar: 435 + 3 * 34 = 537.
  const TCase cases[] = {
      {400, false, false, false, false, false, false, 435},
      {505, false, false, true, false, false, false, 469},
      {510, false, false, false, false, true, false, 469},
      {401, false, false, false, false, true, false, 469},
      {300, false, false, false, false, false, true, 469},
      {300, true, false, false, false, false, true, 503},
      {309, false, false, false, true, false, true, 503},
      {503, false, true, false, false, false, true, 503},
      {503, true, true, false, false, false, true, 537},
  };
  TPanelRig rig;
  for (const TCase& c : cases) {
    // Set before Select, because the rows are laid out on selection. The record keeps the value,
    // so each case writes its own.
    rig.host.Record(c.Code).Angular = c.Angular;
    rig.Select(c.Code);
    const TParamPanel& p = *rig.panel;
    EXPECT_EQ(rig.Shown(p.ContourSwitch), c.Contour) << c.Code;
    EXPECT_EQ(rig.Shown(p.LabelContour), c.Contour) << c.Code;
    EXPECT_EQ(rig.Shown(p.PathsOnlySwitch), c.PathsOnly) << c.Code;
    EXPECT_EQ(rig.Shown(p.VectorStrokesSwitch), c.Svg) << c.Code;
    EXPECT_EQ(rig.Shown(p.SmoothEdgesSwitch), c.Smooth) << c.Code;
    EXPECT_EQ(rig.Shown(p.AngularSwitch), c.AngularRow) << c.Code;
    EXPECT_EQ(rig.Shown(p.AngularTrackBar), c.AngularRow && c.Angular) << c.Code;
    EXPECT_EQ(p.ParamsRect->height(), c.Height) << c.Code;
    // The button keeps its distance from the lower edge: its y is 364 at height 435 and 466 at
    // height 537.
    EXPECT_EQ(p.Button1->y(), c.Height - 435 + 364) << c.Code;
  }
}

TEST(ParamPanel, EraseBackgroundIsOfferedToItsEffectsOnly) {
  TPanelRig rig;
  for (int code : {100, 105, 204, 305, 307, 308, 503, 615, 701}) {
    rig.Select(code);
    EXPECT_TRUE(rig.panel->EraseBdSwitch->isEnabled()) << code;
  }
  // The same panel goes on from 701, where the switch was enabled, so selecting must also disable
  // it again.
  for (int code : {306, 309, 400, 505, 600}) {
    rig.Select(code);
    EXPECT_FALSE(rig.panel->EraseBdSwitch->isEnabled()) << code;
  }
}

TEST(ParamPanel, AngularitySwitchShowsTheStoredLevel) {
  TPanelRig rig;
  // Stored while the switch is off and the track bar hidden; the bar must come up with this 70 and
  // not with a default.
  rig.host.Record(300).AngularLevel = 70;
  rig.Select(300);
  ASSERT_FALSE(rig.Shown(rig.panel->AngularTrackBar));
  const int before = rig.panel->ParamsRect->height();
  rig.panel->AngularSwitchClick();
  EXPECT_TRUE(rig.host.Record(300).Angular);
  EXPECT_TRUE(rig.panel->AngularSwitch->IsOn());
  EXPECT_TRUE(rig.Shown(rig.panel->AngularTrackBar));
  EXPECT_EQ(rig.panel->AngularTrackBar->value(), 70);
  EXPECT_EQ(rig.panel->AngularLabelpc->text(), "70");
  EXPECT_EQ(rig.panel->ParamsRect->height(), before + 34);
  // Moving this bar writes the record straight away, unlike the five value sliders, whose values
  // are stored when the preview starts.
  rig.panel->AngularTrackBar->setValue(20);
  EXPECT_EQ(rig.host.Record(300).AngularLevel, 20);
}

TEST(ParamPanel, SwitchLooks) {
  TPanelSwitch sw;
  QPalette dark = sw.palette();
  dark.setColor(QPalette::Window, QColor(0x1E2A3C));
  sw.setPalette(dark);
  sw.SetOn(true);
  EXPECT_EQ(sw.ThumbX(), 38 - 18 - 1);
  EXPECT_EQ(sw.TrackColor(), 0xFF61B9D2u);
  EXPECT_EQ(sw.ThumbColor(), 0xFFFFFFFFu);
  sw.SetOn(false);
  EXPECT_EQ(sw.ThumbX(), 1);
  EXPECT_EQ(sw.TrackColor(), 0x2EFFFFFFu);
  EXPECT_EQ(sw.ThumbColor(), 0xFF808080u);
  // On a light panel the off track is a dark veil.
  QPalette light = sw.palette();
  light.setColor(QPalette::Window, QColor(0xE8ECF2));
  sw.setPalette(light);
  // The palette changed with no SetOn in between, so the off track takes its colour from the
  // current window colour.
  EXPECT_EQ(sw.TrackColor(), TPanelSwitch::kOffTrackLight);
}

TEST(ParamPanel, SwitchesFlipTheirOptionsAndAskForAPreview) {
  TPanelRig rig;
  rig.Select(510);
  ASSERT_TRUE(rig.host.Record(510).SmoothEdges);
  // A local copy of the host's count; the ++ in the expectations asks for exactly one step per
  // click.
  int generation = rig.host.Generation;
  rig.panel->SmoothEdgesSwitchClick();
  EXPECT_FALSE(rig.host.Record(510).SmoothEdges);
  EXPECT_FALSE(rig.panel->SmoothEdgesSwitch->IsOn());
  EXPECT_EQ(rig.host.Generation, ++generation);

  rig.panel->EraseBdSwitchClick();
  EXPECT_FALSE(rig.host.Erase);
  EXPECT_EQ(rig.host.Generation, ++generation);

  // "Add texture" arms the timer without advancing the generation.
  rig.host.Timer = false;
  rig.panel->AddTextureSwitchClick();
  EXPECT_FALSE(rig.host.Texture);
  EXPECT_EQ(rig.panel->AddTextureSwitch->ThumbColor(), TPanelSwitch::kOffThumb);
  EXPECT_EQ(rig.host.Generation, generation);
  EXPECT_TRUE(rig.host.Timer);
  rig.panel->AddTextureSwitchClick();
  EXPECT_TRUE(rig.host.Texture);

  rig.Select(503);
  rig.panel->ContourSwitchClick();
  EXPECT_TRUE(rig.panel->FDrawContourChecked);
  EXPECT_TRUE(rig.host.ContourWindow);
  rig.Select(400);  // the contour row hides, and the colour window with it
  EXPECT_FALSE(rig.host.ContourWindow);

  rig.Select(505);
  rig.panel->ContourColorSetting = [] { return 0xFF112233u; };
  rig.panel->ContourWidthSetting = [] { return 2.5f; };
  // The click copies colour and width from the two callbacks into the panel, so they have to be
  // set before it.
  rig.panel->PathsOnlySwitchClick();
  EXPECT_TRUE(rig.panel->FSvgPathsOnly);
  EXPECT_EQ(rig.panel->FSvgPathColor, 0xFF112233u);
  EXPECT_EQ(rig.panel->FSvgPathWidth, 2.5f);

  rig.Select(309);
  rig.host.Load = true;  // ignored while a picture loads
  rig.panel->VectorStrokesSwitchClick();
  EXPECT_FALSE(rig.panel->FPaletteKnifeVector);
  rig.host.Load = false;
  rig.panel->VectorStrokesSwitchClick();
  EXPECT_TRUE(rig.panel->FPaletteKnifeVector);
  EXPECT_TRUE(rig.panel->VectorStrokesSwitch->IsOn());
}

TEST(ParamPanel, SmoothEdgesOfOtherEffectsShowsTheRecordOf401) {
  TPanelRig rig;
  // The switch's row is hidden for 300, yet its state is taken from the record of 401.
  rig.host.Record(401).SmoothEdges = true;
  rig.Select(300);
  EXPECT_TRUE(rig.panel->SmoothEdgesSwitch->IsOn());
}

TEST(ParamPanel, ResettingTheEffectRestoresItsDefaultsOnly) {
  TPanelRig rig;
  rig.host.Record(301).Value1 = 3;
  rig.Select(300);
  rig.panel->TrackBars[0]->setValue(90);
  rig.panel->TrackBars[4]->setValue(1);
  // Moving the sliders did not store their values, so the record is changed by hand to show that
  // the reset reaches it as well as the controls.
  rig.host.Record(300).Value1 = 90;
  rig.host.Record(300).Angular = true;
  rig.host.Record(300).AngularLevel = 80;
  rig.panel->ParamsLabelDblClick();
  EXPECT_EQ(rig.panel->SliderValues(), (std::array<int, 5>{30, 40, 40, 100, 20}));
  EXPECT_EQ(rig.host.Record(300).Value1, 30);
  EXPECT_FALSE(rig.host.Record(300).Angular);
  EXPECT_EQ(rig.host.Record(300).AngularLevel, 50);
  EXPECT_EQ(rig.panel->AngularTrackBar->value(), 50);
  EXPECT_EQ(rig.host.Record(301).Value1, 3);  // other effects keep their values
}

TEST(ParamPanel, ResettingOneSliderLeavesTheOthers) {
  TPanelRig rig;
  rig.Select(200);
  for (int i = 0; i < 3; ++i) rig.panel->TrackBars[i]->setValue(77);
  TParameters& r = rig.host.Record(200);
  r.Value1 = r.Value2 = r.Value3 = 77;
  rig.host.Timer = false;
  // The index counts from 0, so 2 means the third slider and Value3, whose default for effect 200
  // is 0. The 77s of the other two must survive.
  rig.panel->ParamLabelDblClick(2);
  EXPECT_EQ(rig.panel->SliderValues(), (std::array<int, 5>{77, 77, 0, 0, 0}));
  EXPECT_EQ(r.Value1, 77);
  EXPECT_EQ(r.Value3, 0);
  EXPECT_EQ(rig.panel->ValueLabels[2]->text(), "0");
  EXPECT_TRUE(rig.host.Timer);
}

TEST(ParamPanel, SliderMovesUpdateTheirLabelAndArmThePreviewOnly) {
  TPanelRig rig;
  rig.Select(100);
  rig.host.Timer = false;
  rig.panel->TrackBars[1]->setValue(63);
  EXPECT_EQ(rig.panel->ValueLabels[1]->text(), "63");
  EXPECT_TRUE(rig.host.Timer);
  EXPECT_EQ(rig.host.Record(100).Value2, 50);  // stored when the preview starts
}

TEST(ParamPanel, SeedPrompt) {
  shell_test::TempFolders folders;
  struct TCase {
    const char* Answer;
    bool Ok;
    const char* Offered;  // the fixed seed while it is on, else the last run's
    bool FixedAfter;
    int SeedAfter;
    const char* Setting;  // nullptr: not written
  };
  // The cases build on one another and cannot be reordered. The first finds no fixed seed, is
  // offered the last run's 1234 and fixes 42, with the spaces trimmed. Text that is not a number
  // and a cancelled prompt change nothing, so 42 is offered again. An empty answer returns to
  // automatic but leaves FixedSeed at 42, and the next prompt therefore offers 1234 once more.
  const TCase cases[] = {
      {" 42 ", true, "1234", true, 42, "42"}, {"abc", true, "42", true, 42, nullptr},
      {"7", false, "42", true, 42, nullptr},  {"", true, "42", false, 42, "auto"},
      {"-5", true, "1234", true, -5, "-5"},
  };
  TPanelRig rig;
  FixedSeedActive = false;
  FixedSeed = 0;
  LastEffectSeed = 1234;
  for (const TCase& c : cases) {
    // A marker, so that an answer that writes no setting can be told from one that does.
    SetSetting("seed", "unchanged");
    const int generation = rig.host.Generation;
    std::string offered;
    rig.panel->InputQuery = [&](const std::string& caption, const std::string& prompt,
                                std::string& text) {
      EXPECT_EQ(caption, "Random seed");
      EXPECT_EQ(prompt, "Seed (empty: automatic)");
      offered = text;
      text = c.Answer;
      return c.Ok;
    };
    rig.panel->ParamsLabelRightClick();
    EXPECT_EQ(offered, c.Offered) << c.Answer;
    EXPECT_EQ(FixedSeedActive.load(), c.FixedAfter) << c.Answer;
    EXPECT_EQ(FixedSeed.load(), c.SeedAfter) << c.Answer;
    EXPECT_EQ(GetSetting("seed", ""), c.Setting ? c.Setting : "unchanged") << c.Answer;
    // The generation advances by one exactly where the setting is written; a rejected or cancelled
    // answer leaves it alone.
    EXPECT_EQ(rig.host.Generation, generation + (c.Setting ? 1 : 0)) << c.Answer;
  }
  // The seed is global state, so it is switched off again for tests that run later in the process.
  FixedSeedActive = false;
}

}  // namespace

namespace {

TEST(ParamPanel, ApplyButtonPressedLook) {
  panel_test::TPanelRig rig;
  rig.root->show();
  QPushButton* b = rig.panel->Button1;
  const QPoint rest = b->pos();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(b, &press);
  EXPECT_EQ(b->pos(), rest + QPoint(2, 2));
  EXPECT_NE(b->graphicsEffect(), nullptr);
  // No button is held any more at this point, hence Qt::NoButton for the held ones. The position
  // lies inside the button, so Qt takes press and release together as a click.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(b, &release);
  EXPECT_EQ(b->pos(), rest);
  EXPECT_EQ(b->graphicsEffect(), nullptr);
  EXPECT_EQ(rig.host.Runs.size(), 1u);  // the click went through
}

}  // namespace
