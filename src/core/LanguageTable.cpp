/*
 * Links one translation text per language into the program and turns each into a list whose line i
 * answers line i of EnglishTexts. The first LanguageTexts call for a known code other than "en"
 * parses all the linked texts through ParseLanguageList; later calls only search the finished
 * lists. English has no file, as its list is the dictionary itself. Lines are matched by position
 * alone, so inserting, removing or moving an English line requires the same change in every
 * language file, or all the lines after it get the wrong translation.
 */
#include "core/LanguageTable.h"

#include <iterator>
#include <utility>

// The translation lists, linked into the program (.incbin), one per language.
#define MQ_LANGUAGE_FILE(code)                            \
  asm(".section .rodata\n"                                \
      "mq_lang_" #code                                    \
      "_begin:\n"                                         \
      ".incbin \"" MQ_SOURCE_DIR "/resources/lang/" #code \
      ".txt\"\n"                                          \
      "mq_lang_" #code                                    \
      "_end:\n"                                           \
      ".previous\n");                                     \
  extern "C" const char mq_lang_##code##_begin[];         \
  extern "C" const char mq_lang_##code##_end[];

// Each use puts a file's bytes into read-only data between two labels, here mq_lang_zh_begin and
// mq_lang_zh_end, and declares both to C++. extern "C" keeps the declared names equal to the
// labels. .previous returns the assembler to the section it was in, so that what follows does not
// land in .rodata. No closing zero is added: the end label is the only way to know the length.
// MQ_SOURCE_DIR must be a string literal, because it is joined into the assembler text.
MQ_LANGUAGE_FILE(zh)
MQ_LANGUAGE_FILE(de)
MQ_LANGUAGE_FILE(es)
MQ_LANGUAGE_FILE(fr)
MQ_LANGUAGE_FILE(it)
MQ_LANGUAGE_FILE(ja)
MQ_LANGUAGE_FILE(ko)
MQ_LANGUAGE_FILE(nl)
MQ_LANGUAGE_FILE(pl)
MQ_LANGUAGE_FILE(pt)
MQ_LANGUAGE_FILE(ru)
MQ_LANGUAGE_FILE(tr)
MQ_LANGUAGE_FILE(uk)

namespace {

#define MQ_LANGUAGE_ENTRY(code)                             \
  {                                                         \
#code, { mq_lang_##code##_begin, mq_lang_##code##_end } \
  }
// Thirteen entries, all the interface languages except "en". Entry i is parsed into slot i of the
// lists in LanguageTexts, so the order here is free. A new language needs its MQ_LANGUAGE_FILE
// line, an entry here and a row in InterfaceLanguages; with the row alone, LanguageTexts returns
// nullptr for it.
const std::pair<std::string_view, std::pair<const char*, const char*>> LanguageFiles[] = {
    MQ_LANGUAGE_ENTRY(zh), MQ_LANGUAGE_ENTRY(de), MQ_LANGUAGE_ENTRY(es), MQ_LANGUAGE_ENTRY(fr),
    MQ_LANGUAGE_ENTRY(it), MQ_LANGUAGE_ENTRY(ja), MQ_LANGUAGE_ENTRY(ko), MQ_LANGUAGE_ENTRY(nl),
    MQ_LANGUAGE_ENTRY(pl), MQ_LANGUAGE_ENTRY(pt), MQ_LANGUAGE_ENTRY(ru), MQ_LANGUAGE_ENTRY(tr),
    MQ_LANGUAGE_ENTRY(uk),
};
#undef MQ_LANGUAGE_ENTRY

}  // namespace

// The row number is what LanguageIndex returns: "zh" is 0, "en" is 2, "uk" is 13. Change the 14
// together with the rows: too few rows leave a null Code at the end, which LanguageIndex cannot
// compare.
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

// The match is exact and case-sensitive: "de" gives 1, while "DE" and "de-DE" give -1.
int LanguageIndex(std::string_view code) {
  for (size_t i = 0; i < InterfaceLanguages.size(); ++i)
    if (code == InterfaceLanguages[i].Code) return static_cast<int>(i);
  return -1;
}

