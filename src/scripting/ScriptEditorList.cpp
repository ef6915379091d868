// The script editor's authoring side: the script list, opening and saving script
// files, the built-in scripts and the Insert buttons.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/EffectOptions.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Zip.h"
#include "scripting/ScriptEditor.h"
#include "scripting/ScriptFormat.h"
#include "scripting/ScriptParser.h"
#include "workspace/FileDialogs.h"

namespace {

// Fills the script memo from the script list, from files and from the Insert buttons, and saves
// it. LoadEmbeddedScripts and ImportScripts append to FScripts, RebuildScriptCombo copies the
// names into the combo box, and CboScriptsChange uses the chosen row as an index into FScripts, so
// both must keep the same order. Insert buttons that describe the current picture refresh FState
// through SetCurrentState, then pass a formatted line to InsertScriptLine. Opening, importing,
// choosing and resetting scripts do nothing during a run, while saving and inserting have no such
// check.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Tr(const char* s) { return TranslateText(s); }

// Only a space brings the quotes: C:\my luts\a.cube is wrapped, C:\luts\a.cube is passed on
// unchanged.
std::string QuotedIfBlank(const std::string& path) {
  return path.find(' ') != std::string::npos ? "\"" + path + "\"" : path;
}

// Writes eight upper-case digits with alpha first and leading zeros kept, so 0x00FF8040 becomes
// #00FF8040.
std::string HexColor(uint32_t argb) { return plat::Format("#%08X", argb); }

// One row of the insert list. Name is both the widget's object name and, for a button, the key to
// its click handler; Hint becomes the tooltip and also tells buttons from captions.
struct TInsertRow {
  int Y;
  const char* Name;
  const char* Caption;
  const char* Hint;  // empty: a group caption
};

// Positions are absolute, so a new row means shifting those below it and the content height in
// BuildInsertPanel: the last button ends at 542 + 28 = 570, inside 574. A new button also needs an
// entry in the handler map there.
constexpr TInsertRow kInsertRows[] = {
    {2, "LblGrpEffect", "EFFECT", ""},
    {22, "BtnInsEffect", "Effect (current)", "EFFECT <id> <P1> <P2> <P3> <P4> <P5>"},
    {54, "BtnInsBlend", "Blend", "BLEND <slot> <opacity> [<mode>]"},
    {90, "LblGrpSlots", "SLOTS", ""},
    {110, "BtnInsSave", "Save", "SAVE <slot>"},
    {142, "BtnInsLoad", "Load", "LOAD <slot>"},
    {174, "BtnInsSwap", "Swap", "SWAP"},
    {210, "LblGrpCanvas", "CANVAS", ""},
    {230, "BtnInsReset", "Reset", "RESET"},
    {262, "BtnInsClear", "Clear", "CLEAR"},
    {294, "BtnInsNoClear", "Do not clear", "NOCLEAR"},
    {326, "BtnInsResize", "Resize", "RESIZE <width> <height>"},
    {362, "LblGrpDecorate", "FINALIZE", ""},
    {382, "BtnInsTexture", "Texture", "TEXTURE [#N] [<strength> <scale>]"},
    {414, "BtnInsFrame", "Frame", "FRAME [#N] [<margin> [<color>]]"},
    {446, "BtnInsBrushFrame", "Frame (brushstrokes)",
     "FRAME brushstrokes <width> [<color>] [brush=<N>]"},
    {478, "BtnInsText", "Text", "TEXT <x> <y> '<string>' [options]"},
    {510, "BtnInsWatermark", "Watermark",
     "WATERMARK <x> <y> '<image file>' [width=<w>] [alpha=<a>]"},
    {542, "BtnInsFont", "Font", "FONT <name> <size> [<style>] [<color>]"},
};

}  // namespace

