#pragma once
// Saving the result picture: the save dialog with its suggested name, the overwrite
// question, and background writes one at a time while the save dot blinks.
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "platform/gfx/Image.h"
#include "workspace/FileDialogs.h"

class IWorkspaceHost;
class QWidget;

// The dialog's filter, index, extension, folder and name for a picture opened from
// sourceFileName (empty: none) with the effect suffix.
TFileDialogRequest SuggestSaveRequest(const std::string& sourceFileName, bool svgOffered,
                                      const std::string& suffix);

class TPictureSaver {
 public:
  // threaded false writes on the calling thread and queues the completion (tests).
  explicit TPictureSaver(IWorkspaceHost& host, bool threaded = true);
  ~TPictureSaver();

  void SaveImageFile(QWidget* parent = nullptr);
  bool ConfirmOverwrite(const std::string& fileName);
  void SaveImageInBackground(const gfx::Image& image, const std::string& fileName,
                             std::function<void(const std::string&)> onFail);
  // Synchronous; raises on failure.
  void WriteImageFile(const gfx::Image& image, const std::string& fileName) const;
  void SavePulseTick();
  int SavesPending() const { return savesPending_; }
  bool DotVisible() const { return dotVisible_; }
  bool PulseRunning() const { return pulse_ && pulse_->isActive(); }

 private:
  IWorkspaceHost& host_;
  bool threaded_;
  int savesPending_ = 0;
  bool dotVisible_ = false;
  std::unique_ptr<QTimer> pulse_;
  std::shared_ptr<TPictureSaver*> alive_;
};
