/*
 * Opens picture files and installs them in the host as both source and result. SVG files are
 * rendered asynchronously, files above a byte limit are decoded on a worker that queues its
 * outcome back, and the rest are decoded directly. These routes meet in one finishing step that
 * installs the picture or reports the failure; pictures beyond the pixel limit are decoded at a
 * reduced size instead. Callbacks reach the opener through a shared pointer cell that its
 * destructor clears.
 */
#include "workspace/OpenPicture.h"

#include <QFileInfo>
#include <QImage>
#include <cmath>
#include <cstdlib>

#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/ReducedImage.h"
#include "effects/vector/SvgOpen.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/System.h"
#include "platform/Threads.h"
#include "platform/gfx/Codec.h"
#include "workspace/CanvasView.h"
#include "workspace/FileDialogs.h"
#include "workspace/Heif.h"
#include "workspace/ImageHistory.h"
#include "workspace/SavePicture.h"
#include "workspace/WorkspaceHost.h"

namespace {

// Exceptions become an empty image, so that DecodeImageFile can go on to its next decoder.
gfx::Image DefaultDecode(const std::string& f) {
  try {
    return gfx::DecodeImageFile(QString::fromStdString(f));
  } catch (...) {
    return {};
  }
}

gfx::ISize DefaultFileSize(const std::string& f) {
  try {
    return gfx::ReadImageFileSize(QString::fromStdString(f));
  } catch (...) {
    return {};
  }
}

bool DefaultCanHold(int w, int h) {
  if (w <= 0 || h <= 0) return false;
  // Four bytes a pixel, in 64 bits because the product outgrows int: 30000 x 20000 needs
  // 2,400,000,000 bytes.
  const uint64_t bytes = 4ull * uint64_t(w) * uint64_t(h);
  const uint64_t avail = plat::AvailablePhysicalMemory();
  if (avail > 0) return bytes <= avail;
  // With the available memory reported as 0, a trial allocation answers instead.
  void* p = std::malloc(bytes);
  std::free(p);
  return p != nullptr;
}

}  // namespace

bool IsLargeImageFile(const std::string& fileName) {
  const QFileInfo info(QString::fromStdString(fileName));
  // Judges the file's bytes, not its pixels; exactly 8,388,608 bytes still counts as small.
  return info.exists() && info.size() > kWorkerDecodeBytes;
}

std::string FormatPixelSize(int w, int h) {
  return std::to_string(w) + " \u00D7 " + std::to_string(h);
}

int ReducedLongSide(int w, int h) {
  // Scaling both sides by the root brings the area to the limit and keeps the proportions. 53600 x
  // 40000 is four times 536,000,000, so the factor is 0.5 and the result 26800. Both sides must be
  // above zero, or this divides by zero.
  const double factor = std::sqrt(double(kReducedPixelLimit) / (double(w) * double(h)));
  return static_cast<int>(std::trunc(std::max(w, h) * factor));
}

TPictureOpener::TPictureOpener(IWorkspaceHost& host, TOpenEnv env)
    : host_(host), env_(std::move(env)), alive_(std::make_shared<TPictureOpener*>(this)) {
  // Unset functions are filled in here, since later calls do not test them for emptiness.
  if (!env_.Decode) env_.Decode = DefaultDecode;
  if (!env_.FileSize) env_.FileSize = DefaultFileSize;
  if (!env_.CanHoldRaster) env_.CanHoldRaster = DefaultCanHold;
  if (!env_.Reduced)
    env_.Reduced = [](const std::string& f, int limit) { return ReducedImageDecode(f, limit); };
}

// Completions still waiting share the cell; they find null in it and return without touching the
// opener or the host.
TPictureOpener::~TPictureOpener() { *alive_ = nullptr; }

gfx::Image TPictureOpener::DecodeImageFile(const std::string& fileName) const {
  // The drawing layer's decoders first.
  if (gfx::Image img = env_.Decode(fileName)) return img;
  const std::string ext = LowerExtension(fileName);
  if (ext == ".heic" || ext == ".heif") {
    if (gfx::Image img = DecodeHeifFile(fileName)) return img;
  }
  // The framework's loader last.
  try {
    QImage q(QString::fromStdString(fileName));
    if (!q.isNull()) {
      // Reduces the many QImage formats to two 32-bit ones, with alpha premultiplied where there
      // is any.
      q = q.convertToFormat(q.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                : QImage::Format_RGB32);
      return gfx::Image::FromQImage(q);
    }
  } catch (...) {
  }
  return {};
}

gfx::Image TPictureOpener::DecodeReduced(const std::string& fileName, int w, int h) const {
  return env_.Reduced(fileName, ReducedLongSide(w, h));
}

