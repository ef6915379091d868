#pragma once
// Opening pictures: every way of opening a file ends in LoadLargeImage, which decodes
// (on a worker for files over 8 MiB), copies the picture into a raster image, opens
// pictures too large for memory at a reduced size, reports failures in the user's
// language, resets the view and records one history step. Main thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/gfx/Codec.h"
#include "platform/gfx/Image.h"

class IWorkspaceHost;
class QWidget;

constexpr int64_t kWorkerDecodeBytes = 8388608;
constexpr int64_t kReducedPixelLimit = gfx::kMaxPicturePixels;

// What decoding uses; the defaults are the real ones. Tests replace them.
struct TOpenEnv {
  // The drawing layer's decoder: the whole picture, or empty.
  std::function<gfx::Image(const std::string&)> Decode;
  // The picture's size as the file states it; empty when unreadable.
  std::function<gfx::ISize(const std::string&)> FileSize;
  // Whether a raster image of w x h can be held in memory.
  std::function<bool(int w, int h)> CanHoldRaster;
  // Decoding at a reduced long side.
  std::function<gfx::Image(const std::string&, int limit)> Reduced;
  // False decodes large files on the calling thread too (tests).
  bool Threaded = true;
};

class TPictureOpener {
 public:
  TPictureOpener(IWorkspaceHost& host, TOpenEnv env = {});
  ~TPictureOpener();

  void LoadLargeImage(const std::string& fileName);
  void FinishLoadLargeImage(const std::string& fileName, const gfx::Image& loaded, bool isRaster);
  void NotePictureReduced(int origW, int origH);
  // The open dialog.
  void LoadImageFile(QWidget* parent = nullptr);
  // The built-in example picture as source and result ("Default Image"); nothing while
  // an effect runs.
  void LoadExamplePicture(const gfx::Image& example);

  gfx::Image DecodeImageFile(const std::string& fileName) const;
  gfx::Image DecodeImageFileOnWorker(const std::string& fileName, int& origW, int& origH) const;
  gfx::Image DecodeReduced(const std::string& fileName, int w, int h) const;

 private:
  // Decodes on this thread unless the file's size says the picture cannot be held.
  void DecodeAndFinish(const std::string& fileName);
  // A picture of w x h that cannot be held: reopened reduced, or the failure shown.
  void FinishUnheld(const std::string& fileName, int w, int h);
  // The opened picture becomes source and result, with the view, the preview box and a
  // history step; previewHalf: the preview box's half size.
  void InstallOpened(const gfx::Image& picture, int previewHalf);

  IWorkspaceHost& host_;
  TOpenEnv env_;
  std::shared_ptr<TPictureOpener*> alive_;
};

bool IsLargeImageFile(const std::string& fileName);
// "W × H" (U+00D7 between spaces).
std::string FormatPixelSize(int w, int h);
// The long side of the reduced decode: Trunc(max(w, h) × √(536,000,000 / (w × h))).
int ReducedLongSide(int w, int h);
