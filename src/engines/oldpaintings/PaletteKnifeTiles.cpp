/*
 * Sums an error map and the source's colours over square tiles, so that a quad of one colour can
 * be judged from tile sums instead of pixels. SetSize comes first, then Rows with a source fills
 * the tiles; after pixels of the error map change, Errors sums the tiles they touch again. Fails
 * reads these sums and compares an upper bound with zero, so the sums must match the current error
 * map.
 */
#include "engines/oldpaintings/PaletteKnifeTiles.h"

#include <algorithm>

#include "engines/oldpaintings/PaletteKnife.h"

// Sizes round up, so a partial tile covers what is left at the right and bottom: a width of 2 *
// kSide + 1 gives TW = 3. Earlier sums are lost.
void TKnifeTiles::SetSize(int w, int h) {
  W = w, H = h;
  TW = (w + kSide - 1) >> kShift, TH = (h + kSide - 1) >> kShift;
  Tiles.assign(size_t(TW) * TH, TKnifeTile{});
  Overs.assign(size_t(TW) * TH, 0);
}

// Calls on separate ranges of tile rows write separate tiles. A null source leaves the colour sums
// as they were.
void TKnifeTiles::Rows(const uint16_t* err, const TOPImage* source, int ty0, int ty1) {
  for (int ty = ty0; ty < ty1; ++ty) {
    TKnifeTile* row = Tiles.data() + size_t(ty) * TW;
    const int ya = ty << kShift, yb = std::min(ya + kSide, H);
    for (int tx = 0; tx < TW; ++tx) {
      const int xa = tx << kShift, xb = std::min(xa + kSide, W);
      int over = 0, under = 0;
      uint32_t squares = 0, b = 0, g = 0, r = 0;
      for (int y = ya; y < yb; ++y) {
        const uint16_t* e = err + size_t(y) * W;
        for (int x = xa; x < xb; ++x) {
          // Errors above the threshold and the rest are kept apart, because a tile only partly
          // covered may count its positive part alone.
          const int d = e[x] - (Threshold + 1);
          over += std::max(d, 0), under += std::min(d, 0);
        }
        if (!source) continue;
        const uint8_t* s = source->Px.data() + size_t(y) * W * 3;
        for (int x = xa; x < xb; ++x) {
          const uint32_t s0 = s[x * 3], s1 = s[x * 3 + 1], s2 = s[x * 3 + 2];
          b += s0, g += s1, r += s2, squares += s0 * s0 + s1 * s1 + s2 * s2;
        }
      }
      TKnifeTile& t = row[tx];
      // Under must fit 16 bits, so kSide * kSide * (Threshold + 1) may not pass 32768.
      t.Over = uint32_t(over), t.Under = int16_t(under);
      Overs[size_t(ty) * TW + tx] = t.Over;
      if (source) t.Squares = squares, t.B = uint16_t(b), t.G = uint16_t(g), t.R = uint16_t(r);
    }
  }
}

// Here x1 and y1 are exclusive, and each tile touched is summed whole, since its old sum cannot be
// corrected without the old errors.
void TKnifeTiles::Errors(const uint16_t* err, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, W), y1 = std::min(y1, H);
  if (x0 >= x1 || y0 >= y1) return;
  for (int ty = y0 >> kShift; ty <= (y1 - 1) >> kShift; ++ty) {
    const int ya = ty << kShift, yb = std::min(ya + kSide, H);
    for (int tx = x0 >> kShift; tx <= (x1 - 1) >> kShift; ++tx) {
      const int xa = tx << kShift, xb = std::min(xa + kSide, W);
      int over = 0, under = 0;
      for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x) {
          const int d = err[size_t(y) * W + x] - (Threshold + 1);
          over += std::max(d, 0), under += std::min(d, 0);
        }
      TKnifeTile& t = Tiles[size_t(ty) * TW + tx];
      t.Over = uint32_t(over), t.Under = int16_t(under);
      Overs[size_t(ty) * TW + tx] = t.Over;
    }
  }
}

void TKnifeTiles::Fetch(int minx, int miny, int maxx, int maxy) const {
  const int tx0 = minx >> kShift, tx1 = maxx >> kShift;
  for (int ty = miny >> kShift; ty <= maxy >> kShift; ++ty) {
    const size_t o = size_t(ty) * TW;
    __builtin_prefetch(Overs.data() + o + tx0);
    __builtin_prefetch(Overs.data() + o + tx1);
    for (int tx = tx0; tx <= tx1; tx += 4) __builtin_prefetch(Tiles.data() + o + tx);
  }
}

