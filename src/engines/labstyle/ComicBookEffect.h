#pragma once
// The "Comic book" effect routine (code 510) and its two caches: the whole picture's
// ink layer (computed in the background for previews) and the last full run's work.
#include <functional>
#include <string>

#include "engines/labstyle/ComicBook.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void ComicBook(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
               bool preview);

// Starts one task on the run time's pool that computes the ink layer of whole and
// stores it under key while key is still the one asked for; returns at once.
void ComicLinesInBackground(const gfx::Image& whole, const std::string& key);

// The unpremultiplied colour planes of a picture; empty when it cannot be read.
U_ComicBook::TPlanes WholeImagePlanes(const gfx::Image& image, int& w, int& h);

// The "Smooth edges" pass; installed at start-up from the effects (none: no pass).
void SetComicEdgeSmoothing(void (*smooth)(gfx::Surface&));

// --- for tests ---
// The whole-picture ink layer; empty restores the comic line network's.
using TComicLinesSource = std::function<U_ComicBook::TSingleArray(
    const U_ComicBook::TPlanes& rgb, int w, int h, int& lw, int& lh,
    const U_ComicBook::TComicCancelled& cancelled)>;
void SetComicLinesSource(TComicLinesSource source);
// Waits for the background line task last started, if any.
void WaitComicLinesTask();
// Empties both caches.
void ClearComicCaches();
// Keys of the caches: the line layer held, the one last asked for, the work held.
std::string ComicCacheKey(int which);
