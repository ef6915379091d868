#include "workspace/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>

namespace {

TFileDialogHandler& OpenHandler() {
  static TFileDialogHandler h;
  return h;
}
TFileDialogHandler& SaveHandler() {
  static TFileDialogHandler h;
  return h;
}

TFilesDialogHandler& FilesHandler() {
  static TFilesDialogHandler h;
  return h;
}
TFolderDialogHandler& FolderHandler() {
  static TFolderDialogHandler h;
  return h;
}

std::optional<TFileDialogAnswer> Run(const TFileDialogRequest& rq, QWidget* parent, bool save) {
  std::string selected;
  const QString filters =
      QString::fromStdString(QtFilterList(rq.Filter, &selected, rq.FilterIndex));
  // Owned by the window that asks, so the dialog takes its style sheet and font.
  if (!parent) parent = QApplication::activeWindow();
  QFileDialog dlg(parent, QString::fromStdString(rq.Title), QString::fromStdString(rq.InitialDir),
                  filters);
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setViewMode(QFileDialog::Detail);
  dlg.resize(900, 560);
  if (auto* tree = dlg.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < tree->header()->count(); ++c)
      tree->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The program asks about overwriting itself.
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!rq.DefaultExt.empty()) dlg.setDefaultSuffix(QString::fromStdString(rq.DefaultExt));
  if (!selected.empty()) dlg.selectNameFilter(QString::fromStdString(selected));
  if (!rq.FileName.empty()) dlg.selectFile(QString::fromStdString(rq.FileName));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  TFileDialogAnswer a;
  a.FileName = QDir::toNativeSeparators(dlg.selectedFiles().first()).toStdString();
  const QStringList all = filters.split(QStringLiteral(";;"));
  a.FilterIndex = std::max(1, int(all.indexOf(dlg.selectedNameFilter())) + 1);
  return a;
}

}  // namespace

std::string QtFilterList(const std::string& filter, std::string* selected, int index) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString text = parts[i];
    const QString item =
        text.contains(QLatin1Char('(')) ? text : text + QStringLiteral(" (") + patterns + ")";
    out << item;
    if (selected && out.size() == index) *selected = item.toStdString();
  }
  return out.join(QStringLiteral(";;")).toStdString();
}

std::optional<TFileDialogAnswer> RunOpenDialog(const TFileDialogRequest& request, QWidget* parent) {
  if (OpenHandler()) return OpenHandler()(request);
  return Run(request, parent, false);
}

std::optional<TFileDialogAnswer> RunSaveDialog(const TFileDialogRequest& request, QWidget* parent) {
  if (SaveHandler()) return SaveHandler()(request);
  return Run(request, parent, true);
}

void SetOpenDialogHandler(TFileDialogHandler handler) { OpenHandler() = std::move(handler); }
void SetSaveDialogHandler(TFileDialogHandler handler) { SaveHandler() = std::move(handler); }

std::vector<std::string> RunOpenFilesDialog(const TFileDialogRequest& request, QWidget* parent) {
  if (FilesHandler()) return FilesHandler()(request);
  std::string selected;
  const QString filters =
      QString::fromStdString(QtFilterList(request.Filter, &selected, request.FilterIndex));
  QFileDialog dlg(parent, QString::fromStdString(request.Title),
                  QString::fromStdString(request.InitialDir), filters);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFiles);
  if (!selected.empty()) dlg.selectNameFilter(QString::fromStdString(selected));
  std::vector<std::string> out;
  if (dlg.exec() != QDialog::Accepted) return out;
  for (const QString& f : dlg.selectedFiles())
    out.push_back(QDir::toNativeSeparators(f).toStdString());
  return out;
}

std::optional<std::string> RunFolderDialog(const TFileDialogRequest& request, QWidget* parent) {
  if (FolderHandler()) return FolderHandler()(request);
  const QString dir = QFileDialog::getExistingDirectory(
      parent, QString::fromStdString(request.Title), QString::fromStdString(request.InitialDir));
  if (dir.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(dir).toStdString();
}

void SetOpenFilesDialogHandler(TFilesDialogHandler handler) { FilesHandler() = std::move(handler); }
void SetFolderDialogHandler(TFolderDialogHandler handler) { FolderHandler() = std::move(handler); }
