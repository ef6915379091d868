/*
 * Moves pictures between the canvas and the system clipboard, and takes files dropped on watched
 * widgets. Copying writes the host's result picture out. Pasting tries a copied file first, then
 * SVG text, then a bitmap; a file goes to the OpenFile callback, while the other two are installed
 * into the host here. TDropTarget turns Qt's drag events into calls on TClipboardCommands through
 * a plain reference, so the commands object must live as long as the target does.
 */
#include "workspace/Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cctype>

#include "effects/vector/SvgOpen.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"
#include "workspace/CanvasView.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

namespace {

// Returns the extension with its dot, in lower case: "a/Photo.JPG" gives ".jpg". A dot before the
// last slash belongs to a folder, so "my.files/photo" gives an empty string.
std::string LowerExtension(const std::string& fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = fileName.substr(dot);
  // tolower is undefined for negative values, which plain char can hold for non-ASCII bytes, hence
  // the unsigned char parameter.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

// The comparison is exact, so list entries must be in lower case and start with the dot.
bool InList(const std::string& fileName, std::initializer_list<const char*> list) {
  const std::string ext = LowerExtension(fileName);
  return !ext.empty() &&
         std::any_of(list.begin(), list.end(), [&](const char* e) { return ext == e; });
}

// The extension tests look only at the name; this also turns away a folder called "x.png".
bool FileExists(const std::string& fileName) {
  const QFileInfo info(QString::fromStdString(fileName));
  return info.exists() && info.isFile();
}

// Gives null when no GUI application exists, for example under a plain QCoreApplication, so
// callers must check before use.
QClipboard* Clipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                      : nullptr;
}

// A raster copy of a clipboard bitmap: premultiplied BGRA, its own pixels.
gfx::Image RasterCopy(const QImage& bitmap) {
  if (bitmap.isNull()) return {};
  const gfx::Image converted =
      gfx::Image::FromQImage(bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  if (!converted) return {};
  auto surface = gfx::Surface::MakeRaster(converted.width(), converted.height());
  if (!surface) return {};
  // drawImage blends over what is already there, so the surface starts transparent to let the
  // bitmap's alpha through unchanged.
  surface->canvas()->clear(0);
  surface->canvas()->drawImage(converted, 0, 0);
  return surface->makeImageSnapshot();
}

}  // namespace

bool IsDropImageFile(const std::string& fileName) {
  return InList(fileName, {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".tif", ".tiff", ".webp",
                           ".avif", ".heic", ".heif", ".svg"});
}

bool IsBatchImageFile(const std::string& fileName) {
  return InList(fileName, {".jpg", ".jpeg", ".png", ".bmp", ".webp", ".avif", ".heic", ".heif",
                           ".tif", ".tiff", ".svg"});
}

QStringList MimeFileNames(const QMimeData* data) {
  QStringList names;
  if (!data || !data->hasUrls()) return names;
  // Web addresses in the list are skipped, so the result can be empty even though the data has
  // URLs.
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) names << url.toLocalFile();
  return names;
}

TClipboardCommands::TClipboardCommands(IWorkspaceHost& host, TClipboardEnv env)
    : host_(host), env_(std::move(env)) {}

void TClipboardCommands::SpeedButton3Click() {
  host_.CloseMainMenu();
  CopyVODImageToClipboard(host_.ResultImage());
}

// An empty picture returns early and leaves the clipboard's present content alone.
void TClipboardCommands::CopyVODImageToClipboard(const gfx::Image& image) {
  QClipboard* clipboard = Clipboard();
  if (!image || !clipboard) return;
  QImage bitmap(image.width(), image.height(), QImage::Format_ARGB32_Premultiplied);
  if (bitmap.isNull()) return;
  bitmap.fill(Qt::transparent);
  // Our own pixels: the clipboard outlives the picture.
  image.asPremulBGRA().readRowsBGRA(0, image.height(), bitmap.bits(), size_t(bitmap.bytesPerLine()),
                                    true);
  clipboard->setImage(bitmap);
}

std::string TClipboardCommands::ClipboardFileName() {
  QClipboard* clipboard = Clipboard();
  if (!clipboard) return {};
  const QStringList names = MimeFileNames(clipboard->mimeData());
  return names.isEmpty() ? std::string() : names.front().toStdString();
}

