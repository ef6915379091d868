#pragma once
// The open and save dialogs of the workspace. Filters are written "Text|*.a;*.b|Text|*.*";
// filter indexes count from 1. Tests install their own answers.
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

struct TFileDialogRequest {
  std::string Title;
  std::string Filter;
  int FilterIndex = 1;
  std::string DefaultExt;  // without dot
  std::string InitialDir;
  std::string FileName;
};

struct TFileDialogAnswer {
  std::string FileName;
  int FilterIndex = 1;
};

using TFileDialogHandler =
    std::function<std::optional<TFileDialogAnswer>(const TFileDialogRequest&)>;

// Empty optional: cancelled.
std::optional<TFileDialogAnswer> RunOpenDialog(const TFileDialogRequest& request,
                                               QWidget* parent = nullptr);
std::optional<TFileDialogAnswer> RunSaveDialog(const TFileDialogRequest& request,
                                               QWidget* parent = nullptr);
// Several existing files, in the dialog's order; empty: cancelled.
std::vector<std::string> RunOpenFilesDialog(const TFileDialogRequest& request,
                                            QWidget* parent = nullptr);
// Width of the file dialogs' list of places.
constexpr int kFileDialogPlacesWidth = 200;
// A folder (Title and InitialDir of the request); empty optional: cancelled.
std::optional<std::string> RunFolderDialog(const TFileDialogRequest& request,
                                           QWidget* parent = nullptr);

using TFilesDialogHandler = std::function<std::vector<std::string>(const TFileDialogRequest&)>;
using TFolderDialogHandler = std::function<std::optional<std::string>(const TFileDialogRequest&)>;

// Empty handlers restore the system dialogs.
void SetOpenDialogHandler(TFileDialogHandler handler);
void SetSaveDialogHandler(TFileDialogHandler handler);
void SetOpenFilesDialogHandler(TFilesDialogHandler handler);
void SetFolderDialogHandler(TFolderDialogHandler handler);

// "Text|*.a;*.b|All|*.*" as Qt's "Text (*.a *.b);;All (*.*)"; the filters one by one.
std::string QtFilterList(const std::string& filter, std::string* selected = nullptr, int index = 1);
