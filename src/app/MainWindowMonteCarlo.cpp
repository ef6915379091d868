// The main window's object-pack picker of "Haverlund 2": the built-in pack, the packs
// found in the object-pack folders, or one chosen in a file dialog.
#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <filesystem>

#include "app/MainWindow.h"
#include "core/Dictionary.h"
#include "effectpanel/EffectCatalogue.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/PickerWindows.h"
#include "engines/oldpaintings/MonteCarloPack.h"
#include "platform/Text.h"
#include "workspace/FileDialogs.h"

namespace fs = std::filesystem;

namespace {

bool IsPackFile(const std::string& path) {
  const fs::path p(path);
  return plat::SameText(p.extension().string(), ".aop") ||
         plat::SameText(p.filename().string(), "pack.ini");
}

// A folder pack by its folder's name, a pack file by its name.
std::string PackCaption(const std::string& path) {
  const fs::path p(path);
  return plat::SameText(p.filename().string(), "pack.ini") ? p.parent_path().filename().string()
                                                           : p.filename().string();
}

}  // namespace

std::vector<MainWindow::TMCPackEntry> MainWindow::MonteCarloPackEntries() const {
  const std::string current = FMCTest ? MCPackName() : std::string();
  std::vector<TMCPackEntry> entries;
  entries.push_back({TranslateText("Built-in pack"), "", current.empty()});
  for (const std::string& path : ListObjectPacks())
    entries.push_back({PackCaption(path), path, path == current});
  return entries;
}

void MainWindow::SelectMCPackButtonClick() {
  if (IsEffectRunning()) return;
  QMenu menu(this);
  for (const TMCPackEntry& e : MonteCarloPackEntries()) {
    QAction* a = menu.addAction(QString::fromStdString(e.Caption));
    a->setCheckable(true);
    a->setChecked(e.Checked);
    connect(a, &QAction::triggered, this, [this, path = e.Path] { UseMonteCarloPack(path); });
  }
  menu.addSeparator();
  connect(menu.addAction(QString::fromStdString(TranslateText("Choose a pack..."))),
          &QAction::triggered, this, [this] { MonteCarloTestButtonClick(); });
  QPushButton* button = FPickerWindows ? FPickerWindows->SelectMCPackButton : nullptr;
  menu.exec(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
}

void MainWindow::UseMonteCarloPack(const std::string& path) {
  if (path.empty()) {
    UseBuiltinMonteCarloPack();
    SelectMonteCarlo();
    FMCTest = false;
    SetPreviewTimerEnabled(false);
    SetPreviewTimerEnabled(true);
    return;
  }
  SetMCPackName(path);
  RunMonteCarloTest();
}

void MainWindow::MonteCarloTestButtonClick() {
  if (IsEffectRunning()) return;
  TFileDialogRequest rq;
  rq.Title = "Object pack (Cancel: the effect only, for Load brushes)";
  rq.Filter = "Object packs|*.aop;pack.ini";
  const std::string current = MCPackName();
  const std::string first = ObjectPackPath(0);
  if (!current.empty() && current.front() != '<')
    rq.InitialDir = fs::path(current).parent_path().string();
  else if (!first.empty())
    rq.InitialDir = fs::path(first).parent_path().string();
  else
    rq.InitialDir = ObjectPackWriteFolder();
  const std::vector<std::string> files = RunOpenFilesDialog(rq, this);
  if (files.empty()) {
    SelectMonteCarlo();
    return;
  }
  if (files.size() == 1 && IsPackFile(files[0])) {
    SetMCPackName(files[0]);
    RunMonteCarloTest();
  }
}

void MainWindow::SelectMonteCarlo() {
  SelectedEffectNumber = 615;
  FMCTest = true;
  if (FEffectLists) FEffectLists->UpdateListboxes(5, ClassicPainterListIndex(615));
  SyncPickerWindows();
}

void MainWindow::RunMonteCarloTest() {
  if (IsEffectRunning()) return;
  SelectMonteCarlo();
  SetPreviewTimerEnabled(false);
  SetPreviewTimerEnabled(true);
}

void MainWindow::UseBuiltinMonteCarloPack() {
  FMCTest = false;
  SetMCPackName("");
}
