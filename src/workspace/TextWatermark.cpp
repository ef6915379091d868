/*
 * Places a text and a picture over the result and burns them in on commit. Positions and sizes are
 * in result pixels; the text position is its baseline start, the watermark's its top left corner
 * before rotation. RenderTextWatermark draws both into a copy, and CommitText makes that the new
 * result with one history step, then empties the overlays. A watermark's place is kept in WmLast
 * as fractions of the picture, from which RestoreWatermark can rebuild it at another picture size.
 */
#include "workspace/TextWatermark.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"
#include "workspace/CanvasView.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

namespace {

const gfx::SamplingOptions kHigh{gfx::CubicResampler::Mitchell()};

// NaN comes out as 0, since std::max keeps its first argument when the comparison fails.
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s = s.substr(s.size() - suffix.size());
  for (size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i])))
      return false;
  return true;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

gfx::Font TextFont(const TTextOverlay& text) {
  return MakeOverlayFont(text.FontName, text.Style, text.FontSize);
}

gfx::Point ScaledSize(const TWatermarkOverlay& wm) {
  return {wm.Image.width() * wm.Scale, wm.Image.height() * wm.Scale};
}

}  // namespace

// Cuts away border rows and columns whose alpha is at most 8 of 255, so faint fringes do not count
// as content. The input comes back unchanged when it cannot be read, has nothing to cut or is
// wholly transparent.
gfx::Image TrimTransparentBorder(const gfx::Image& image) {
  if (!image) return image;
  const int w = image.width(), h = image.height();
  std::vector<uint32_t> px(size_t(w) * h);
  if (!image.readPixels(gfx::ImageInfo::MakeBGRA(w, h), px.data(), size_t(w) * 4)) return image;
  int l = w, t = h, r = -1, b = -1;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x)
      if ((row[x] >> 24) > 8) {
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        b = std::max(b, y);
      }
  }
  if (r < 0 || (l == 0 && t == 0 && r == w - 1 && b == h - 1)) return image;
  // r and b are the last filled pixels, while the rectangle's right and bottom are exclusive,
  // hence the + 1: filled columns 10 to 19 give 10..20, ten wide.
  gfx::Image cut = image.makeSubset(gfx::IRect::MakeLTRB(l, t, r + 1, b + 1));
  return cut ? cut : image;
}

// Halves the picture while it stays at least targetWidth wide, so that little reduction is left
// for the caller's final draw, which would skip pixels at a large ratio. For 1000x600 and target
// 200 it goes to 500x300 and 250x150, then stops because 125 is too narrow. If a surface cannot be
// made, the last good size is returned.
gfx::Image HalveImageTo(const gfx::Image& image, int targetWidth) {
  if (!image || targetWidth <= 0) return image;
  gfx::Image cur = image;
  int w = image.width(), h = image.height();
  for (;;) {
    w /= 2;
    if (w < targetWidth || w == 0) break;
    h /= 2;
    if (h < 1) break;
    auto s = gfx::Surface::MakeRaster(w, h);
    if (!s) break;
    s->canvas()->drawImageRect(cur, gfx::Rect::MakeWH(float(w), float(h)),
                               gfx::SamplingOptions(gfx::FilterMode::Linear));
    cur = s->makeImageSnapshot();
  }
  return cur;
}

// Falls back to Arial when the family is blank or not installed, and to a null name when Arial is
// missing too.
QString ResolveTextFamily(const std::string& family) {
  const QString fam = QString::fromStdString(family);
  if (!fam.trimmed().isEmpty() && gfx::Font::HasFamily(fam)) return fam;
  return gfx::Font::HasFamily("Arial") ? QStringLiteral("Arial") : QString();
}

