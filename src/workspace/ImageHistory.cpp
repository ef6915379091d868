/*
 * Records the workspace's result pictures in a ring buffer and restores them for undo and redo.
 * Save files a step with its live pictures at once, a worker pool encodes them, and
 * StoreEncodedSnapshot, queued to the main thread, attaches the bytes and lets the live copies go.
 * Undo and Redo move the cursor and take pictures from live copies, from what PrepareStep decoded
 * ahead, or by decoding the bytes. FCritical guards the ring, cursor, cached source and prepared
 * pictures; the private helpers that touch these expect the caller to hold it. Ring slots are
 * reused, so late results are matched by sequence number.
 */
#include "workspace/ImageHistory.h"

#include <algorithm>
#include <unordered_set>

#include "core/EffectRunState.h"
#include "core/SharedRaster.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/System.h"
#include "platform/ThreadPool.h"
#include "platform/gfx/Codec.h"

namespace {

// Four bytes per pixel, widened to 64 bits before multiplying: 5000 x 4000 gives 80,000,000.
int64_t PixelBytes(const gfx::Image& image) {
  return image ? int64_t(image.width()) * image.height() * 4 : 0;
}

bool Usable(const gfx::Image& image) { return image && image.width() > 0 && image.height() > 0; }

// Used for eraser masks, which need lossless alpha. A failure gives empty bytes, and
// StoreEncodedSnapshot then keeps the live mask.
QByteArray EncodePng(const gfx::Image& image) {
  if (!Usable(image)) return {};
  try {
    return gfx::EncodeImage(image, gfx::EncodedFormat::PNG);
  } catch (...) {
    return {};
  }
}

// Half the processors, held within 1 to 4: 1 processor gives 1 worker, 6 give 3, 16 give 4.
int DefaultEncodeWorkers() { return std::clamp(plat::ProcessorCount() / 2, 1, 4); }

}  // namespace

bool HasTransparency(const gfx::Image& image) {
  if (!image || image.isOpaque()) return false;
  const gfx::Image px = image.asPremulBGRA();
  if (!px) return false;
  const int w = px.width(), h = px.height();
  // A 1000 x 500 picture needs 500 translucent pixels; below 2000 pixels in all, a single one is
  // enough. A few stray soft pixels in a large picture therefore still allow JPEG.
  const int64_t threshold = std::max<int64_t>(1, int64_t(w) * h / 1000);
  int64_t count = 0;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px.row32(y);
    for (int x = 0; x < w; ++x) count += (row[x] >> 24) < 255;
    // Tested once per row, so a clearly translucent picture is settled after its first rows.
    if (count >= threshold) return true;
  }
  return false;
}

QByteArray EncodeSnapshotImage(const gfx::Image& image, int quality) {
  if (!Usable(image)) return {};
  try {
    if (HasTransparency(image)) return gfx::EncodeImage(image, gfx::EncodedFormat::PNG);
    return gfx::EncodeImage(image, gfx::EncodedFormat::JPEG, std::clamp(quality, 1, 100));
  } catch (...) {
    return {};
  }
}

gfx::Image DecodeSnapshotImage(const QByteArray& data) {
  if (data.isEmpty()) return {};
  try {
    return gfx::DecodeImageData(data);
  } catch (...) {
    return {};
  }
}

bool TImageHistory::IsHugeHistoryImage(const gfx::Image& image) const {
  return image && int64_t(image.width()) * image.height() > env_.HugePixels;
}

TImageHistory::TImageHistory(THistoryEnvironment env) : env_(std::move(env)) {
  if (!env_.Encode) env_.Encode = &EncodeSnapshotImage;
  // Workers get only weak pointers to this, so a filing that runs after the destructor has reset
  // it does nothing.
  alive_ = std::make_shared<TImageHistory*>(this);
  encoders_ = std::make_unique<plat::ThreadPool>(env_.EncodeWorkers > 0 ? env_.EncodeWorkers
                                                                        : DefaultEncodeWorkers());
}

TImageHistory::~TImageHistory() {
  Flush();
  // Filings that arrive from now on find no history; the encodings still running end
  // before the pool goes.
  alive_.reset();
  encoders_.reset();
  Clear();
}

uint64_t TImageHistory::NowMs() const { return env_.NowMs ? env_.NowMs() : plat::TickCount64(); }