// Built once, on the first call, and kept until the program ends, so references to it stay valid.
// Its size sets the length of every parsed list. Neighbouring literals without a comma join into
// one text, as the three pieces of the batch instructions do; a comma forgotten between two
// entries would merge them and shift every later line.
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
      // Batch mode
      "Add the images to process: pick single files, whole folders, or any mix of both (you "
      "can also drop them here). Then choose the effect and parameters, and press 'Start "
      "batch'.",
      "Add files...",
      "Add folder...",
      "Clear",
      "Include subfolders",
      "Remove from list",
      "Save in the same folder",
      "Save in this folder:",
      "Choose...",
      "Cancel",
      "Cancel batch",
      "Start batch",
      "Advanced: run a script instead of the current effect",
      "Load script...",
      "...or pick an embedded script:",
      "No images selected yet",
      "1 image selected",
      "%d images selected",
      "Select images for batch processing",
      "Select a folder of images",
      "Select the folder for the results",
      "Some folders could not be read:",
      "Choose the folder for the results.",
      "This folder could not be created:",
      "Processing image %d of %d...",
      "Error saving image \"%s\": %s",
      "Batch complete: %d of %d images processed.",
      // Messages, dialogs and tools
      "... and %d more errors",
      "Click the star next to an effect to keep it here",
      "Error loading image: ",
      "Error loading parameters: ",
      "Error saving image: ",
      "Error saving parameters: ",
      "Failed to load image: ",
      "Failed to load tiles: ",
      "Image too large for available memory: ",
      "Interrupt processing",
      "JPEG image (*.jpg)",
      "LUT files",
      "Marquevellin parameters",
      "No base image loaded.",
      "No blend image selected.",
      "PNG image (*.png)",
      "Parameters saved successfully!",
      "Parse errors found",
      "Pause",
      "Pause processing (Esc)",
      "Processing paused",
      "Random seed",
      "Reference image...",
      "Resume processing",
      "Running...",
      "SVG vector image (*.svg)",
      "Save current image",
      "Script completed successfully",
      "Script errors:",
      "Script is empty",
      "Seed (empty: automatic)",
      "Select LUT...",
      "Select tiles...",
      "The file \"%s\" already exists. Replace it?",
      "This picture is too large to open (%s pixels).",
      "This picture is very large: it was opened at %s pixels instead of %s.",
      "Tile sets",
      "Unknown Effect",
      "WebP image (*.webp)",
      // Window captions
      "Apply effect",
      "Apply",
      "Close",
      "Drop an image here",
      "Blend amount",
      "Blend mode",
      "Combine images",
      "Enlarge",
      "Width",
      "Height",
      "Rotate left",
      "Rotate right",
      "Rotation",
      "Insert command",
      "Manual brush",
      "Minimize",
      "Restore",
      "Double-click to reset this slider",
      "Close Marquevellin (right-click: reset to defaults)",
  };
  return texts;
}

// The view shrinks from the front, so text is copied only when a line is stored. Lines beyond the
// length of the English list are ignored.
std::vector<std::string> ParseLanguageList(std::string_view data) {
  const auto& english = EnglishTexts();
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first text.
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  std::vector<std::string> lines;
  lines.reserve(english.size());
  while (!data.empty() && lines.size() < english.size()) {
    // A last line without a newline gives npos, and substr then takes all that is left. A newline
    // at the very end adds no extra line, because data is empty afterwards and the loop stops.
    const size_t end = data.find('\n');
    std::string_view line = data.substr(0, end);
    // Done before the test for an empty line, so that a blank line ending in CR LF also falls back
    // to English.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // lines.size() is the index of the line being added: after two lines, an empty third one takes
    // english[2], "Pencil Sketch 3".
    lines.emplace_back(line.empty() ? english[lines.size()] : std::string(line));
    data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
  }
  // Fills up a short file: after 10 lines, the list goes on with english[10], "Watercolor".
  for (size_t i = lines.size(); i < english.size(); ++i) lines.push_back(english[i]);
  return lines;
}

const std::vector<std::string>* LanguageTexts(std::string_view code) {
  // Turns unknown codes away before the lists below are built, so a wrong code does not cause any
  // parsing.
  if (LanguageIndex(code) < 0) return nullptr;
  if (code == "en") return &EnglishTexts();
  // Parsed once, on first use; the languages' slots never move.
  static const auto lists = [] {
    std::array<std::vector<std::string>, std::size(LanguageFiles)> parsed;
    for (size_t i = 0; i < parsed.size(); ++i) {
      const auto [begin, end] = LanguageFiles[i].second;
      parsed[i] = ParseLanguageList({begin, size_t(end - begin)});
    }
    return parsed;
  }();
  for (size_t i = 0; i < std::size(LanguageFiles); ++i)
    if (LanguageFiles[i].first == code) return &lists[i];
  // Reached only by a code that has a row in InterfaceLanguages but no entry in LanguageFiles.
  return nullptr;
}