std::vector<std::string> TFormScriptEditor::CreationScriptLines() {
  return {"######################################",
          "###   Marquevellin Example Script  ###",
          "###     Triple Watercolor Script   ###",
          "# Lines starting with # are comments #",
          "######################################",
          "",
          "#Start from the source image",
          "RESET",
          "CLEAR",
          "EFFECT Watercolor 30 40 40 100 20",
          "SAVE myslot",
          "RESET",
          "EFFECT Watercolor2 90 20 55 20 55",
          "BLEND myslot 50",
          "SAVE myslot",
          "RESET",
          "NOCLEAR",
          "EFFECT WatercolorSplashes 10 70 10 50 80",
          "BLEND myslot 70",
          "EFFECT Adjustments 55 52 55 15 52",
          "FONT Georgia 24 italic #AAFFFFFF",
          "TEXT 99% 99% 'Marquevellin' shadow=on",
          "FRAME brushstrokes 20 #FFFFFFFF",
          "TEXTURE #1 30 1"};
}

// Close to the creation text but kept separately, so an edit to one does not reach the other. This
// one has no CLEAR after the first RESET, no RESET before NOCLEAR, and uses texture #2 instead of
// #1.
std::vector<std::string> TFormScriptEditor::ResetScriptLines() {
  return {"# Marquevellin Example Script",
          "# Lines starting with # are comments",
          "####################################",
          "",
          "#Start from the source image",
          "RESET",
          "EFFECT Watercolor 30 40 40 100 20",
          "SAVE myslot",
          "RESET",
          "EFFECT Watercolor2 90 20 55 20 55",
          "BLEND myslot 50",
          "SAVE myslot",
          "NOCLEAR",
          "EFFECT WatercolorSplashes 10 70 10 50 80",
          "BLEND myslot 70",
          "EFFECT Adjustments 55 52 55 15 52",
          "FONT Georgia 24 italic #AAFFFFFF",
          "TEXT 99% 99% 'Marquevellin' shadow=on",
          "FRAME brushstrokes 20 #FFFFFFFF",
          "TEXTURE #2 30 1"};
}

void TFormScriptEditor::BuildInsertPanel(QWidget* panel) {
  LblInsert = new QLabel(QStringLiteral("Insert command"), panel);
  LblInsert->setObjectName(QStringLiteral("LblInsert"));
  LblInsert->setGeometry(0, 5, 210, 25);
  LblInsert->setAlignment(Qt::AlignCenter);
  LblInsert->setStyleSheet(QStringLiteral("color:#CCCCCC;"));
  InsertScroll = new QScrollArea(panel);
  InsertScroll->setObjectName(QStringLiteral("InsertScroll"));
  // The 35 is the 30 pixels above the list plus a margin of 5 below it.
  InsertScroll->setGeometry(0, 30, 210, panel->height() - 35);
  InsertScroll->setFrameShape(QFrame::NoFrame);
  InsertScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("InsertContent"));
  content->resize(205, 574);
  // Handlers by button name. The map can be local because each connection keeps its own copy of
  // the function, and the lambdas capture only the form.
  const std::map<std::string, std::function<void()>> fixed = {
      {"BtnInsEffect", [this] { BtnInsEffectClick(); }},
      {"BtnInsBlend", [this] { InsertScriptLine(FormatBlendLine("myslot", 50, "normal")); }},
      {"BtnInsSave", [this] { InsertScriptLine("SAVE myslot"); }},
      {"BtnInsLoad", [this] { InsertScriptLine("LOAD myslot"); }},
      {"BtnInsSwap", [this] { InsertScriptLine("SWAP"); }},
      {"BtnInsReset", [this] { InsertScriptLine("RESET"); }},
      {"BtnInsClear", [this] { InsertScriptLine("CLEAR"); }},
      {"BtnInsNoClear", [this] { InsertScriptLine("NOCLEAR"); }},
      {"BtnInsResize", [this] { InsertScriptLine("RESIZE 1920 1080"); }},
      {"BtnInsTexture", [this] { BtnInsTextureClick(); }},
      {"BtnInsFrame", [this] { BtnInsFrameClick(); }},
      {"BtnInsBrushFrame", [this] { BtnInsBrushFrameClick(); }},
      {"BtnInsText", [this] { InsertScriptLine(FormatTextLine("50%", "50%", "Marquevellin")); }},
      {"BtnInsWatermark", [this] { BtnInsWatermarkClick(); }},
      {"BtnInsFont",
       [this] { InsertScriptLine(FormatFontLine("Arial", 48, "bold", "#FFFFFFFF")); }},
  };
  size_t group = 0;
  for (const TInsertRow& r : kInsertRows) {
    if (!*r.Hint) {
      auto* l = new QLabel(QString::fromUtf8(r.Caption), content);
      l->setObjectName(QLatin1String(r.Name));
      l->setGeometry(9, r.Y, 192, 15);
      l->setStyleSheet(QStringLiteral("color:#8A94A6;font-weight:bold;font-size:11px;"));
      // GroupCaptions has four places and the table has four captions; a fifth would write past
      // the array unless the array grows too.
      GroupCaptions[group++] = l;
      continue;
    }
    auto* b = new QPushButton(QString::fromUtf8(r.Caption), content);
    b->setObjectName(QLatin1String(r.Name));
    b->setProperty("styleLookup", QStringLiteral("ghostbuttonstyle"));
    b->setCursor(Qt::PointingHandCursor);
    b->setGeometry(5, r.Y, 200, 28);
    b->setToolTip(QLatin1String(r.Hint));
    // A button row whose name is absent from the map makes at() throw while the panel is being
    // built.
    connect(b, &QPushButton::clicked, this, fixed.at(r.Name));
    InsertButtons.push_back(b);
  }
  // The scroll area takes ownership of the content widget, which was created without a parent.
  InsertScroll->setWidget(content);
}

