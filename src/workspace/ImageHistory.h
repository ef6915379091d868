#pragma once
// The undo history of the workspace's pictures: a ring of 100 steps. Each step keeps
// the result picture, the source when it changed, an optional eraser mask, the effect
// with its values, the vector-result stamp and the content rectangle. Pictures are
// encoded in the background (PNG for translucent pictures, else JPEG at quality 92)
// and decoded copies are kept only within a memory budget.
//
// Lock order: the history's lock may be held while the content-rectangle cache's lock
// is taken, never the other way round.
#include <QByteArray>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Sync.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

namespace plat {
class ThreadPool;
}

enum class TSnapshotType { stEffectChange, stSourceChange };

using TEffectParams = std::array<int, 5>;

struct TSnapshot {
  QByteArray DisplayData;
  QByteArray SourceData;
  TSnapshotType SnapshotType = TSnapshotType::stEffectChange;
  std::chrono::system_clock::time_point Timestamp;
  int VectStamp = 0;
  gfx::IRect ContentRect;
  QByteArray EraserData;
  int Effect = -1;
  TEffectParams EffectParams{};
  bool SourceIsDisplay = false;
  gfx::Image LiveDisplay;
  gfx::Image LiveSource;
  gfx::Image LiveEraser;
  int Seq = 0;  // 0 marks an empty slot
  // Unique id of the source this step stored, and the step whose encoding files its
  // bytes (another step's when the source was carried over from an overwritten step).
  uint64_t SourceId = 0;
  int SourceSeq = 0;
};

using TImageSavedEvent =
    std::function<void(const gfx::Image& display, const gfx::Image& source, bool isSourceChange)>;

// What the history asks of the rest of the program; every member may stay empty.
struct THistoryEnvironment {
  // Available physical memory in bytes (0 when unknown). Default: the system's figure.
  std::function<uint64_t()> AvailableMemory;
  // Whether the gallery strip holds the image (never counted or released then).
  std::function<bool(const gfx::Image&)> GalleryHolds;
  // The current vector stamp when the image is the current vector output, else 0.
  std::function<int(const gfx::Image&)> VectStampOf;
  // Milliseconds of a monotonic clock, for Flush's time limit.
  std::function<uint64_t()> NowMs;
  // Encoding workers; 0 picks a count from the processors.
  int EncodeWorkers = 0;
  // Test seams: the size from which decoded pictures stay in memory, and the encoder
  // (default EncodeSnapshotImage).
  int64_t HugePixels = 19999999;
  std::function<QByteArray(const gfx::Image&, int quality)> Encode;
};

class TImageHistory {
 public:
  static constexpr int kCapacity = 100;
  static constexpr int kFlushLimitMs = 30000;

  explicit TImageHistory(THistoryEnvironment env = {});
  // Waits for the encodings (filing what arrives within Flush's limit), then clears.
  ~TImageHistory();
  TImageHistory(const TImageHistory&) = delete;
  TImageHistory& operator=(const TImageHistory&) = delete;

  // Records a step of the main window's current result and source (main thread).
  // Returns the step's sequence number, 0 when none was recorded.
  int Save(const gfx::Image& display, const gfx::Image& source, const gfx::Image& eraserMask = {});
  // Main thread: handles queued main-thread work until no encoding is pending, at most
  // 30 seconds. Returns at once elsewhere.
  void Flush();
  int PendingSaves() const { return FSaving; }

  bool Undo(gfx::Image& display, gfx::Image& source);
  bool Redo(gfx::Image& display, gfx::Image& source);
  bool CanUndo() const;
  bool CanRedo() const;
  bool StepNeedsDecode(bool undo) const;
  // Worker thread: decodes the step undo or redo would restore.
  void PrepareStep(bool undo);
  void MakeRoomForEffect();
  uint64_t MemoryUsedBytes() const;
  void Clear();

  int Count() const;
  int LastRestoredVectStamp() const;
  gfx::Image LastRestoredEraserMask() const;
  void SetOnImageSaved(TImageSavedEvent handler) { FOnImageSaved = std::move(handler); }
  const TImageSavedEvent& OnImageSaved() const { return FOnImageSaved; }

  // For tests and the gallery: a copy of the step at position p from the oldest.
  TSnapshot StepAt(int position) const;
  int CursorPosition() const;

  // More than the environment's HugePixels (19,999,999 unless set).
  bool IsHugeHistoryImage(const gfx::Image& image) const;

 private:
  struct TEncoded {
    QByteArray Display, Source, Eraser;
  };

  int AddStep(const gfx::Image& display, const gfx::Image& source, const gfx::Image& mask);
  void StoreEncodedSnapshot(int seq, const TEncoded& bytes);
  void TrimLiveImages(bool effectRule);
  bool RestoreCursorStep(gfx::Image& display, gfx::Image& source);
  bool MoveAndRestore(bool undo, gfx::Image& display, gfx::Image& source);
  int OldestStepIndex() const;
  int PositionOf(int index) const;
  int NextStepIndex(bool undo) const;
  int SourceStepFor(int index) const;
  void CutRedoTail();
  void DropPrepared();
  bool GalleryHolds(const gfx::Image& image) const;
  uint64_t NowMs() const;

  THistoryEnvironment env_;
  mutable plat::CriticalSection FCritical;
  std::array<TSnapshot, kCapacity> FBuffer;
  int FSaveIndex = -1;
  int FCursor = -1;
  int FCount = 0;
  uint64_t FLastSourceHash = 0;
  gfx::Image FCachedSourceImg;
  int FCachedSourceIndex = -1;
  int FLastRestoredVectStamp = 0;
  gfx::Image FLastRestoredEraserMask;
  TImageSavedEvent FOnImageSaved;
  int FNextSeq = 0;
  int FSaving = 0;
  int FPrepIndex = -1;
  int FPrepSourceIndex = -1;
  // Sequence numbers of the steps the prepared images were made for.
  int FPrepSeq = 0;
  int FPrepSourceSeq = 0;
  gfx::Image FPrepDisplay;
  gfx::Image FPrepSource;

  // Filings queued to the main thread find the history through this; it dies first.
  std::shared_ptr<TImageHistory*> alive_;
  std::unique_ptr<plat::ThreadPool> encoders_;
};

// Translucent when at least max(1, w * h / 1000) pixels have alpha below 255.
bool HasTransparency(const gfx::Image& image);
// PNG when translucent, else JPEG at quality; empty bytes for no image or on failure.
QByteArray EncodeSnapshotImage(const gfx::Image& image, int quality);
// A premultiplied BGRA raster image; empty for empty or undecodable bytes.
gfx::Image DecodeSnapshotImage(const QByteArray& data);
