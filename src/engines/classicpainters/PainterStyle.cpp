/*
 * Turns an effect number and five slider positions into a filled style struct. The effect number
 * is mapped to a text key, the key selects a preset laid over a common set of defaults, and the
 * sliders then scale what the preset left. The order matters, because the slider step multiplies
 * fields in place: it needs a complete preset first and must run once per fill, or its factors
 * compound. Nothing is kept between calls; the caller's struct is the only state, and unknown keys
 * or out-of-range numbers fall back to a usable style instead of failing.
 */
#include "engines/classicpainters/PainterStyle.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace cpaint {

namespace {

// Matches the key exactly, so callers pass it in lower case. The lists have different lengths, the
// longest 15 entries, which stays under the 16 that SetStylePalette accepts; a longer list would
// be cut there without notice.
std::vector<uint32_t> PaletteOf(const std::string& key) {
  if (key == "haverlund")
    return {0xF5C518, 0xE8891F, 0xC08A35, 0xD23A26, 0x9E2A3B, 0x5BAA4A,
            0x1F6B52, 0x3056B0, 0x1E2F7A, 0x162338, 0xF4EFDC};
  if (key == "brasque")
    return {0xFFF7E8, 0xF7D33C, 0xF29B2E, 0xE0442B, 0xB8325A,
            0x8B5BA6, 0x4165B5, 0x2E3F95, 0x3E9E6E, 0x2C6E58};
  if (key == "lorvaine")
    return {0x2E4A7C, 0x5D7FA8, 0x6F8A3E, 0x3F6B45, 0xC8963E,
            0xB5602E, 0x8C3B2A, 0xE7C98A, 0xF2EDE0, 0x2B2A2A};
  if (key == "pimoulin")
    return {0xFFF6E0, 0xFFD83D, 0xF28C28, 0xE0362A, 0xC23A7A,
            0x7A4FB0, 0x2F5DC0, 0x3AA0D8, 0x2E9E55, 0x8CC04A};
  if (key == "tolvereck")
    return {0xF2E8D0, 0xE8CF6A, 0xC8963E, 0xA8452A, 0x8A4526,
            0x5A4632, 0x4A2E1E, 0x1C1814, 0x5A6E8A};
  if (key == "ashmoor")
    return {0xFFE45C, 0xF3D98B, 0xFBF4E2, 0xD9542E, 0xC58A3E,
            0x7A4A2A, 0x6F86A8, 0x3F5475, 0x9A9A88};
  if (key == "tavirelle")
    return {0xF2C12E, 0xE08A2C, 0xD6452B, 0xC24A6E, 0x7D4A9E, 0x24457E,
            0x2F8C6A, 0x1F5A45, 0x9BBF4A, 0xF2E6C8, 0x4A2E24};
  if (key == "dorvenne")
    return {0xFBF6EA, 0xF2DCA6, 0xF2C33A, 0xE2462C, 0xC8476E, 0xEDAA9A,
            0x4470C2, 0x2C3E9C, 0x2E7D63, 0x49A86E, 0x1F2638};
  if (key == "klintmar")
    return {0xF4F0E4, 0xF5D547, 0xC9A04A, 0xC8402F, 0x8E4A2E,
            0x2F6E5A, 0x5E7A3A, 0x4C8DB8, 0x2F4590, 0x1E1E22};
  if (key == "serravento")
    return {0xF6F0DE, 0xE8D49A, 0xC9A14E, 0xA9773B, 0x8B4A2C, 0xB0533A,
            0xC9482F, 0x74835E, 0x34506E, 0x6F8FA8, 0x5B4731, 0x28241F};
  if (key == "abstract")
    return {0xF4F0E2, 0xF4DC3C, 0xF0B418, 0xEE7A1E, 0xDC3A26, 0xA81E34, 0xEEA0B0, 0x7C3C9C,
            0x24409C, 0x3C78C8, 0x8CC0E0, 0x2E9E5A, 0x1E6448, 0xA8C83C, 0x161616};
  // An unlisted key gives an empty list, which SetStylePalette turns into a PaletteCount of 0.
  return {};
}

}  // namespace

