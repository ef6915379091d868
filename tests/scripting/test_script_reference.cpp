/*
 * Checks the script reference at two levels: the text itself and the pane that shows it. The first
 * tests build the help text, follow the index hotspots to their target lines, classify single
 * lines and feed the closing example to the parser. The pane tests open a TFormScriptEditor over a
 * do-nothing owner, drive it with button clicks and hand-made mouse and key events, and read the
 * outcome back from its widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <memory>
#include <set>

#include "platform/Text.h"
#include "scripting/ScriptEditor.h"
#include "scripting/ScriptParser.h"
#include "scripting/ScriptReference.h"

namespace {

TEST(ScriptReference, QuickIndexOfNineLinesLeadsToTheHeadings) {
  std::vector<THelpIndexHotspot> hs;
  const std::string text = BuildHelpText(hs);
  EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
  const std::vector<std::string> lines = plat::SplitLines(text);
  EXPECT_EQ(lines[0], "MARQUEVELLIN SCRIPT REFERENCE");
  EXPECT_EQ(lines[3], "QUICK INDEX  (click a command to jump)");
  EXPECT_EQ(lines[5], "ANTIALIASING  BLEND         CANVAS");
  EXPECT_EQ(lines[13], "WATERMARK     ");
  EXPECT_EQ(lines[14], "");
  ASSERT_EQ(hs.size(), 25u);
  for (size_t k = 0; k < hs.size(); ++k) {
    const THelpIndexHotspot& h = hs[k];
    const std::string key = HelpIndexKeywords()[k];
    EXPECT_EQ(lines[size_t(h.LineIndex)].substr(size_t(h.StartCol), size_t(h.Len)), key);
    ASSERT_GE(h.TargetLine, 15) << key;
    EXPECT_TRUE(IsCommandHeading(lines[size_t(h.TargetLine)], key)) << key;
  }
  const auto target = [&](const char* key) {
    for (size_t k = 0; k < hs.size(); ++k)
      if (HelpIndexKeywords()[k] == std::string(key)) return lines[size_t(hs[k].TargetLine)];
    return std::string();
  };
  EXPECT_EQ(target("TEXT"), "TEXT");  // the section title, not the command
  EXPECT_EQ(target("TEXTURE"), "TEXTURE");
  EXPECT_EQ(target("RESIZE"), "RESIZE");
  EXPECT_EQ(target("FRAME").rfind("FRAME [#N]", 0), 0u);
  EXPECT_EQ(target("SEED"), "SEED <n> | AUTO");
}

TEST(ScriptReference, LineStyles) {
  // Style depends on the neighbours too: TEXT is a heading because dashes follow it, while RESET,
  // also a lone upper-case word, is a command since ordinary text follows. The closing # has no
  // line after it, so classifying must not look past the end.
  const std::vector<std::string> l = {"TEXT",    "----",  "  # a comment",      "  Example: RESET",
                                      "  plain", "RESET", "Available effects:", "X y",
                                      "#"};
  EXPECT_EQ(HelpLineStyle(l, 0), THelpLineStyle::Heading);
  EXPECT_EQ(HelpLineStyle(l, 1), THelpLineStyle::Heading);
  EXPECT_EQ(HelpLineStyle(l, 2), THelpLineStyle::Comment);
  EXPECT_EQ(HelpLineStyle(l, 3), THelpLineStyle::Example);
  EXPECT_EQ(HelpLineStyle(l, 4), THelpLineStyle::Normal);
  EXPECT_EQ(HelpLineStyle(l, 5), THelpLineStyle::Command);
  EXPECT_EQ(HelpLineStyle(l, 6), THelpLineStyle::Normal);
  EXPECT_EQ(HelpLineStyle(l, 7), THelpLineStyle::Normal);  // one letter is no command
  EXPECT_EQ(HelpLineStyle(l, 8), THelpLineStyle::Comment);
}

TEST(ScriptReference, FullExampleIsAWorkingScript) {
  const std::vector<std::string> lines = plat::SplitLines(ScriptReferenceText());
  const auto at = std::find(lines.begin(), lines.end(), "FULL EXAMPLE");
  ASSERT_NE(at, lines.end());
  // Skips the title and the line under it, so the parser gets only the script, up to the end of
  // the text.
  std::vector<std::string> script(at + 2, lines.end());
  std::vector<TScriptCommand> commands;
  std::vector<std::string> errors;
  EXPECT_TRUE(ParseScript(script, commands, errors)) << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(commands.size(), 11u);
}

// Answers each callback without a dialog, so no test waits for a user. Tests declare it before the
// editor, which is therefore destroyed first.
class TOwner : public IScriptEditorOwner {
 public:
  TScriptEditorState ScriptEditorState() const override { return {}; }
  bool ConfirmOverwrite(const std::string&) override { return true; }
  void ShowMessage(const std::string&) override {}
  void SetCancel(bool) override {}
};

TEST(ScriptReferencePane, IndexClickJumpsAndTheTopButtonReturns) {
  TOwner owner;
  TFormScriptEditor editor(owner);
  editor.show();
  editor.SkSvg1->click();
  ASSERT_TRUE(editor.MemoScriptHelp->isVisible());
  QPlainTextEdit* memo = editor.MemoHelp;
  const auto& hs = editor.IndexHotspots();
  // "TEXT" is keyword 21; click the middle of its letters.
  const THelpIndexHotspot& text = hs[20];
  QTextCursor c(memo->document()->findBlockByNumber(text.LineIndex));
  c.setPosition(c.position() + text.StartCol + 1);
  const QPoint at = memo->cursorRect(c).center() + QPoint(2, 0);
  ASSERT_EQ(editor.IndexHotspotAt(at), 20);
  EXPECT_EQ(editor.IndexHotspotAt(memo->cursorRect(c).center() - QPoint(30, 0)), -1);
  // No press is sent first: the release alone must trigger the jump. It goes to the viewport, in
  // whose coordinates the point is given.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at),
                      memo->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(memo->viewport(), &release);
  EXPECT_EQ(memo->textCursor().blockNumber(), text.TargetLine);
  // The cursor could sit on the target line anywhere in view; this asks that the line is also
  // scrolled to the top.
  EXPECT_EQ(memo->cursorForPosition(QPoint(4, 4)).blockNumber(), text.TargetLine);
  EXPECT_TRUE(editor.BtnScrollTop->isVisibleTo(&editor));
  editor.BtnScrollTop->click();
  EXPECT_EQ(memo->verticalScrollBar()->value(), 0);
  EXPECT_FALSE(editor.BtnScrollTop->isVisibleTo(&editor));
  // A click into the script hides the pane; the help icon toggles it.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(editor.MemoScript->viewport(), &press);
  EXPECT_FALSE(editor.MemoScriptHelp->isVisible());
  editor.SkSvg1->click();
  EXPECT_TRUE(editor.MemoScriptHelp->isVisible());
  editor.SkSvg1->click();
  EXPECT_FALSE(editor.MemoScriptHelp->isVisible());
}

}  // namespace

namespace {

TEST(ScriptReferencePane, EveryLineFitsWithoutScrollingSideways) {
  TOwner owner;
  TFormScriptEditor editor(owner);
  editor.show();
  editor.SkSvg1->click();
  QApplication::processEvents();
  EXPECT_EQ(editor.MemoHelp->horizontalScrollBar()->maximum(), 0);
}

TEST(ScriptReferencePane, TabCyclesOnlyThroughThePanesControls) {
  TOwner owner;
  TFormScriptEditor editor(owner);
  editor.show();
  editor.activateWindow();
  editor.SkSvg1->click();
  editor.MemoHelp->setFocus();
  std::set<QWidget*> seen;
  for (int i = 0; i < 8; ++i) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // A form's focusWidget() names the child that has or would get the focus, so the loop does not
    // depend on the window being active.
    ASSERT_NE(editor.focusWidget(), nullptr);
    QApplication::sendEvent(editor.focusWidget(), &tab);
    QWidget* f = editor.focusWidget();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(editor.MemoScriptHelp->isAncestorOf(f)) << f->objectName().toStdString();
    seen.insert(f);
  }
  // A Tab that did nothing would pass the ancestor check eight times, so focus must also have
  // reached two different widgets.
  EXPECT_GE(seen.size(), 2u);
  // Without the pane Tab leaves the script memo for the other controls.
  editor.BtnCloseScriptHelp->click();
  editor.MemoScript->setFocus();
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(editor.MemoScript, &tab);
  EXPECT_NE(editor.focusWidget(), editor.MemoScript);
  EXPECT_EQ(editor.MemoScript->toPlainText().count(QLatin1Char('\t')), 0);
}

}  // namespace
