#pragma once
// The script language's command record, its 25 command kinds and the table of effects
// a script may call by name.
#include <cstdint>
#include <span>
#include <string>

#include "effects/stylize/Truchet.h"
#include "platform/gfx/BlendMode.h"

enum class TScriptCommandKind {
  sckEffect,
  sckSave,
  sckLoad,
  sckSwap,
  sckReset,
  sckBlend,
  sckTexture,
  sckFrame,
  sckText,
  sckWatermark,
  sckFont,
  sckResize,
  sckClear,
  sckContour,
  sckLutFile,
  sckLutEmbedded,
  sckPaletteFile,
  sckPaletteEmbedded,
  sckEnhance,
  sckCanvas,
  sckTruchetSet,
  sckTruchetTile,
  sckSvgMode,
  sckAntiAlias,
  sckSeed,
};

// One accepted script line. The member initialisers are the values every field holds
// before a line is read.
struct TScriptCommand {
  TScriptCommandKind Kind = TScriptCommandKind::sckEffect;
  int32_t LineNumber = 0;
  int32_t EffectNumber = 0;
  int32_t P1 = 0, P2 = 0, P3 = 0, P4 = 0, P5 = 0;
  int32_t Angular = 0;
  bool SmoothEdges = false;
  std::string SlotName;
  std::string BlendSlot;
  float BlendOpacity = 0;
  gfx::BlendMode BlendMode = gfx::BlendMode::SrcOver;
  int32_t TextureStrength = -1;
  float TextureScale = -1.0f;
  int32_t TextureIndex = -1;
  std::string FrameStyle;
  int32_t FrameIndex = -1;
  int32_t FrameSize = -1;
  uint32_t FrameColor = 0;
  int32_t FrameBrushSize = 40;
  int32_t FrameShadow = 0;
  float TextX = 0, TextY = 0;
  bool TextXPercent = false, TextYPercent = false;
  std::string TextString;
  uint32_t TextColorOverride = 0;
  float TextSizeOverride = 0;
  std::string TextFontOverride;
  std::string TextStyleOverride;
  int32_t TextShadowOverride = -1;
  std::string WmPath;
  float WmWidth = 0;
  bool WmWidthPercent = false;
  float WmAlpha = 100.0f;
  std::string FontName;
  float FontSize = 0;
  std::string FontStyleStr;
  uint32_t FontColor = 0;
  float ResizeW = 0, ResizeH = 0;
  bool ResizeWPercent = false, ResizeHPercent = false;
  uint32_t ContourColor = 0;
  uint32_t SvgPathColor = 0;
  float SvgPathWidth = 0;
  std::string LutFilePath;
  std::string LutEmbeddedName;
  std::string PaletteFilePath;
  std::string TruchetPath;
  int32_t TruchetIndex = 0;
  TTruchetTileSet TruchetTile;
  uint32_t CanvasColor = 0;
  int32_t Seed = 0;
  bool SeedAuto = false;
};

struct TScriptEffectRow {
  int Code;
  const char* Name;
  const char* Keyword;
};

// The 56 effects a script may call by name, in code order.
std::span<const TScriptEffectRow> ScriptEffectTable();

// The display name of a code, or "Effect " and the number for a code without a row.
std::string ScriptEffectName(int code);

// The keyword rule of the table: each word capitalised, blanks, hyphens and slashes
// removed, "&" written "And".
std::string ScriptEffectKeyword(const std::string& displayName);