// Strips style words from the end, one per round, until none is left: "Arial Condensed Bold
// Italic" loses " Italic", " Bold" and " Condensed" and ends as "Arial". The leading space in each
// suffix keeps a family called just "Black" whole, so a name that is not blank never becomes
// empty.
std::string NormalizeFontFamily(const std::string& name) {
  // Longer phrases stand before their own tails, or "Extra Condensed" would leave "Extra" behind.
  // The array size must match the entries: a spare slot would be an empty suffix, which matches
  // every string and would loop forever.
  static constexpr std::array<std::string_view, 38> kSuffixes = {" Extra Condensed",
                                                                 " Semi Condensed",
                                                                 " Ultra Condensed",
                                                                 " Ultra Expanded",
                                                                 " Extra Expanded",
                                                                 " Semi Expanded",
                                                                 " Ultra Compressed",
                                                                 " Medium Cond",
                                                                 " Demi Cond",
                                                                 " Bold Cond",
                                                                 " Light Cond",
                                                                 " Black Cond",
                                                                 " ExtraBold",
                                                                 " SemiBold",
                                                                 " DemiBold",
                                                                 " UltraBold",
                                                                 " Extra Bold",
                                                                 " SuperBold",
                                                                 " ExtraLight",
                                                                 " UltraLight",
                                                                 " SemiLight",
                                                                 " Extra Light",
                                                                 " Condensed",
                                                                 " Expanded",
                                                                 " Compressed",
                                                                 " Narrow",
                                                                 " Wide",
                                                                 " Medium",
                                                                 " Black",
                                                                 " Heavy",
                                                                 " Thin",
                                                                 " Regular",
                                                                 " Normal",
                                                                 " Book",
                                                                 " Ret",
                                                                 " Bold",
                                                                 " Italic",
                                                                 " Oblique"};
  std::string s = Trim(name);
  constexpr std::string_view kVariable = "Segoe UI Variable";
  if (s.size() >= kVariable.size() &&
      EndsWithNoCase(std::string_view(s).substr(0, kVariable.size()), kVariable))
    return std::string(kVariable);
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view suffix : kSuffixes)
      if (EndsWithNoCase(s, suffix)) {
        s = Trim(s.substr(0, s.size() - suffix.size()));
        cut = true;
        break;
      }
  }
  return s;
}

gfx::Font MakeOverlayFont(const std::string& family, const TTextFontStyle& style, float size) {
  gfx::Font font(ResolveTextFamily(family), size, style.Weight, style.Slant);
  font.setAntiAlias(true);
  return font;
}

// Pos.y is the baseline and ascent is negative: Pos (10, 100), width 60, ascent -20 and descent 5
// give the box from (10, 80) to (70, 105). Rotation is not included.
gfx::Rect TextImageRect(const TTextOverlay& text) {
  const gfx::Font font = TextFont(text);
  const float w = font.measureText(QString::fromStdString(text.Text));
  const gfx::FontMetrics m = font.metrics();
  return gfx::Rect::MakeLTRB(text.Pos.x, text.Pos.y + m.ascent, text.Pos.x + w,
                             text.Pos.y + m.descent);
}

gfx::Point CentredTextPos(const TTextOverlay& text, gfx::Point viewportCentre,
                          gfx::Point imageOrigin, float zoom) {
  // Written this way round to catch a NaN zoom as well.
  if (!(zoom > 0)) return {100, 100};
  const gfx::Font font = TextFont(text);
  const float w = font.measureText(QString::fromStdString(text.Text));
  const gfx::FontMetrics m = font.metrics();
  // Goes from viewport to image pixels, then steps back by half the text. Centre (400, 300),
  // origin (100, 50) and zoom 2 give (150, 125); a text of width 60, ascent -20 and descent 5 then
  // starts at (120, 132.5).
  return {(viewportCentre.x - imageOrigin.x) / zoom - w / 2,
          (viewportCentre.y - imageOrigin.y) / zoom - (m.ascent + m.descent) / 2};
}

TWatermarkOverlay PlaceLoadedWatermark(const gfx::Image& decoded, int resultWidth,
                                       gfx::Point centre) {
  TWatermarkOverlay wm;
  wm.Image = TrimTransparentBorder(decoded);
  if (!wm.Image) return wm;
  // At most a quarter of the result's width and never enlarged: for a result 1000 wide, a picture
  // of 500 gets 0.5 and one of 200 stays at 1.
  wm.Scale = std::min(1.0f, resultWidth * 0.25f / wm.Image.width());
  const gfx::Point size = ScaledSize(wm);
  wm.Pos = {centre.x - size.x / 2, centre.y - size.y / 2};
  wm.Active = true;
  return wm;
}

// Height is not stored, because one Scale serves both directions and the picture itself gives the
// ratio. Without a shown watermark or a valid size the memory has no image, which RestoreWatermark
// takes as nothing to restore.
TWatermarkMemory RememberWatermark(const TWatermarkOverlay& wm, int resultW, int resultH) {
  TWatermarkMemory m;
  if (!wm.Active || !wm.Image || resultW <= 0 || resultH <= 0) return m;
  const gfx::Point size = ScaledSize(wm);
  m.Image = wm.Image;
  m.Centre = {(wm.Pos.x + size.x / 2) / resultW, (wm.Pos.y + size.y / 2) / resultH};
  m.RelW = size.x / resultW;
  m.Alpha = wm.Alpha;
  m.Angle = wm.Angle;
  return m;
}