namespace {

// Takes the environment rather than the opener: the worker holds a copy of it, as the opener may
// be destroyed meanwhile. origW and origH stay 0 unless the picture is over the pixel limit, which
// tells the completion to mention the reduced size. An empty result sends the completion to
// DecodeAndFinish, which can try further decoders and reports a failure.
gfx::Image DecodeOnWorker(const TOpenEnv& env, const std::string& fileName, int& origW,
                          int& origH) {
  origW = origH = 0;
  const gfx::ISize size = env.FileSize(fileName);
  if (size.isEmpty()) return {};
  // Beyond the pixel limit a picture opens reduced even where memory would hold it.
  const bool overLimit = !gfx::WithinPixelLimit(size.width, size.height);
  if (overLimit || !env.CanHoldRaster(size.width, size.height)) {
    if (overLimit) {
      origW = size.width;
      origH = size.height;
      return env.Reduced(fileName, ReducedLongSide(size.width, size.height));
    }
    return {};
  }
  gfx::Image img = env.Decode(fileName);
  return img ? img.asPremulBGRA() : gfx::Image();
}

}  // namespace

gfx::Image TPictureOpener::DecodeImageFileOnWorker(const std::string& fileName, int& origW,
                                                   int& origH) const {
  return DecodeOnWorker(env_, fileName, origW, origH);
}

void TPictureOpener::LoadLargeImage(const std::string& fileName) {
  // HEIF files without the add-on fall through to the decoders and fail there.
  host_.SetSplitViewOff();
  host_.SourceFileName() = fileName;
  host_.SetDisplayedEffectNone();
  host_.SetBusyCursor(true);
  const std::string ext = LowerExtension(fileName);
  if (ext == ".svg") {
    std::shared_ptr<TPictureOpener*> alive = alive_;
    auto complete = [alive, fileName](gfx::Image picture) {
      TPictureOpener* self = *alive;
      if (!self) return;
      IWorkspaceHost& host = self->host_;
      host.LoadPending() = false;
      if (!host.IsBeingDestroyed()) {
        // The rendered vector output is kept as it is: the history knows it by identity.
        self->FinishLoadLargeImage(fileName, picture, true);
        if (host.TakeBatchLoading()) host.BatchProcessLoaded();
      }
      // Stands outside the test so that the worker begun below is also ended while the host is
      // being destroyed.
      host.EndBackgroundWorker();
    };
    // Set before the load starts: without threads the completion runs inside this call and clears
    // it.
    host_.LoadPending() = true;
    host_.BeginBackgroundWorker();
    if (!env_.Threaded) {
      gfx::Image picture;
      try {
        picture = LoadSvgFile(fileName, false);
      } catch (const std::exception&) {
        picture = {};
      }
      complete(picture);
      return;
    }
    LoadSVGImageAsync(fileName, complete);
    return;
  }
  if (IsLargeImageFile(fileName)) {
    host_.LoadPending() = true;
    host_.BeginBackgroundWorker();
    std::shared_ptr<TPictureOpener*> alive = alive_;
    auto complete = [alive, fileName](gfx::Image picture, int origW, int origH) {
      TPictureOpener* self = *alive;
      if (!self) return;
      IWorkspaceHost& host = self->host_;
      host.LoadPending() = false;
      if (!host.IsBeingDestroyed()) {
        if (picture) {
          self->FinishLoadLargeImage(fileName, picture, true);
          if (origW > 0) self->NotePictureReduced(origW, origH);
        } else {
          self->DecodeAndFinish(fileName);
        }
        // Reached after a failed load as well, so a batch is also told about a file that did not
        // open.
        if (host.TakeBatchLoading()) host.BatchProcessLoaded();
      }
      host.EndBackgroundWorker();
    };
    auto work = [env = env_, fileName]() {
      int w = 0, h = 0;
      gfx::Image img;
      try {
        img = DecodeOnWorker(env, fileName, w, h);
      } catch (...) {
        img = {};
        // The reduced decoder can throw after the size was stored, so the size is cleared along
        // with the image.
        w = h = 0;
      }
      return std::make_tuple(img, w, h);
    };
    if (!env_.Threaded) {
      auto [img, w, h] = work();
      complete(img, w, h);
      return;
    }
    plat::StartAnonymousThread([work, complete] {
      auto [img, w, h] = work();
      // Queued so that the completion, which works on the host and its view, does not run on the
      // worker. The init-captures are there because lambdas could not capture structured bindings
      // before C++20.
      plat::Queue([complete, img = img, w = w, h = h] { complete(img, w, h); });
    });
    return;
  }
  DecodeAndFinish(fileName);
}

