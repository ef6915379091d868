#include "core/LanguageTable.h"

const std::array<TLanguageInfo, 14> InterfaceLanguages = {{
    {"zh", "中文", "MEMOCHINESE", "Chinese strings.txt"},
    {"de", "Deutsch", "MEMOGERMAN", "German strings.txt"},
    {"en", "English", "MEMOENGLISH", "English strings.txt"},
    {"es", "Español", "MEMOSPANISH", "Spanish strings.txt"},
    {"fr", "Français", "MEMOFRENCH", "French strings.txt"},
    {"it", "Italiano", "MEMOITALIAN", "Italian strings.txt"},
    {"ja", "日本語", "MEMOJAPANESE", "Japanese strings.txt"},
    {"ko", "한국어", "MEMOKOREAN", "Korean strings.txt"},
    {"nl", "Nederlands", "MEMODUTCH", "Dutch strings.txt"},
    {"pl", "Polski", "MEMOPOLISH", "Polish strings.txt"},
    {"pt", "Português", "MEMOPORTUGUESE", "Portuguese strings.txt"},
    {"ru", "Русский", "MEMORUSSIAN", "Russian strings.txt"},
    {"tr", "Türkçe", "MEMOTURKISH", "Turkish strings.txt"},
    {"uk", "Українська", "MEMOUKRAINIAN", "Ukrainian strings.txt"},
}};

int LanguageIndex(std::string_view code) {
  for (size_t i = 0; i < InterfaceLanguages.size(); ++i)
    if (code == InterfaceLanguages[i].Code) return static_cast<int>(i);
  return -1;
}

const std::vector<std::string>& EnglishTexts() {
  // One line per visible text; no line empty, none twice.
  static const std::vector<std::string> texts = {
      // Effect names
      "Pencil Sketch 1",
      "Pencil Sketch 2",
      "Pencil Sketch 3",
      "Crosshatch",
      "Sanguine",
      "Black & White",
      "Stippling",
      "Felt-tip pen",
      "Comic print",
      "Ballpoint pen",
      "Watercolor",
      "Watercolor 2",
      "Watercolor 3",
      "Watercolor 4",
      "Watercolor splashes",
      "Gouache Painting",
      "Oil Pastel",
      "Smooth painting",
      "Impasto brushstrokes",
      "Brushstrokes 2",
      "Brushstrokes 3",
      "Palette knife",
      "Impressionist",
      "Stochastic Painting",
      "Orton filter",
      "Adjustments",
      "Vintage / Sepia",
      "Retro film",
      "LUTs",
      "Denoise",
      "Palette transfer",
      "Mosaic",
      "Circles",
      "Triangles",
      "Truchet tiles",
      "Vectorize",
      "Line halftone",
      "Abstract",
      "Modern art",
      "Illustration",
      "Comic book",
      "Classic oil",
      "Haverlund",
      "Brasque",
      "Lorvaine",
      "Pimoulin",
      "Tolvereck",
      "Quendrel",
      "Ashmoor",
      "Tavirelle",
      "Dorvenne",
      "Klintmar",
      "Serravento",
      // Captions and messages
      "Language",
      "Favourites",
      "Hide gallery",
      "Show gallery",
      "Best Fit",
      "Stretch to Fill",
      "Original Size",
      "Enter your text here",
      "Set as Source",
      "Set as Result",
      "Select image file",
      "Save image file",
      "Image files",
      "All files",
      "Resizing: %d%%",
      "No image loaded",
      "Please wait for the current effect to finish.",
      "The effect could not be completed.",
      "Could not apply the frame.",
      "There are unsaved changes.",
      "Exit anyway?",
      "Do you wish to do a full reset?",
      // Main menu
      "FILE",
      "EDIT",
      "HELP",
      "Open",
      "Save",
      "Print",
      "Quit",
      "Undo",
      "Redo",
      "Copy to clipboard",
      "Paste from clipboard",
      "View source image",
      "Swap Source/Result",
      "Combine source/result",
      "Batch mode",
      "Script Editor",
      "Auto-enhance",
      "Clear the canvas",
      "Effect gallery",
      "Help",
      "About Marquevellin",
      "Check for update",
      "How about a coffee?",
      "Interface size",
      "Advanced settings",
      "Quick start",
  };
  return texts;
}

const std::vector<std::string>* LanguageTexts(std::string_view code) {
  static const std::vector<std::string> untranslated;
  const int i = LanguageIndex(code);
  if (i < 0) return nullptr;
  if (code == "en") return &EnglishTexts();
  return &untranslated;
}
