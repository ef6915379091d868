/*
 * Translates between effect codes, list positions, display names and output-name suffixes. In four
 * of the six lists a code is simply list * 100 + position; the Painting and Classic Painters lists
 * show their effects in another order and go through their own pair of conversions, which must
 * stay inverse to each other. FindEffectListItem picks the right conversion and checks the result
 * against the list's length, and EffectSuffix combines a name with the captioned slider values.
 */
#include "effectpanel/EffectCatalogue.h"

#include <algorithm>
#include <array>

#include "core/Dictionary.h"
#include "effectpanel/AdvancedParams.h"

namespace {

// Index is the shown position, value the code: position 5 holds 308. The texts of list 3 in
// EffectLists.cpp have to follow the same order, or a click would select another effect than the
// one named.
constexpr std::array<int, 14> kPaintingOrder = {300, 301, 311, 313, 303, 308, 302,
                                                306, 304, 305, 312, 309, 310, 307};
constexpr std::array<int, 6> kListCounts = {6, 5, 14, 7, 11, 13};

struct TName {
  int Code;
  const char* Text;
  bool Translated;
  const char* Tail;  // appended untranslated
};

// Searched from the top, first match wins. It also names codes that have no list item, such as 612
// to 614 and 900.
constexpr TName kNames[] = {
    {100, "Pencil Sketch 1", true, ""},
    {101, "Pencil Sketch 2", true, ""},
    {102, "Pencil Sketch 3", true, ""},
    {103, "Crosshatch", true, ""},
    {104, "Crosshatch", true, " 2"},
    {105, "Sanguine", true, ""},
    {200, "Black & White", true, ""},
    {201, "Stippling", true, ""},
    {202, "Felt-tip pen", true, ""},
    {203, "Comic print", true, ""},
    {204, "Ballpoint pen", true, ""},
    {300, "Watercolor", true, " 1"},
    {301, "Watercolor 2", true, ""},
    {302, "Oil Pastel", true, ""},
    {303, "Watercolor splashes", true, ""},
    {304, "Impasto brushstrokes", true, ""},
    {305, "Brushstrokes 2", true, ""},
    {306, "Smooth painting", true, ""},
    {307, "Stochastic Painting", true, ""},
    {308, "Gouache Painting", true, ""},
    {309, "Palette knife", true, ""},
    {310, "Impressionist", true, ""},
    {311, "Watercolor 3", true, ""},
    {312, "Brushstrokes 3", true, ""},
    {313, "Watercolor 4", true, ""},
    {400, "Orton filter", true, ""},
    {401, "Adjustments", true, ""},
    {402, "Vintage / Sepia", true, ""},
    {403, "Retro film", true, ""},
    {404, "LUTs", true, ""},
    {405, "Denoise", true, ""},
    {406, "Palette transfer", true, ""},
    {500, "Mosaic", true, ""},
    {501, "Cartoon", false, ""},
    {502, "Circles", true, ""},
    {503, "Triangles", true, ""},
    {504, "Truchet tiles", true, ""},
    {505, "Vectorize", true, ""},
    {506, "Line halftone", true, ""},
    {507, "Abstract", true, ""},
    {508, "Modern art", true, ""},
    {509, "Illustration", true, ""},
    {510, "Comic book", true, ""},
    {600, "Classic oil", true, ""},
    {601, "Haverlund", true, ""},
    {602, "Brasque", true, ""},
    {603, "Lorvaine", true, ""},
    {604, "Pimoulin", true, ""},
    {605, "Tolvereck", true, ""},
    {606, "Quendrel", true, ""},
    {607, "Ashmoor", true, ""},
    {608, "Tavirelle", true, ""},
    {609, "Dorvenne", true, ""},
    {610, "Klintmar", true, ""},
    {611, "Serravento", true, ""},
    {612, "Sony Watercolor", false, ""},
    {613, "Sony Illustration", false, ""},
    {614, "Pomberlain", true, ""},
    {615, "Haverlund", true, " 2"},
    {900, "Brushstrokes Frame", true, ""},
    {901, "Add a frame", true, ""},
};

std::string Tr(const char* text) { return TranslateText(text); }

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty.
std::string ReplaceAll(std::string s, const std::string& what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
  return s;
}

}  // namespace

// 615 is shown third, which shifts 602 to 611 up by one place: 600 gives 0, 615 gives 2, 602 gives
// 3 and 611 gives 12.
int ClassicPainterListIndex(int code) {
  if (code == 600 || code == 601) return code - 600;
  if (code >= 602 && code <= 611) return code - 599;
  if (code == 615) return 2;
  return -1;
}

// Does not check the range: 12 gives 611, but 13 would give 612, which has no place in the list.
int ClassicPainterEffectAt(int index) {
  if (index == 2) return 615;
  if (index < 2) return 600 + index;
  return index + 599;
}

int PaintingListIndex(int code) {
  auto it = std::find(kPaintingOrder.begin(), kPaintingOrder.end(), code);
  return it == kPaintingOrder.end() ? -1 : static_cast<int>(it - kPaintingOrder.begin());
}

int PaintingEffectAt(int index) { return kPaintingOrder[std::clamp(index, 0, 13)]; }

int EffectListCount(int list) { return list >= 1 && list <= 6 ? kListCounts[list - 1] : 0; }

bool FindEffectListItem(int code, int& list, int& index) {
  // The outputs count only when the result is true. 206 leaves list 2 and index 6 behind and still
  // returns false, because list 2 has five items.
  list = code / 100;
  if (code <= 99 || list < 1 || list > 6) {
    list = 0;
    index = -1;
    return false;
  }
  index = list == 6   ? ClassicPainterListIndex(code)
          : list == 3 ? PaintingListIndex(code)
                      : code % 100;
  return index >= 0 && index < EffectListCount(list);
}

std::string GetEffectName(int effectNumber) {
  for (const TName& n : kNames)
    if (n.Code == effectNumber) return (n.Translated ? Tr(n.Text) : std::string(n.Text)) + n.Tail;
  return Tr("Unknown Effect");
}

std::string EffectSuffix(int effectNumber, std::span<const int> p, const TParameterTable& params) {
  // Codes without a record must leave here, before the slot is used as an index into the table.
  if (!HasParameterSlot(effectNumber)) return ExpandSuffixTemplate("", "");
  const TParameters& rec = params[ParameterSlot(effectNumber)];
  std::string values;
  const int n = std::min<int>(5, static_cast<int>(p.size()));
  for (int i = 1; i <= n; ++i) {
    // Sliders without a caption are left out: with captions on 1 and 3 only, the values 40, 7, 12
    // give "40, 12". Captions count from 1, values from 0.
    if (rec.Name(i).empty()) continue;
    if (!values.empty()) values += ", ";
    values += std::to_string(p[i - 1]);
  }
  // A slash would act as a path separator in an output name, so "Vintage / Sepia" becomes "Vintage
  // Sepia".
  return ExpandSuffixTemplate(ReplaceAll(GetEffectName(effectNumber), " / ", " "), values);
}
