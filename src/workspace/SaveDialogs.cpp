/*
 * Suggests a name, asks, and writes the result picture. SaveImageFile writes SVG at once on the
 * calling thread, while raster formats go through SaveImageInBackground: a worker encodes under a
 * shared lock and queues its outcome to the main thread, where the pending count, the blinking dot
 * and the error message are handled. The picture is marked as saved before a raster write ends,
 * and a failure can mark it dirty again. Completions reach the saver through alive_, which the
 * destructor nulls.
 */
#include "workspace/SaveDialogs.h"

#include <QFileInfo>
#include <mutex>

#include "core/Dictionary.h"
#include "core/EffectRunState.h"
#include "core/WorkerTeam.h"
#include "effects/vector/VectorDraw.h"
#include "effects/vector/VectorSvg.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "workspace/SavePicture.h"
#include "workspace/WorkspaceHost.h"

namespace {

// Picture files are written one at a time.
std::mutex& SaveLock() {
  static std::mutex m;
  return m;
}

}  // namespace

TFileDialogRequest SuggestSaveRequest(const std::string& sourceFileName, bool svgOffered,
                                      const std::string& suffix) {
  TFileDialogRequest rq;
  rq.Filter = TranslateText("JPEG image (*.jpg)") + "|*.jpg;*.jpeg|" +
              TranslateText("PNG image (*.png)") + "|*.png|" +
              TranslateText("WebP image (*.webp)") + "|*.webp|";
  if (svgOffered) rq.Filter += TranslateText("SVG vector image (*.svg)") + "|*.svg|";
  rq.Filter += TranslateText("All files") + " (*.*)|*.*";
  rq.DefaultExt = svgOffered ? "svg" : "jpg";
  rq.Title = TranslateText("Save image file");
  if (!sourceFileName.empty()) {
    // Other extensions are suggested as PNG, so "cat.v2.bmp" with suffix "_x" becomes
    // "cat.v2_x.png", index 2; ".jpeg" becomes ".jpg", index 1. An offered SVG overrides both.
    std::string ext = LowerExtension(sourceFileName);
    if (ext == ".jpeg") ext = ".jpg";
    if (ext != ".jpg" && ext != ".png" && ext != ".webp") ext = ".png";
    if (svgOffered) ext = ".svg";
    const QFileInfo info(QString::fromStdString(sourceFileName));
    rq.InitialDir = info.absolutePath().toStdString();
    rq.FileName = info.completeBaseName().toStdString() + suffix + ext;
    // The indexes follow the order of the filter string above, counted from 1. Entry 4 is SVG only
    // when it is offered; otherwise it is the all-files entry.
    rq.FilterIndex = svgOffered ? 4 : ext == ".jpg" ? 1 : ext == ".png" ? 2 : 3;
    rq.DefaultExt = ext.substr(1);
  } else if (svgOffered) {
    rq.FileName = "Marquevellin_image.svg";
    rq.FilterIndex = 4;
  } else {
    rq.FileName = "Marquevellin_image.png";
    rq.FilterIndex = 2;
    rq.DefaultExt = "png";
  }
  return rq;
}

TPictureSaver::TPictureSaver(IWorkspaceHost& host, bool threaded)
    : host_(host), threaded_(threaded), alive_(std::make_shared<TPictureSaver*>(this)) {}

TPictureSaver::~TPictureSaver() { *alive_ = nullptr; }