bool TImageHistory::GalleryHolds(const gfx::Image& image) const {
  return env_.GalleryHolds && image && env_.GalleryHolds(image);
}

// Ring index of the oldest step. With FSaveIndex 4 and 100 steps it is (4 - 100 + 100 + 1) % 100 =
// 5; with FSaveIndex 2 and 3 steps it is 0. Adding kCapacity keeps the left side of % from going
// negative.
int TImageHistory::OldestStepIndex() const {
  return (FSaveIndex - FCount + kCapacity + 1) % kCapacity;
}

// Turns a ring index into a distance from the oldest step: with the oldest at 5, index 2 is
// position 97. Loops run over positions because ring indexes wrap.
int TImageHistory::PositionOf(int index) const {
  return (index - OldestStepIndex() + kCapacity) % kCapacity;
}

// At either end the cursor's own index comes back, so a move there stays on the same step. Callers
// make sure that the history is not empty.
int TImageHistory::NextStepIndex(bool undo) const {
  if (undo) return FCursor == OldestStepIndex() ? FCursor : (FCursor + kCapacity - 1) % kCapacity;
  return FCursor == FSaveIndex ? FCursor : (FCursor + 1) % kCapacity;
}

// Walks from the step back towards the oldest and returns the first one that stored a source,
// since a step without its own source relies on an earlier one. Gives -1 when none did.
int TImageHistory::SourceStepFor(int index) const {
  if (FCount == 0 || index < 0) return -1;
  const int oldest = OldestStepIndex();
  for (int p = PositionOf(index); p >= 0; --p) {
    const int i = (oldest + p) % kCapacity;
    if (FBuffer[i].SnapshotType == TSnapshotType::stSourceChange) return i;
  }
  return -1;
}

void TImageHistory::DropPrepared() {
  FPrepDisplay = {};
  FPrepSource = {};
  FPrepIndex = -1;
  FPrepSourceIndex = -1;
  FPrepSeq = 0;
  FPrepSourceSeq = 0;
}

// Drops the steps after the cursor, so a save after undo starts a new branch. With 10 steps and
// the cursor at position 6, positions 7 to 9 are emptied and 7 steps remain. The cached source
// goes too, because its index may belong to a dropped step.
void TImageHistory::CutRedoTail() {
  if (FCount == 0 || FCursor == FSaveIndex) return;
  const int oldest = OldestStepIndex();
  const int cursorPos = PositionOf(FCursor);
  for (int p = cursorPos + 1; p < FCount; ++p) FBuffer[(oldest + p) % kCapacity] = TSnapshot{};
  FSaveIndex = FCursor;
  FCount = cursorPos + 1;
  FCachedSourceImg = {};
  FCachedSourceIndex = -1;
}

