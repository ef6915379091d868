/*
 * Tests the animated cube of the script editor, first as pure functions of phase and time, then
 * inside a live editor window. The window test is one sequence in which each step relies on the
 * state left by the one before: show, run, finish, lose focus, regain it, close. Ticks are fed by
 * hand with chosen millisecond times.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>

#include "platform/MainThread.h"
#include "scripting/EditorCube.h"
#include "scripting/ScriptEditor.h"

namespace {

TEST(EditorCube, ColourCycleHalfEdgeAndGlide) {
  EXPECT_EQ(CubeBaseColor(0), 0xFF00CFFFu);
  EXPECT_EQ(CubeBaseColor(1.0f / 3), 0xFF00FF88u);
  EXPECT_EQ(CubeBaseColor(2.0f / 3), 0xFFFF8C00u);
  EXPECT_FLOAT_EQ(CubeHalfEdge(0), 42);
  EXPECT_FLOAT_EQ(CubeHalfEdge(0.5f), 32);
  EXPECT_FLOAT_EQ(CubeGlide(0.5f, -20), 0);  // a memo narrower than the box
  EXPECT_FLOAT_EQ(CubeGlide(0.5f, 300), 300);
  // A last time of 0 means no earlier frame and yields 50 ms; longer gaps are capped at 100 ms, so
  // a stall cannot make the cube jump.
  EXPECT_FLOAT_EQ(CubeFrameSeconds(0, 5000), 0.05f);
  EXPECT_FLOAT_EQ(CubeFrameSeconds(1000, 1030), 0.03f);
  EXPECT_FLOAT_EQ(CubeFrameSeconds(1000, 9000), 0.1f);
  // Deeper edges are darker; the alpha follows the pass.
  EXPECT_EQ(CubeEdgeColor(0xFFFFFFFF, -1.75f, 1), 0xFFFFFFFFu);
  // At depth 1.75 the channels drop to 0.4 (255 to 102, 0x66), and alpha 0.24 becomes 61, 0x3D.
  EXPECT_EQ(CubeEdgeColor(0xFFFFFFFF, 1.75f, 0.24f), 0x3D666666u);
}

TEST(EditorCube, PhasesWrapAndEdgesComeFurthestFirst) {
  TEditorCubePhases p;
  AdvanceCubePhases(p, 7);  // RotY: 7/6 of a turn
  EXPECT_NEAR(p.RotY, 1.0f / 6, 1e-5);
  EXPECT_NEAR(p.Color, 0.75f, 1e-5);
  const auto edges = CubeEdges(p, 80, 80);
  // Greater depth is further away, so drawing in this order lets near edges cover far ones.
  for (size_t i = 1; i < edges.size(); ++i) EXPECT_GE(edges[i - 1].Depth, edges[i].Depth);
  for (const TCubeEdge& e : edges) {
    // A corner lies at most sqrt(3), about 1.732, half edges from the centre, and the half edge
    // peaks at 42.
    EXPECT_LE(std::abs(e.X0 - 80), 42 * 1.74f);
    EXPECT_LE(std::abs(e.Y1 - 80), 42 * 1.74f);
  }
}

class TOwner : public IScriptEditorOwner {
 public:
  TScriptEditorState ScriptEditorState() const override { return {}; }
  bool ConfirmOverwrite(const std::string&) override { return true; }
  void ShowMessage(const std::string&) override {}
  void SetCancel(bool) override {}
};

TEST(EditorCube, RunsWhileIdleAndStopsForRunsAndClosing) {
  TOwner owner;
  TFormScriptEditor editor(owner);
  editor.show();
  plat::PumpMainThread(20);  // the deferred start after showing
  EXPECT_TRUE(editor.CubeRunning());
  EXPECT_TRUE(editor.CubePaintBox()->isVisibleTo(&editor));
  editor.MemoScript->setPlainText(QStringLiteral("RESET"));
  editor.BtnRunClick();
  EXPECT_FALSE(editor.CubeRunning());
  EXPECT_FALSE(editor.CubePaintBox()->isVisibleTo(&editor));
  editor.StartCubeAnimation();  // nothing while running
  EXPECT_FALSE(editor.CubeRunning());
  editor.FinishRun("");
  EXPECT_TRUE(editor.CubeRunning());
  // Another window active: hidden within one tick, phases kept.
  QWidget other;
  other.show();
  other.activateWindow();
  QApplication::processEvents();
  ASSERT_FALSE(editor.isActiveWindow());
  const float rot = editor.CubePhases().RotY;
  editor.CubeTimerTimer(1000);
  EXPECT_FALSE(editor.CubePaintBox()->isVisibleTo(&editor));
  EXPECT_FLOAT_EQ(editor.CubePhases().RotY, rot);
  // Back in the editor: shown again, the first frame moves on by 50 ms.
  editor.activateWindow();
  QApplication::processEvents();
  // The window system may refuse activation, in which case these checks are skipped.
  if (editor.isActiveWindow()) {
    editor.CubeTimerTimer(5000);
    EXPECT_TRUE(editor.CubePaintBox()->isVisibleTo(&editor));
    // RotY takes 6 seconds a turn. The gap since the tick at 1000 would count as 100 ms, so a 50
    // ms step shows that hiding cleared the last frame time.
    EXPECT_NEAR(editor.CubePhases().RotY, rot + 0.05f / 6, 1e-6);
  }
  editor.close();
  EXPECT_FALSE(editor.CubeRunning());
}

}  // namespace
