#pragma once
// Runs a parsed script on a source and a working picture and returns the result. One
// engine serves one run on the caller's worker thread; EFFECT lines run synchronously
// through the effect runner, and changes to the main window go through IScriptHost on
// the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scripting/ScriptCommands.h"
#include "scripting/ScriptPictureOps.h"

class IScriptHost;

struct TScriptContext {
  std::vector<gfx::Image> FrameBitmaps;  // FRAME #N takes element N
  int32_t FrameCount = 0;
  gfx::Image CurrentFrameBitmap;
  int32_t FrameMarginSize = 0;
  uint32_t FrameMarginColor = 0;
  int32_t TextureStrength = 0;
  float TextureScale = 1.0f;
  gfx::Image BrushAtlas;
  std::vector<gfx::Image> TextureBitmaps;  // TEXTURE #N takes element N
  int32_t TextureCount = 0;
  gfx::Image CurrentTextureBitmap;
};

struct TScriptTextState {
  std::string FontName = "Arial";
  float FontSize = 24;
  TScriptFontStyle FontStyle;
  uint32_t Color = 0xFFFFFFFFu;
  bool Shadow = false;
};

using TScriptProgressProc = std::function<void(int step, int total, const std::string& name)>;
using TScriptCancelFunc = std::function<bool()>;

// The step name a command reports to OnProgress.
std::string ScriptStepName(const TScriptCommand& c);

class TScriptEngine {
 public:
  // host may be null: the default host (no main window).
  explicit TScriptEngine(IScriptHost* host = nullptr);
  virtual ~TScriptEngine();
  TScriptEngine(const TScriptEngine&) = delete;
  TScriptEngine& operator=(const TScriptEngine&) = delete;

  void SetOnProgress(TScriptProgressProc proc) { onProgress_ = std::move(proc); }
  void SetOnCancel(TScriptCancelFunc func) { onCancel_ = std::move(func); }

  // The result picture, or empty with error set to one message.
  gfx::Image Run(const std::vector<TScriptCommand>& script, const gfx::Image& source,
                 const gfx::Image& working, const TScriptContext& context, std::string& error);
  // The "src" slot after a successful run, else empty.
  const gfx::Image& ResultSourceImage() const { return resultSource_; }

 private:
  void Execute(const TScriptCommand& c);
  void CheckCancel();
  void ShowOnScreen(const gfx::Image& picture);
  gfx::Image* Slot(const std::string& name);

  void DoEffect(const TScriptCommand& c);
  void DoSave(const TScriptCommand& c);
  void DoLoad(const TScriptCommand& c);
  void DoSwap(const TScriptCommand& c);
  void DoReset(const TScriptCommand& c);
  void DoBlend(const TScriptCommand& c);
  void DoTexture(const TScriptCommand& c);
  void DoFrame(const TScriptCommand& c);
  void DoText(const TScriptCommand& c);
  void DoWatermark(const TScriptCommand& c);
  void DoFont(const TScriptCommand& c);
  void DoResize(const TScriptCommand& c);
  void DoClear(const TScriptCommand& c);
  void DoContour(const TScriptCommand& c);
  void DoLutFile(const TScriptCommand& c);
  void DoLutEmbedded(const TScriptCommand& c);
  void DoPaletteFile(const TScriptCommand& c);
  void DoEnhance(const TScriptCommand& c);
  void DoCanvas(const TScriptCommand& c);
  void DoTruchetSet(const TScriptCommand& c);
  void DoTruchetTile(const TScriptCommand& c);
  void DoSvgMode(const TScriptCommand& c);
  void DoAntiAlias(const TScriptCommand& c);
  void DoSeed(const TScriptCommand& c);

  IScriptHost* host_;
  gfx::Image working_;
  std::map<std::string, gfx::Image> slots_;
  std::map<std::string, int32_t> slotVect_;
  TScriptTextState textState_;
  TScriptContext context_;
  TScriptProgressProc onProgress_;
  TScriptCancelFunc onCancel_;
  gfx::Image resultSource_;
  bool skipCanvasSyncOnce_ = false;
  std::vector<TTruchetTileSet> truchetSet_;
  gfx::Image canvas_;
};
