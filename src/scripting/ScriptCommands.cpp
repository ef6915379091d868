/*
 * Holds the fixed list of effects a script can name and turns codes or display names into text.
 * The table is constant and lives as long as the program, so the span handed out stays valid
 * without a copy. Keywords are stored, not computed, yet they equal what ScriptEffectKeyword makes
 * of the names, so a row's name and keyword have to change together.
 */
#include "scripting/ScriptCommands.h"

#include <array>
#include <cctype>

namespace {
// Codes rise but leave gaps, such as 611 to 615, so a code can't serve as an index. The array size
// must equal the number of rows: with fewer, the remaining entries would hold null names, which
// code 0 would then match.
const std::array<TScriptEffectRow, 56> kTable{{
    {100, "Pencil Sketch 1", "PencilSketch1"},
    {101, "Pencil Sketch 2", "PencilSketch2"},
    {102, "Pencil Sketch 3", "PencilSketch3"},
    {103, "Crosshatch", "Crosshatch"},
    {104, "Crosshatch 2", "Crosshatch2"},
    {105, "Sanguine", "Sanguine"},
    {200, "Black & White", "BlackAndWhite"},
    {201, "Stippling", "Stippling"},
    {202, "Felt-tip pen", "FeltTipPen"},
    {203, "Comic print", "ComicPrint"},
    {204, "Ballpoint pen", "BallpointPen"},
    {300, "Watercolor", "Watercolor"},
    {301, "Watercolor 2", "Watercolor2"},
    {302, "Oil Pastel", "OilPastel"},
    {303, "Watercolor splashes", "WatercolorSplashes"},
    {304, "Impasto brushstrokes", "ImpastoBrushstrokes"},
    {305, "Brushstrokes 2", "Brushstrokes2"},
    {306, "Smooth painting", "SmoothPainting"},
    {307, "Stochastic Painting", "StochasticPainting"},
    {308, "Gouache Painting", "GouachePainting"},
    {309, "Palette knife", "PaletteKnife"},
    {310, "Impressionist", "Impressionist"},
    {311, "Watercolor 3", "Watercolor3"},
    {312, "Brushstrokes 3", "Brushstrokes3"},
    {313, "Watercolor 4", "Watercolor4"},
    {400, "Orton filter", "OrtonFilter"},
    {401, "Adjustments", "Adjustments"},
    {402, "Vintage / Sepia", "VintageSepia"},
    {403, "Retro film", "RetroFilm"},
    {404, "LUTs", "LUTs"},
    {405, "Denoise", "Denoise"},
    {406, "Palette transfer", "PaletteTransfer"},
    {500, "Mosaic", "Mosaic"},
    {501, "Cartoon", "Cartoon"},
    {502, "Circles", "Circles"},
    {503, "Triangles", "Triangles"},
    {504, "Truchet tiles", "TruchetTiles"},
    {505, "Vectorize", "Vectorize"},
    {506, "Line halftone", "LineHalftone"},
    {507, "Abstract", "Abstract"},
    {508, "Modern art", "ModernArt"},
    {509, "Illustration", "Illustration"},
    {510, "Comic book", "ComicBook"},
    {600, "Classic oil", "ClassicOil"},
    {601, "Haverlund", "Haverlund"},
    {602, "Brasque", "Brasque"},
    {603, "Lorvaine", "Lorvaine"},
    {604, "Pimoulin", "Pimoulin"},
    {605, "Tolvereck", "Tolvereck"},
    {606, "Quendrel", "Quendrel"},
    {607, "Ashmoor", "Ashmoor"},
    {608, "Tavirelle", "Tavirelle"},
    {609, "Dorvenne", "Dorvenne"},
    {610, "Klintmar", "Klintmar"},
    {611, "Serravento", "Serravento"},
    {615, "Haverlund 2", "Haverlund2"},
}};
}  // namespace

std::span<const TScriptEffectRow> ScriptEffectTable() { return kTable; }

std::string ScriptEffectName(int code) {
  for (const TScriptEffectRow& r : kTable)
    if (r.Code == code) return r.Name;
  return "Effect " + std::to_string(code);
}

std::string ScriptEffectKeyword(const std::string& displayName) {
  std::string out;
  bool wordStart = true;
  for (size_t i = 0; i < displayName.size(); ++i) {
    const char c = displayName[i];
    // A separator is dropped and marks the next character as a word start, so "Felt-tip pen" gives
    // FeltTipPen.
    if (c == ' ' || c == '-' || c == '/') {
      wordStart = true;
    } else if (c == '&') {
      out += "And";
      wordStart = false;
    } else {
      // Letters inside a word keep their case, which leaves "LUTs" as it is. The cast matters
      // because toupper is undefined for negative char values.
      out += wordStart ? char(std::toupper(static_cast<unsigned char>(c))) : c;
      wordStart = false;
    }
  }
  return out;
}