// Gives every field a defined value, so a preset has to name only what differs from here. Changing
// a default therefore changes each preset that does not assign that field itself.
void DefaultStyle(TCPStyle& s) {
  // Fields not assigned below, such as Swirl, Varnish, Hatch, Divisionism and PaletteCount, stay
  // 0, and presets count on that. Clearing by bytes requires the struct to remain plain data: a
  // string or vector member would be corrupted by it.
  std::memset(&s, 0, sizeof(s));
  s.RMax = 40;
  s.RMin = 3;
  s.LayerRatio = 0.5f;
  s.BlurFactor = 0.5f;
  s.GridFactor = 1;
  s.Threshold = 0.07f;
  s.MinLen = 4;
  s.MaxLen = 10;
  s.DetailLen = 0.35f;
  s.WidthVar = 0.4f;
  s.Curvature = 0.7f;
  s.AngleJitter = 12;
  s.EdgeStop = 0.25f;
  s.Opacity = 1;
  s.JitterH = 0.02f;
  s.JitterS = 0.05f;
  s.JitterV = 0.04f;
  s.Quality = 1;
  s.BristleSpacing = 2.5f;
  s.BristleContrast = 0.6f;
  s.BristleShade = 0.16f;
  s.EdgeSoft = 0.04f;
  s.Taper = 0.35f;
  s.Dryness = 0.5f;
  s.Wet = 0.35f;
  s.Thickness = 1;
  s.CapStart = 0.55f;
  s.CapEnd = 0.45f;
  // Zero is a value that presets give to Brush, so the cleared 0 would look like a real choice
  // here; -1 lies outside the values presets assign. Only presets that set Brush2 replace it.
  s.Brush2 = -1;
  s.Brush2Light = 1;
  s.TwoTone = 0.25f;
  s.Simplify = 12;
  s.SimplifyRange = 0.15f;
  s.Saturation = 1.1f;
  s.Contrast = 0.1f;
  s.Gamma = 1;
  s.MixSteps = 4;
  s.DetailFocus = 0.5f;
  s.CenterFocus = 0.3f;
  s.FlowSigma = 4;
  s.DefaultWeight = 0.05f;
  s.SwirlScale = 120;
  s.TopUp = 0.25f;
  s.FlatBlend = 0.5f;
  s.Relief = 0.6f;
  s.Specular = 0.12f;
  s.Shininess = 70;
  s.CanvasWeave = 0.35f;
  s.WeaveSize = 4;
  s.GroundR = 0.92f;
  s.GroundG = 0.9f;
  s.GroundB = 0.85f;
  // Written out because the language does not promise that all-zero bytes form a null pointer. It
  // also means that a map set by a caller is dropped whenever a preset is loaded over the same
  // struct.
  s.VMap = nullptr;
  s.Seed = 1;
}

// Replaces the palette with the first 16 colours at most: 20 colours give a PaletteCount of 16 and
// the last four are ignored. An empty list gives a count of 0. Entries at or past PaletteCount
// keep their old contents, so readers must stop at the count.
void SetStylePalette(TCPStyle& s, const std::vector<uint32_t>& colors) {
  // The limit is applied while the size is still a size_t, so a huge list cannot wrap when
  // narrowed to 32 bits.
  s.PaletteCount = int32_t(std::min<size_t>(colors.size(), 16));
  for (int i = 0; i < s.PaletteCount; ++i) s.Palette[i] = colors[size_t(i)];
}

