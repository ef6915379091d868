// The engine's use of the vector result and of the tools that higher layers provide.
#include <gtest/gtest.h>

#include "scripting/ScriptTestSupport.h"

namespace {

using namespace scripttest;

// A vector result that holds regions after every effect; the stamp counts effects.
class TVectorHost : public TRecordingHost {
 public:
  using TRecordingHost::TRecordingHost;

  // A null picture would equal a null Output, so it is ruled out first.
  bool IsVectorOutputImage(const gfx::Image& p) const override { return p && p == Output; }
  bool VectorHasRegions() const override { return true; }
  // Every registered picture gets a new stamp, which lets a saved slot be tied to one particular
  // vector result.
  void SetVectorOutputImage(const gfx::Image& p) override {
    Output = p;
    ++Stamp;
  }
  int32_t VectorBaseStamp() const override { return Stamp; }
  // Logs the stamp and the mode, then answers as the test wants: false makes the engine fall back
  // to blending pixels.
  bool BlendVectorGenerations(int32_t stamp, float opacity, bool multiply) override {
    BlendAsked.push_back({stamp, multiply});
    (void)opacity;
    return AcceptBlend;
  }
  // A null answer tells the engine that this picture is no vector result and must be scaled as
  // pixels. Output is set directly, so a resize does not move the stamp.
  gfx::Image ResizeVectorizeResult(const gfx::Image& p, int w, int h) override {
    if (!IsVectorOutputImage(p)) return {};
    Output = Filled(w, h, 0xFF00FF00u);
    return Output;
  }
  gfx::Image ApplyTexture(const gfx::Image& p, const gfx::Image& t, int strength,
                          float scale) override {
    TextureCalls.push_back({t, strength, scale});
    // A null picture stands for a tool that is not there; the engine has to turn it into an error
    // that names the line.
    return ToolsAvailable ? Filled(p.width(), p.height(), 0xFF123456u) : gfx::Image();
  }
  gfx::Image RenderBrushstrokesFrame(const gfx::Image& p, const gfx::Image&, uint32_t color,
                                     int width, int brush) override {
    BrushCalls.push_back({color, width, brush});
    return ToolsAvailable ? Filled(p.width() + 2 * width, p.height() + 2 * width, color)
                          : gfx::Image();
  }