bool TKnifeTiles::Fails(const TQuad& q, int lo, int hi, int minx, int miny, int maxx, int maxy,
                        int clipW, int colour, std::vector<int64_t>* rows,
                        TKnifeCrossings* out) const {
  const int64_t cb = colour & 255, cg = (colour >> 8) & 255, cr = (colour >> 16) & 255;
  const int64_t cc = kSide * kSide * (cb * cb + cg * cg + cr * cr);
  // A pixel outside the whole interior tiles adds at most its error above the threshold,
  // one inside them its error less the threshold and a third of the squared distance,
  // which is at least a third of (the distance less 2).
  int64_t bound = -(Threshold + 1);
  const int ty0 = miny >> kShift, ty1 = maxy >> kShift;
  const int tx0 = minx >> kShift, tx1 = maxx >> kShift;
  const int first = ty0 << kShift, last = (ty1 << kShift) + kSide - 1;
  int from = first;
  int(*kept)[4] = nullptr;
  if (out) {
    // The caller's row range only widens, and kept is taken after the resize because that may move
    // the storage.
    from = out->Y0 = std::min(out->Y0, first), out->Y1 = std::max(out->Y1, last);
    out->M.resize(size_t(out->Y1 - from + 1)), out->Xs.resize(out->M.size());
    kept = reinterpret_cast<int(*)[4]>(out->Xs.data());
  }
  TQuadRows crossings(q, from);
  // Handed on, all the rows come in one go.
  if (out) crossings.Rows(from, out->Y1 - from + 1, out->M.data(), kept);
  if (rows) rows->resize(size_t(ty1 - ty0 + 2)), rows->back() = 0;
  // The rows that may hold interior pixels.
  const int ya = std::max(miny, lo), yb = std::min({maxy, hi, H - 1});
  for (int ty = ty0; ty <= ty1; ++ty) {
    // The columns inside on all the tile row's rows.
    int rowM[kSide], rowXs[kSide][4];
    int* m = out ? out->M.data() + ((ty << kShift) - from) : rowM;
    int(*xs)[4] = out ? kept + ((ty << kShift) - from) : rowXs;
    if (!out) crossings.Rows(ty << kShift, kSide, m, xs);
    int xa = minx, xb = maxx + 1;
    for (int i = 0; i < kSide; ++i) {
      const int y = (ty << kShift) + i;
      // One bad row empties the span for the whole tile row: later steps only raise xa and lower
      // xb.
      if (y < ya || y > yb || m[i] < 2) xb = xa;
      xa = std::max(xa, xs[i][0]), xb = std::min(xb, xs[i][1]);
    }
    // With clipW at most W, this keeps partial edge tiles out of the interior, where cc counts
    // kSide * kSide pixels.
    xa = std::max(xa, 0), xb = std::min(xb, clipW);
    const TKnifeTile* row = Tiles.data() + size_t(ty) * TW;
    const uint32_t* overs = Overs.data() + size_t(ty) * TW;
    // Tiles fa..fb-1 lie wholly inside.
    const int fa = std::clamp((xa + kSide - 1) >> kShift, tx0, tx1 + 1);
    const int fb = std::clamp(xb >> kShift, fa, tx1 + 1);
    // Every tile's Over, and the interior's other terms.
    int64_t over = 0;
    // The box is not clamped here, so minx..maxx and miny..maxy must lie within the picture.
    for (int tx = tx0; tx <= tx1; ++tx) over += overs[tx];
    for (int tx = fa; tx < fb; ++tx) {
      const TKnifeTile& t = row[tx];
      const int64_t d =
          int64_t(t.Squares) - 2 * (cb * t.B + cg * t.G + cr * t.R) + cc - 2 * kSide * kSide;
      // The thirds are whole numbers, so their sum is at least d / 3 rounded up: d = 7 takes off
      // 3. A negative d takes off nothing.
      over += t.Under - (d > 0 ? (d + 2) / 3 : 0);
    }
    bound += over;
    if (rows) (*rows)[size_t(ty - ty0)] = over;
  }
  if (rows) {
    int64_t below = 0;
    // Turns row terms into sums from each tile row down: 5, -2, 4, 0 becomes 7, 2, 4, 0. The
    // starting -(Threshold + 1) is not included.
    for (size_t k = rows->size(); k-- > 0;) below = (*rows)[k] += below;
  }
  return bound < 0;
}
