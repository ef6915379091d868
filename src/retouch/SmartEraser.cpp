/*
 * Erases a painted stroke from a picture inside a limited work rectangle and keeps a mask of the
 * pixels that are no longer original. The stroke is measured first, which fixes a band for the
 * seams and a larger rectangle for the fill, both kept inside an even frame if the picture has
 * one. A guide image is requested next, and the seam stage runs only without one. What the seams
 * leave, with a margin around their cuts, is the hole for the line search and the patch fill, and
 * the rectangle is then pasted into a full copy of the picture.
 */
#include "retouch/SmartEraser.h"

#include <algorithm>
#include <cmath>

#include "engines/oldpaintings/OldPaintingsArrays.h"
#include "platform/Exceptions.h"
#include "retouch/FindLines.h"
#include "retouch/GuidePass.h"
#include "retouch/NeuralRuntime.h"
#include "retouch/PatchFill.h"

namespace {

// Pixel limit for choosing and growing the work rectangle. The seam band is never reduced for it
// and may exceed it.
constexpr int64_t kMaxWork = 6000000;

// One side is widened before the product, which could overflow int for a large rectangle.
int64_t Area(const gfx::IRect& r) { return r.isEmpty() ? 0 : int64_t(r.width()) * r.height(); }

gfx::IRect Clip(gfx::IRect r, const gfx::IRect& to) {
  r.intersect(to);
  return r;
}

gfx::IRect Union(gfx::IRect a, const gfx::IRect& b) {
  a.join(b);
  return a;
}

TEraserPixels ReadRect(const gfx::Image& image, const gfx::IRect& r) {
  return ReadPixelsRect(image, r, r.width(), r.height());
}

TEraserMask Painted(const TEraserPixels& px) {
  TEraserMask m(px.size(), 0);
  for (size_t i = 0; i < px.size(); ++i) m[i] = StrokePainted(px[i]);
  return m;
}

// One line of the frame scan: its mean colour (alpha included) and the pixels that
// differ from it by more than 24 over the four channels.
struct TScanLine {
  int Mean[4] = {0, 0, 0, 0};
  int Len = 0;
};

int Diff4(uint32_t c, const int m[4]) {
  int s = 0;
  for (int k = 0; k < 4; ++k) s += std::abs(int((c >> (8 * k)) & 0xFF) - m[k]);
  return s;
}

// Scans lines inwards from one side (0 top, 1 bottom, 2 left, 3 right) and returns how many belong
// to an even frame, 0 for none. It samples the middle half of each line and stops before 3/8 of
// the size, so frames on two opposite sides leave at least a quarter of the picture between them.
int FrameEdge(const gfx::Image& img, int side) {
  const int w = img.width(), h = img.height();
  const bool rows = side < 2;
  const int lines = rows ? (3 * h) / 8 : (3 * w) / 8;
  const int from = rows ? w / 4 : h / 4;
  const int to = rows ? w - w / 4 : h - h / 4;
  const int len = to - from;
  if (len <= 0) return 0;
  std::vector<uint32_t> line(static_cast<size_t>(len));
  int edge = 0, uneven = 0;
  bool seenEven = false;
  int lastEven[4] = {0, 0, 0, 0};
  for (int i = 0; i < lines; ++i) {
    const int pos = side == 0 || side == 2 ? i : (rows ? h - 1 - i : w - 1 - i);
    for (int k = 0; k < len; ++k)
      line[size_t(k)] = rows ? img.row32(pos)[from + k] : img.row32(from + k)[pos];
    int64_t sum[4] = {0, 0, 0, 0};
    for (uint32_t c : line)
      for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFF;
    int mean[4];
    for (int k = 0; k < 4; ++k) mean[k] = int((sum[k] + len / 2) / len);
    int off = 0;
    for (uint32_t c : line) off += Diff4(c, mean) > 24;
    // A line is even when at most one pixel in 20 is off its mean: of 400 samples 20 may differ,
    // and 21 make it uneven.
    if (int64_t(off) * 20 > len) {
      // The first uneven line after an even one moves the edge only if at least half of it has
      // left the frame colour; a smaller disturbance is passed over.
      if (seenEven && uneven == 0) {
        int far = 0;
        for (uint32_t c : line) far += Diff4(c, lastEven) > 24;
        if (far * 2 >= len) edge = i;
      }
      // Shorter uneven runs do not stop the scan, since an even line sets the count back to 0.
      if (++uneven >= 17) break;
    } else {
      if (seenEven) {
        int d = 0;
        for (int k = 0; k < 4; ++k) d += std::abs(mean[k] - lastEven[k]);
        // A later jump replaces an earlier one, so of several nested frames the innermost within
        // reach counts. The mean is compared with the even line just before it, so a slow gradient
        // does not add up to an edge.
        if (d > 24) edge = i;
      }
      std::copy(mean, mean + 4, lastEven);
      seenEven = true;
      uneven = 0;
    }
  }
  return edge;
}

// Joins earlier erased parts next to the stroke: either a new stroke with them painted
// (and a larger stroke rectangle) or, for a stroke mostly over earlier parts, an extra
// width for the margins. Returns the stroke to use.
gfx::Image JoinErased(const gfx::Image& stroke, const gfx::Image& earlier,
                      const gfx::IRect& content, gfx::IRect& strokeRect, int& extraWidth) {
  extraWidth = 0;
  const gfx::IRect i = Clip(strokeRect, content);
  if (i.isEmpty()) return stroke;
  const TEraserPixels si = ReadRect(stroke, i), ei = ReadRect(earlier, i);
  if (si.empty() || ei.empty()) return stroke;
  const TEraserMask painted = Painted(si);
  int count = 0, notOver = 0;
  for (size_t k = 0; k < painted.size(); ++k)
    if (painted[k]) {
      ++count;
      notOver += !ErasedBefore(ei[k]);
    }
  // Over four fifths on earlier parts: of 100 painted pixels, 19 outside them give true and 20
  // give false.
  const bool mostlyOver = notOver * 5 < count;
  // Search distance in pixels: a stroke width of 20 gives 38, and a width of 4 gives 14, raised to
  // 16.
  const int j = std::clamp((3 * StrokeWidth(painted, i.width(), i.height())) / 2 + 8, 16, 96);
  const gfx::IRect jr = Clip(i.makeOutset(j, j), content);
  const TEraserPixels sj = ReadRect(stroke, jr), ej = ReadRect(earlier, jr);
  if (sj.empty() || ej.empty()) return stroke;
  const int jw = jr.width(), jh = jr.height();
  TEraserMask pj = Painted(sj);
  const std::vector<int> dist = ChamferDistWeighted(pj, jw, jh, false, 2, 3);
  TEraserMask marked(pj.size(), 0);
  gfx::IRect box{};
  bool any = false;
  for (int y = 0; y < jh; ++y)
    for (int x = 0; x < jw; ++x) {
      const size_t k = size_t(y) * size_t(jw) + size_t(x);
      // A straight step weighs 2 in the chamfer distance, so 2 * j stands for j pixels. The test
      // for more than 0 leaves out the stroke itself.
      if (dist[k] > 0 && dist[k] <= 2 * j && ErasedBefore(ej[k])) {
        marked[k] = 1;
        box.join(gfx::IRect{x, y, x + 1, y + 1});
        any = true;
      }
    }
  if (!any) return stroke;
  // When an erased place is done again, the stroke stays as painted and the parts around it only
  // widen the margins through extraWidth.
  if (mostlyOver) {
    for (size_t k = 0; k < pj.size(); ++k) pj[k] = pj[k] || marked[k];
    extraWidth = StrokeWidth(pj, jw, jh);
    return stroke;
  }
  const int pw = earlier.width(), ph = earlier.height();
  TEraserPixels joined = ReadPixelsRect(stroke, gfx::IRect::MakeWH(pw, ph), pw, ph);
  if (joined.empty()) return stroke;
  for (int y = 0; y < jh; ++y)
    for (int x = 0; x < jw; ++x)
      if (marked[size_t(y) * size_t(jw) + size_t(x)])
        joined[size_t(y + jr.top) * size_t(pw) + size_t(x + jr.left)] = 0xFFFFFFFFu;
  // box is relative to jr and is moved to picture coordinates. Without the larger rectangle the
  // caller would measure the stroke without the parts just added.
  strokeRect = Union(strokeRect, box.makeOffset(jr.left, jr.top));
  return gfx::Image::MakeCopyBGRA(pw, ph, joined.data(), size_t(pw) * 4);
}

// Counts whole 8 x 8 blocks without a stroke pixel or an earlier erased one; strips of less than 8
// pixels at the right and bottom are left out. After a failed read the huge count ends the
// caller's growth loop.
int CleanBlocks(const gfx::Image& stroke, const gfx::Image& earlier, const gfx::IRect& r) {
  const TEraserPixels s = ReadRect(stroke, r), e = ReadRect(earlier, r);
  if (s.empty() || e.empty()) return 33554431;
  const int bw = r.width() / 8, bh = r.height() / 8;
  int clean = 0;
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      bool used = false;
      for (int y = by * 8; y < by * 8 + 8 && !used; ++y)
        for (int x = bx * 8; x < bx * 8 + 8; ++x) {
          const size_t k = size_t(y) * size_t(r.width()) + size_t(x);
          if (StrokePainted(s[k]) || ErasedBefore(e[k])) {
            used = true;
            break;
          }
        }
      clean += !used;
    }
  return clean;
}

