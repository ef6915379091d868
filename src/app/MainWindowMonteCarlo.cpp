// The main window's object-pack picker of "Haverlund 2": the built-in pack, the packs
// found in the object-pack folders, or one chosen in a file dialog.
#include <QCursor>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <filesystem>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "core/Dictionary.h"
#include "core/EffectProgress.h"
#include "effectpanel/EffectCatalogue.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/PickerWindows.h"
#include "engines/oldpaintings/MCPackBuilder.h"
#include "engines/oldpaintings/MonteCarloPack.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "workspace/FileDialogs.h"

namespace fs = std::filesystem;

namespace {

// Tells a finished pack from paintings by name alone, ignoring case: any .aop file, or a file
// called exactly pack.ini. The content is not read.
bool IsPackFile(const std::string& path) {
  const fs::path p(path);
  return plat::SameText(p.extension().string(), ".aop") ||
         plat::SameText(p.filename().string(), "pack.ini");
}

// A folder pack by its folder's name, a pack file by its name.
std::string PackCaption(const std::string& path) {
  const fs::path p(path);
  // packs/harbour/pack.ini shows as "harbour", since every folder pack has the same file name;
  // packs/harbour.aop shows as "harbour.aop".
  return plat::SameText(p.filename().string(), "pack.ini") ? p.parent_path().filename().string()
                                                           : p.filename().string();
}

}  // namespace

std::vector<MainWindow::TMCPackEntry> MainWindow::MonteCarloPackEntries() const {
  // Outside the pack mode the name counts as empty, so the built-in entry gets the check mark even
  // if a pack name is still stored. An empty path is also what tells UseMonteCarloPack to take the
  // built-in pack.
  const std::string current = FMCTest ? MCPackName() : std::string();
  std::vector<TMCPackEntry> entries;
  entries.push_back({TranslateText("Built-in pack"), "", current.empty()});
  for (const std::string& path : ListObjectPacks())
    entries.push_back({PackCaption(path), path, path == current});
  return entries;
}

