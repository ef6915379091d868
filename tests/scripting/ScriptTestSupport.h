#pragma once
// Fixtures of the script engine tests: a script host that records what the engine asks
// of the main window and hands the displayed picture and the erase-background switch to
// a headless effect host; stand-in effect routines; small pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectRunState.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/RegisterEffects.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"
#include "scripting/ScriptEngine.h"
#include "scripting/ScriptFiles.h"
#include "scripting/ScriptHost.h"
#include "scripting/ScriptParser.h"

namespace scripttest {

class TRecordingHost : public IScriptHost {
 public:
  explicit TRecordingHost(THeadlessEffectHost& effects) : effects_(effects) {}

  void ShowPicture(const gfx::Image& picture) override {
    Shown.push_back(picture);
    effects_.SetDisplayedImage(picture);
  }
  bool EraseBackground() const override { return effects_.EraseBackground(); }
  void SetEraseBackground(bool on) override {
    EraseSets.push_back(on);
    effects_.SetEraseBackground(on);
  }
  void SetContour(bool on, uint32_t color) override {
    ContourOn = on;
    ContourColor = color;
  }
  void SetSvgMode(bool pathsOnly, uint32_t color, float width) override {
    SvgPaths = pathsOnly;
    SvgColor = color;
    SvgWidth = width;
  }
  void SetSvgAntiAlias(bool on) override { AntiAlias = on; }
  void SetLutFile(const std::string& path) override { LutFile = path; }
  bool LoadEmbeddedLut(const std::string& name) override {
    LutAsked = name;
    return name == "Warm";
  }
  void InitEmbeddedLuts() override { LutInit = true; }
  bool LoadPaletteReference(const std::string& path) override {
    PalettePath = path;
    return path.empty() || path == "good.png";
  }
  void StoreTruchetTile(const TTruchetTileSet& tile) override { Tiles.push_back(tile); }

  std::vector<gfx::Image> Shown;
  std::vector<bool> EraseSets;
  bool ContourOn = false, SvgPaths = false, AntiAlias = true, LutInit = false;
  uint32_t ContourColor = 0, SvgColor = 0;
  float SvgWidth = 0;
  std::string LutFile = "unset", LutAsked, PalettePath;
  std::vector<TTruchetTileSet> Tiles;

 private:
  THeadlessEffectHost& effects_;
};

inline gfx::Image Filled(int w, int h, gfx::Color c) {
  auto s = gfx::Surface::MakeRaster(w, h);
  s->clear(c);
  return s->makeImageSnapshot();
}

// Left half one colour, right half another.
inline gfx::Image TwoTone(int w, int h, gfx::Color left, gfx::Color right) {
  auto s = gfx::Surface::MakeRaster(w, h);
  s->clear(left);
  s->canvas()->drawRect(gfx::Rect::MakeLTRB(float(w / 2), 0, float(w), float(h)),
                        gfx::Paint(right));
  return s->makeImageSnapshot();
}

inline uint32_t At(const gfx::Image& img, int x, int y) { return img.row32(y)[x]; }

// What the stand-in effect saw on its last call.
struct TSeen {
  std::atomic<int> Calls{0};
  std::atomic<int> Angular{-1};
  std::atomic<bool> Smooth{false};
  std::atomic<bool> SeedOn{false};
  std::atomic<int> Seed{0};
  std::atomic<int> P1{0};
};
inline TSeen& Seen() {
  static TSeen s;
  return s;
}

// 305 inverts the colours; 306 fails; 307 stops when the cancel flag is up; 100 paints
// opaque grey (a sketch: the runner multiplies it over the kept picture).
inline void RegisterStandIns() {
  RegisterEffectRoutine(
      305, [](const gfx::Image& src, gfx::Surface& dst, int p1, int, int, int, int, bool) {
        TSeen& s = Seen();
        s.Calls.fetch_add(1);
        s.Angular.store(GetEffectOptionValue(305));
        s.Smooth.store(GetEffectOptionFlag(305));
        s.SeedOn.store(FixedSeedActive.load());
        s.Seed.store(FixedSeed.load());
        s.P1.store(p1);
        for (int y = 0; y < src.height(); ++y)
          for (int x = 0; x < src.width(); ++x) dst.row32(y)[x] = src.row32(y)[x] ^ 0x00FFFFFFu;
      });
  RegisterEffectRoutine(306, [](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    throw plat::Exception("boom");
  });
  RegisterEffectRoutine(307, [](const gfx::Image&, gfx::Surface&, int, int, int, int, int, bool) {
    if (EffectHost() && EffectHost()->GetCancel()) throw plat::EAbort();
  });
  RegisterEffectRoutine(100, [](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int,
                                bool) { dst.clear(0xFF808080u); });
}

class TScriptEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAllEffects();
    RegisterStandIns();
    SetEffectHost(&effects);
    FixedSeedActive.store(false);
    FixedSeed.store(0);
  }
  void TearDown() override {
    SetEffectHost(nullptr);
    FixedSeedActive.store(false);
    FixedSeed.store(0);
  }

  // Parses (which must succeed) and runs the script on source as source and working
  // picture; the error text goes to error.
  gfx::Image RunScript(const std::vector<std::string>& lines, const gfx::Image& source,
                       std::string& error, TScriptEngine* engine = nullptr) {
    std::vector<TScriptCommand> commands;
    std::vector<std::string> errors;
    EXPECT_TRUE(ParseScript(lines, commands, errors)) << (errors.empty() ? "" : errors[0]);
    TScriptEngine own(&host);
    TScriptEngine& e = engine ? *engine : own;
    gfx::Image result = e.Run(commands, source, source, context, error);
    resultSource = e.ResultSourceImage();
    return result;
  }

  // Runs every embedded example script that holds "EFFECT <name>" on a 64 x 48
  // picture; each must run without error and keep the size. Returns how many ran.
  int RunExampleScripts(const std::string& name) {
    std::vector<TScriptEntry> entries;
    AppendArchiveScripts(EmbeddedScriptArchive(), false, true, entries);
    const gfx::Image src = TwoTone(64, 48, 0xFF3366AAu, 0xFFCC8844u);
    int ran = 0;
    for (const TScriptEntry& s : entries) {
      if (s.Text.find("EFFECT " + name) == std::string::npos) continue;
      std::vector<TScriptCommand> commands;
      std::vector<std::string> errors;
      EXPECT_TRUE(ParseScript(SplitScriptLines(s.Text), commands, errors)) << s.Name;
      std::string error;
      TScriptEngine engine(&host);
      const gfx::Image out = engine.Run(commands, src, src, context, error);
      EXPECT_EQ(error, "") << s.Name;
      EXPECT_FALSE(out.isNull()) << s.Name;
      EXPECT_EQ(out.width(), 64) << s.Name;
      EXPECT_EQ(out.height(), 48) << s.Name;
      ++ran;
    }
    return ran;
  }

  THeadlessEffectHost effects;
  TRecordingHost host{effects};
  TScriptContext context;
  gfx::Image resultSource;
};

}  // namespace scripttest