int TImageHistory::AddStep(const gfx::Image& display, const gfx::Image& source,
                           const gfx::Image& mask) {
  if (!Usable(display)) return 0;
  if (source && !Usable(source)) return 0;
  // Taken before the history's lock (lock order).
  const gfx::IRect content = KeptContentRect(display);
  const int vectStamp = env_.VectStampOf ? env_.VectStampOf(display) : 0;
  const TDisplayedEffect displayed = DisplayedEffect();

  plat::ScopedLock lock(FCritical);
  CutRedoTail();

  // The source is stored unless the step the new one follows already relies on that
  // very picture (or on its restored copy).
  bool storeSource = false;
  if (source) {
    if (FCount == 0) {
      storeSource = true;
    } else {
      // After CutRedoTail, FSaveIndex equals the cursor, so this is the source of the step the
      // user sees, not of a discarded redo step.
      const int s = SourceStepFor(FSaveIndex);
      const bool same = s >= 0 && (FBuffer[s].SourceId == source.uniqueID() ||
                                   (FCachedSourceIndex == s && FCachedSourceImg == source));
      storeSource = !same;
    }
  }

  TSnapshot step;
  // Numbers start at 1, as 0 marks an empty slot. Clear does not restart them, so bytes still
  // being encoded for a cleared step cannot land in a newer one.
  step.Seq = ++FNextSeq;
  step.LiveDisplay = display;
  step.LiveEraser = mask;
  if (storeSource) {
    step.LiveSource = source;
    step.SnapshotType = TSnapshotType::stSourceChange;
    step.SourceId = source.uniqueID();
    step.SourceSeq = step.Seq;
    step.SourceIsDisplay = source == display;
    FLastSourceHash = step.SourceId;
  }
  step.VectStamp = vectStamp;
  step.ContentRect = content;
  step.Effect = displayed.Code;
  std::copy(displayed.Values.begin(), displayed.Values.end(), step.EffectParams.begin());
  step.Timestamp = std::chrono::system_clock::now();

  const int slot = (FSaveIndex + 1) % kCapacity;
  // This slot is about to be overwritten; a cached source left under its index would be taken for
  // the new step's.
  if (FCachedSourceIndex == slot) {
    FCachedSourceImg = {};
    FCachedSourceIndex = -1;
  }
  if (FCount == kCapacity) {
    // The oldest step goes. When it stored the source that the next step still relies
    // on, that step takes the source over, so no step loses its source.
    TSnapshot& old = FBuffer[slot];
    TSnapshot& next = FBuffer[(slot + 1) % kCapacity];
    if (old.SnapshotType == TSnapshotType::stSourceChange && next.Seq != 0 &&
        next.SnapshotType == TSnapshotType::stEffectChange) {
      next.SnapshotType = TSnapshotType::stSourceChange;
      next.LiveSource = old.LiveSource;
      next.SourceData = old.SourceData;
      next.SourceId = old.SourceId;
      // Keeping the old SourceSeq lets source bytes that are still being encoded reach this step.
      // SourceIsDisplay is cleared next because the source was the old step's display, not this
      // one's.
      next.SourceSeq = old.SourceSeq;
      next.SourceIsDisplay = false;
    }
  }
  FBuffer[slot] = std::move(step);
  FSaveIndex = FCursor = slot;
  FCount = std::min(FCount + 1, kCapacity);
  // Prepared pictures refer to ring indexes whose steps may just have been replaced or cut.
  DropPrepared();
  TrimLiveImages(false);
  return FSaveIndex >= 0 ? FBuffer[slot].Seq : 0;
}

int TImageHistory::Save(const gfx::Image& display, const gfx::Image& source,
                        const gfx::Image& eraserMask) {
  if (!display) return 0;
  const int seq = AddStep(display, source, eraserMask);
  bool sourceStored = false;
  if (seq > 0) {
    {
      plat::ScopedLock lock(FCritical);
      // SourceSeq equals the step's own number only when AddStep stored the source with it;
      // otherwise the source is neither encoded again nor reported as a change.
      sourceStored = FBuffer[FSaveIndex].SourceSeq == seq;
    }
    // Counted up here and down in StoreEncodedSnapshot, both on the main thread, which is why the
    // counter needs no lock.
    ++FSaving;
    const gfx::Image src = sourceStored ? source : gfx::Image();
    const gfx::Image disp = display;
    const gfx::Image mask = eraserMask;
    std::weak_ptr<TImageHistory*> alive = alive_;
    auto encode = env_.Encode;
    encoders_->Submit([alive, seq, disp, src, mask, encode] {
      TEncoded enc;
      try {
        enc.Display = encode(disp, 92);
        if (mask) enc.Eraser = EncodePng(mask);
        // When source and display are one picture it is encoded once and both fields share the
        // bytes.
        if (src) enc.Source = src == disp ? enc.Display : encode(src, 92);
      } catch (...) {
      }
      // Queued even after a failed encoding: the empty bytes keep the live pictures in place, and
      // the pending count still falls, which Flush waits for.
      plat::Queue([alive, seq, enc] {
        if (auto self = alive.lock()) (*self)->StoreEncodedSnapshot(seq, enc);
      });
    });
  }
  // Raised outside the lock, and also when AddStep recorded nothing. An exception from the handler
  // does not undo the saved step.
  if (FOnImageSaved) {
    try {
      FOnImageSaved(display, source, sourceStored);
    } catch (...) {
    }
  }
  return seq;
}

