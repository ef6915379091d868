#pragma once
// The clipboard and drag and drop: copying the result, pasting a copied picture file,
// SVG text or a bitmap, and dropping picture files onto the canvas. Files take the
// normal open road; pasted pictures are installed here with one history step. Main
// thread.
#include <QObject>
#include <QStringList>
#include <functional>
#include <string>

#include "platform/gfx/Image.h"

class IWorkspaceHost;
class QMimeData;

// The picture files a drop accepts (".gif" too).
bool IsDropImageFile(const std::string& fileName);
// The picture files paste and the batch mode accept (no ".gif").
bool IsBatchImageFile(const std::string& fileName);
// The local files of a drag or a copied file list, in order.
QStringList MimeFileNames(const QMimeData* data);

struct TClipboardEnv {
  // The open road (LoadLargeImage).
  std::function<void(const std::string&)> OpenFile;
  // SVG text rendered to a picture; empty when it cannot be (no SVG renderer yet).
  std::function<gfx::Image(const std::string&)> LoadSvgText;
  // A gallery thumbnail is being dragged, and its drop.
  std::function<bool()> GalleryDragActive;
  std::function<void()> GalleryDrop;
};

class TClipboardCommands {
 public:
  TClipboardCommands(IWorkspaceHost& host, TClipboardEnv env);

  // "Copy to clipboard" (Ctrl+C): the result.
  void SpeedButton3Click();
  static void CopyVODImageToClipboard(const gfx::Image& image);
  // "Paste from clipboard" (Ctrl+V).
  void SpeedButton4Click();
  bool PasteFromClipboardToVODSourceImage(gfx::Image& image);
  // The first file of a copied file list, or empty.
  static std::string ClipboardFileName();

  // Whether a drag may be dropped (copy), and the drop.
  bool DropZoneRectDragOver(const QMimeData* data) const;
  void DropZoneRectDragDrop(const QMimeData* data);

 private:
  IWorkspaceHost& host_;
  TClipboardEnv env_;
};

// Takes drags and drops for the widgets it is installed on.
class TDropTarget : public QObject {
 public:
  TDropTarget(QObject* parent, TClipboardCommands& commands);
  void Watch(class QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  TClipboardCommands& commands_;
};
