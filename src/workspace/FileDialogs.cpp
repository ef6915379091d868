/*
 * Answers requests for one file to open or save, several files, or a folder. A call first looks
 * for an installed handler and returns its answer; without one it builds a QFileDialog on the
 * stack, runs it modally and turns the picked paths into native separators. The handlers sit in
 * function-local statics, so they are shared by the whole process and stay until replaced. Open
 * and save share Run; the other two build their own dialog but take the same layout from
 * SetUpFileDialog.
 */
#include "workspace/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QStringList>
#include <QTreeView>

namespace {

// The static is built on the first call, so a handler can be set even during another file's static
// initialisation. Returning a reference lets one accessor serve both reading and replacing.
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

// Qt's own dialog (it takes the program's style sheet, which a desktop's does not), in
// the details view, large enough for its columns: the places list wide enough for
// folder names, the names stretched, the other columns as wide as their contents.
void SetUpFileDialog(QFileDialog& dlg) {
  // This has to come first: the widgets looked up by name below exist only in Qt's own dialog, not
  // in a native one.
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setViewMode(QFileDialog::Detail);
  QSize size(960, 600);
  if (const QScreen* s = dlg.parentWidget() ? dlg.parentWidget()->screen() : dlg.screen()) {
    // At most nine tenths of the free screen: with 1000x600 available the dialog becomes 900x540
    // instead of 960x600.
    const QSize room = s->availableGeometry().size() * 9 / 10;
    size = size.boundedTo(room);
  }
  dlg.resize(size);
  // The names are those of Qt's internal widgets; where a lookup finds nothing, that part keeps
  // Qt's layout.
  if (auto* tree = dlg.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    // Otherwise the last column would also claim spare width, competing with the stretched names.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < tree->header()->count(); ++c)
      tree->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
  if (auto* sidebar = dlg.findChild<QWidget*>(QStringLiteral("sidebar"))) {
    sidebar->setMinimumWidth(kFileDialogPlacesWidth);
    if (auto* splitter = dlg.findChild<QSplitter*>(QStringLiteral("splitter")))
      splitter->setSizes({kFileDialogPlacesWidth, size.width() - kFileDialogPlacesWidth});
  }
}

std::optional<TFileDialogAnswer> Run(const TFileDialogRequest& rq, QWidget* parent, bool save) {
  std::string selected;
  // An index outside the list leaves selected empty, and Qt then starts with its first filter.
  const QString filters =
      QString::fromStdString(QtFilterList(rq.Filter, &selected, rq.FilterIndex));
  // Owned by the window that asks, so the dialog takes its style sheet and font.
  if (!parent) parent = QApplication::activeWindow();
  QFileDialog dlg(parent, QString::fromStdString(rq.Title), QString::fromStdString(rq.InitialDir),
                  filters);
  SetUpFileDialog(dlg);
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
  // The answer counts from 1 again: picking the second filter gives indexOf 1 and so 2. A filter
  // not found gives -1 + 1 = 0, which is raised to 1.
  const QStringList all = filters.split(QStringLiteral(";;"));
  a.FilterIndex = std::max(1, int(all.indexOf(dlg.selectedNameFilter())) + 1);
  return a;
}

}  // namespace

std::string QtFilterList(const std::string& filter, std::string* selected, int index) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList out;
  // Parts are taken in pairs, text then patterns; a last text without patterns is dropped, and an
  // empty filter gives an empty list.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString text = parts[i];
    // A text that already has a parenthesis is passed on as it stands, without its patterns part
    // being added.
    const QString item =
        text.contains(QLatin1Char('(')) ? text : text + QStringLiteral(" (") + patterns + ")";
    out << item;
    // The item is already in the list here, so the size is its number counted from 1.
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

// Storing an empty function makes the test in RunOpenDialog fail, which brings the real dialog
// back.
void SetOpenDialogHandler(TFileDialogHandler handler) { OpenHandler() = std::move(handler); }
void SetSaveDialogHandler(TFileDialogHandler handler) { SaveHandler() = std::move(handler); }

// Uses the request's title, folder and filter settings; DefaultExt and FileName play no part here.
std::vector<std::string> RunOpenFilesDialog(const TFileDialogRequest& request, QWidget* parent) {
  if (FilesHandler()) return FilesHandler()(request);
  std::string selected;
  const QString filters =
      QString::fromStdString(QtFilterList(request.Filter, &selected, request.FilterIndex));
  if (!parent) parent = QApplication::activeWindow();
  QFileDialog dlg(parent, QString::fromStdString(request.Title),
                  QString::fromStdString(request.InitialDir), filters);
  SetUpFileDialog(dlg);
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
  if (!parent) parent = QApplication::activeWindow();
  QFileDialog dlg(parent, QString::fromStdString(request.Title),
                  QString::fromStdString(request.InitialDir));
  SetUpFileDialog(dlg);
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(dlg.selectedFiles().first()).toStdString();
}

void SetOpenFilesDialogHandler(TFilesDialogHandler handler) { FilesHandler() = std::move(handler); }
void SetFolderDialogHandler(TFolderDialogHandler handler) { FolderHandler() = std::move(handler); }
