#pragma once
// The text and watermark tool's overlays and their rendering into the result, and the
// watermark helpers the script engine shares. Main thread for the tool; the picture
// helpers on any thread.
#include <string>

#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

class IWorkspaceHost;

struct TTextFontStyle {
  int Weight = 400;
  gfx::FontSlant Slant = gfx::FontSlant::Upright;
  friend bool operator==(const TTextFontStyle&, const TTextFontStyle&) = default;
};

struct TTextOverlay {
  bool Active = false;
  std::string Text;
  gfx::Point Pos{100, 100};  // baseline origin, picture pixels
  std::string FontName;
  float FontSize = 24;
  TTextFontStyle Style;
  gfx::Color Color = 0xBFFFFFFFu;
  float Angle = 0;
  float Alpha = 1;
  bool Shadow = true;
};

struct TWatermarkOverlay {
  bool Active = false;
  gfx::Image Image;
  gfx::Point Pos{0, 0};  // top-left, picture pixels, before turning
  float Scale = 1;
  float Alpha = 1;
  float Angle = 0;
};

// The watermark as it was last used, relative to the result's size.
struct TWatermarkMemory {
  gfx::Image Image;
  gfx::Point Centre{0, 0};  // fractions of the result's width and height
  float RelW = 0;
  float Alpha = 1;
  float Angle = 0;
};

// Cut to the pixels whose alpha is above 8.
gfx::Image TrimTransparentBorder(const gfx::Image& image);

// Halved while the width stays at least targetWidth.
gfx::Image HalveImageTo(const gfx::Image& image, int targetWidth);

// The family when the font database has it, else "Arial" when present, else empty
// (the default typeface).
QString ResolveTextFamily(const std::string& family);

// Family name without weight and width suffixes; every "Segoe UI Variable…" face
// becomes "Segoe UI Variable".
std::string NormalizeFontFamily(const std::string& name);

// The overlay's typeface at a size (the default typeface when the family is missing).
gfx::Font MakeOverlayFont(const std::string& family, const TTextFontStyle& style, float size);

// The text's box in picture pixels (left, baseline + ascent, right, baseline + descent).
gfx::Rect TextImageRect(const TTextOverlay& text);

// Where a new text overlay starts: centred on the viewport's centre, or (100, 100) when
// the zoom is not above 0.
gfx::Point CentredTextPos(const TTextOverlay& text, gfx::Point viewportCentre,
                          gfx::Point imageOrigin, float zoom);

// A freshly loaded watermark on a result: at most a quarter of its width and never
// enlarged, centred on centre, opaque and unturned.
TWatermarkOverlay PlaceLoadedWatermark(const gfx::Image& decoded, int resultWidth,
                                       gfx::Point centre);

TWatermarkMemory RememberWatermark(const TWatermarkOverlay& wm, int resultW, int resultH);
// The remembered watermark at the same relative place and size on a result of this size.
TWatermarkOverlay RestoreWatermark(const TWatermarkMemory& memory, int resultW, int resultH);

// The result with the watermark and then the text drawn in; the result itself when
// there is nothing to draw or no surface can be made.
gfx::Image RenderTextWatermark(const gfx::Image& result, const TTextOverlay* text,
                               const TWatermarkOverlay* wm);

// The tool's overlays and memory, held by the main window.
struct TTextTool {
  TTextOverlay Text;
  TWatermarkOverlay Wm;
  TWatermarkMemory WmLast;

  // Renders both overlays into the host's result as one history step and ends them.
  // Returns whether a step was recorded.
  bool CommitText(IWorkspaceHost& host);
  // Ends the overlays without touching the picture (the watermark is remembered).
  void Cancel(const gfx::Image& result);
};