// --- Insert buttons ---

void TFormScriptEditor::SetCurrentState() { FState = owner_.ScriptEditorState(); }

// Works on whole lines, wherever the caret stands in its line. With the caret in the middle of
// RESET, inserting CLEAR leaves RESET intact and puts CLEAR on a new line below.
void TFormScriptEditor::InsertScriptLine(const std::string& text) {
  QTextDocument* doc = MemoScript->document();
  const int line = MemoScript->textCursor().blockNumber();
  QTextBlock block = doc->findBlockByNumber(line);
  QTextCursor c(doc);
  if (block.isValid() && block.text().trimmed().isEmpty()) {
    c.setPosition(block.position());
    // Selecting to the end of the block makes the insertion replace a blank line, including any
    // spaces in it, rather than add to it.
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(Q(text));
  } else if (block.isValid()) {
    c.setPosition(block.position());
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(QStringLiteral("\n") + Q(text));
  } else {
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("\n") + Q(text));
  }
  // Leaves the caret at the end of the new line, so several calls in a row write their lines in
  // call order. BtnInsEffectClick depends on this.
  MemoScript->setTextCursor(c);
  MemoScript->setFocus();
}

// May write two lines: for some effects a line with their file, palette or tile comes first, and
// the EFFECT line follows below it.
void TFormScriptEditor::BtnInsEffectClick() {
  SetCurrentState();
  const int code = FState.EffectNumber;
  // Covers the default of -1 as well as 0: with no current effect, a sample line is written
  // instead.
  if (code <= 0) {
    InsertScriptLine("EFFECT 100 50 50 50 50 50");
    return;
  }
  if (code == 404) {
    // A file path wins over an embedded name; with neither, a placeholder path is written for the
    // user to replace.
    if (!FState.LUTFilePath.empty())
      InsertScriptLine("LUT_FILE " + QuotedIfBlank(FState.LUTFilePath));
    else if (!FState.LUTName.empty())
      InsertScriptLine("LUT_EMBEDDED " + FState.LUTName);
    else
      InsertScriptLine("LUT_FILE C:\\path\\to\\your.cube");
  }
  // Without a valid tile set only the EFFECT line is written.
  if (code == 504 && FState.TruchetValid)
    InsertScriptLine(FormatTruchetTileLine(FState.TruchetTile));
  if (code == 406) {
    if (FState.PaletteRefPath.empty())
      InsertScriptLine("PALETTE_EMBEDDED");
    else
      InsertScriptLine("PALETTE_FILE " + QuotedIfBlank(FState.PaletteRefPath));
  }
  // Sliders hold fractions but the line takes whole numbers; halves round away from zero, so 49.5
  // becomes 50.
  const auto p = [&](int i) { return int(std::lround(FState.Sliders[size_t(i)])); };
  // The option value and flag are looked up by effect code and are not part of the FState
  // snapshot.
  InsertScriptLine(FormatEffectLine(code, p(0), p(1), p(2), p(3), p(4), GetEffectOptionValue(code),
                                    GetEffectOptionFlag(code)));
}