  struct TTextureCall {
    gfx::Image Texture;
    int Strength;
    float Scale;
  };
  struct TBrushCall {
    uint32_t Color;
    int Width, Brush;
  };
  gfx::Image Output;
  int32_t Stamp = 0;
  bool AcceptBlend = true, ToolsAvailable = true;
  std::vector<std::pair<int32_t, bool>> BlendAsked;
  std::vector<TTextureCall> TextureCalls;
  std::vector<TBrushCall> BrushCalls;
};

class ScriptEngineHosted : public TScriptEngineTest {
 protected:
  // Runs on the vector host instead of the plain recording host. The same picture serves as source
  // and result, and the source is fetched before the engine goes out of scope.
  gfx::Image Run(const std::vector<std::string>& lines, const gfx::Image& src, std::string& error) {
    TScriptEngine e(&vector);
    std::vector<TScriptCommand> commands;
    std::vector<std::string> errors;
    EXPECT_TRUE(ParseScript(lines, commands, errors));
    gfx::Image out = e.Run(commands, src, src, context, error);
    resultSource = e.ResultSourceImage();
    return out;
  }
  TVectorHost vector{effects};
};

TEST_F(ScriptEngineHosted, BlendKeepsTheVectorResultOnlyWhenAllowed) {
  const gfx::Image src = Filled(8, 8, 0xFFFF0000u);
  std::string error;
  // Screen has no vector form here, so the host is not even asked and the result is plain pixels.
  gfx::Image out = Run({"EFFECT 305 0 0 0 0 0", "SAVE v", "BLEND v 50 screen"}, src, error);
  ASSERT_EQ(error, "");
  EXPECT_FALSE(vector.IsVectorOutputImage(out));
  EXPECT_TRUE(vector.BlendAsked.empty());

  out = Run({"EFFECT 305 0 0 0 0 0", "SAVE v", "BLEND v 50 multiply"}, src, error);
  EXPECT_TRUE(vector.IsVectorOutputImage(out));
  ASSERT_EQ(vector.BlendAsked.size(), 1u);
  // The slot remembers the stamp at the time of SAVE. If the effect left it at 5, BLEND asks with
  // 5, and registering the blended picture makes it 6, hence Stamp - 1.
  EXPECT_EQ(vector.BlendAsked[0], (std::pair<int32_t, bool>{vector.Stamp - 1, true}));

  vector.AcceptBlend = false;
  out = Run({"EFFECT 305 0 0 0 0 0", "SAVE v", "BLEND v 50"}, src, error);
  EXPECT_FALSE(vector.IsVectorOutputImage(out));
  // A slot saved from a raster picture never keeps the vector result.
  vector.BlendAsked.clear();
  vector.AcceptBlend = true;
  // The first SAVE r holds a vector result, the second overwrites it with the source's pixels. The
  // slot must lose its old stamp then, or the last BLEND would ask for a result that is no longer
  // in it.
  out = Run({"EFFECT 305 0 0 0 0 0", "SAVE r", "LOAD src", "SAVE r", "LOAD dst",
             "EFFECT 305 0 0 0 0 0", "BLEND r 50"},
            src, error);
  EXPECT_TRUE(vector.BlendAsked.empty());
}

TEST_F(ScriptEngineHosted, ResizeRedrawsTheVectorResult) {
  std::string error;
  gfx::Image out = Run({"EFFECT 305 0 0 0 0 0", "RESIZE 20 10"}, Filled(8, 8, 0xFFFF0000u), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(out, vector.Output);
  EXPECT_EQ(out.dimensions(), (gfx::ISize{20, 10}));
  EXPECT_EQ(resultSource.dimensions(), (gfx::ISize{20, 10}));
  // No effect has run here, so the picture is not the registered output. The host declines and the
  // pixels are scaled, to the same size.
  out = Run({"RESIZE 20 10"}, Filled(8, 8, 0xFFFF0000u), error);
  EXPECT_NE(out, vector.Output);
  EXPECT_EQ(out.dimensions(), (gfx::ISize{20, 10}));
}

TEST_F(ScriptEngineHosted, TextureTakesTheContextDefaults) {
  const gfx::Image t0 = Filled(4, 4, 1), current = Filled(4, 4, 2);
  context.TextureBitmaps = {t0};
  context.TextureCount = 1;
  context.CurrentTextureBitmap = current;
  context.TextureStrength = 33;
  context.TextureScale = 1.5f;
  std::string error;
  // The bare word takes picture, strength and scale from the context. The second line overrides
  // all three; "0,5" is 0.5 with a decimal comma.
  Run({"TEXTURE", "TEXTURE #0 10 0,5"}, Filled(8, 8, 0xFFFF0000u), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(vector.TextureCalls.size(), 2u);
  EXPECT_EQ(vector.TextureCalls[0].Texture, current);
  EXPECT_EQ(vector.TextureCalls[0].Strength, 33);
  EXPECT_FLOAT_EQ(vector.TextureCalls[0].Scale, 1.5f);
  EXPECT_EQ(vector.TextureCalls[1].Texture, t0);
  EXPECT_EQ(vector.TextureCalls[1].Strength, 10);
  EXPECT_FLOAT_EQ(vector.TextureCalls[1].Scale, 0.5f);

  vector.ToolsAvailable = false;
  EXPECT_TRUE(Run({"TEXTURE"}, Filled(8, 8, 0xFFFF0000u), error).isNull());
  EXPECT_EQ(error, "Line 1: Paper textures are not available");
}

TEST_F(ScriptEngineHosted, BrushstrokesFrameLeavesTheSource) {
  // Needed for the command to get as far as the host; without an atlas it fails earlier with an
  // error of its own.
  context.BrushAtlas = Filled(16, 16, 0xFF000000u);
  context.FrameMarginColor = 0xFFABCDEFu;
  std::string error;
  const gfx::Image src = Filled(8, 8, 0xFFFF0000u);
  gfx::Image out =
      Run({"FRAME brushstrokes", "FRAME brushstrokes 5 #FF000001 brush=500"}, src, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(vector.BrushCalls.size(), 2u);
  EXPECT_EQ(vector.BrushCalls[0].Color, 0xFFABCDEFu);
  EXPECT_EQ(vector.BrushCalls[0].Width, 60);
  EXPECT_EQ(vector.BrushCalls[0].Brush, 40);
  EXPECT_EQ(vector.BrushCalls[1].Color, 0xFF000001u);
  EXPECT_EQ(vector.BrushCalls[1].Brush, 200);
  // Each frame adds its width on both sides, the second around the first: 8 + 2 * 60 + 2 * 5 =
  // 138. Unlike a picture frame, this one leaves the source at its old size.
  EXPECT_EQ(out.width(), 8 + 120 + 10);
  EXPECT_EQ(resultSource, src);

  vector.ToolsAvailable = false;
  EXPECT_TRUE(Run({"FRAME brushstrokes"}, src, error).isNull());
  EXPECT_EQ(error, "Line 1: The brushstrokes frame is not available");
}

}  // namespace