void TImageHistory::StoreEncodedSnapshot(int seq, const TEncoded& bytes) {
  FSaving = std::max(0, FSaving - 1);
  plat::ScopedLock lock(FCritical);
  // All slots are searched because display and source bytes may belong to different steps by now.
  // If the step has left the ring, its bytes are simply dropped.
  for (TSnapshot& st : FBuffer) {
    if (st.Seq == 0) continue;
    if (st.Seq == seq) {
      st.DisplayData = bytes.Display;
      st.EraserData = bytes.Eraser;
      // The live picture goes only once bytes exist to decode it from. Huge ones stay for
      // TrimLiveImages to judge: 5000 x 4000 is above the default limit of 19,999,999 pixels, 5000
      // x 3999 is not.
      if (!st.DisplayData.isEmpty() && !IsHugeHistoryImage(st.LiveDisplay)) st.LiveDisplay = {};
      if (!st.EraserData.isEmpty()) st.LiveEraser = {};
    }
    // The source bytes go to the step that holds the source now, which may be the
    // one that took it over from the overwritten step.
    if (st.SourceSeq == seq && st.SnapshotType == TSnapshotType::stSourceChange) {
      st.SourceData = bytes.Source;
      if (!st.SourceData.isEmpty() && !IsHugeHistoryImage(st.LiveSource)) st.LiveSource = {};
    }
  }
  TrimLiveImages(false);
}

// Releases live pictures, farthest from the cursor first, until the rest fit the limit. The cursor
// step's display and source, pictures the gallery holds and pictures without encoded bytes are
// kept, so nothing is lost that could not be decoded again.
void TImageHistory::TrimLiveImages(bool effectRule) {
  if (FCount == 0) return;
  const int64_t available =
      int64_t(env_.AvailableMemory ? env_.AvailableMemory() : plat::AvailablePhysicalMemory());
  const gfx::Image protDisplay = FBuffer[FCursor].LiveDisplay;
  const int ss = SourceStepFor(FCursor);
  const gfx::Image protSource = ss >= 0 ? FBuffer[ss].LiveSource : gfx::Image();
  auto isProtected = [&](const gfx::Image& img) {
    return img && (img == protDisplay || img == protSource);
  };
  const int oldest = OldestStepIndex();
  const int cursorPos = PositionOf(FCursor);
  int64_t budget = 0;
  bool first = true;
  std::unordered_set<uint64_t> counted;
  for (;;) {
    int64_t largest = PixelBytes(protDisplay);
    int64_t total = 0;
    counted.clear();
    int victim = -1, victimDist = -1;
    for (int p = 0; p < FCount; ++p) {
      TSnapshot& st = FBuffer[(oldest + p) % kCapacity];
      for (const gfx::Image* img : {&st.LiveDisplay, &st.LiveSource}) {
        // One picture can be live in several steps; its id is counted once, so shared memory is
        // not added up twice.
        if (!*img || isProtected(*img) || counted.count(img->uniqueID()) || GalleryHolds(*img))
          continue;
        counted.insert(img->uniqueID());
        total += PixelBytes(*img);
        largest = std::max(largest, PixelBytes(*img));
      }
      const bool releasable = (st.LiveDisplay && !st.DisplayData.isEmpty() &&
                               !isProtected(st.LiveDisplay) && !GalleryHolds(st.LiveDisplay)) ||
                              (st.LiveSource && !st.SourceData.isEmpty() &&
                               !isProtected(st.LiveSource) && !GalleryHolds(st.LiveSource));
      const int dist = std::abs(p - cursorPos);
      // The strict comparison lets the older of two equally distant steps go first.
      if (releasable && dist > victimDist) {
        victim = (oldest + p) % kCapacity;
        victimDist = dist;
      }
    }
    if (first) {
      // Fixed on the first pass as free memory plus what the history could give back, so releasing
      // pictures does not shift the target. With 1 GB free and 3 GB live, the budget is 4 GB and
      // the limit 2 GB.
      budget = available + total;
      first = false;
    }
    int64_t limit = budget / 2;
    // Before an effect, room for six pictures of the largest size is set aside: with a 4 GB budget
    // and a largest picture of 0.5 GB, the limit falls from 2 GB to 1 GB. It may turn negative,
    // and then all that can be released goes.
    if (effectRule) limit = std::min(limit, budget - 6 * largest);
    // Each further pass releases at least one picture, so the loop ends when the limit is met or
    // no victim is left.
    if (total <= limit || victim < 0) break;
    TSnapshot& v = FBuffer[victim];
    if (v.LiveDisplay && !v.DisplayData.isEmpty() && !isProtected(v.LiveDisplay) &&
        !GalleryHolds(v.LiveDisplay))
      v.LiveDisplay = {};
    if (v.LiveSource && !v.SourceData.isEmpty() && !isProtected(v.LiveSource) &&
        !GalleryHolds(v.LiveSource))
      v.LiveSource = {};
  }
}