// Loads the preset for key in any letter case. An empty or unknown key is not an error and leaves
// the plain defaults, without a palette. A new preset needs a branch here, a PaletteOf entry if it
// has colours, and a place in StyleNameForEffect if an effect number should reach it.
void StylePreset(TCPStyle& s, const std::string& key) {
  // Resets the whole struct first, so nothing of an earlier style leaks into this one. Values that
  // a caller wants to add, Seed or VMap for example, must be set after this call.
  DefaultStyle(s);
  std::string k = key;
  // The cast matters: tolower is undefined for negative values, which a plain char holds for bytes
  // above 127 where char is signed.
  for (char& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (k.empty()) {
    return;
  } else if (k == "oil") {
    // This branch has no palette call, so PaletteCount stays 0. The brush, length and relief
    // fields all come from DefaultStyle.
    s.Saturation = 1.1f;
    s.Contrast = 0.12f;
    s.ShadowR = 0.3f;
    s.ShadowG = 0.3f;
    s.ShadowB = 0.5f;
    s.ShadowTint = 0.12f;
    s.LightR = 1.0f;
    s.LightG = 0.9f;
    s.LightB = 0.7f;
    s.LightTint = 0.1f;
  } else if (k == "haverlund") {
    s.RMax = 24.0f;
    s.RMin = 6.0f;
    s.LayerRatio = 0.6f;
    s.Threshold = 0.07f;
    s.MinLen = 4.0f;
    s.MaxLen = 7.0f;
    s.Curvature = 0.85f;
    s.AngleJitter = 8.0f;
    s.JitterH = 0.04f;
    s.JitterS = 0.12f;
    s.JitterV = 0.12f;
    s.BristleContrast = 0.6f;
    s.BristleShade = 0.22f;
    s.EdgeSoft = 0.03f;
    s.Taper = 0.2f;
    s.Dryness = 0.3f;
    s.Wet = 0.1f;
    s.Thickness = 1.4f;
    s.CapStart = 0.35f;
    s.CapEnd = 0.35f;
    s.Brush = 2;
    s.TwoTone = 0.5f;
    s.Simplify = 16.0f;
    s.SimplifyRange = 0.2f;
    s.Saturation = 1.5f;
    s.Contrast = 0.15f;
    s.Expressive = 0.75f;
    s.MixSteps = 2;
    s.DetailFocus = 0.3f;
    s.FlowSigma = 6.0f;
    s.DefaultWeight = 0.02f;
    s.Swirl = 0.3f;
    s.SwirlScale = 150.0f;
    s.Vortex = 1.0f;
    s.TopUp = 0.4f;
    s.FlatBlend = 0.0f;
    s.Relief = 0.5f;
    s.GroundR = 0.85f;
    s.GroundG = 0.83f;
    s.GroundB = 0.76f;
    SetStylePalette(s, PaletteOf("haverlund"));
  } else if (k == "brasque") {
    s.RMax = 18.0f;
    s.RMin = 6.0f;
    s.LayerRatio = 0.6f;
    s.Threshold = 0.06f;
    s.MinLen = 1.5f;
    s.MaxLen = 3.0f;
    s.DetailLen = 0.0f;
    s.Curvature = 0.4f;
    s.AngleJitter = 30.0f;
    s.JitterH = 0.07f;
    s.JitterS = 0.2f;
    s.JitterV = 0.08f;
    s.BristleContrast = 0.6f;
    s.BristleShade = 0.18f;
    s.EdgeSoft = 0.1f;
    s.Taper = 0.5f;
    s.Dryness = 0.45f;
    s.Wet = 0.25f;
    s.Thickness = 1.1f;
    s.CapStart = 0.6f;
    s.CapEnd = 0.8f;
    s.Brush = 3;
    s.TwoTone = 0.45f;
    s.Simplify = 24.0f;
    s.SimplifyRange = 0.3f;
    s.Saturation = 1.3f;
    s.Contrast = -0.1f;
    s.Gamma = 0.8f;
    s.ShadowR = 0.45f;
    s.ShadowG = 0.35f;
    s.ShadowB = 0.75f;
    s.ShadowTint = 0.4f;
    s.LightR = 1.0f;
    s.LightG = 0.85f;
    s.LightB = 0.55f;
    s.LightTint = 0.25f;
    s.Expressive = 0.7f;
    s.MixSteps = 3;
    s.DetailFocus = 0.8f;
    s.FlatBlend = 0.0f;
    s.Relief = 0.45f;
    s.GroundR = 0.9f;
    s.GroundG = 0.86f;
    s.GroundB = 0.78f;
    SetStylePalette(s, PaletteOf("brasque"));
  } else if (k == "lorvaine") {
    // With the size slider at its neutral 35, the size step multiplies by 9 / 10 = 0.9, giving a
    // radius of 9 and an RMin of 3.6 before the detail slider acts.
    s.RMax = 10.0f;
    s.RMin = 4.0f;
    s.LayerRatio = 0.65f;
    s.Threshold = 0.06f;
    s.MinLen = 4.0f;
    s.MaxLen = 7.0f;
    s.DetailLen = 0.0f;
    s.Curvature = 0.0f;
    s.Hatch = 4;
    s.HatchSpacing = 1.1f;
    s.AngleJitter = 12.0f;
    s.Opacity = 0.85f;
    s.JitterH = 0.03f;
    s.JitterS = 0.12f;
    s.JitterV = 0.1f;
    s.BristleContrast = 0.6f;
    s.BristleShade = 0.15f;
    s.EdgeSoft = 0.12f;
    s.Taper = 0.35f;
    s.Dryness = 0.5f;
    s.Wet = 0.05f;
    s.Thickness = 0.7f;
    s.CapStart = 0.35f;
    s.CapEnd = 0.6f;
    s.Brush = 0;
    s.TwoTone = 0.3f;
    s.Simplify = 30.0f;
    s.SimplifyRange = 0.12f;
    s.Saturation = 1.2f;
    s.Contrast = 0.1f;
    s.ShadowR = 0.25f;
    s.ShadowG = 0.35f;
    s.ShadowB = 0.6f;
    s.ShadowTint = 0.3f;
    s.Expressive = 0.75f;
    s.MixSteps = 3;
    s.DetailFocus = 0.6f;
    s.DefaultAngle = 60.0f;
    // A hundred times the default of 0.05, by far the largest weight among the presets.
    s.DefaultWeight = 5.0f;
    s.TopUp = 0.5f;
    s.FlatBlend = 0.0f;
    s.Relief = 0.3f;
    s.GroundR = 0.93f;
    s.GroundG = 0.91f;
    s.GroundB = 0.86f;
    SetStylePalette(s, PaletteOf("lorvaine"));
  } else if (k == "pimoulin") {
    // Already below the 9 units that the size step aims for, so its factor is held at 1 and the
    // slider alone changes this radius.
    s.RMax = 6.5f;
    s.RMin = 5.0f;
    s.LayerRatio = 0.8f;
    s.BlurFactor = 1.0f;
    s.GridFactor = 1.4f;
    s.SeedJitter = 1;
    // The detail slider scales Threshold by a factor, so a 0 here stays 0 at every slider
    // position.
    s.Threshold = 0.0f;
    s.MinLen = 0.0f;
    s.MaxLen = 0.0f;
    s.DetailLen = 0.0f;
    s.Curvature = 0.0f;
    s.AngleJitter = 0.0f;
    s.JitterH = 0.015f;
    s.JitterS = 0.05f;
    s.JitterV = 0.05f;
    s.Quality = 0.0f;
    s.BristleContrast = 0.1f;
    s.BristleShade = 0.05f;
    s.EdgeSoft = 0.2f;
    s.Taper = 0.0f;
    s.Dryness = 0.0f;
    s.Wet = 0.0f;
    s.Thickness = 0.35f;
    s.CapStart = 1.0f;
    s.CapEnd = 1.0f;
    s.Brush = 5;
    s.TwoTone = 0.0f;
    s.Simplify = 20.0f;
    s.SimplifyRange = 0.2f;
    s.Saturation = 1.1f;
    s.Contrast = 0.05f;
    s.Expressive = 0.0f;
    // No other preset sets this field, so the colour slider has an effect on it only here:
    // position 25 halves it to 0.5, while 50 and above leave it at the cap of 1.
    s.Divisionism = 1.0f;
    s.Underpaint = 12.0f;
    s.UnderpaintMix = 0.1f;
    s.MixSteps = 4;
    s.DetailFocus = 0.0f;
    s.TopUp = 0.6f;
    s.FlatBlend = 0.0f;
    s.Relief = 0.3f;
    s.GroundR = 0.95f;
    s.GroundG = 0.93f;
    s.GroundB = 0.88f;
    SetStylePalette(s, PaletteOf("pimoulin"));
  } else if (k == "tolvereck") {
    s.RMax = 30.0f;
    s.RMin = 5.0f;
    s.LayerRatio = 0.5f;
    s.Threshold = 0.06f;
    s.MinLen = 3.5f;
    s.MaxLen = 7.0f;
    s.Curvature = 0.8f;
    s.AngleJitter = 10.0f;
    s.JitterH = 0.01f;
    s.JitterS = 0.04f;
    s.JitterV = 0.03f;
    s.BristleContrast = 0.7f;
    s.BristleShade = 0.1f;
    s.EdgeSoft = 0.12f;
    s.Taper = 0.4f;
    s.Dryness = 0.4f;
    s.Wet = 0.45f;
    s.Thickness = 1.3f;
    s.Brush = 0;
    // Replaces the -1 of the defaults; Brush2Light is set along with it, since the default of 1
    // would otherwise remain.
    s.Brush2 = 1;
    s.Brush2Light = 0.55f;
    s.TwoTone = 0.2f;
    s.Simplify = 18.0f;
    s.SimplifyRange = 0.15f;
    s.Saturation = 0.9f;
    s.Contrast = 0.3f;
    s.Gamma = 1.15f;
    s.ShadowR = 0.35f;
    s.ShadowG = 0.22f;
    s.ShadowB = 0.1f;
    s.ShadowTint = 0.6f;
    s.LightR = 1.0f;
    s.LightG = 0.85f;
    s.LightB = 0.55f;
    s.LightTint = 0.3f;
    s.Vignette = 0.6f;
    s.Varnish = 0.5f;
    s.ThickLight = 1.0f;
    s.ThinDarks = 0.7f;
    s.DryLights = 1.0f;
    s.Expressive = 0.85f;
    s.Highlights = 1.0f;
    s.MixSteps = 4;
    s.DetailFocus = 0.85f;
    s.CenterFocus = 0.7f;
    s.FlatBlend = 0.9f;
    s.Relief = 0.5f;
    s.GroundR = 0.36f;
    s.GroundG = 0.26f;
    s.GroundB = 0.17f;
    SetStylePalette(s, PaletteOf("tolvereck"));
  } else if (k == "quendrel") {
    // PaletteOf has no entry for this key and the branch sets no palette, so PaletteCount stays 0
    // as it does for "oil".
    s.RMax = 50.0f;
    s.RMin = 6.0f;
    s.LayerRatio = 0.6f;
    s.Threshold = 0.1f;
    s.MinLen = 4.0f;
    s.MaxLen = 9.0f;
    s.Curvature = 0.2f;
    s.AngleJitter = 45.0f;
    s.EdgeStop = 0.28f;
    s.JitterH = 0.01f;
    s.JitterS = 0.06f;
    s.JitterV = 0.05f;
    s.BristleContrast = 0.7f;
    s.BristleShade = 0.12f;
    s.EdgeSoft = 0.03f;
    s.Taper = 0.15f;
    s.Dryness = 0.6f;
    s.Wet = 0.5f;
    s.Thickness = 1.2f;
    s.CapStart = 0.25f;
    s.CapEnd = 0.4f;
    s.Brush = 1;
    s.TwoTone = 0.5f;
    s.Simplify = 28.0f;
    s.SimplifyRange = 0.2f;
    s.Saturation = 1.05f;
    s.Contrast = 0.3f;
    s.ShadowR = 0.3f;
    s.ShadowG = 0.35f;
    s.ShadowB = 0.5f;
    s.ShadowTint = 0.25f;
    s.Expressive = 0.0f;
    s.DetailFocus = 0.95f;
    s.CenterFocus = 0.8f;
    s.FlatBlend = 0.0f;
    s.Relief = 0.6f;
    s.GroundR = 0.62f;
    s.GroundG = 0.57f;
    s.GroundB = 0.5f;
  } else if (k == "ashmoor") {
    s.RMax = 55.0f;
    s.RMin = 5.0f;
    s.LayerRatio = 0.55f;
    s.Threshold = 0.06f;
    s.MinLen = 3.5f;
    s.MaxLen = 9.0f;
    s.Curvature = 0.7f;
    s.AngleJitter = 30.0f;
    s.Opacity = 0.8f;
    s.JitterH = 0.02f;
    s.JitterS = 0.08f;
    s.JitterV = 0.06f;
    s.BristleContrast = 0.7f;
    s.BristleShade = 0.1f;
    s.EdgeSoft = 0.15f;
    s.Taper = 0.4f;
    s.Dryness = 0.8f;
    s.Wet = 0.6f;
    s.Thickness = 0.6f;
    s.Brush = 0;
    s.Brush2 = 4;
    s.Brush2Light = 0.7f;
    s.TwoTone = 0.35f;
    s.Simplify = 25.0f;
    s.SimplifyRange = 0.3f;
    s.Saturation = 1.0f;
    s.Contrast = -0.15f;
    s.Gamma = 0.7f;
    s.ShadowR = 0.45f;
    s.ShadowG = 0.32f;
    s.ShadowB = 0.2f;
    s.ShadowTint = 0.25f;
    s.LightR = 1.0f;
    s.LightG = 0.85f;
    s.LightB = 0.4f;
    s.LightTint = 0.5f;
    s.Glow = 0.45f;
    s.Expressive = 0.6f;
    s.MixSteps = 4;
    s.DetailFocus = 0.85f;
    s.CenterFocus = 0.8f;
    s.Swirl = 0.8f;
    s.SwirlScale = 400.0f;
    s.TopUp = 0.5f;
    s.FlatBlend = 1.0f;
    s.Relief = 0.5f;
    s.CanvasWeave = 0.15f;
    s.GroundR = 0.95f;
    s.GroundG = 0.9f;
    s.GroundB = 0.78f;
    SetStylePalette(s, PaletteOf("ashmoor"));
  } else if (k == "tavirelle") {
    s.RMax = 30.0f;
    s.RMin = 6.0f;
    s.LayerRatio = 0.55f;
    s.Threshold = 0.09f;
    s.MinLen = 4.0f;
    s.MaxLen = 10.0f;
    s.Curvature = 0.7f;
    s.AngleJitter = 20.0f;
    s.JitterH = 0.01f;
    s.JitterS = 0.04f;
    s.JitterV = 0.03f;
    s.BristleContrast = 0.3f;
    s.BristleShade = 0.08f;
    s.EdgeSoft = 0.03f;
    s.Taper = 0.1f;
    s.Dryness = 0.1f;
    s.Wet = 0.1f;
    s.Thickness = 0.5f;
    s.CapStart = 0.4f;
    s.CapEnd = 0.6f;
    s.Brush = 0;
    s.TwoTone = 0.15f;
    s.Simplify = 60.0f;
    s.SimplifyRange = 0.35f;
    s.Saturation = 1.5f;
    s.Contrast = 0.1f;
    s.Expressive = 1.0f;
    s.MixSteps = 1;
    s.DetailFocus = 0.6f;
    s.TopUp = 0.5f;
    s.FlatBlend = 1.0f;
    s.Relief = 0.3f;
    s.CanvasWeave = 0.9f;
    s.WeaveSize = 6.0f;
    s.GroundR = 0.8f;
    s.GroundG = 0.7f;
    s.GroundB = 0.55f;
    SetStylePalette(s, PaletteOf("tavirelle"));
  } else if (k == "dorvenne") {
    s.RMax = 16.0f;
    s.RMin = 4.0f;
    s.LayerRatio = 0.6f;
    s.BlurFactor = 0.6f;
    s.Threshold = 0.065f;
    s.MinLen = 3.0f;
    s.MaxLen = 8.0f;
    s.DetailLen = 0.5f;
    s.WidthVar = 0.25f;
    s.Curvature = 0.25f;
    s.AngleJitter = 25.0f;
    s.EdgeStop = 0.2f;
    s.Opacity = 0.9f;
    s.JitterH = 0.05f;
    s.JitterS = 0.25f;
    s.JitterV = 0.12f;
    s.Flecks = 0.7f;
    s.FleshCalm = 0.8f;
    s.FleshTint = 0.3f;
    s.FleshR = 1.0f;
    s.FleshG = 0.72f;
    s.FleshB = 0.66f;
    s.BristleContrast = 0.5f;
    s.BristleShade = 0.25f;
    s.EdgeSoft = 0.08f;
    s.Taper = 0.6f;
    s.Dryness = 0.8f;
    s.Wet = 0.25f;
    s.Thickness = 0.7f;
    s.CapStart = 0.3f;
    s.CapEnd = 0.5f;
    s.Brush = 0;
    s.TwoTone = 0.6f;
    s.Simplify = 14.0f;
    s.SimplifyRange = 0.25f;
    s.Saturation = 1.4f;
    s.Contrast = 0.05f;
    s.Gamma = 0.75f;
    s.ShadowR = 0.35f;
    s.ShadowG = 0.45f;
    s.ShadowB = 0.75f;
    s.ShadowTint = 0.5f;
    s.LightR = 1.0f;
    s.LightG = 0.82f;
    s.LightB = 0.76f;
    s.LightTint = 0.3f;
    s.Expressive = 0.7f;
    s.MixSteps = 3;
    s.DetailFocus = 0.5f;
    s.CenterFocus = 0.5f;
    s.FlowSigma = 6.0f;
    s.DefaultAngle = 25.0f;
    s.DefaultWeight = 0.3f;
    s.Swirl = 0.9f;
    s.SwirlScale = 35.0f;
    s.TopUp = 0.4f;
    s.FlatBlend = 0.0f;
    s.Relief = 0.35f;
    s.CanvasWeave = 0.6f;
    s.GroundR = 0.95f;
    s.GroundG = 0.93f;
    s.GroundB = 0.88f;
    SetStylePalette(s, PaletteOf("dorvenne"));
  } else if (k == "klintmar") {
    s.RMax = 40.0f;
    s.RMin = 5.0f;
    s.LayerRatio = 0.5f;
    s.Threshold = 0.07f;
    s.MinLen = 4.0f;
    s.MaxLen = 12.0f;
    s.DetailLen = 0.3f;
    s.Curvature = 0.2f;
    s.AngleJitter = 8.0f;
    s.EdgeStop = 0.15f;
    s.Opacity = 0.95f;
    s.JitterH = 0.01f;
    s.JitterS = 0.04f;
    s.JitterV = 0.03f;
    s.BristleContrast = 0.7f;
    s.BristleShade = 0.12f;
    s.EdgeSoft = 0.04f;
    s.Taper = 0.15f;
    s.Dryness = 0.6f;
    s.Wet = 0.4f;
    s.Thickness = 0.9f;
    s.CapStart = 0.25f;
    s.CapEnd = 0.35f;
    s.Brush = 1;
    s.TwoTone = 0.15f;
    s.Simplify = 22.0f;
    s.SimplifyRange = 0.1f;
    s.Saturation = 1.15f;
    s.Contrast = 0.4f;
    s.ShadowR = 0.18f;
    s.ShadowG = 0.42f;
    s.ShadowB = 0.45f;
    s.ShadowTint = 0.7f;
    s.LightR = 1.0f;
    s.LightG = 0.86f;
    s.LightB = 0.5f;
    s.LightTint = 0.55f;
    s.LightSplit = 0.35f;
    s.Expressive = 0.6f;
    s.MixSteps = 4;
    s.DetailFocus = 0.9f;
    s.CenterFocus = 0.6f;
    s.DefaultAngle = 0.0f;
    s.DefaultWeight = 0.1f;
    s.FlatBlend = 0.0f;
    s.Relief = 0.4f;
    s.CanvasWeave = 0.8f;
    s.GroundR = 0.88f;
    s.GroundG = 0.86f;
    s.GroundB = 0.82f;
    SetStylePalette(s, PaletteOf("klintmar"));
  } else if (k == "serravento") {
    s.RMax = 30.0f;
    s.RMin = 5.0f;
    s.LayerRatio = 0.5f;
    s.Threshold = 0.06f;
    s.MinLen = 3.5f;
    s.MaxLen = 7.0f;
    s.Curvature = 0.8f;
    s.AngleJitter = 10.0f;
    s.JitterH = 0.008f;
    s.JitterS = 0.03f;
    s.JitterV = 0.03f;
    s.BristleContrast = 0.7f;
    s.BristleShade = 0.1f;
    s.EdgeSoft = 0.12f;
    s.Taper = 0.4f;
    s.Pointed = 0.7f;
    s.Dryness = 0.4f;
    s.Wet = 0.45f;
    s.Thickness = 1.0f;
    s.Brush = 0;
    s.Brush2 = 1;
    s.Brush2Light = 0.55f;
    s.TwoTone = 0.2f;
    s.Simplify = 18.0f;
    s.SimplifyRange = 0.15f;
    // Saturation and Gamma are not assigned in this branch, so the defaults of 1.1 and 1 apply.
    s.Contrast = 0.3f;
    s.ShadowR = 0.3f;
    s.ShadowG = 0.22f;
    s.ShadowB = 0.14f;
    s.ShadowTint = 0.3f;
    s.LightR = 1.0f;
    s.LightG = 0.93f;
    s.LightB = 0.8f;
    s.LightTint = 0.12f;
    // This 0 and the others further down repeat what the cleared struct already holds. They change
    // nothing as long as DefaultStyle leaves those fields at 0.
    s.Varnish = 0.0f;
    s.ThickLight = 0.6f;
    s.ThinDarks = 0.7f;
    s.DryLights = 1.0f;
    s.Expressive = 0.0f;
    s.Highlights = 0.0f;
    s.MixSteps = 4;
    s.DetailFocus = 0.85f;
    s.CenterFocus = 0.0f;
    s.FlatBlend = 0.9f;
    s.Relief = 0.45f;
    s.CanvasWeave = 0.5f;
    s.GroundR = 0.62f;
    s.GroundG = 0.42f;
    s.GroundB = 0.3f;
    s.Craquelure = 0.0f;
    s.Veduta = 2.0f;
    s.VSatCap = 1.0f;
    s.VShadow = 0.5f;
    s.VPalette = 1.0f;
    s.VTable = 0.33f;
    s.VFine = 1.0f;
    s.VTexture = 0.0f;
    s.VRegions = 0.0f;
    s.Accents = 0.0f;
    s.RuledLines = 1.25f;
    s.Ripples = 0.0f;
    SetStylePalette(s, PaletteOf("serravento"));
  } else if (k == "abstract") {
    // Overrides only the plane, facet and colour fields; radii, lengths, jitter and brush settings
    // remain those of DefaultStyle. StyleNameForEffect never returns this key, so the branch is
    // reached only by passing the key to StylePreset directly.
    s.Simplify = 0.0f;
    s.Planes = 16.0f;
    s.PlaneCell = 11.0f;
    s.PlaneMin = 30.0f;
    s.Cubist = 1.0f;
    s.CubistTol = 8.0f;
    s.Facets = 3;
    s.Saturation = 1.0f;
    s.Contrast = 0.0f;
    s.Expressive = 0.0f;
    SetStylePalette(s, PaletteOf("abstract"));
  } else if (k == "modern") {
    s.RMax = 40.0f;
    s.RMin = 6.0f;
    s.LayerRatio = 0.5f;
    s.Threshold = 0.06f;
    s.MinLen = 4.0f;
    s.MaxLen = 10.0f;
    s.DetailLen = 0.3f;
    s.Curvature = 0.3f;
    s.AngleJitter = 20.0f;
    s.EdgeStop = 0.12f;
    s.Opacity = 1.0f;
    s.JitterH = 0.01f;
    s.JitterS = 0.05f;
    s.JitterV = 0.04f;
    s.BristleContrast = 0.6f;
    s.BristleShade = 0.1f;
    s.EdgeSoft = 0.04f;
    s.Taper = 0.2f;
    s.Dryness = 0.35f;
    s.Wet = 0.2f;
    s.Thickness = 1.0f;
    s.CapStart = 0.3f;
    s.CapEnd = 0.4f;
    s.Brush = 1;
    s.TwoTone = 0.1f;
    s.Simplify = 0.0f;
    s.Planes = 16.0f;
    s.PlaneCell = 11.0f;
    s.PlaneMin = 60.0f;
    s.Cubist = 0.48f;
    s.CubistTol = 16.0f;
    s.CubistMid = 25.0f;
    s.CubistRound = 1;
    s.CubistSat = 9.0f;
    s.Features = 1.0f;
    s.Facets = 2;
    s.FacetSpread = 30.0f;
    s.LocalCuts = 2;
    s.PlaneSoft = 25.0f;
    s.PlaneGrow = 8.0f;
    // A Saturation of exactly 1 and an Expressive of 0 are fixed points of the colour slider: (1 -
    // 1) * c + 1 is 1 and 0 * c is 0 for any c. The slider still moves Vivid, JitterH and JitterS
    // for this preset.
    s.Saturation = 1.0f;
    s.Contrast = 0.0f;
    s.Expressive = 0.0f;
    s.DetailFocus = 0.7f;
    s.CenterFocus = 0.2f;
    s.TopUp = 0.5f;
    s.FlatBlend = 0.3f;
    s.Relief = 0.45f;
    s.CanvasWeave = 0.5f;
    s.GroundR = 0.92f;
    s.GroundG = 0.9f;
    s.GroundB = 0.84f;
    // Shares the palette of "abstract"; PaletteOf has no "modern" entry, and asking for one would
    // give an empty palette.
    SetStylePalette(s, PaletteOf("abstract"));
  }
}

// Effects 600 to 611 index the table in order, so 603 gives "lorvaine". Numbers outside are
// clamped to the ends: 599 gives "oil" and 700 gives "serravento". The table order is thus tied to
// the effect numbers; a new key belongs at the end, with the array size and the upper bound 11
// raised together. 508 stands apart and is tested before the clamp would turn it into "oil".
std::string StyleNameForEffect(int effect) {
  static const char* const kKeys[12] = {"oil",       "haverlund", "brasque",  "lorvaine",
                                        "pimoulin",  "tolvereck", "quendrel", "ashmoor",
                                        "tavirelle", "dorvenne",  "klintmar", "serravento"};
  if (effect == 508) return "modern";
  return kKeys[std::clamp(effect - 600, 0, 11)];
}

// Scales a loaded preset in place. Positions outside 0..100 are clamped first. Neutral positions
// differ: 35 for size (apart from the pull on large radii), 25 for detail, 50 for colour and
// weave, while relief at 50 already multiplies by 1.4. RMax must be above 0, as it is in every
// preset, because the size step divides by it.
void ApplyStyleSliders(TCPStyle& s, int s1, int s2, int s3, int s4, int s5) {
  const float v1 = float(std::clamp(s1, 0, 100)), v2 = float(std::clamp(s2, 0, 100)),
              v3 = float(std::clamp(s3, 0, 100)), v4 = float(std::clamp(s4, 0, 100)),
              v5 = float(std::clamp(s5, 0, 100));
  // Size: a large preset radius is first brought toward 9 units; 35 is neutral.
  const float f = std::max(0.52f, std::min(1.0f, 9.0f / s.RMax)) *
                  float(std::pow(2.0, (double(v1) - 35.0) / 40.0));
  // The factor was computed from the preset radius before this line changes it, and RMin takes the
  // same factor so that their ratio holds. For "oil", 9 / 40 is raised to the floor of 0.52, so at
  // 35 the radii 40 and 3 become 20.8 and 1.56. Each 40 slider steps double or halve the result.
  s.RMax *= f;
  s.RMin *= f;
  // Detail.
  const float t = v2 <= 70 ? (v2 - 25) / 50 : 0.9f + (v2 - 70) * 0.01f;
  // Here t runs from -0.5 at slider 0 through 0 at 25 and 0.9 at 70 to 1.2 at 100; both formulas
  // meet at 70, where the slope halves. The threshold is thus multiplied by about 1.58 at 0 and
  // 0.33 at 100.
  s.Threshold *= std::pow(2.5f, -t);
  // Runs after the size step, so the floor of 1 applies to the final radius: 1.56 at slider 100
  // would fall to about 0.89 and is held at 1.
  s.RMin = std::max(1.0f, s.RMin * std::pow(1.6f, -t));
  // Positive t shrinks DetailFocus, to 0.16 of its value at t = 1.2, so it never turns negative.
  // Otherwise it moves toward 1 by at most a quarter of the gap: 0.5 becomes 0.625 at slider 0. At
  // t = 0 the second branch adds nothing.
  if (t > 0)
    s.DetailFocus *= 1 - 0.7f * t;
  else
    s.DetailFocus += (1 - s.DetailFocus) * (-t) * 0.5f;
  // Colour.
  const float c = float(double(v3) / 50.0);
  // Runs from -0.6 at slider 0 through 0 at 50 to 1 at 100. The lower half is flatter, and both
  // halves meet at 0.
  s.Vivid = c < 1 ? (c - 1) * 0.6f : c - 1;
  // Capped because c reaches 2: a preset value of 0.75 would become 1.5 at slider 100.
  s.Expressive = std::min(1.0f, s.Expressive * c);
  s.Divisionism = std::min(1.0f, s.Divisionism * c);
  // Scales the distance from 1, not the value itself, so slider 0 always gives 1. At 100, 1.5
  // becomes 2 and 0.9 becomes 0.8: a muted preset gets more muted.
  s.Saturation = std::max(0.0f, (s.Saturation - 1) * c + 1);
  // The tints and jitters below are scaled without a cap, so a ShadowTint of 0.7 reaches 1.4 at
  // slider 100. JitterV is not touched by this slider.
  s.ShadowTint *= c;
  s.LightTint *= c;
  s.JitterH *= c;
  s.JitterS *= c;
  // Relief.
  double r = double(v4) / 50.0;
  // Above the middle a square term is added that starts with zero slope, so there is no jump at
  // 50. Slider 75 gives 1.5 + 0.375 = 1.875, and 100 gives 2 + 1.5 = 3.5, which makes k 4.9.
  if (r > 1) r = r + 1.5 * (r - 1) * (r - 1);
  const float k = 1.4f * float(r);
  s.Relief *= k;
  s.Specular *= k;
  // Canvas weave.
  s.CanvasWeave = s.CanvasWeave * v5 / 50;
}

// The struct starts uninitialised and is fully written by StylePreset, which is why the preset has
// to come before the sliders.
TCPStyle StyleForEffect(int effect, int s1, int s2, int s3, int s4, int s5) {
  TCPStyle s;
  StylePreset(s, StyleNameForEffect(effect));
  ApplyStyleSliders(s, s1, s2, s3, s4, s5);
  // Fades in over the top of the detail slider: 0 up to 70, 0.5 at 85, 1 at 100. The outer clamp
  // covers positions outside 0..100, since s2 is the raw argument. No preset sets FineLayer, so it
  // stays 0 for other effects, including numbers that merely clamp to "oil".
  if (effect == 600) s.FineLayer = float(std::clamp((double(s2) - 70.0) / 30.0, 0.0, 1.0));
  return s;
}

}  // namespace cpaint