// The work rectangle: R with margin m, joined with the seam band, shrunk below the cap.
gfx::IRect WorkRect(const gfx::IRect& r, const gfx::IRect& band, const gfx::IRect& content, int m) {
  auto make = [&](int margin) { return Union(Clip(r.makeOutset(margin, margin), content), band); };
  gfx::IRect l = make(m);
  // The margin loses about a quarter per step, such as 84, 63, 47, and integer division takes it
  // to 0 in the end, so the loop terminates. The band stays included throughout.
  while (Area(l) > kMaxWork && !(l == band) && m > 0) {
    m = (3 * m) / 4;
    l = make(m);
  }
  return l;
}

}  // namespace

gfx::IRect InnerRect(const gfx::Image& picture) {
  const gfx::Image img = picture.asPremulBGRA();
  const int w = img.width(), h = img.height();
  gfx::IRect r = gfx::IRect::MakeWH(w, h);
  if (img.isNull()) return r;
  const int top = FrameEdge(img, 0), bottom = FrameEdge(img, 1);
  const int left = FrameEdge(img, 2), right = FrameEdge(img, 3);
  // An even strip on one side alone may belong to the scene, so a frame counts only when opposite
  // sides both have one. With a height of 800, a top of 40 and a bottom of 60, rows 40 to 739
  // remain.
  if (top > 0 && bottom > 0) {
    r.top = top;
    r.bottom = h - bottom;
  }
  if (left > 0 && right > 0) {
    r.left = left;
    r.right = w - right;
  }
  return r;
}