void MainWindow::SelectMCPackButtonClick() {
  if (IsEffectRunning() || FMCBuilding) return;
  QMenu menu(this);
  for (const TMCPackEntry& e : MonteCarloPackEntries()) {
    QAction* a = menu.addAction(QString::fromStdString(e.Caption));
    a->setCheckable(true);
    a->setChecked(e.Checked);
    // The path is copied because the list of entries is a temporary that ends with the loop,
    // before the menu is shown and a choice can be made.
    connect(a, &QAction::triggered, this, [this, path = e.Path] { UseMonteCarloPack(path); });
  }
  menu.addSeparator();
  connect(menu.addAction(QString::fromStdString(TranslateText("Choose a pack..."))),
          &QAction::triggered, this, [this] { MonteCarloTestButtonClick(); });
  QPushButton* button = FPickerWindows ? FPickerWindows->SelectMCPackButton : nullptr;
  // Opens under the lower left corner of the picker button, or at the mouse when there is none.
  menu.exec(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
}

void MainWindow::UseMonteCarloPack(const std::string& path) {
  if (path.empty()) {
    UseBuiltinMonteCarloPack();
    SelectMonteCarlo();
    // Has to follow SelectMonteCarlo, which sets the flag to true; the other way round the
    // built-in pack would be left in pack mode.
    FMCTest = false;
    SetPreviewTimerEnabled(false);
    SetPreviewTimerEnabled(true);
    return;
  }
  SetMCPackName(path);
  RunMonteCarloTest();
}

void MainWindow::MonteCarloTestButtonClick() {
  if (IsEffectRunning() || FMCBuilding) return;
  TFileDialogRequest rq;
  rq.Title = TranslateText(
      "Object pack, or paintings to build one from (Cancel: the effect only, for Load brushes)");
  rq.Filter = TranslateText("Object packs") + "|*.aop;pack.ini|" +
              TranslateText("Paintings (build a pack)") +
              "|*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.webp;*.bmp";
  const std::string current = MCPackName();
  const std::string first = ObjectPackPath(0);
  // A name beginning with '<' is not taken for a path. The dialog then starts at the first listed
  // pack, or at the folder for new packs if there is none.
  if (!current.empty() && current.front() != '<')
    rq.InitialDir = fs::path(current).parent_path().string();
  else if (!first.empty())
    rq.InitialDir = fs::path(first).parent_path().string();
  else
    rq.InitialDir = ObjectPackWriteFolder();
  const std::vector<std::string> files = RunOpenFilesDialog(rq, this);
  // Cancelling still selects the effect, but starts no preview here.
  if (files.empty()) {
    SelectMonteCarlo();
    return;
  }
  if (files.size() == 1 && IsPackFile(files[0])) {
    SetMCPackName(files[0]);
    RunMonteCarloTest();
    return;
  }
  BuildMonteCarloPack(files);
}

// Asks everything on the main thread first, then marks the build as running and hands it to a
// worker. Leaving at the name question therefore needs no cleanup.
void MainWindow::BuildMonteCarloPack(const std::vector<std::string>& files) {
  if (files.empty() || IsEffectRunning() || FMCBuilding) return;
  // The folder of the first painting is proposed: art/harbour/a.jpg gives "harbour".
  const std::string proposed = fs::path(files[0]).parent_path().filename().string();
  std::optional<std::string> answer;
  // When set, PackNameQuery supplies the name in place of the dialog; no value means cancelled, in
  // both cases.
  if (PackNameQuery) {
    answer = PackNameQuery(proposed);
  } else {
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QString::fromStdString(TranslateText("Build an object pack")),
        QString::fromStdString(TranslateText("Pack name (a folder of objectpacks)")),
        QLineEdit::Normal, QString::fromStdString(proposed), &ok);
    if (ok) answer = text.toStdString();
  }
  if (!answer) return;
  // A name that is not one plain folder name (".", "..", separators) ends the command.
  const std::string name = plat::Trim(*answer);
  if (!ValidPackName(name)) return;
  const std::string dir = (fs::path(ObjectPackWriteFolder()) / name).string();
  const bool swirls = AskYesNo(
      TranslateText(
          "Do these paintings have swirls and flowing bands of strokes, as Haverlund's do?"),
      this);
  const bool cracks =
      AskYesNo(TranslateText("Remove the cracks of the varnish (old paintings)?"), this);
  FMCBuilding = true;
  FCurrentEffectNumber.store(902);
  // Clears an earlier cancel, which would otherwise abort the build at its first progress report.
  SetCancel(false);
  BeginBackgroundWorker();
  // The builder calls back into this window: closing waits for its last step.
  BeginDetachedWorker();
  // Everything but the window is captured by value, as the thread outlives this call.
  auto build = [this, files, dir, name, swirls, cracks] {
    bool aborted = false;
    std::string error;
    try {
      // The progress callback is also where the worker pauses and where a cancel takes effect: the
      // exception leaves BuildObjectPack and is caught below.
      BuildObjectPack(files, dir, name, 300, swirls, cracks, [this](int percent) {
        WaitWhilePaused();
        if (GetCancel()) throw plat::EAbort();
        plat::Queue([this, percent] { UpdateProgressBar(std::max(1, percent)); });
      });
    } catch (const plat::EAbort&) {
      aborted = true;
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Runs on the main thread for success, cancel and failure alike. Both worker counts are
    // released before any early return, or the window would go on waiting for this build.
    plat::Queue([this, aborted, error, dir] {
      UpdateProgressBar(101);
      FMCBuilding = false;
      EndBackgroundWorker();
      EndDetachedWorker();
      if (aborted || IsBeingDestroyed()) return;
      if (!error.empty()) {
        ::ShowMessage(error, this);
        return;
      }
      SetMCPackName((fs::path(dir) / "pack.ini").string());
      RunMonteCarloTest();
    });
  };
  try {
    // If the thread cannot start, the closing step is never queued, so the same marks are taken
    // back here before the error goes on.
    plat::StartAnonymousThread(std::move(build));
  } catch (...) {
    FMCBuilding = false;
    EndBackgroundWorker();
    EndDetachedWorker();
    throw;
  }
}

// Selects effect 615 in pack mode and brings the list, picker windows and brush buttons into line.
// It starts no preview; RunMonteCarloTest adds that.
void MainWindow::SelectMonteCarlo() {
  SelectedEffectNumber = 615;
  FMCTest = true;
  if (FEffectLists) FEffectLists->UpdateListboxes(5, ClassicPainterListIndex(615));
  SyncPickerWindows();
  UpdateBrushButtons();
}

void MainWindow::RunMonteCarloTest() {
  if (IsEffectRunning()) return;
  SelectMonteCarlo();
  // Switched off and on so that the preview delay starts afresh for the new pack.
  SetPreviewTimerEnabled(false);
  SetPreviewTimerEnabled(true);
}

void MainWindow::UseBuiltinMonteCarloPack() {
  FMCTest = false;
  SetMCPackName("");
  UpdateBrushButtons();
}