void TFormScriptEditor::BtnInsTextureClick() {
  SetCurrentState();
  const int strength = int(std::lround(FState.TextureStrength));
  // Tested after rounding: the default of -1 gives the bare command, while -0.4 rounds to 0 and
  // gives a full line.
  if (strength < 0)
    InsertScriptLine("TEXTURE");
  else
    InsertScriptLine(FormatTextureLine(FState.TextureNumber, strength, FState.TextureScale));
}

void TFormScriptEditor::BtnInsFrameClick() {
  SetCurrentState();
  const int size = int(std::lround(FState.FrameSize));
  // A negative size, such as the default, means there are no frame values to copy. Zero is a real
  // size and is written out.
  if (size < 0)
    InsertScriptLine("FRAME");
  else
    InsertScriptLine(
        FormatFrameLine(FState.FrameNumber, size, HexColor(FState.FrameColor), FState.FrameShadow));
}

void TFormScriptEditor::BtnInsBrushFrameClick() {
  // Uses the same size and colour as the plain frame; the frame's number and shadow are not
  // carried over.
  SetCurrentState();
  const int size = int(std::lround(FState.FrameSize));
  if (size < 0)
    InsertScriptLine("FRAME brushstrokes 60");
  else
    InsertScriptLine(FormatBrushFrameLine(size, HexColor(FState.FrameColor), 40));
}

void TFormScriptEditor::BtnInsWatermarkClick() {
  TFileDialogRequest rq;
  rq.Title = Tr("Select image file");
  rq.Filter = Tr("Image files") + "|*.png;*.jpg;*.jpeg;*.bmp;*.webp|" + Tr("All files") + "|*.*";
  const auto answer = RunOpenDialog(rq, this);
  // Cancelling the dialog leaves the script untouched.
  if (!answer) return;
  InsertScriptLine(FormatWatermarkLine("99%", "99%", answer->FileName, 100));
}

// --- the script list ---

void TFormScriptEditor::LoadEmbeddedScripts() {
  // An archive that fails to load is logged and does not stop the editor; entries appended before
  // the failure stay in the list.
  try {
    AppendArchiveScripts(EmbeddedScriptArchive(), false, true, FScripts);
  } catch (const std::exception& e) {
    DebugLogException("SE.LoadEmbeddedScripts", e);
  }
  DebugLogFmt("SE.LoadEmbeddedScripts: loaded %d script(s)", int(FScripts.size()));
}

void TFormScriptEditor::RebuildScriptCombo() {
  // Adding the first item to an empty combo box makes it current by itself. The flag is down
  // throughout, and the index is put back to -1 before it is raised again, so a rebuild ends with
  // nothing chosen.
  FComboSignals = false;
  CboScripts->clear();
  for (const TScriptEntry& e : FScripts) CboScripts->addItem(Q(e.Name));
  CboScripts->setCurrentIndex(-1);
  FComboSignals = true;
}

void TFormScriptEditor::CboScriptsChange(int index) {
  // The index is -1 when the combo box has no selection, as after a rebuild.
  if (FRunning || index < 0 || index >= int(FScripts.size())) return;
  const TScriptEntry& e = FScripts[size_t(index)];
  MemoScript->setPlainText(Q(e.Text));
  MemoScript->moveCursor(QTextCursor::Start);
  // The text no longer belongs to the file saved last, so the next Save must not suggest that
  // file's name.
  FCurrentFilePath.clear();
  SetStatus(Tr("Loaded:") + " " + e.Name, kStatusGrey);
}