// Returns the picture with the stroke filled, and in erased an alpha mask of the same size. If
// there is nothing to erase, or the picture or stroke cannot be read, the picture itself comes
// back and erased stays equal to earlier. An earlier mask of another size throws.
gfx::Image SmartErase(const gfx::Image& picture, const gfx::Image& strokeMask,
                      const gfx::Image& earlier, const gfx::IRect& bounds, gfx::Image& erased,
                      const TEraserProgress& progress, const TEraserGuideRun& guideRun) {
  erased = earlier;
  if (!earlier.isNull() &&
      (earlier.width() != picture.width() || earlier.height() != picture.height()))
    throw plat::EArgumentException("Smart eraser donor mask size does not match the image.");
  if (picture.isNull() || strokeMask.isNull()) return picture;
  const gfx::IRect content = InnerRect(picture);

  gfx::Image stroke = strokeMask;
  gfx::IRect strokeRect = bounds;
  int extra = 0;
  if (!earlier.isNull()) stroke = JoinErased(strokeMask, earlier, content, strokeRect, extra);
  // Kept for the end, where the pixels added by the join get their input colours back.
  const bool joined = !(stroke == strokeMask);

  const gfx::IRect r = Clip(strokeRect, content);
  if (r.isEmpty()) return picture;
  const TEraserPixels sr = ReadRect(stroke, r);
  if (sr.empty()) return picture;
  const int rw = r.width(), rh = r.height();
  const TEraserMask paintedR = Painted(sr);
  // across becomes the largest painted count in one row, along the largest in one column.
  int across = 0, along = 0, paintedCount = 0;
  {
    std::vector<int> cols(size_t(rw), 0);
    for (int y = 0; y < rh; ++y) {
      int row = 0;
      for (int x = 0; x < rw; ++x)
        if (paintedR[size_t(y) * size_t(rw) + size_t(x)]) {
          ++row;
          ++cols[size_t(x)];
        }
      across = std::max(across, row);
      paintedCount += row;
    }
    for (int c : cols) along = std::max(along, c);
  }
  // Seams follow the longer extent, so they have to remove only the shorter one. d is the number
  // of cells the fullest line across them must lose, and it becomes the seam budget.
  const bool vertical = along >= across;
  const int d = std::min(across, along);
  if (d == 0) return picture;
  int width = std::min(d, StrokeWidth(paintedR, rw, rh));

  // The wider side lies across the seams, where the replacement seams look for smooth places: d =
  // 40 gives 60 across and 48 along.
  const int acrossGrow = std::max(48, (3 * d) / 2), alongGrow = std::max(48, d);
  const gfx::IRect band =
      Clip(vertical ? r.makeOutset(acrossGrow, alongGrow) : r.makeOutset(alongGrow, acrossGrow),
           content);
  // A width of 40 gives 60 + 24 = 84 pixels; a width of 20 gives 54, raised to 64.
  const int margin = std::clamp(int(std::nearbyint(1.5 * std::max(extra, width))) + 24, 64, 700);
  gfx::IRect l = WorkRect(r, band, content, margin);
  if (!earlier.isNull()) {
    // If much of the surroundings was erased before, the rectangle grows until its untouched
    // blocks cover twice the painted area: 10000 painted pixels need 313 blocks. The area is
    // tested before a step, so the last step can pass the limit.
    while (!(l == content) && Area(l) <= kMaxWork &&
           int64_t(64) * CleanBlocks(stroke, earlier, l) < std::max(4096, 2 * paintedCount)) {
      const int grow = std::max(64, std::max(l.width(), l.height()) / 4);
      l = Clip(l.makeOutset(grow, grow), content);
    }
  }

  const int w = l.width(), h = l.height();
  TEraserPixels pix = ReadRect(picture, l);
  const TEraserPixels sl = ReadRect(stroke, l);
  if (pix.empty() || sl.empty()) return picture;
  const size_t n = pix.size();
  TEraserMask hole = Painted(sl);
  TEraserMask before(n, 0);
  if (!earlier.isNull()) {
    const TEraserPixels el = ReadRect(earlier, l);
    // Going on without this mask would take erased parts for original pixels, so this read does
    // not fail quietly like the others.
    if (el.empty()) throw plat::Exception("the parts erased before could not be read");
    for (size_t i = 0; i < n; ++i) before[i] = ErasedBefore(el[i]);
  }
  const TEraserMask avoid = before;

  TEraserPixels guide =
      guideRun ? guideRun(pix, hole, w, h) : U_EraserNet::NetEraserRun(pix, hole, w, h);
  // A guide of the wrong size counts as none, which lets the seam stage run.
  if (guide.size() != n) guide.clear();

  // A mask value of 1 is also kSeamHole, so the whole stroke stays to be filled if the seam stage
  // is skipped.
  TEraserMask flags = hole;
  // Estimate of the seam work, rounds times band pixels; with d = 40 the band may have up to about
  // 16.7 million.
  if (guide.empty() && 1.2 * d * double(Area(band)) <= 800000000.0) {
    const gfx::IRect e = band.makeOffset(-l.left, -l.top);
    const int ew = e.width(), eh = e.height();
    TEraserPixels bp = CropPixels(pix, w, e);
    TEraserMask bh = CropBytes(hole, w, e), be = CropBytes(before, w, e), bf;
    if (vertical) {
      SeamFill(bp, bh, be, ew, eh, d, bf, progress);
    } else {
      // SeamFill cuts from top to bottom, so a lying stroke is turned first and the call gets
      // width and height swapped. Only the pixels and flags are needed afterwards and turned back.
      bp = TransposePixels(bp, ew, eh);
      bh = TransposeBytes(bh, ew, eh);
      be = TransposeBytes(be, ew, eh);
      SeamFill(bp, bh, be, eh, ew, d, bf, progress);
      bp = TransposePixels(bp, eh, ew);
      bf = TransposeBytes(bf, eh, ew);
    }
    PastePixels(pix, w, e, bp);
    flags.assign(n, 0);
    PasteBytes(flags, w, e, bf);
  }

  TEraserMask erasedNow = before;
  // Any flag counts here, also that of a moved pixel, because its place no longer shows what stood
  // there.
  for (size_t i = 0; i < n; ++i)
    if (hole[i] || flags[i]) erasedNow[i] = 1;
  std::fill(hole.begin(), hole.end(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t f = flags[size_t(y) * size_t(w) + size_t(x)];
      if (f & kSeamHole) {
        hole[size_t(y) * size_t(w) + size_t(x)] = 1;
      } else if (f & kSeamBeside) {
        // Cells beside a cut are filled again in a 7 x 7 block, so that the patch fill covers the
        // join between pixels that were apart before.
        for (int yy = std::max(0, y - 3); yy <= std::min(h - 1, y + 3); ++yy)
          for (int xx = std::max(0, x - 3); xx <= std::min(w - 1, x + 3); ++xx)
            hole[size_t(yy) * size_t(w) + size_t(xx)] = 1;
      }
    }
  width = std::min(width, StrokeWidth(hole, w, h));
  std::vector<TSeg> lines;
  FindLines(lines, pix, hole, w, h, width, guide);
  // The blocks above can reach past the stroke and the seam flags, so the mask takes in the final
  // hole too.
  for (size_t i = 0; i < n; ++i)
    if (hole[i]) erasedNow[i] = 1;

  PatchFill(pix, hole, avoid, w, h, std::max(extra, width), lines, guide, progress);
  if (!guide.empty()) GuidePass(pix, guide, hole, w, h, width);

  // The joined parts only served the fill. Every pixel outside the caller's own stroke returns to
  // its input colour, including those that seams or the widened hole had changed.
  if (joined) {
    const TEraserPixels orig = ReadRect(picture, l), own = ReadRect(strokeMask, l);
    if (!orig.empty() && !own.empty())
      for (size_t i = 0; i < n; ++i)
        if (!StrokePainted(own[i])) pix[i] = orig[i];
  }

  const int pw = picture.width(), ph = picture.height();
  TEraserPixels full = ReadPixelsRect(picture, gfx::IRect::MakeWH(pw, ph), pw, ph);
  if (full.empty()) return picture;
  for (int y = 0; y < h; ++y)
    std::copy(pix.begin() + ptrdiff_t(y) * w, pix.begin() + ptrdiff_t(y + 1) * w,
              full.begin() + ptrdiff_t(y + l.top) * pw + l.left);
  const gfx::Image result = gfx::Image::MakeCopyBGRA(pw, ph, full.data(), size_t(pw) * 4);

  std::vector<uint8_t> mask(size_t(pw) * size_t(ph), 0);
  if (!earlier.isNull()) {
    const TEraserPixels ep = ReadPixelsRect(earlier, gfx::IRect::MakeWH(pw, ph), pw, ph);
    for (size_t i = 0; i < ep.size(); ++i) mask[i] = uint8_t(ep[i] >> 24);
  }
  // Inside the rectangle the mask becomes 0 or 255, with earlier parts already contained in
  // erasedNow; outside it the earlier alpha stays as it was.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      mask[size_t(y + l.top) * size_t(pw) + size_t(x + l.left)] =
          erasedNow[size_t(y) * size_t(w) + size_t(x)] ? 255 : 0;
  if (progress) progress(100);
  // Assigned after the last early return, since those must leave erased equal to earlier.
  erased = gfx::Image::MakeCopy(gfx::ImageInfo::MakeA8(pw, ph), mask.data(), size_t(pw));
  return result;
}