// Restores the step at FCursor, which MoveAndRestore has already moved. Apart from using up the
// prepared display, it changes no restore state until a display picture is in hand.
bool TImageHistory::RestoreCursorStep(gfx::Image& display, gfx::Image& source) {
  TSnapshot& st = FBuffer[FCursor];
  gfx::Image disp = st.LiveDisplay;
  if (!disp) {
    // The index alone is not enough, as the slot may hold another step since PrepareStep ran; the
    // sequence number must match too.
    if (FPrepIndex == FCursor && FPrepSeq == st.Seq && FPrepDisplay)
      disp = FPrepDisplay;
    else
      disp = DecodeSnapshotImage(st.DisplayData);
    if (IsHugeHistoryImage(disp)) st.LiveDisplay = disp;
  }
  FPrepDisplay = {};
  FPrepIndex = -1;
  FPrepSeq = 0;
  // Without a picture nothing is restored: the caller puts the cursor back.
  if (!disp) return false;

  FLastRestoredVectStamp = st.VectStamp;
  SetDisplayedEffect(st.Effect, st.EffectParams[0], st.EffectParams[1], st.EffectParams[2],
                     st.EffectParams[3], st.EffectParams[4]);
  FLastRestoredEraserMask = st.LiveEraser ? st.LiveEraser : DecodeSnapshotImage(st.EraserData);
  if (!st.ContentRect.isEmpty() && !(st.ContentRect == disp.bounds()))
    KeepContentRect(disp, st.ContentRect);

  const int s = SourceStepFor(FCursor);
  gfx::Image src;
  if (s < 0) {
    // No step up to the cursor stored a source, so the display stands in for it, as a separate
    // copy.
    src = disp.makeCopy();
  } else if (s == FCursor && st.SourceIsDisplay) {
    src = disp;
  } else if (s == FCachedSourceIndex && FCachedSourceImg) {
    src = FCachedSourceImg;
  } else if (FBuffer[s].LiveSource) {
    src = FBuffer[s].LiveSource;
  } else {
    if (FPrepSourceIndex == s && FPrepSourceSeq == FBuffer[s].Seq && FPrepSource)
      src = FPrepSource;
    else
      src = DecodeSnapshotImage(FBuffer[s].SourceData);
    if (IsHugeHistoryImage(src)) FBuffer[s].LiveSource = src;
  }
  FPrepSource = {};
  FPrepSourceIndex = -1;
  FPrepSourceSeq = 0;
  // Kept so that further moves among steps with the same source need no decoding, and so that
  // AddStep recognises this restored picture as the source already stored.
  FCachedSourceImg = src;
  FCachedSourceIndex = s;
  display = disp;
  source = src;
  TrimLiveImages(false);
  return true;
}

// Both outputs are emptied first and stay empty on failure. With at least two steps, a move past
// either end restores the end step again and returns true; CanUndo and CanRedo tell whether the
// cursor would really move.
bool TImageHistory::MoveAndRestore(bool undo, gfx::Image& display, gfx::Image& source) {
  display = {};
  source = {};
  plat::ScopedLock lock(FCritical);
  if (FCount < 2) return false;
  const int before = FCursor;
  FCursor = NextStepIndex(undo);
  if (RestoreCursorStep(display, source)) return true;
  FCursor = before;
  return false;
}

bool TImageHistory::Undo(gfx::Image& display, gfx::Image& source) {
  return MoveAndRestore(true, display, source);
}

bool TImageHistory::Redo(gfx::Image& display, gfx::Image& source) {
  return MoveAndRestore(false, display, source);
}

bool TImageHistory::CanUndo() const {
  plat::ScopedLock lock(FCritical);
  return FCount >= 2 && FCursor != OldestStepIndex();
}

bool TImageHistory::CanRedo() const {
  plat::ScopedLock lock(FCritical);
  return FCount >= 2 && FCursor != FSaveIndex;
}

bool TImageHistory::StepNeedsDecode(bool undo) const {
  plat::ScopedLock lock(FCritical);
  if (FCount < 2) return false;
  const int i = NextStepIndex(undo);
  const int s = SourceStepFor(i);
  const TSnapshot& st = FBuffer[i];
  // Follows the same cases as RestoreCursorStep for a source that needs no decoding. Pictures from
  // PrepareStep are not considered.
  const bool sourceReady = s < 0 || FBuffer[s].LiveSource ||
                           (FCachedSourceIndex == s && FCachedSourceImg) ||
                           (s == i && st.SourceIsDisplay);
  return !(st.LiveDisplay && sourceReady);
}