void TPictureOpener::FinishLoadLargeImage(const std::string& fileName, const gfx::Image& loaded,
                                          bool isRaster) {
  if (!loaded) {
    if (LowerExtension(fileName) == ".avif")
      host_.ShowMessage(TranslateText("Failed to load image: ") + fileName + "\r\n\r\n" +
                        TranslateText("This AVIF picture could not be decoded. If another "
                                      "program shows it, convert it to PNG or JPEG, for example "
                                      "with avifdec (Debian package libavif-bin)."));
    else
      host_.ShowMessage(TranslateText("Failed to load image: ") + fileName);
    host_.SetBusyCursor(false);
    return;
  }
  gfx::Image source;
  // A raster image is installed as the same object. Anything else is first checked by its decoded
  // size, as the file's stated size may have been unreadable, and then converted.
  if (isRaster) {
    source = loaded;
  } else {
    const int w = loaded.width(), h = loaded.height();
    if (!env_.CanHoldRaster(w, h)) {
      // This may call back into FinishLoadLargeImage, but with isRaster true, so it cannot loop.
      FinishUnheld(fileName, w, h);
      return;
    }
    source = loaded.asPremulBGRA();
  }
  host_.SetBusyCursor(false);
  InstallOpened(source, 100);
}

void TPictureOpener::InstallOpened(const gfx::Image& picture, int previewHalf) {
  host_.HideDropZone();
  host_.SetSourcePicture(picture);
  host_.SetResultImage(picture);
  if (TCanvasView* view = host_.View()) {
    view->FullSizeAndCenter();
    view->UpdatePaintBoxSize();
  }
  // Centres the box: 4000 x 3000 with a half size of 100 puts its corner at 1900, 1400.
  host_.ResetPreviewBox(picture.width() / 2 - previewHalf, picture.height() / 2 - previewHalf);
  if (TImageHistory* history = host_.History()) history->Save(picture, picture);
  host_.ImageDirty() = false;
  host_.SourceImageChanged();
}

void TPictureOpener::LoadExamplePicture(const gfx::Image& example) {
  if (host_.IsEffectRunning() || !example) return;
  host_.SourceFileName().clear();
  host_.SetDisplayedEffectNone();
  host_.SetSplitViewOff();
  // One object for source and result: the example is never changed in place.
  InstallOpened(example.asPremulBGRA(), 110);
  // Replaces the full-size view that InstallOpened has just set.
  if (TCanvasView* view = host_.View()) view->CalculateBestFitAndCenter();
}

void TPictureOpener::FinishUnheld(const std::string& fileName, int w, int h) {
  if (int64_t(w) * h > kReducedPixelLimit) {
    if (gfx::Image reduced = DecodeReduced(fileName, w, h)) {
      FinishLoadLargeImage(fileName, reduced, true);
      NotePictureReduced(w, h);
      return;
    }
  }
  // The wording changes at 2^31 - 1 bytes: 20000 x 20000 needs 1.6 billion and blames memory,
  // while 30000 x 20000 needs 2.4 billion and names the pixel size.
  if (4.0 * w * h < 2147483647.0)
    host_.ShowMessage(TranslateText("Image too large for available memory: ") + fileName);
  else
    host_.ShowMessage(plat::Format(TranslateText("This picture is too large to open (%s pixels)."),
                                   FormatPixelSize(w, h)));
  host_.SetBusyCursor(false);
}

void TPictureOpener::DecodeAndFinish(const std::string& fileName) {
  // The decoder would allocate whatever the file claims.
  const gfx::ISize size = env_.FileSize(fileName);
  // An unreadable size does not stop the load: the decoders get their try, and
  // FinishLoadLargeImage checks the size they deliver.
  if (!size.isEmpty() && (!gfx::WithinPixelLimit(size.width, size.height) ||
                          !env_.CanHoldRaster(size.width, size.height))) {
    FinishUnheld(fileName, size.width, size.height);
    return;
  }
  FinishLoadLargeImage(fileName, DecodeImageFile(fileName), false);
}

void TPictureOpener::NotePictureReduced(int origW, int origH) {
  const gfx::Image source = host_.SourcePicture();
  // Must run after the picture is installed, as the reduced size is read from the host. A batch
  // gets no message.
  if (host_.BatchRunning() || !source) return;
  host_.ShowMessage(plat::Format(
      TranslateText("This picture is very large: it was opened at %s pixels instead of %s."),
      FormatPixelSize(source.width(), source.height()), FormatPixelSize(origW, origH)));
}

void TPictureOpener::LoadImageFile(QWidget* parent) {
  TFileDialogRequest rq;
  rq.Filter = TranslateText("Image files") +
              "|*.jpg;*.jpeg;*.png;*.bmp;*.webp;*.avif;*.heic;*.heif;*.svg|" +
              TranslateText("All files") + "|*.*";
  rq.Title = TranslateText("Select image file");
  const std::optional<TFileDialogAnswer> answer = RunOpenDialog(rq, parent);
  if (!answer) return;
  try {
    LoadLargeImage(answer->FileName);
  } catch (const std::exception& e) {
    host_.ShowMessage(TranslateText("Error loading image: ") + e.what());
  }
}
