/*
 * Checks that a form's captions and hints turn French and back to English, and that captions too
 * wide for their control get a smaller font. The fixture loads eight English-French pairs into a
 * dictionary shared by the whole program, and the translation tests build a TTestForm and call
 * TranslateComponent and RevertComponent on its root. What was remembered per widget is read back
 * through RememberedCaption and RememberedHint. The fitting tests mostly use bare labels and
 * buttons, set font size and geometry first, then call FitTextControl and look at the resulting
 * size.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <cmath>
#include <memory>

#include "app/Controls.h"
#include "app/DictionaryForms.h"
#include "core/Dictionary.h"
#include "shell_test_support.h"

namespace {

// A form with a label, a button, a check box, a speed button and an expander, and a
// frame nested in it that owns its own label.
struct TTestForm {
  TTestForm() {
    Form = std::make_unique<QWidget>();
    Form->setObjectName("TestForm");
    MarkAsOwner(Form.get());
    // The panel is not marked as an owner, so the label inside it still counts as the form's and
    // is translated with it. The frame further down sits in the same panel but is marked, which
    // cuts its label off from the form.
    auto* panel = new QWidget(Form.get());
    Label = new QLabel("Painting", panel);
    Label->setObjectName("Label1");
    Label->setToolTip("Brush size\r\nOpacity");
    Button = new QPushButton("Apply effect", Form.get());
    Button->setToolTip("Apply effect");
    Check = new QCheckBox("Add texture", Form.get());
    Speed = new QToolButton(Form.get());
    Speed->setText("Undo");
    Speed->setToolTip("No entry for this hint");
    Expander = new TExpander(Form.get());
    Expander->SetText("Stylize");
    Frame = new QWidget(panel);
    MarkAsOwner(Frame);
    FrameLabel = new QLabel("Painting", Frame);
  }
  // Only the form is held here. The raw pointers below are Qt children and die with it; a test may
  // delete one early, since a deleted child takes itself off its parent's list.
  std::unique_ptr<QWidget> Form;
  QLabel* Label;
  QPushButton* Button;
  QCheckBox* Check;
  QToolButton* Speed;
  TExpander* Expander;
  QWidget* Frame;
  QLabel* FrameLabel;
};

class TranslateForms : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two lists pair up by position: the first entry "Painting" gives "Peinture", the last
    // "Watercolor" gives "Aquarelle". A word added to one list needs its partner at the same place
    // in the other.
    BuildTranslations({"Painting", "Apply effect", "Add texture", "Undo", "Stylize", "Brush size",
                       "Opacity", "Watercolor"},
                      {"Peinture", "Appliquer l'effet", "Ajouter une texture", "Annuler",
                       "Styliser", "Taille du pinceau", "Opacité", "Aquarelle"});
    SetCurrentLanguage("fr");
  }
  void TearDown() override {
    // Dictionary and language are global, so both are put back, or the next test would start in
    // French.
    ClearTranslations();
    SetCurrentLanguage("en");
  }
  shell_test::TempFolders Folders;
};

TEST_F(TranslateForms, TranslateAndRevertRestoreEveryCaptionAndHint) {
  TTestForm f;
  TranslateComponent(f.Form.get());
  EXPECT_EQ(f.Label->text(), "Peinture");
  EXPECT_EQ(f.Button->text(), "Appliquer l'effet");
  EXPECT_EQ(f.Check->text(), "Ajouter une texture");
  EXPECT_EQ(f.Speed->text(), "Annuler");
  EXPECT_EQ(f.Expander->Text(), "Styliser");
  // Hints: line by line, whole text, or left in English.
  EXPECT_EQ(f.Label->toolTip(), QString::fromUtf8("Taille du pinceau\r\nOpacité"));
  EXPECT_EQ(f.Button->toolTip(), "Appliquer l'effet");
  EXPECT_EQ(f.Speed->toolTip(), "No entry for this hint");
  // The nested frame owns its label: the form leaves it alone.
  EXPECT_EQ(f.FrameLabel->text(), "Painting");

  // Translating again changes nothing (the translations are not taken as stale).
  TranslateComponent(f.Form.get());
  EXPECT_EQ(f.Label->text(), "Peinture");

  // Reverting has to bring back the exact English, including the "\r\n" inside the two-line hint,
  // although each of its lines was translated separately.
  RevertComponent(f.Form.get());
  EXPECT_EQ(f.Label->text(), "Painting");
  EXPECT_EQ(f.Button->text(), "Apply effect");
  EXPECT_EQ(f.Check->text(), "Add texture");
  EXPECT_EQ(f.Speed->text(), "Undo");
  EXPECT_EQ(f.Expander->Text(), "Stylize");
  EXPECT_EQ(f.Label->toolTip(), "Brush size\r\nOpacity");
  EXPECT_EQ(f.Button->toolTip(), "Apply effect");
}

TEST_F(TranslateForms, CaptionSetByCodeIsStaleAndBecomesTheEnglishText) {
  // The log is switched on before the first translation, so that a stale line from any of the
  // calls below would be counted.
  Folders.EnableDebugLog();
  TTestForm f;
  TranslateComponent(f.Form.get());
  f.Label->setText("Watercolor");  // code re-captions while French is shown
  TranslateComponent(f.Form.get());
  // "Watercolor" is neither the remembered "Painting" nor its French "Peinture", so it is taken as
  // new English text, remembered in place of the old one and translated.
  EXPECT_EQ(f.Label->text(), "Aquarelle");
  EXPECT_EQ(RememberedCaption(f.Label), "Watercolor");
  RevertComponent(f.Form.get());
  EXPECT_EQ(f.Label->text(), "Watercolor");
  const auto log = shell_test::LogMessages(shell_test::ReadBytes(Folders.DebugLogFile()));
  int stale = 0;
  for (const std::string& m : log)
    if (m.find("STALE: was \"Painting\" now \"Watercolor\"") != std::string::npos) ++stale;
  // Exactly one: neither the first translation nor the revert may report a stale caption.
  EXPECT_EQ(stale, 1);
}

TEST_F(TranslateForms, EmptyDictionaryRemembersNothing) {
  // Removes the fixture's pairs but leaves the language at "fr", so it is the empty dictionary
  // alone that keeps captions from being remembered.
  ClearTranslations();
  TTestForm f;
  TranslateComponent(f.Form.get());
  EXPECT_EQ(f.Label->text(), "Painting");
  EXPECT_EQ(RememberedCaption(f.Label), "");
}

TEST_F(TranslateForms, MemoriesLeaveWithTheirComponents) {
  TTestForm f;
  TranslateComponent(f.Form.get());
  // After the delete this pointer serves only as a lookup key. RememberedCaption must not read
  // through it, because the check box is gone by then.
  const QObject* gone = f.Check;
  EXPECT_EQ(RememberedCaption(gone), "Add texture");
  delete f.Check;
  EXPECT_EQ(RememberedCaption(gone), "");
  // Here the widgets stay alive and only their memories go, for the caption as well as the hint.
  ForgetComponents(f.Form.get());
  EXPECT_EQ(RememberedCaption(f.Label), "");
  EXPECT_EQ(RememberedHint(f.Label), "");
}

TEST_F(TranslateForms, SetComponentHintFollowsLaterSwitches) {
  TTestForm f;
  // The hint is passed in English and shown in French at once. The English is remembered too,
  // which is why the revert finds it although no TranslateComponent ran on this form.
  SetComponentHint(f.Speed, "Watercolor");
  EXPECT_EQ(f.Speed->toolTip(), "Aquarelle");
  RevertComponent(f.Form.get());
  EXPECT_EQ(f.Speed->toolTip(), "Watercolor");
}

// --- fitting ---

struct TFitCase {
  const char* what;
  double size;
  // A width of 0 makes the test work out the width itself from the font's metrics.
  int width, height;
  bool autoSize;
  const char* text;
  double minSize, maxSize;  // expected result range
};

TEST_F(TranslateForms, FitTextControlShrinksAtMostTwoPointsNeverBelowNine) {
  QWidget parent;
  // The lower limit is two points under the start, but not under nine: 14 may go to 12, 10 only to
  // 9, and 9 stays. A label taller than twice its font counts as multi-line and keeps its size: at
  // height 24, size 10 is multi-line (24 > 20) but size 14 is not (24 < 28).
  const TFitCase cases[] = {
      {"fits", 14, 400, 24, false, "Short", 14, 14},
      {"far too long", 14, 60, 24, false, "A caption much too long for its label", 12, 12},
      {"a little long", 14, 0, 24, false, "Brushstrokes", 12.5, 13.5},
      {"nine stays", 9, 40, 18, false, "A caption much too long for its label", 9, 9},
      {"ten stops at nine", 10, 40, 18, false, "A caption much too long for its label", 9, 9},
      {"multi-line", 10, 40, 24, false, "A caption much too long for its label", 10, 10},
      {"auto size", 14, 40, 24, true, "A caption much too long for its label", 14, 14},
  };
  for (const TFitCase& c : cases) {
    auto* l = new QLabel(c.text, &parent);
    l->setProperty("autoSize", c.autoSize);
    SetFontSize(l, c.size);
    int width = c.width;
    if (width == 0) {  // one point too big: a width that fits at 13 but not at 14
      QFont f = l->font();
      f.setPixelSize(13);
      // Rounded up because the measured width is fractional, with two pixels to spare. The
      // expected range of 12.5 to 13.5 leaves room for half-point steps.
      width = static_cast<int>(std::ceil(QFontMetricsF(f).horizontalAdvance(c.text))) + 2;
    }
    l->setGeometry(0, 0, width, c.height);
    EXPECT_TRUE(FitTextControl(l)) << c.what;
    // The small tolerance absorbs rounding in the floating-point sizes.
    EXPECT_GE(FontSize(l), c.minSize - 1e-6) << c.what;
    EXPECT_LE(FontSize(l), c.maxSize + 1e-6) << c.what;
  }
}

TEST_F(TranslateForms, FitStartsAgainFromTheInitialSize) {
  QWidget parent;
  auto* l = new QLabel("A caption much too long for its label", &parent);
  SetFontSize(l, 14);
  l->setGeometry(0, 0, 60, 24);
  FitTextControl(l);
  // If the second call started from the shrunken size, 12 could drop again towards 10. Equal
  // results show that each fit starts from the kept 14.
  const double once = FontSize(l);
  FitTextControl(l);
  EXPECT_DOUBLE_EQ(FontSize(l), once);
  l->setText("Short");  // another language: back to the kept size
  FitTextControl(l);
  EXPECT_DOUBLE_EQ(FontSize(l), 14);
  // A multi-line label (taller than twice its font) is never shrunk.
  auto* tall = new QLabel("A caption much too long for its label", &parent);
  SetFontSize(tall, 12);
  // 30 is more than twice 12, so the label counts as multi-line although its text is far too wide
  // for one line of 60.
  tall->setGeometry(0, 0, 60, 30);
  FitTextControl(tall);
  EXPECT_DOUBLE_EQ(FontSize(tall), 12);
}

TEST_F(TranslateForms, ButtonsFitWithWrapping) {
  QWidget parent;
  auto* b = new QPushButton("Two words", &parent);
  SetFontSize(b, 14);
  b->setGeometry(0, 0, 60, 60);
  FitTextControl(b);
  // Wrapped onto two lines the text fits at its own size.
  EXPECT_DOUBLE_EQ(FontSize(b), 14);
  // A caption too long for one line turns wrapping on; the button then draws it wrapped.
  auto* wrapped = new TButton("Image par défaut", &parent);
  SetFontSize(wrapped, 14);
  wrapped->setGeometry(0, 0, 70, 50);
  FitTextControl(wrapped);
  EXPECT_TRUE(wrapped->property("mqWrapText").toBool());
  // Grabbing makes the button paint itself, so the drawing of a wrapped caption is run as well.
  EXPECT_FALSE(wrapped->grab().isNull());
  // A label without a parent is reported as fitting and keeps its 14 points, however small it is.
  // No parent will free it either, hence the delete at the end.
  auto* noParent = new QLabel("Long text that does not fit");
  SetFontSize(noParent, 14);
  noParent->setGeometry(0, 0, 20, 20);
  EXPECT_TRUE(FitTextControl(noParent));
  EXPECT_DOUBLE_EQ(FontSize(noParent), 14);
  delete noParent;
}

TEST(TextFits, Rules) {
  QFont f;
  f.setPixelSize(14);
  // With no font, or with a width of 0 as on the next line, there is nothing to measure against
  // and the text counts as fitting.
  EXPECT_TRUE(TextFits("anything", nullptr, 1, 1, false));
  EXPECT_TRUE(TextFits("anything", &f, 0, 10, false));
  EXPECT_TRUE(TextFits("Hi", &f, 200, 20, false));
  EXPECT_FALSE(TextFits("A long caption on one line", &f, 40, 20, false));
  EXPECT_TRUE(TextFits("Two words", &f, 60, 60, true));
  // Wrapping does not lift the height limit: the same words that fit into 60 by 60 fail at a
  // height of 10.
  EXPECT_FALSE(TextFits("Two words", &f, 60, 10, true));
}

TEST_F(TranslateForms, FitTranslatedTextsShrinksOwnedCaptions) {
  // The form is not marked as an owner here, yet its label is found and fitted.
  QWidget form;
  auto* l = new QLabel("A caption much too long for its label", &form);
  SetFontSize(l, 14);
  l->setGeometry(0, 0, 60, 24);
  FitTranslatedTexts(&form);
  EXPECT_LT(FontSize(l), 14);
}

}  // namespace