// Copies what it needs under the lock, decodes without it so that other threads are not held up,
// then locks again to publish. The history may change in between, so the step numbers are stored
// along with the pictures for RestoreCursorStep to compare.
void TImageHistory::PrepareStep(bool undo) {
  int i = -1, s = -1, seqI = 0, seqS = 0;
  bool needSource = false;
  gfx::Image liveDisplay, liveSource;
  QByteArray displayBytes, sourceBytes;
  {
    plat::ScopedLock lock(FCritical);
    if (FCount < 2) return;
    i = NextStepIndex(undo);
    const TSnapshot& st = FBuffer[i];
    seqI = st.Seq;
    liveDisplay = st.LiveDisplay;
    displayBytes = st.DisplayData;
    s = SourceStepFor(i);
    if (s >= 0 && !(FCachedSourceIndex == s && FCachedSourceImg) &&
        !(s == i && st.SourceIsDisplay)) {
      needSource = true;
      seqS = FBuffer[s].Seq;
      liveSource = FBuffer[s].LiveSource;
      sourceBytes = FBuffer[s].SourceData;
    }
  }
  gfx::Image display = liveDisplay ? liveDisplay : DecodeSnapshotImage(displayBytes);
  gfx::Image source;
  if (needSource) {
    if (liveSource)
      source = liveSource;
    else if (!sourceBytes.isEmpty())
      source = DecodeSnapshotImage(sourceBytes);
    else
      source = display;
  }
  plat::ScopedLock lock(FCritical);
  FPrepIndex = i;
  FPrepSeq = seqI;
  FPrepDisplay = display;
  FPrepSourceIndex = needSource ? s : -1;
  FPrepSourceSeq = needSource ? seqS : 0;
  FPrepSource = source;
}

void TImageHistory::MakeRoomForEffect() {
  plat::ScopedLock lock(FCritical);
  TrimLiveImages(true);
}

// Counts encoded bytes only, not live pictures. A source that shares its display's bytes is
// counted twice.
uint64_t TImageHistory::MemoryUsedBytes() const {
  plat::ScopedLock lock(FCritical);
  uint64_t total = 0;
  for (const TSnapshot& st : FBuffer)
    if (st.Seq != 0)
      total += uint64_t(st.DisplayData.size()) + uint64_t(st.SourceData.size()) +
               uint64_t(st.EraserData.size());
  return total;
}

// Filings run on the main thread, so waiting has to pump its queue; merely blocking would keep
// FSaving from falling.
void TImageHistory::Flush() {
  if (!plat::IsMainThread()) return;
  const uint64_t start = NowMs();
  while (FSaving > 0 && NowMs() - start < uint64_t(kFlushLimitMs)) plat::PumpMainThread(10);
}

// Encodings under way are not cancelled: their filings still lower FSaving but match no step.
void TImageHistory::Clear() {
  plat::ScopedLock lock(FCritical);
  for (TSnapshot& st : FBuffer) st = TSnapshot{};
  DropPrepared();
  FLastRestoredEraserMask = {};
  FCachedSourceImg = {};
  FCachedSourceIndex = -1;
  FSaveIndex = FCursor = -1;
  FCount = 0;
  FLastSourceHash = 0;
}

int TImageHistory::Count() const {
  plat::ScopedLock lock(FCritical);
  return FCount;
}

int TImageHistory::LastRestoredVectStamp() const {
  plat::ScopedLock lock(FCritical);
  return FLastRestoredVectStamp;
}

gfx::Image TImageHistory::LastRestoredEraserMask() const {
  plat::ScopedLock lock(FCritical);
  return FLastRestoredEraserMask;
}

// Returns a copy, so the caller can read it without the lock. A position out of range gives an
// empty step with Seq 0.
TSnapshot TImageHistory::StepAt(int position) const {
  plat::ScopedLock lock(FCritical);
  if (position < 0 || position >= FCount) return {};
  return FBuffer[(OldestStepIndex() + position) % kCapacity];
}

int TImageHistory::CursorPosition() const {
  plat::ScopedLock lock(FCritical);
  return FCount == 0 ? -1 : PositionOf(FCursor);
}
