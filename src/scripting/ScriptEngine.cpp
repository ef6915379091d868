/*
 * Runs a parsed script as a chain of operations on one working picture. Run resets the pictures
 * and text settings, then for each command reports progress, polls for cancel and lets Execute
 * pick the handler. Handlers take working_ as input and replace it with their result, while named
 * slots hold pictures for later commands, "src" being the source that resets return to. A handler
 * fails by throwing, which ends the script; Run turns that into an error text and an empty
 * picture. Application settings are changed through the host, inside plat::Synchronize.
 */
#include "scripting/ScriptEngine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/EffectOptions.h"
#include "core/EffectRunState.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "effects/photolab/AutoEnhance.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"
#include "scripting/ScriptFormat.h"
#include "scripting/ScriptHost.h"

namespace {

using K = TScriptCommandKind;

// A failure of a command, already carrying "Line %d: ".
class EScriptError : public plat::Exception {
 public:
  EScriptError(const TScriptCommand& c, const std::string& text)
      : plat::Exception("Line " + std::to_string(c.LineNumber) + ": " + text) {}
  const char* ClassName() const override { return "EScriptError"; }
};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string FileNameOnly(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Pixel sizes are rounded with llrint, as in DoResize, so the step name shows the size that will
// be used.
std::string ResizePart(float v, bool percent) {
  if (percent) return FormatScriptFloat(v, 1) + "%";
  return std::to_string(std::llrint(double(v)));
}

// The override of the thread's angularity and smooth-edges options for one effect.
class TOptionOverride {
 public:
  // The destructor lifts the override even when the effect throws. Copying is deleted because a
  // copy's destructor would lift it too early.
  TOptionOverride(int level, bool smooth) { SetThreadOptionOverride(true, level, smooth); }
  ~TOptionOverride() { SetThreadOptionOverride(false, 0, false); }
  TOptionOverride(const TOptionOverride&) = delete;
  TOptionOverride& operator=(const TOptionOverride&) = delete;
};

IScriptHost& DefaultHost() {
  static IScriptHost host;
  return host;
}

bool StartsWithLine(const std::string& m) {
  if (m.size() < 5) return false;
  std::string p = m.substr(0, 5);
  for (char& ch : p) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return p == "line ";
}

}  // namespace

// Gives the text that Run passes to the progress callback before the command executes. A kind
// without a case yields an empty string.
std::string ScriptStepName(const TScriptCommand& c) {
  switch (c.Kind) {
    case K::sckEffect:
      return ScriptEffectName(c.EffectNumber);
    case K::sckSave:
      return "Save \u2192 " + c.SlotName;
    case K::sckLoad:
      return "Load \u2190 " + c.SlotName;
    case K::sckSwap:
      return "Swap source \u2194 result";
    case K::sckReset:
      return "Reset to source";
    case K::sckBlend:
      return "Blend \u2190 " + c.BlendSlot;
    case K::sckTexture:
      return "Apply texture";
    case K::sckFrame:
      return c.FrameStyle == "brushstrokes" ? "Apply brushstrokes frame" : "Apply frame";
    case K::sckText:
      return "Draw text";
    case K::sckWatermark:
      return "Add watermark";
    case K::sckFont:
      return "Set font";
    case K::sckResize:
      return "Resize to " + ResizePart(c.ResizeW, c.ResizeWPercent) + "x" +
             ResizePart(c.ResizeH, c.ResizeHPercent);
    case K::sckClear:
      return c.P1 == 1 ? "Clear background" : "Keep background";
    case K::sckContour:
      return c.P1 == 1 ? "Draw shape contours on" : "Draw shape contours off";
    case K::sckLutFile:
      return "Set LUT file: " + FileNameOnly(c.LutFilePath);
    case K::sckLutEmbedded:
      return "Set embedded LUT: " + c.LutEmbeddedName;
    case K::sckPaletteFile:
      return "Set reference picture: " + FileNameOnly(c.PaletteFilePath);
    case K::sckPaletteEmbedded:
      return "Set built-in reference picture";
    case K::sckEnhance:
      return "Auto-enhance";
    case K::sckCanvas:
      return "Clear the canvas";
    case K::sckTruchetSet:
      return "Load tile set: " + FileNameOnly(c.TruchetPath);
    case K::sckTruchetTile:
      // An index above zero picks from the loaded tile set, the same test DoTruchetTile uses;
      // otherwise the tile is described by its family.
      if (c.TruchetIndex > 0) return "Select tile #" + std::to_string(c.TruchetIndex);
      return "Select tile: " + TruchetFamilyName(c.TruchetTile.Kind);
    case K::sckSvgMode:
      return c.P1 == 1 ? "SVG export: paths only" : "SVG export: filled shapes";
    case K::sckAntiAlias:
      return c.P1 == 1 ? "Antialiasing on" : "Antialiasing off";
    case K::sckSeed:
      return c.SeedAuto ? "Random seed: automatic" : "Random seed: " + std::to_string(c.Seed);
  }
  return {};
}

// A null host is replaced here, so the handlers can use host_ without checking it.
TScriptEngine::TScriptEngine(IScriptHost* host) : host_(host ? host : &DefaultHost()) {}

TScriptEngine::~TScriptEngine() = default;

// Returns the final working picture, or an empty one with error filled in. On success
// resultSource_ also receives the "src" slot, since commands such as SWAP, RESIZE and FRAME may
// have changed the source too.
gfx::Image TScriptEngine::Run(const std::vector<TScriptCommand>& script, const gfx::Image& source,
                              const gfx::Image& working, const TScriptContext& context,
                              std::string& error) {
  error.clear();
  resultSource_ = {};
  if (script.empty()) {
    error = "Script is empty";
    return {};
  }
  if (!source || !working) {
    error = "No image loaded";
    return {};
  }
  context_ = context;
  slots_.clear();
  skipCanvasSyncOnce_ = false;
  canvas_ = {};
  FirstFeedbackShown.store(false);
  slots_["src"] = source;
  slots_["dst"] = working;
  working_ = working;
  textState_ = TScriptTextState{};

  // The erase setting and the fixed seed live outside the engine and script commands can change
  // them, so their values are kept here and put back after the loop.
  bool eraseBefore = true;
  plat::Synchronize([&] { eraseBefore = host_->EraseBackground(); });
  const bool seedOnBefore = FixedSeedActive.load();
  const int32_t seedBefore = FixedSeed.load();

  gfx::Image result;
  const int n = int(script.size());
  // Remembers the current command's line for exceptions that do not carry one, such as those
  // thrown by library code.
  int line = 0;
  try {
    for (int i = 0; i < n; ++i) {
      const TScriptCommand& c = script[size_t(i)];
      line = c.LineNumber;
      // Steps are reported from 1, ahead of the cancel check, so a cancelled script has already
      // announced the step it did not run.
      if (onProgress_) onProgress_(i + 1, n, ScriptStepName(c));
      CheckCancel();
      Execute(c);
    }
    result = working_;
    const auto src = slots_.find("src");
    if (src != slots_.end()) resultSource_ = src->second;
  } catch (const plat::EAbort&) {
    // A cancel is caught ahead of the general handlers, so it is reported without a line number
    // and not as a failed command.
    error = "Cancelled by user";
  } catch (const std::exception& e) {
    const std::string m = e.what();
    error = StartsWithLine(m) ? m : "Line " + std::to_string(line) + ": " + m;
  } catch (...) {
    error = "Line " + std::to_string(line) + ": unknown exception";
  }
  // A script that stopped midway gives no partial picture, even if earlier commands succeeded.
  if (!error.empty()) {
    result = {};
    resultSource_ = {};
  }
  // Reached after success, failure and cancel alike, because the catch blocks above fall through
  // to here.
  plat::Synchronize([&] { host_->SetEraseBackground(eraseBefore); });
  FixedSeedActive.store(seedOnBefore);
  FixedSeed.store(seedBefore);
  return result;
}

// Leaves the command loop by throwing EAbort, which Run turns into the cancel message. Without a
// callback the script cannot be cancelled here.
void TScriptEngine::CheckCancel() {
  if (onCancel_ && onCancel_()) throw plat::EAbort();
}

void TScriptEngine::Execute(const TScriptCommand& c) {
  switch (c.Kind) {
    case K::sckEffect:
      return DoEffect(c);
    case K::sckSave:
      return DoSave(c);
    case K::sckLoad:
      return DoLoad(c);
    case K::sckSwap:
      return DoSwap(c);
    case K::sckReset:
      return DoReset(c);
    case K::sckBlend:
      return DoBlend(c);
    case K::sckTexture:
      return DoTexture(c);
    case K::sckFrame:
      return DoFrame(c);
    case K::sckText:
      return DoText(c);
    case K::sckWatermark:
      return DoWatermark(c);
    case K::sckFont:
      return DoFont(c);
    case K::sckResize:
      return DoResize(c);
    case K::sckClear:
      return DoClear(c);
    case K::sckContour:
      return DoContour(c);
    case K::sckLutFile:
      return DoLutFile(c);
    case K::sckLutEmbedded:
      return DoLutEmbedded(c);
    // Both palette kinds share one handler, which tells them apart by whether the path is empty.
    case K::sckPaletteFile:
    case K::sckPaletteEmbedded:
      return DoPaletteFile(c);
    case K::sckEnhance:
      return DoEnhance(c);
    case K::sckCanvas:
      return DoCanvas(c);
    case K::sckTruchetSet:
      return DoTruchetSet(c);
    case K::sckTruchetTile:
      return DoTruchetTile(c);
    case K::sckSvgMode:
      return DoSvgMode(c);
    case K::sckAntiAlias:
      return DoAntiAlias(c);
    case K::sckSeed:
      return DoSeed(c);
  }
}

// Shows a picture from the script's thread. The lambda refers to the caller's picture, which
// relies on Synchronize returning only after it has run.
void TScriptEngine::ShowOnScreen(const gfx::Image& picture) {
  plat::Synchronize([&] { host_->ShowPicture(picture); });
}

// Returns null for an unknown name. The pointer leads into the slot itself, so DoFrame and
// DoResize change the stored source by writing through it.
gfx::Image* TScriptEngine::Slot(const std::string& name) {
  const auto it = slots_.find(name);
  return it == slots_.end() ? nullptr : &it->second;
}

// Draws the effect into a new surface and makes its snapshot the working picture; working_ stays
// the unmodified input while the effect runs.
void TScriptEngine::DoEffect(const TScriptCommand& c) {
  // If the working picture is still the blank one from DoCanvas, the effect reads the source
  // instead. DoReset shows the canvas first and sets the skip flag, so the blank canvas stays on
  // screen as the background. Clearing canvas_ afterwards limits this to the first effect after
  // the canvas command.
  if (canvas_ && canvas_ == working_) DoReset(c);
  canvas_ = {};
  if (!working_) throw EScriptError(c, "No working image for EFFECT");
  // A code without a routine would hand the picture back unchanged as if it had run.
  if (!HasEffectRoutine(c.EffectNumber))
    throw EScriptError(c,
                       "Effect " + Quoted(ScriptEffectName(c.EffectNumber)) + " is not available");
  // The target starts as a copy of the input, so pixels the effect does not touch keep the
  // picture.
  auto dst = gfx::Surface::MakeRaster(working_.width(), working_.height());
  if (!dst) throw EScriptError(c, "Could not create surface");
  dst->canvas()->drawImage(working_, 0, 0);
  // DoReset has already put a picture on screen and asked for it to stay. The flag is used up
  // here, so the next effect shows its input again.
  if (skipCanvasSyncOnce_)
    skipCanvasSyncOnce_ = false;
  else
    ShowOnScreen(working_);
  {
    // The inner block ends the override as soon as the effect is done, before the later calls run.
    TOptionOverride options(c.Angular, c.SmoothEdges);
    ProcessEffectOnSurface(working_, *dst, c.EffectNumber, c.P1, c.P2, c.P3, c.P4, c.P5, false);
  }
  SetDisplayedEffect(c.EffectNumber, c.P1, c.P2, c.P3, c.P4, c.P5);
  working_ = dst->makeImageSnapshot();
  // Registers the new picture as the vector output. DoSave and DoBlend ask the host about this
  // mark to decide whether vector data can be carried along.
  if (c.EffectNumber == 505 || host_->VectorHasRegions()) host_->SetVectorOutputImage(working_);
}

void TScriptEngine::DoSave(const TScriptCommand& c) {
  if (!working_) throw EScriptError(c, "No working image to SAVE");
  slots_[c.SlotName] = working_;
  // A vector picture is saved together with its stamp, which DoBlend needs later. Saving a plain
  // picture must erase an old stamp under the same name, or a blend would pair the new pixels with
  // earlier vector data.
  if (host_->IsVectorOutputImage(working_))
    slotVect_[c.SlotName] = host_->VectorBaseStamp();
  else
    slotVect_.erase(c.SlotName);
}

void TScriptEngine::DoLoad(const TScriptCommand& c) {
  const gfx::Image* s = Slot(c.SlotName);
  if (!s) throw EScriptError(c, "Slot " + Quoted(c.SlotName) + " not found");
  working_ = *s;
}

// Stores the working picture as "src" and the old source as "dst". The working picture itself does
// not change, so the script has to load "dst" to continue with the old source.
void TScriptEngine::DoSwap(const TScriptCommand&) {
  gfx::Image oldSrc;
  if (const gfx::Image* s = Slot("src")) oldSrc = *s;
  slots_["src"] = working_;
  slots_["dst"] = oldSrc;
}

// Makes the source the working picture again. DoEffect calls this too, with its own command, which
// is used here just for the line number in an error.
void TScriptEngine::DoReset(const TScriptCommand& c) {
  const gfx::Image* src = Slot("src");
  if (!src) throw EScriptError(c, "\"src\" slot not found (should never happen)");
  // Shows the picture being left and keeps it on screen: the next effect then skips showing its
  // input, which would cover it with the source.
  if (working_) {
    ShowOnScreen(working_);
    skipCanvasSyncOnce_ = true;
  }
  working_ = *src;
}

void TScriptEngine::DoBlend(const TScriptCommand& c) {
  const gfx::Image* s = Slot(c.BlendSlot);
  if (!s) throw EScriptError(c, "Slot " + Quoted(c.BlendSlot) + " not found for BLEND");
  const auto vect = slotVect_.find(c.BlendSlot);
  const bool multiply = c.BlendMode == gfx::BlendMode::Multiply;
  // Must be worked out before working_ is replaced below, since the question is whether the old
  // picture was the vector output. The slot needs a saved stamp as well, and the mode must be
  // SrcOver or Multiply.
  const bool mayStayVector = host_->IsVectorOutputImage(working_) && vect != slotVect_.end() &&
                             (c.BlendMode == gfx::BlendMode::SrcOver || multiply);
  working_ = BlendImages(working_, *s, c.BlendOpacity, c.BlendMode);
  // The order of the test matters: vect may be the end iterator and is read only when
  // mayStayVector holds. If the host cannot blend the vector data, the result stays a plain
  // picture.
  if (mayStayVector && host_->BlendVectorGenerations(vect->second, c.BlendOpacity, multiply))
    host_->SetVectorOutputImage(working_);
}

// A negative index means the currently selected texture, while #N picks from the list. With a
// TextureCount of 3, #0 to #2 pass the first check and #3 is refused.
void TScriptEngine::DoTexture(const TScriptCommand& c) {
  if (c.TextureIndex >= context_.TextureCount)
    throw EScriptError(c, "Texture #" + std::to_string(c.TextureIndex) +
                              " not found (indexes are #0..#" +
                              std::to_string(context_.TextureCount - 1) + ")");
  gfx::Image texture;
  if (c.TextureIndex < 0)
    texture = context_.CurrentTextureBitmap;
  else if (size_t(c.TextureIndex) < context_.TextureBitmaps.size())
    texture = context_.TextureBitmaps[size_t(c.TextureIndex)];
  // Also catches an index below TextureCount whose bitmap is absent from the list, as texture is
  // then still empty.
  if (!texture || texture.width() <= 0 || texture.height() <= 0)
    throw EScriptError(c, "No texture loaded (select a texture first or use TEXTURE #N)");
  if (!working_) return;
  // Negative values mean "not given" and fall back to the context. Zero is a real value and is
  // passed on.
  const int strength = c.TextureStrength < 0 ? context_.TextureStrength : c.TextureStrength;
  const float scale = c.TextureScale >= 0 ? c.TextureScale : context_.TextureScale;
  gfx::Image out = host_->ApplyTexture(working_, texture, strength, scale);
  if (!out) throw EScriptError(c, "Paper textures are not available");
  working_ = out;
}

// Has two paths: the brushstrokes style is rendered by the host from the brush atlas, while other
// styles use a frame bitmap chosen by index, as DoTexture chooses its texture.
void TScriptEngine::DoFrame(const TScriptCommand& c) {
  if (c.FrameStyle == "brushstrokes") {
    if (!context_.BrushAtlas)
      throw EScriptError(c, "No brush atlas available for brushstrokes frame");
    // A negative size means "not given" and becomes 60, and a colour of 0 takes the context's
    // margin colour. The brush size is forced into 10..200, so 5 becomes 10.
    const int width = c.FrameSize < 0 ? 60 : c.FrameSize;
    const uint32_t color = c.FrameColor == 0 ? context_.FrameMarginColor : c.FrameColor;
    const int brush = std::clamp(c.FrameBrushSize, 10, 200);
    if (!working_) return;
    gfx::Image out =
        host_->RenderBrushstrokesFrame(working_, context_.BrushAtlas, color, width, brush);
    if (!out) throw EScriptError(c, "The brushstrokes frame is not available");
    working_ = out;
    return;
  }
  if (c.FrameIndex >= context_.FrameCount)
    throw EScriptError(c, "Frame #" + std::to_string(c.FrameIndex) +
                              " not found (indexes are #0..#" +
                              std::to_string(context_.FrameCount - 1) + ")");
  gfx::Image frame;
  if (c.FrameIndex < 0)
    frame = context_.CurrentFrameBitmap;
  else if (size_t(c.FrameIndex) < context_.FrameBitmaps.size())
    frame = context_.FrameBitmaps[size_t(c.FrameIndex)];
  if (!frame || frame.width() <= 0 || frame.height() <= 0)
    throw EScriptError(c, "No frame loaded (select a frame first or use FRAME #N)");
  const int margin = c.FrameSize < 0 ? context_.FrameMarginSize : c.FrameSize;
  const uint32_t color = c.FrameColor == 0 ? context_.FrameMarginColor : c.FrameColor;
  working_ = ApplyPictureFrame(working_, frame, margin, color, c.FrameShadow);
  // The source gets the same frame, so a later RESET returns to a framed picture.
  if (gfx::Image* src = Slot("src"))
    *src = ApplyPictureFrame(*src, frame, margin, color, c.FrameShadow);
}

// Overrides hold for this one command; textState_ is read but not changed, so the next TEXT goes
// back to the values set by FONT.
void TScriptEngine::DoText(const TScriptCommand& c) {
  if (!working_) throw EScriptError(c, "No working image for TEXT");
  const TScriptTextState& st = textState_;
  const std::string family = c.TextFontOverride.empty() ? st.FontName : c.TextFontOverride;
  const float size = c.TextSizeOverride > 0 ? c.TextSizeOverride : st.FontSize;
  const TScriptFontStyle style =
      c.TextStyleOverride.empty() ? st.FontStyle : ParseFontStyle(c.TextStyleOverride);
  const uint32_t color = c.TextColorOverride != 0 ? c.TextColorOverride : st.Color;
  // Has three states: 1 forces the shadow on, 0 forces it off, and other values take the current
  // text setting.
  const bool shadow = c.TextShadowOverride == 1   ? true
                      : c.TextShadowOverride == 0 ? false
                                                  : st.Shadow;
  working_ = DrawTextOnImage(working_, c.TextX, c.TextY, c.TextXPercent, c.TextYPercent,
                             c.TextString, family, size, style, color, shadow);
}

void TScriptEngine::DoWatermark(const TScriptCommand& c) {
  if (!working_) throw EScriptError(c, "No working image for WATERMARK");
  std::error_code ec;
  // The overload with an error code does not throw on an inaccessible path; it returns false, and
  // the script gets the message below.
  if (!std::filesystem::is_regular_file(c.WmPath, ec))
    throw EScriptError(c, "Watermark file not found: " + c.WmPath);
  gfx::Image mark;
  std::string why;
  // A decoder exception is caught here so that its text can be joined with the file path. An empty
  // picture without an exception ends in the same error, just without a reason.
  try {
    mark = gfx::DecodeImageFile(QString::fromStdString(c.WmPath));
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!mark)
    throw EScriptError(c, "Cannot read the watermark picture " + Quoted(c.WmPath) +
                              (why.empty() ? "" : ": " + why));
  working_ = PlaceWatermark(working_, c.TextX, c.TextY, c.TextXPercent, c.TextYPercent, mark,
                            c.WmWidth, c.WmWidthPercent, c.WmAlpha);
}

// Changes only the parts the command gives: an empty string, a size of zero or less and a colour
// of 0 leave the old value. The settings last for later TEXT commands until Run resets them.
void TScriptEngine::DoFont(const TScriptCommand& c) {
  if (!c.FontName.empty()) textState_.FontName = c.FontName;
  if (c.FontSize > 0) textState_.FontSize = c.FontSize;
  if (!c.FontStyleStr.empty()) textState_.FontStyle = ParseFontStyle(c.FontStyleStr);
  if (c.FontColor != 0) textState_.Color = c.FontColor;
}

void TScriptEngine::DoResize(const TScriptCommand& c) {
  if (!working_) throw EScriptError(c, "No working image for RESIZE");
  const auto side = [](int current, float v, bool percent) {
    // Percentages never fall below one pixel: 10 percent of 4 is 0.4, which rounds to 0 and is
    // raised to 1. Pixel values are not raised, so a 0 is refused below.
    if (percent) return std::max<long long>(1, std::llrint(double(current) * v / 100.0));
    return std::llrint(double(v));
  };
  const long long w = side(working_.width(), c.ResizeW, c.ResizeWPercent);
  const long long h = side(working_.height(), c.ResizeH, c.ResizeHPercent);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  // Checked in long long, before the casts to int further down could cut off a large value.
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
    throw EScriptError(c, "Could not create " + size + " surface");
  if (!gfx::WithinPixelLimit(w, h))
    throw EScriptError(c, "Could not create " + size + " surface: more than " +
                              std::to_string(gfx::kMaxPicturePixels) + " pixels");
  // The host gets the first chance to resize a vectorized result; an empty answer means plain
  // cubic scaling of the pixels.
  gfx::Image out = host_->ResizeVectorizeResult(working_, int(w), int(h));
  if (!out) out = ResizeImageCubic(working_, int(w), int(h));
  if (!out) throw EScriptError(c, "Could not create " + size + " surface");
  working_ = out;
  // The source is brought to the same pixel size as the working picture. Percentages are not
  // applied to it again, so the two match even if they differed before.
  if (gfx::Image* src = Slot("src")) {
    gfx::Image s = ResizeImageCubic(*src, int(w), int(h));
    if (!s) throw EScriptError(c, "Could not create " + size + " surface");
    *src = s;
  }
  ShowOnScreen(working_);
}

void TScriptEngine::DoClear(const TScriptCommand& c) {
  plat::Synchronize([&] { host_->SetEraseBackground(c.P1 == 1); });
}

void TScriptEngine::DoContour(const TScriptCommand& c) {
  plat::Synchronize([&] { host_->SetContour(c.P1 == 1, c.ContourColor); });
}

void TScriptEngine::DoLutFile(const TScriptCommand& c) {
  plat::Synchronize([&] { host_->SetLutFile(c.LutFilePath); });
}

// Drops the file LUT first, then tries the named one. An empty name or a failed load falls back to
// InitEmbeddedLuts. The whole change is a single synchronized call, so other main-thread work
// cannot come between its steps.
void TScriptEngine::DoLutEmbedded(const TScriptCommand& c) {
  plat::Synchronize([&] {
    host_->SetLutFile("");
    if (c.LutEmbeddedName.empty() || !host_->LoadEmbeddedLut(c.LutEmbeddedName))
      host_->InitEmbeddedLuts();
  });
}

// An empty path stands for the built-in picture, and a false result is then not treated as an
// error. The throw comes after Synchronize, so it is raised directly in the script's own call
// chain.
void TScriptEngine::DoPaletteFile(const TScriptCommand& c) {
  bool ok = false;
  plat::Synchronize([&] { ok = host_->LoadPaletteReference(c.PaletteFilePath); });
  if (!ok && !c.PaletteFilePath.empty())
    throw EScriptError(c, "Cannot read the picture " + Quoted(c.PaletteFilePath));
}

void TScriptEngine::DoEnhance(const TScriptCommand& c) {
  if (!working_) throw EScriptError(c, "No working image for ENHANCE");
  gfx::Image out = AutoEnhanceImage(working_);
  if (!out) throw EScriptError(c, "ENHANCE failed");
  working_ = out;
}

// Fills a new picture of the source's size and leaves the "src" slot alone. canvas_ remembers it,
// so that DoEffect can tell a blank canvas from a picture that later commands have changed.
void TScriptEngine::DoCanvas(const TScriptCommand& c) {
  const gfx::Image* src = Slot("src");
  if (!src) throw EScriptError(c, "\"src\" slot not found (should never happen)");
  auto s = src->width() > 0 && src->height() > 0
               ? gfx::Surface::MakeRaster(src->width(), src->height())
               : nullptr;
  if (!s) throw EScriptError(c, "Could not create surface");
  s->clear(c.CanvasColor);
  working_ = s->makeImageSnapshot();
  canvas_ = working_;
}

// Clears the old set first, so no tiles of an earlier file remain. The first tile becomes the
// active one at once; the others wait for DoTruchetTile.
void TScriptEngine::DoTruchetSet(const TScriptCommand& c) {
  truchetSet_.clear();
  if (!LoadTruchetTileSet(c.TruchetPath, truchetSet_) || truchetSet_.empty())
    throw EScriptError(c, "No tile set in " + Quoted(c.TruchetPath));
  const TTruchetTileSet first = truchetSet_.front();
  plat::Synchronize([&] { host_->StoreTruchetTile(first); });
}

void TScriptEngine::DoTruchetTile(const TScriptCommand& c) {
  TTruchetTileSet tile = c.TruchetTile;
  if (c.TruchetIndex > 0) {
    if (truchetSet_.empty())
      throw EScriptError(
          c, "TRUCHET_TILE #" + std::to_string(c.TruchetIndex) + " needs a TRUCHET_SET first");
    // Tile numbers count from 1: #1 is element 0, and in a set of 12 tiles #12 is the last one
    // accepted.
    if (size_t(c.TruchetIndex) > truchetSet_.size())
      throw EScriptError(
          c, "The tile set holds only " + std::to_string(truchetSet_.size()) + " tiles");
    tile = truchetSet_[size_t(c.TruchetIndex) - 1];
  }
  plat::Synchronize([&] { host_->StoreTruchetTile(tile); });
}

void TScriptEngine::DoSvgMode(const TScriptCommand& c) {
  plat::Synchronize([&] { host_->SetSvgMode(c.P1 == 1, c.SvgPathColor, c.SvgPathWidth); });
}

void TScriptEngine::DoAntiAlias(const TScriptCommand& c) {
  plat::Synchronize([&] { host_->SetSvgAntiAlias(c.P1 == 1); });
}

// An automatic seed switches the fixed one off and leaves its number untouched. Run restores both
// values when the script ends.
void TScriptEngine::DoSeed(const TScriptCommand& c) {
  FixedSeedActive.store(!c.SeedAuto);
  if (!c.SeedAuto) FixedSeed.store(c.Seed);
}