// Opening passes false and leaves the disk alone; saving passes true so that the dialog has a
// folder to start in.
std::string TFormScriptEditor::ScriptsFolder(bool create) const {
  const std::string folder = plat::JoinPath(plat::DocumentsFolder(), "Marquevellin");
  if (create) std::filesystem::create_directories(folder);
  return folder;
}

void TFormScriptEditor::BtnOpenClick() {
  if (FRunning) return;
  TFileDialogRequest rq;
  rq.Title = Tr("Load script(s)");
  rq.Filter = Tr("Marquevellin scripts") + " (*.mqs)|*.mqs|" + Tr("ZIP archives") +
              " (*.zip)|*.zip|" + Tr("Text files") + " (*.txt)|*.txt|" + Tr("All files") + "|*.*";
  rq.InitialDir = ScriptsFolder(false);
  const std::vector<std::string> files = RunOpenFilesDialog(rq, this);
  if (!files.empty()) ImportScripts(files);
}

void TFormScriptEditor::ImportScripts(const std::vector<std::string>& files) {
  if (FRunning) return;
  // The old size is also the index of the first new entry: with 5 scripts listed and 3 imported,
  // first is 5, added is 3 and row 5 gets selected.
  const size_t first = FScripts.size();
  for (const std::string& file : files) {
    // The try block sits inside the loop, so a file that cannot be read is logged and the
    // remaining ones are still imported.
    try {
      // Compared in lower case, so .ZIP counts as an archive too. Files with other extensions, or
      // none, are read as a single script.
      if (plat::LowerCase(std::filesystem::path(file).extension().string()) != ".zip") {
        const std::string text = ReadScriptFile(file);
        FScripts.push_back({ScriptEntryName(file), text, false});
        continue;
      }
      std::ifstream in(file, std::ios::binary);
      if (!in) continue;
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      AppendArchiveScripts(bytes, true, false, FScripts);
    } catch (const std::exception& e) {
      DebugLogException("SE.ImportScripts", e);
    }
  }
  const int added = int(FScripts.size() - first);
  RebuildScriptCombo();
  if (added == 0) {
    SetStatus(Tr("No scripts found"), kErrorRed);
    return;
  }
  // Selecting comes before the status line because CboScriptsChange writes a status of its own,
  // which would otherwise replace the import count.
  CboScripts->setCurrentIndex(int(first));
  SetStatus(plat::Format(Tr("Imported %d script(s)"), added), kStatusGrey);
}

void TFormScriptEditor::BtnSaveClick() {
  TFileDialogRequest rq;
  rq.Title = Tr("Save Script");
  rq.Filter = Tr("Marquevellin scripts") + " (*.mqs)|*.mqs|" + Tr("Text files") + " (*.txt)|*.txt";
  rq.DefaultExt = "mqs";
  rq.InitialDir = ScriptsFolder(true);
  rq.FileName = FCurrentFilePath;
  const auto answer = RunSaveDialog(rq, this);
  if (!answer) return;
  std::string file = answer->FileName;
  // The default extension for a bare name, as the system dialog adds it.
  if (std::filesystem::path(file).extension().empty())
    file += answer->FilterIndex == 2 ? ".txt" : ".mqs";
  // Asked only once the extension is in place, so that the question concerns the file really
  // written: "poster" with the second filter becomes "poster.txt".
  if (!owner_.ConfirmOverwrite(file)) return;
  // One string per paragraph, without line breaks; an empty memo still gives one empty line.
  std::vector<std::string> lines;
  for (QTextBlock b = MemoScript->document()->begin(); b.isValid(); b = b.next())
    lines.push_back(b.text().toStdString());
  WriteScriptFile(file, lines);
  // Set after the write, so an exception from it leaves the earlier path in place.
  FCurrentFilePath = file;
  SetStatusText(Tr("Saved:") + " " + std::filesystem::path(file).filename().string());
}

void TFormScriptEditor::ResetToDefaultScript() {
  if (FRunning) return;
  // The built-in text has no file, so the next Save starts without a suggested name.
  FCurrentFilePath.clear();
  SetStatus("", kStatusGrey);
  SetMemoLines(ResetScriptLines());
}