void TPictureSaver::SaveImageFile(QWidget* parent) {
  const gfx::Image image = host_.ResultImage();
  if (!image || host_.LoadPending()) return;
  const bool svg = host_.IsVectorSaveOffered(image);
  const TDisplayedEffect shown = DisplayedEffect();
  const std::string suffix =
      host_.SourceFileName().empty() ? std::string() : host_.EffectSuffix(shown.Code, shown.Values);
  const std::optional<TFileDialogAnswer> answer =
      RunSaveDialog(SuggestSaveRequest(host_.SourceFileName(), svg, suffix), parent);
  if (!answer) return;
  const std::string& name = answer->FileName;
  if (!ConfirmOverwrite(name)) return;
  const std::string ext = LowerExtension(name);
  if (ext == ".svg") {
    // The name can be typed with .svg even when the filter did not offer it.
    if (!svg) {
      host_.ShowMessage(TranslateText(
          "To save as SVG, apply the Vectorize effect (Stylize category) to this image first."));
      return;
    }
    try {
      WriteVectorizeSvg(name, host_.SvgAntiAlias());
    } catch (const std::exception& e) {
      host_.ShowMessage(TranslateText("Error saving image: ") + e.what());
      return;
    }
    host_.ImageDirty() = false;
    host_.NoteImageSaved();
    return;
  }
  gfx::Image toWrite = image;
  // Without antialiasing the raster file shows the shapes as the SVG would.
  if (svg && !host_.SvgAntiAlias())
    if (gfx::Image sharp = RenderVectorizeToImage(image.width(), image.height(), false))
      toWrite = sharp;
  // Kept to recognise the picture in the failure callback: if another result is shown by then, the
  // dirty flag belongs to that one and stays as it is.
  const gfx::Image atSave = image;
  host_.ImageDirty() = false;
  host_.NoteImageSaved();
  std::shared_ptr<TPictureSaver*> alive = alive_;
  SaveImageInBackground(toWrite, name, [alive, atSave](const std::string& message) {
    TPictureSaver* self = *alive;
    if (!self) return;
    if (self->host_.ResultImage() == atSave) self->host_.ImageDirty() = true;
    self->host_.ShowMessage(TranslateText("Error saving image: ") + message);
  });
}

bool TPictureSaver::ConfirmOverwrite(const std::string& fileName) {
  const QFileInfo info(QString::fromStdString(fileName));
  if (!info.exists()) return true;
  return host_.AskYesNo(plat::Format(TranslateText("The file \"%s\" already exists. Replace it?"),
                                     info.fileName().toStdString()));
}

void TPictureSaver::WriteImageFile(const gfx::Image& image, const std::string& fileName) const {
  ::WriteImageFile(image, fileName, host_.SaveQuality(), host_.SaveDpi(), DefaultWorkerCount());
}

void TPictureSaver::SaveImageInBackground(const gfx::Image& image, const std::string& fileName,
                                          std::function<void(const std::string&)> onFail) {
  ++savesPending_;
  host_.BeginBackgroundWorker();
  if (!pulse_) {
    // Made on the first save and reused. The saver owns the timer, so the captured this cannot be
    // outlived by it.
    pulse_ = std::make_unique<QTimer>();
    pulse_->setInterval(400);
    QObject::connect(pulse_.get(), &QTimer::timeout, pulse_.get(), [this] { SavePulseTick(); });
  }
  dotVisible_ = true;
  host_.ShowSaveDot(true);
  pulse_->start();
  std::shared_ptr<TPictureSaver*> alive = alive_;
  auto complete = [alive, onFail](const std::string& message) {
    TPictureSaver* self = *alive;
    if (!self) return;
    // The dot stops only with the last pending save, so overlapping saves share one blink.
    if (--self->savesPending_ <= 0) {
      self->savesPending_ = 0;
      self->pulse_->stop();
      self->dotVisible_ = false;
      self->host_.ShowSaveDot(false);
    }
    if (!message.empty() && onFail) onFail(message);
    self->host_.EndBackgroundWorker();
  };
  // Read here, on the calling thread, so the worker uses the settings of the moment of saving and
  // does not touch the host.
  const int quality = host_.SaveQuality(), dpi = host_.SaveDpi();
  auto write = [image, fileName, quality, dpi]() -> std::string {
    // Held for the whole write, so two saves to one path cannot mix.
    std::lock_guard<std::mutex> g(SaveLock());
    try {
      ::WriteImageFile(image, fileName, quality, dpi, DefaultWorkerCount());
      return {};
    } catch (const std::exception& e) {
      const std::string m = e.what();
      // An empty string means success to the completion, so an exception without text still has to
      // give some message.
      return m.empty() ? std::string("?") : m;
    }
  };
  if (!threaded_) {
    const std::string m = write();
    // Queued even after a synchronous write, so the save still counts as pending when this method
    // returns, as it does with a thread.
    plat::ForceQueue([complete, m] { complete(m); });
    return;
  }
  plat::StartAnonymousThread([write, complete] {
    const std::string m = write();
    plat::Queue([complete, m] { complete(m); });
  });
}

void TPictureSaver::SavePulseTick() {
  dotVisible_ = !dotVisible_;
  host_.ShowSaveDot(dotVisible_);
}