TWatermarkOverlay RestoreWatermark(const TWatermarkMemory& memory, int resultW, int resultH) {
  TWatermarkOverlay wm;
  if (!memory.Image || resultW <= 0 || resultH <= 0) return wm;
  wm.Image = memory.Image;
  const float iw = float(wm.Image.width());
  // The width is held between 12 pixels and twice the result's: RelW 0.25 on a result 800 wide
  // with a picture of 400 gives 0.5. The upper limit is applied last and wins on results under 6
  // pixels wide.
  wm.Scale = std::min(std::max(memory.RelW * resultW / iw, 12 / iw), 2.0f * resultW / iw);
  const gfx::Point size = ScaledSize(wm);
  wm.Pos = {memory.Centre.x * resultW - size.x / 2, memory.Centre.y * resultH - size.y / 2};
  wm.Alpha = memory.Alpha;
  wm.Angle = memory.Angle;
  wm.Active = true;
  return wm;
}

gfx::Image RenderTextWatermark(const gfx::Image& result, const TTextOverlay* text,
                               const TWatermarkOverlay* wm) {
  if (!result) return result;
  auto surface = gfx::Surface::MakeRaster(result.width(), result.height());
  if (!surface) return result;
  gfx::Canvas& c = *surface->canvas();
  c.clear(0);
  c.drawImage(result, 0, 0);
  if (wm && wm->Active && wm->Image) {
    const gfx::Point size = ScaledSize(*wm);
    gfx::Paint p;
    p.setAlphaf(Clamp01(wm->Alpha));
    const gfx::Image pic = HalveImageTo(wm->Image, int(std::nearbyint(size.x)));
    // Saving and restoring keeps this rotation from turning the text drawn next.
    c.save();
    c.rotate(wm->Angle, wm->Pos.x + size.x / 2, wm->Pos.y + size.y / 2);
    c.drawImageRect(pic, gfx::Rect::MakeXYWH(wm->Pos.x, wm->Pos.y, size.x, size.y), kHigh, &p);
    c.restore();
  }
  if (text && text->Active && !text->Text.empty()) {
    const gfx::Font font = TextFont(*text);
    gfx::Paint paint(text->Color);
    paint.setAntiAlias(true);
    if (text->Shadow)
      paint.setImageFilter(gfx::MakeDropShadowImageFilter(5, 5, 3, 3, 0xBF000000u, false));
    // The colour's own alpha and the overlay's multiply, so half of each gives a quarter.
    paint.setAlphaf(Clamp01(paint.getAlphaf() * text->Alpha));
    const gfx::Rect box = TextImageRect(*text);
    c.save();
    c.rotate(text->Angle, box.centerX(), box.centerY());
    c.drawString(QString::fromStdString(text->Text), text->Pos.x, text->Pos.y, font, paint);
    c.restore();
  }
  return surface->makeImageSnapshot();
}

bool TTextTool::CommitText(IWorkspaceHost& host) {
  const gfx::Image result = host.ResultImage();
  const bool wmShown = Wm.Active && Wm.Image;
  if (!result || (!Text.Active && !wmShown)) return false;
  const gfx::Image rendered = RenderTextWatermark(result, &Text, &Wm);
  // Getting the same picture back means no surface could be made; the overlays stay for another
  // try.
  if (rendered == result) return false;
  if (wmShown) WmLast = RememberWatermark(Wm, result.width(), result.height());
  host.SetResultImage(rendered);
  if (TImageHistory* history = host.History()) history->Save(rendered, host.SourcePicture());
  Text.Active = false;
  Text.Text.clear();
  Wm.Active = false;
  Wm.Image = {};
  if (TCanvasView* view = host.View()) view->RedrawAndSyncBrushFrame();
  return true;
}

// Drops both overlays without touching the picture. The typed text is kept, unlike after a commit,
// and the watermark's place is remembered when there is a result to measure it against.
void TTextTool::Cancel(const gfx::Image& result) {
  Text.Active = false;
  if (result && Wm.Active && Wm.Image)
    WmLast = RememberWatermark(Wm, result.width(), result.height());
  Wm.Active = false;
  Wm.Image = {};
}
