/*
 * Runs short scripts through the engine and checks the picture, the error text and the settings
 * that reach a recording host. Script lines are parsed into commands, which the engine carries out
 * in order on a source and a result picture, with textures and frames taken from the context. Test
 * effects with predictable output make exact pixel checks possible, and Seen reports the options
 * and seed an effect ran with. Several tests check state that outlives a run, such as the fixed
 * seed and the erase flag, because the engine must put it back after success and failure alike.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "core/Graphics.h"
#include "platform/MainThread.h"
#include "scripting/ScriptTestSupport.h"

namespace {

using namespace scripttest;
using ScriptEngine = TScriptEngineTest;

const gfx::Color kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

TEST_F(ScriptEngine, EmptyScriptOrNoPicture) {
  TScriptEngine e(&host);
  std::string error;
  EXPECT_TRUE(e.Run({}, Filled(4, 4, kRed), Filled(4, 4, kRed), context, error).isNull());
  EXPECT_EQ(error, "Script is empty");
  // Built by hand, without the parser, so that a valid command meets a missing picture. One null
  // picture is enough for the refusal, although the second one is there.
  TScriptCommand swap;
  swap.Kind = TScriptCommandKind::sckSwap;
  EXPECT_TRUE(e.Run({swap}, gfx::Image(), Filled(4, 4, kRed), context, error).isNull());
  EXPECT_EQ(error, "No image loaded");
}

TEST_F(ScriptEngine, EffectsAndSlots) {
  const gfx::Image src = TwoTone(16, 12, kRed, kBlue);
  std::string error;
  // Effect 305 inverts colours, red to cyan and blue to yellow. Later effects change the result,
  // then LOAD brings the saved picture back; "A" finds the slot saved as "a", so slot names ignore
  // case.
  const gfx::Image out = RunScript({"EFFECT 305 1 2 3 4 5", "SAVE a", "EFFECT 305 0 0 0 0 0",
                                    "EFFECT 402 50 50 50 50 50", "LOAD A"},
                                   src, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(out.dimensions(), src.dimensions());
  EXPECT_EQ(At(out, 0, 0), 0xFF00FFFFu);
  EXPECT_EQ(At(out, 15, 0), 0xFFFFFF00u);
  EXPECT_EQ(resultSource, src);
  // The displayed effect is the last one run.
  EXPECT_EQ(DisplayedEffect().Code, 402);
}

TEST_F(ScriptEngine, RealEffectChangesThePicture) {
  const gfx::Image src = TwoTone(24, 16, 0xFF806040u, 0xFF204080u);
  std::string error;
  // An effect can be named by its category and name in quotes instead of its number. Only a change
  // of colour is checked, not an exact value.
  const gfx::Image out = RunScript({"EFFECT \"Vintage / Sepia\" 60 50 50 50 50"}, src, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(out.dimensions(), src.dimensions());
  EXPECT_NE(At(out, 2, 2), At(src, 2, 2));
}

TEST_F(ScriptEngine, ProgressNamesEveryStep) {
  std::vector<std::string> names;
  std::vector<std::pair<int, int>> steps;
  TScriptEngine e(&host);
  // The callback belongs to this engine object, which is why it is handed to RunScript at the end.
  e.SetOnProgress([&](int i, int n, const std::string& name) {
    steps.push_back({i, n});
    names.push_back(name);
  });
  std::string error;
  // An effect of the table without a routine: 612's is taken away for this run.
  const TEffectRoutine kept = FindEffectRoutine(612);
  RegisterEffectRoutine(612, {});
  // The routine table is shared by all tests. The destructor puts the routine back even when a
  // failing ASSERT leaves the test early.
  struct TRestore {
    TEffectRoutine Routine;
    ~TRestore() {
      if (Routine) RegisterEffectRoutine(612, Routine);
    }
  } restore{kept};
  RunScript({"EFFECT BlackAndWhite 1 1 1 1 1",
             "SAVE keep",
             "LOAD keep",
             "SWAP",
             "RESET",
             "BLEND keep 50",
             "RESIZE 50% 10",
             "RESIZE 12,25% 7.5",
             "CLEAR",
             "NOCLEAR",
             "CONTOUR ON",
             "SVG PATHS",
             "SVG FILLS",
             "ANTIALIASING OFF",
             "SEED 3",
             "SEED AUTO",
             "LUT_FILE /x/y/film.cube",
             "LUT_EMBEDDED Warm",
             "CANVAS",
             "FONT Arial 20",
             "TRUCHET_TILE Arcs 1 1 1 1 1",
             "EFFECT 612 0 0 0 0 0"},
            Filled(40, 20, kRed), error, &e);
  // The numbers show the label's rounding: "12,25%" is read with a decimal comma and shown as
  // 12.3%, and 7.5 pixels become 8. Effects appear under their table name and LUT files without
  // their folder.
  const std::vector<std::string> expected = {"Black & White",
                                             "Save \u2192 keep",
                                             "Load \u2190 keep",
                                             "Swap source \u2194 result",
                                             "Reset to source",
                                             "Blend \u2190 keep",
                                             "Resize to 50%x10",
                                             "Resize to 12.3%x8",
                                             "Clear background",
                                             "Keep background",
                                             "Draw shape contours on",
                                             "SVG export: paths only",
                                             "SVG export: filled shapes",
                                             "Antialiasing off",
                                             "Random seed: 3",
                                             "Random seed: automatic",
                                             "Set LUT file: film.cube",
                                             "Set embedded LUT: Warm",
                                             "Clear the canvas",
                                             "Set font",
                                             "Select tile: Arcs",
                                             "Effect 612"};
  EXPECT_EQ(names, expected);
  // Steps count from 1. The 22nd is reported although it fails, so the callback comes before the
  // step is carried out.
  ASSERT_EQ(steps.size(), expected.size());
  EXPECT_EQ(steps.front(), (std::pair<int, int>{1, 22}));
  EXPECT_EQ(steps.back(), (std::pair<int, int>{22, 22}));
  // Refused rather than passed through unchanged.
  EXPECT_EQ(error, "Line 22: Effect \"Effect 612\" is not available");
}

TEST_F(ScriptEngine, FailuresNameTheirLine) {
  QTemporaryDir dir;
  context.TextureCount = 3;
  // Texture 1 is within the count but has no picture, which must give a different error from #3,
  // which is out of range.
  context.TextureBitmaps = {Filled(4, 4, kRed), gfx::Image(), Filled(4, 4, kBlue)};
  // Frame #1: a 20 x 20 border around a transparent opening.
  auto frame = gfx::Surface::MakeRaster(60, 60);
  frame->clear(0xFF884422u);
  gfx::Paint hole(0);
  // Src mode replaces what is there, so drawing with a fully transparent colour cuts a hole. With
  // ordinary blending a transparent rectangle would leave the frame closed.
  hole.setBlendMode(gfx::BlendMode::Src);
  frame->canvas()->drawRect(gfx::Rect::MakeLTRB(20, 20, 40, 40), hole);
  context.FrameCount = 2;
  // Frame 0 is counted but empty, for the "No frame loaded" case. Frame 1 is a real one, so that
  // the oversized request gets as far as the pixel limit.
  context.FrameBitmaps = {gfx::Image(), frame->makeImageSnapshot()};
  // Two paths for two errors: the first is never created and gives "not found", the second exists
  // but holds no picture and gives "Cannot read".
  const std::string missing = dir.filePath("missing.png").toStdString();
  const std::string garbage = dir.filePath("not-a-picture.png").toStdString();
  {
    QFile f(QString::fromStdString(garbage));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("nothing");
  }
  struct Case {
    std::string Line;
    std::string Error;
  };
  const std::vector<Case> cases = {
      {"LOAD nope", "Line 4: Slot \"nope\" not found"},
      {"BLEND nope 50", "Line 4: Slot \"nope\" not found for BLEND"},
      {"TEXTURE #3", "Line 4: Texture #3 not found (indexes are #0..#2)"},
      {"TEXTURE #1", "Line 4: No texture loaded (select a texture first or use TEXTURE #N)"},
      {"TEXTURE", "Line 4: No texture loaded (select a texture first or use TEXTURE #N)"},
      {"FRAME #2", "Line 4: Frame #2 not found (indexes are #0..#1)"},
      {"FRAME #1 100000", "Line 4: The framed image would have more than 536000000 pixels."},
      {"FRAME #0", "Line 4: No frame loaded (select a frame first or use FRAME #N)"},
      {"FRAME", "Line 4: No frame loaded (select a frame first or use FRAME #N)"},
      {"FRAME brushstrokes", "Line 4: No brush atlas available for brushstrokes frame"},
      {"WATERMARK 0 0 \"" + missing + "\"", "Line 4: Watermark file not found: " + missing},
      {"WATERMARK 0 0 \"" + garbage + "\"",
       "Line 4: Cannot read the watermark picture \"" + garbage + "\": Unsupported image format"},
      {"PALETTE_FILE bad.png", "Line 4: Cannot read the picture \"bad.png\""},
      {"TRUCHET_SET " + missing, "Line 4: No tile set in \"" + missing + "\""},
      {"TRUCHET_TILE #2", "Line 4: TRUCHET_TILE #2 needs a TRUCHET_SET first"},
      {"EFFECT 306 0 0 0 0 0", "Line 4: boom"},
  };
  // The tested line is the second command but the fourth line of the script. Errors must count
  // blank and comment lines too, so that they point at the line the user sees in the editor.
  for (const Case& c : cases) {
    std::string error;
    const gfx::Image out =
        RunScript({"SWAP", "", "# third command fails", c.Line, "SWAP"}, Filled(8, 8, kRed), error);
    // A failed run hands back neither picture, so a half-finished result cannot be taken for a
    // finished one.
    EXPECT_TRUE(out.isNull()) << c.Line;
    EXPECT_TRUE(resultSource.isNull()) << c.Line;
    EXPECT_EQ(error, c.Error) << c.Line;
  }
}

TEST_F(ScriptEngine, TruchetSetAndTiles) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("set.mqt").toStdString();
  std::vector<TTruchetTileSet> tiles = BuiltInTruchetTiles();
  // Cut to two tiles so that #2 is the last valid number and #3 the first one beyond. Tiles thus
  // count from 1, unlike textures and frames, which start at #0.
  tiles.resize(2);
  ASSERT_TRUE(SaveTruchetTileSet(file, tiles));
  std::string error;
  RunScript({"TRUCHET_SET " + file, "TRUCHET_TILE #2"}, Filled(4, 4, kRed), error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(host.Tiles.size(), 2u);
  EXPECT_EQ(host.Tiles[0].Kind, tiles[0].Kind);
  EXPECT_EQ(host.Tiles[1].Kind, tiles[1].Kind);
  RunScript({"TRUCHET_SET " + file, "TRUCHET_TILE #3"}, Filled(4, 4, kRed), error);
  EXPECT_EQ(error, "Line 2: The tile set holds only 2 tiles");
}

TEST_F(ScriptEngine, CancelStopsTheRun) {
  TScriptEngine e(&host);
  int polls = 0;
  // The first poll lets the run go on and the second stops it. The count stays at 2, so the engine
  // does not ask again after a yes.
  e.SetOnCancel([&] { return ++polls >= 2; });
  std::string error;
  EXPECT_TRUE(RunScript({"EFFECT 305 0 0 0 0 0", "EFFECT 305 0 0 0 0 0", "SWAP"},
                        Filled(4, 4, kRed), error, &e)
                  .isNull());
  // A cancel carries no "Line N:" prefix, unlike a failure.
  EXPECT_EQ(error, "Cancelled by user");
  EXPECT_EQ(polls, 2);

  // The main window's cancel flag stops the running effect itself.
  effects.SetCancel(true);
  EXPECT_TRUE(RunScript({"EFFECT 307 0 0 0 0 0"}, Filled(4, 4, kRed), error).isNull());
  EXPECT_EQ(error, "Cancelled by user");
}

TEST_F(ScriptEngine, SeedAndEraseBackgroundComeBack) {
  // Start values that differ from what the script sets. The effect must see seed 7 switched on,
  // and afterwards the old seed 11, switched off, must be back.
  FixedSeedActive.store(false);
  FixedSeed.store(11);
  effects.SetEraseBackground(true);
  std::string error;
  RunScript({"SEED 7", "NOCLEAR", "EFFECT 305 0 0 0 0 0"}, Filled(4, 4, kRed), error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(Seen().SeedOn.load());
  EXPECT_EQ(Seen().Seed.load(), 7);
  EXPECT_FALSE(FixedSeedActive.load());
  EXPECT_EQ(FixedSeed.load(), 11);
  EXPECT_TRUE(effects.EraseBackground());
  // Exactly two calls reach the host: false from NOCLEAR and true when the old value is restored.
  EXPECT_EQ(host.EraseSets, (std::vector<bool>{false, true}));

  // Also after a failure.
  FixedSeedActive.store(true);
  RunScript({"SEED AUTO", "CLEAR", "LOAD nope"}, Filled(4, 4, kRed), error);
  EXPECT_EQ(error, "Line 3: Slot \"nope\" not found");
  EXPECT_TRUE(FixedSeedActive.load());
  EXPECT_EQ(FixedSeed.load(), 11);
}

TEST_F(ScriptEngine, EffectOptionsHoldForTheirLineOnly) {
  std::string error;
  RunScript({"EFFECT 305 9 0 0 0 0 angular=60 smooth=on"}, Filled(4, 4, kRed), error);
  EXPECT_EQ(Seen().Angular.load(), 60);
  EXPECT_TRUE(Seen().Smooth.load());
  EXPECT_EQ(Seen().P1.load(), 9);
  // The same effect without options must see the defaults again; a value left over from the line
  // before would show up here as 60.
  RunScript({"EFFECT 305 0 0 0 0 0"}, Filled(4, 4, kRed), error);
  EXPECT_EQ(Seen().Angular.load(), 0);
  EXPECT_FALSE(Seen().Smooth.load());
  EXPECT_EQ(GetEffectOptionValue(305), 0);  // override removed
}

TEST_F(ScriptEngine, SwapAndReset) {
  const gfx::Image src = Filled(6, 6, kRed);
  std::string error;
  // Traced for a red picture: the effect makes the result cyan, SWAP makes cyan the source and red
  // the result, and RESET copies the source over the result. Both end up cyan.
  const gfx::Image out = RunScript({"EFFECT 305 0 0 0 0 0", "SWAP", "RESET"}, src, error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(At(out, 0, 0), 0xFF00FFFFu);
  EXPECT_EQ(resultSource, out);
  // RESET shows the picture made so far, and the next effect does not show again.
  const size_t shownBefore = host.Shown.size();
  RunScript({"EFFECT 305 0 0 0 0 0", "RESET", "EFFECT 305 0 0 0 0 0"}, src, error);
  EXPECT_EQ(host.Shown.size() - shownBefore, 2u);
}

TEST_F(ScriptEngine, CanvasUnderASketch) {
  effects.SetEraseBackground(true);
  std::string error;
  // NOCLEAR keeps the canvas under the sketch. The canvas red shows through at about half
  // strength, 0xFF becoming 0x80, and nothing of the blue picture is left.
  gfx::Image out = RunScript({"CANVAS #FFFF0000", "NOCLEAR", "EFFECT 100 0 0 0 0 0"},
                             Filled(8, 8, kBlue), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(At(out, 3, 3), 0xFF800000u);
  // A canvas colour is made opaque: alpha 0x80 becomes 0xFF, and the green canvas before it does
  // not mix in.
  out = RunScript({"CANVAS #FF00FF00", "CANVAS #80123456"}, Filled(8, 8, kBlue), error);
  EXPECT_EQ(At(out, 0, 0), 0xFF123456u);
  EXPECT_EQ(out.dimensions(), (gfx::ISize{8, 8}));
}

TEST_F(ScriptEngine, FrameAndResizeCarryTheSource) {
  auto f = gfx::Surface::MakeRaster(30, 30);
  f->clear(0xFF444444u);
  gfx::Paint hole(0);
  hole.setBlendMode(gfx::BlendMode::Src);
  f->canvas()->drawRect(gfx::Rect::MakeLTRB(5, 5, 25, 25), hole);
  context.FrameBitmaps = {f->makeImageSnapshot()};
  context.FrameCount = 1;
  context.FrameMarginSize = 2;
  context.FrameMarginColor = 0xFFFFFFFFu;
  std::string error;
  // The frame is 30 wide with an opening of 20, so its border is 5, and the margin adds 2: 40 + 2
  // * 7 = 54 and 20 + 2 * 7 = 34. The source has to grow along, or the following BLEND would mix
  // pictures of two sizes.
  gfx::Image out = RunScript({"FRAME #0", "BLEND src 50"}, Filled(40, 20, kRed), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(out.dimensions(), (gfx::ISize{54, 34}));
  EXPECT_EQ(resultSource.dimensions(), out.dimensions());

  // Halves round to the even number: 50.5 becomes 50 and 37.5 becomes 38. Source and result must
  // agree on this, as they are compared pixel by pixel later on.
  out = RunScript({"RESIZE 50% 50%"}, Filled(101, 75, kRed), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(out.dimensions(), (gfx::ISize{50, 38}));
  EXPECT_EQ(resultSource.dimensions(), (gfx::ISize{50, 38}));
  // "0,4" is 0.4 with a decimal comma and rounds to 0 rows. That is an error and is not raised to
  // 1.
  out = RunScript({"RESIZE 30 0,4"}, Filled(10, 10, kRed), error);
  EXPECT_EQ(error, "Line 1: Could not create 30x0 surface");
  // Beyond the pixel limit nothing is allocated (100000 x 100000 asked for 40 GB).
  out = RunScript({"RESIZE 100000 100000"}, Filled(10, 10, kRed), error);
  EXPECT_EQ(error, "Line 1: Could not create 100000x100000 surface: more than 536000000 pixels");
  // Percentages are turned into pixels before the limit is checked: 1000000 % of 10 is 100000,
  // which gives the same message as above.
  out = RunScript({"RESIZE 1000000% 1000000%"}, Filled(10, 10, kRed), error);
  EXPECT_EQ(error, "Line 1: Could not create 100000x100000 surface: more than 536000000 pixels");
}

TEST_F(ScriptEngine, TextFontAndWatermark) {
  std::string error;
  const gfx::Image src = Filled(120, 60, 0xFF000000u);
  gfx::Image out = RunScript({"FONT \"DejaVu Sans\" 20 bold #FFFF0000", "TEXT 5 5 Hi"}, src, error);
  ASSERT_EQ(error, "");
  // One pixel of pure red is enough. Glyph edges are blended with the black ground, and the exact
  // shape depends on the font, so no fixed position is checked.
  bool red = false;
  for (int y = 0; y < 60 && !red; ++y)
    for (int x = 0; x < 120 && !red; ++x) red = At(out, x, y) == kRed;
  EXPECT_TRUE(red);
}

TEST_F(ScriptEngine, SettingsReachTheMainWindow) {
  std::string error;
  // These commands leave the picture alone and end in calls to the host, which remembers the
  // values it was given.
  RunScript({"CONTOUR ON #FF00FF00", "SVG PATHS #FF112233 2", "ANTIALIASING OFF",
             "LUT_FILE /a/b.cube", "PALETTE_FILE good.png", "TRUCHET_TILE Diagonals 2 10 46 0 100"},
            Filled(4, 4, kRed), error);
  ASSERT_EQ(error, "");
  EXPECT_TRUE(host.ContourOn);
  EXPECT_EQ(host.ContourColor, 0xFF00FF00u);
  EXPECT_TRUE(host.SvgPaths);
  EXPECT_EQ(host.SvgColor, 0xFF112233u);
  EXPECT_FLOAT_EQ(host.SvgWidth, 2);
  EXPECT_FALSE(host.AntiAlias);
  EXPECT_EQ(host.LutFile, "/a/b.cube");
  EXPECT_EQ(host.PalettePath, "good.png");
  ASSERT_EQ(host.Tiles.size(), 1u);
  EXPECT_EQ(host.Tiles[0].Kind, TTruchetKind::tkDiagonal);

  // The host keeps its values from the run before, so the empty names here and below prove that
  // the embedded variants clear the earlier file paths.
  RunScript({"LUT_EMBEDDED Warm"}, Filled(4, 4, kRed), error);
  EXPECT_EQ(host.LutFile, "");
  EXPECT_FALSE(host.LutInit);
  // An unknown embedded name is no error: the run goes on, and only LutInit tells the difference.
  RunScript({"LUT_EMBEDDED Nope", "PALETTE_EMBEDDED"}, Filled(4, 4, kRed), error);
  EXPECT_TRUE(host.LutInit);
  EXPECT_EQ(error, "");
  EXPECT_EQ(host.PalettePath, "");
}

// As the main window runs it: on a worker thread, main-window work handed over.
TEST_F(ScriptEngine, RunsOnAWorkerThread) {
  std::vector<TScriptCommand> commands;
  std::vector<std::string> errors;
  // Must come before the thread starts: an ASSERT that left the test with a thread still joinable
  // would end the whole process.
  ASSERT_TRUE(ParseScript({"NOCLEAR", "EFFECT 305 0 0 0 0 0", "CONTOUR ON"}, commands, errors));
  const gfx::Image src = Filled(8, 8, kRed);
  std::atomic<bool> done{false};
  // Starts with a text so that the empty string at the end proves that the run set it.
  std::string error = "unset";
  gfx::Image out;
  std::thread worker([&] {
    TScriptEngine e(&host);
    out = e.Run(commands, src, src, context, error);
    done.store(true);
  });
  while (!done.load()) plat::PumpMainThread(5);
  // The main thread has to keep pumping until the worker is done. Joining any earlier would block
  // it, and nobody would serve the work handed over. After the join, out and error can be read
  // without a lock.
  worker.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(At(out, 0, 0), 0xFF00FFFFu);
  EXPECT_TRUE(host.ContourOn);
  EXPECT_TRUE(effects.EraseBackground());
}

}  // namespace