// The picture is emptied first, so a false return also means an empty picture. Text containing
// "<svg" decides the outcome alone: if it fails to render, a bitmap on the same clipboard is not
// tried.
bool TClipboardCommands::PasteFromClipboardToVODSourceImage(gfx::Image& image) {
  image = {};
  QClipboard* clipboard = Clipboard();
  if (!clipboard) return false;
  const QMimeData* data = clipboard->mimeData();
  if (!data) return false;
  if (data->hasText()) {
    const QString text = data->text();
    if (text.contains(QLatin1String("<svg"), Qt::CaseSensitive)) {
      // A LoadSvgText callback, when set, replaces the built-in loader.
      image = env_.LoadSvgText ? env_.LoadSvgText(text.toStdString())
                               : LoadSvgText(text.toStdString(), false);
      if (image) host_.HideDropZone();
      return static_cast<bool>(image);
    }
  }
  if (data->hasImage()) {
    // Palette bitmaps too: the image reader decodes every bit depth.
    image = RasterCopy(qvariant_cast<QImage>(data->imageData()));
    if (image) host_.HideDropZone();
    return static_cast<bool>(image);
  }
  return false;
}

void TClipboardCommands::SpeedButton4Click() {
  host_.CloseMainMenu();
  if (host_.IsEffectRunning()) return;
  const std::string file = ClipboardFileName();
  // A copied file that fails this test, such as a ".gif", does not end the paste; the clipboard's
  // text and bitmap are still tried below.
  if (!file.empty() && IsBatchImageFile(file) && FileExists(file)) {
    if (env_.OpenFile) env_.OpenFile(file);
    return;
  }
  gfx::Image source;
  if (!PasteFromClipboardToVODSourceImage(source)) return;
  // A second read, so that source and result are separate pictures.
  gfx::Image result;
  // If the second read fails, the result shares the source's picture and the paste still goes
  // through.
  if (!PasteFromClipboardToVODSourceImage(result)) result = source;
  host_.SourceFileName().clear();
  host_.SetDisplayedEffectNone();
  host_.SetSourcePicture(source);
  host_.SetResultImage(result);
  if (TCanvasView* view = host_.View()) {
    view->CalculateBestFitAndCenter();
    view->FullSizeAndCenter();
    view->UpdatePaintBoxSize();
    view->RedrawAndSyncBrushFrame();
  }
  if (TImageHistory* history = host_.History()) history->Save(result, source);
  // Announced last, when the source, result, view and history step are already in place.
  host_.SourceImageChanged();
}

// Runs for each drag move, so files are judged by extension alone; whether they exist is checked
// at the drop.
bool TClipboardCommands::DropZoneRectDragOver(const QMimeData* data) const {
  if (env_.GalleryDragActive && env_.GalleryDragActive()) return true;
  const QStringList names = MimeFileNames(data);
  return std::any_of(names.begin(), names.end(),
                     [](const QString& n) { return IsDropImageFile(n.toStdString()); });
}

// Opens the first file that has an accepted extension and exists, and ignores the rest. Dropping
// notes.txt, a missing b.png and c.jpg opens c.jpg.
void TClipboardCommands::DropZoneRectDragDrop(const QMimeData* data) {
  if (env_.GalleryDragActive && env_.GalleryDragActive()) {
    if (env_.GalleryDrop) env_.GalleryDrop();
    return;
  }
  for (const QString& name : MimeFileNames(data)) {
    const std::string file = name.toStdString();
    if (IsDropImageFile(file) && FileExists(file)) {
      if (env_.OpenFile) env_.OpenFile(file);
      return;
    }
  }
}

TDropTarget::TDropTarget(QObject* parent, TClipboardCommands& commands)
    : QObject(parent), commands_(commands) {}

void TDropTarget::Watch(QWidget* widget) {
  if (!widget) return;
  // Qt sends drag events only to widgets that accept drops, so the filter would see nothing
  // without this.
  widget->setAcceptDrops(true);
  widget->installEventFilter(this);
}

// Returning true for drag and drop events keeps them from the widget's own handlers.
bool TDropTarget::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
      auto* d = static_cast<QDragMoveEvent*>(e);
      if (commands_.DropZoneRectDragOver(d->mimeData())) {
        d->setDropAction(Qt::CopyAction);
        d->accept();
      } else {
        d->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(e);
      // Reporting a copy tells the drag's source to keep its files.
      d->setDropAction(Qt::CopyAction);
      d->accept();
      commands_.DropZoneRectDragDrop(d->mimeData());
      return true;
    }
    default:
      return QObject::eventFilter(watched, e);
  }
}
