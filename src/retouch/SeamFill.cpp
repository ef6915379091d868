/*
 * Takes a hole out of a pixel band by dynamic programming over vertical seams, which hold one
 * column per row and step at most one column sideways. Each round fills the table Acc, traces and
 * cuts the cheapest seam through the hole, then fills Acc again to find where a replacement seam
 * goes in, so the rows regain W cells. A round whose insertion costs too much or touches protected
 * cells is undone and ends the loop, and the hole cells left over stay flagged. Cells carry their
 * flags, penalties and starting column with them, and the output is read from these.
 */
#include "retouch/SeamFill.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kGuard = 1073741823;
// Cost of a forbidden placement. It is finite so that the table still yields a complete seam; the
// acceptance step then refuses a seam with a row that costs this much or more.
constexpr int kReject = 20000;

struct TSeamBand {
  int W = 0, H = 0;
  std::vector<TCell> Cells;  // H rows of W cells
  std::vector<int> LowAt;    // Low of every position at the start
  std::vector<int64_t> Acc;  // (H + 1) rows x (W + 4) columns
  const TEraserMask* Hole = nullptr;

  TCell* Row(int y) { return Cells.data() + size_t(y) * size_t(W); }
  // Table row 0 is the zero start row, so pixel row y keeps its sums in table row y + 1. Columns
  // run from -2 to W + 1, which leaves room for two guards on either side.
  int64_t& At(int row, int x) { return Acc[size_t(row) * size_t(W + 4) + size_t(x + 2)]; }
};

// Column of the least entry of the last row in [lo, hi] (the leftmost of equal ones).
int SeamEnd(TSeamBand& b, int lo, int hi) {
  int best = lo;
  for (int x = lo + 1; x <= hi; ++x)
    if (b.At(b.H, x) < b.At(b.H, best)) best = x;
  return best;
}

// Follows the table up from the bottom column.
void TraceSeam(TSeamBand& b, int bottom, std::vector<int>& seam) {
  int x = bottom;
  seam[size_t(b.H - 1)] = x;
  for (int y = b.H - 1; y > 0; --y) {
    int c = x;
    // Strict comparisons keep the seam straight on ties and prefer left to right. Table row y
    // holds the sums of pixel row y - 1.
    if (b.At(y, x - 1) < b.At(y, c)) c = x - 1;
    if (b.At(y, x + 1) < b.At(y, c)) c = x + 1;
    x = c;
    seam[size_t(y - 1)] = x;
  }
}

// Only [lo, hi] of a table row is written, so entries beyond it may be left from an earlier pass.
// The range can shift by one column per row, which lets the next row look two columns past it;
// both must lose against real sums.
void SetGuards(TSeamBand& b, int row, int lo, int hi) {
  b.At(row, lo - 2) = b.At(row, lo - 1) = kGuard;
  b.At(row, hi + 1) = b.At(row, hi + 2) = kGuard;
}

int64_t MinAbove(TSeamBand& b, int row, int x) {
  return std::min({b.At(row - 1, x - 1), b.At(row - 1, x), b.At(row - 1, x + 1)});
}

// Box mean from two running sums, along the rows into rs and rc, then down the columns over those.
// Hole and protected pixels count neither in the sum nor in the number, and a window without known
// pixels gives 0.
void ComputeLow(const TEraserPixels& px, const TEraserMask& hole, const TEraserMask& protect, int w,
                int h, std::vector<int>& low) {
  const size_t n = size_t(w) * size_t(h);
  std::vector<int> rs(n), rc(n);
  auto known = [&](size_t i) { return hole[i] == 0 && protect[i] == 0; };
  for (int y = 0; y < h; ++y) {
    const size_t o = size_t(y) * size_t(w);
    int sum = 0, cnt = 0;
    // Starting at -3 loads the window before the first result: at x = 0 it holds columns 0 to 3,
    // and at x = 4 column 0 leaves it.
    for (int x = -3; x < w; ++x) {
      if (x + 3 < w && known(o + size_t(x + 3))) {
        sum += EraserLuma(px[o + size_t(x + 3)]);
        ++cnt;
      }
      if (x > 3 && known(o + size_t(x - 4))) {
        sum -= EraserLuma(px[o + size_t(x - 4)]);
        --cnt;
      }
      if (x >= 0) {
        rs[o + size_t(x)] = sum;
        rc[o + size_t(x)] = cnt;
      }
    }
  }
  low.assign(n, 0);
  for (int x = 0; x < w; ++x) {
    int sum = 0, cnt = 0;
    for (int y = -3; y < h; ++y) {
      if (y + 3 < h) {
        const size_t i = size_t(y + 3) * size_t(w) + size_t(x);
        sum += rs[i];
        cnt += rc[i];
      }
      if (y > 3) {
        const size_t i = size_t(y - 4) * size_t(w) + size_t(x);
        sum -= rs[i];
        cnt -= rc[i];
      }
      if (y >= 0 && cnt > 0) low[size_t(y) * size_t(w) + size_t(x)] = sum / cnt;
    }
  }
}

int Sq4096(int v) { return std::min(v * v, 4096); }

}  // namespace

void SeamFill(TEraserPixels& pixels, const TEraserMask& hole, const TEraserMask& protect, int w,
              int h, int budget, TEraserMask& flags, const TEraserProgress& progress) {
  const size_t n = size_t(w) * size_t(h);
  TSeamBand b;
  b.W = w;
  b.H = h;
  b.Hole = &hole;
  b.Cells.resize(n);
  int total = 0, minX = w, maxX = -1, minY = h, maxY = -1;
  ComputeLow(pixels, hole, protect, w, h, b.LowAt);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      TCell& c = b.Cells[i];
      c.Col = pixels[i];
      c.Lum = EraserLuma(c.Col);
      c.Src = x;
      c.Low = b.LowAt[i];
      c.Flg = protect[i] ? kSeamProtected : 0;
      if (hole[i]) {
        c.Flg += kSeamHole;
        // Above kReject on its own, so no new cell is accepted next to a cell that is still to
        // fill.
        c.Pen = 50000;
        ++total;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
  int remaining = total;

  if (w > 7 && total > 0) {
    // An edge column is open to seams only if the hole touches it. Otherwise the cell there ends
    // each round where it began.
    const int lo = minX > 0 ? 1 : 0;
    const int hi = maxX < w - 1 ? w - 2 : w - 1;
    b.Acc.assign(size_t(h + 1) * size_t(w + 4), 0);
    const size_t hs = static_cast<size_t>(h);
    std::vector<int> rem(hs), ins(hs), rlo(hs), rhi(hs);
    std::vector<TCell> removed(static_cast<size_t>(h));
    std::vector<int64_t> pa(size_t(w) + 1), pb(size_t(w) + 1);
    // neighbours marked beside a removed hole cell, with their old flags (for the undo)
    std::vector<std::pair<TCell*, int>> marked;
    // One round clears at most one hole cell per row, and seams may miss some, hence the reserve:
    // a budget of 10 allows 56 rounds.
    const int rounds = 4 * budget + 16;
    for (int round = 0; remaining > 0 && round < rounds; ++round) {
      // removal costs
      std::fill(b.Acc.begin(), b.Acc.begin() + (w + 4), 0);
      for (int y = 0; y < h; ++y) {
        // Rows of the hole search its original columns, and rows above or below widen by the one
        // column a seam can drift per step. With minX = 20, maxX = 30 and maxY = 50, row 53
        // searches columns 17 to 33.
        const int r = std::max({0, y - maxY, minY - y});
        const int a = std::max(lo, minX - r), e = std::min(hi, maxX + r);
        rlo[size_t(y)] = a;
        rhi[size_t(y)] = e;
        const TCell* row = b.Row(y);
        const TCell* up = y > 0 ? b.Row(y - 1) : row;
        const TCell* dn = y + 1 < h ? b.Row(y + 1) : row;
        for (int x = a; x <= e; ++x) {
          int64_t cost;
          if (row[x].Flg & kSeamHole) {
            // With 8-bit luminance a plain cell costs at most 255 + 255 = 510, so one hole cell
            // outweighs 196 plain ones and draws the seam through the hole.
            cost = -100000;
          } else {
            const int l = x > 0 ? row[x - 1].Lum : row[x].Lum;
            const int rr = x + 1 < w ? row[x + 1].Lum : row[x].Lum;
            cost = std::abs(rr - l) + std::abs(dn[x].Lum - up[x].Lum);
          }
          b.At(y + 1, x) = cost + MinAbove(b, y + 1, x);
        }
        SetGuards(b, y + 1, a, e);
      }
      TraceSeam(b, SeamEnd(b, rlo[size_t(h - 1)], rhi[size_t(h - 1)]), rem);

      // cut
      marked.clear();
      const int before = remaining;
      for (int y = 0; y < h; ++y) {
        TCell* row = b.Row(y);
        const int s = rem[size_t(y)];
        removed[size_t(y)] = row[s];
        // The row now has w - 1 live cells; its last slot is out of use until the insertion or the
        // undo fills the row again.
        std::memmove(row + s, row + s + 1, sizeof(TCell) * size_t(w - 1 - s));
        if (removed[size_t(y)].Flg & kSeamHole) {
          --remaining;
          if (s > 0) marked.emplace_back(&row[s - 1], row[s - 1].Flg);
          if (s <= w - 2) marked.emplace_back(&row[s], row[s].Flg);
        }
      }
      // Set only after all rows are cut, so the saved flags are those from before this round.
      for (auto& m : marked) m.first->Flg |= kSeamBeside;

      // insertion costs
      const bool topHole = removed[0].Flg & kSeamHole;
      const bool botHole = removed[size_t(h - 1)].Flg & kSeamHole;
      std::fill(b.Acc.begin(), b.Acc.begin() + (w + 4), 0);
      for (int y = 0; y < h; ++y) {
        int a = lo, e = hi;
        // Where the cut seam starts or ends in a plain pixel, the new seam must do so in the same
        // column, which gives a cone: with rem[0] = 40, row 5 allows columns 35 to 45. The cut
        // seam itself fits both cones, so the range is never empty.
        if (!topHole) {
          a = std::max(a, rem[0] - y);
          e = std::min(e, rem[0] + y);
        }
        if (!botHole) {
          a = std::max(a, rem[size_t(h - 1)] - (h - 1 - y));
          e = std::min(e, rem[size_t(h - 1)] + (h - 1 - y));
        }
        rlo[size_t(y)] = a;
        rhi[size_t(y)] = e;
        const TCell* row = b.Row(y);
        const int rc = rem[size_t(y)];
        const bool remHole = removed[size_t(y)].Flg & kSeamHole;
        const int x0 = std::min(rc, a), x1 = std::max(rc, e) - 1;
        const int* lowAt = b.LowAt.data() + size_t(y) * size_t(w);
        const uint8_t* holeRow = hole.data() + size_t(y) * size_t(w);
        // Prefix sums for the cells displaced between cut and insertion. For x right of rc, cells
        // rc to x - 1 end one column further left, at their present index (pa); for x left of rc,
        // cells x to rc - 1 end one column further right, at index + 1 (pb).
        pa[size_t(x0)] = pb[size_t(x0)] = 0;
        for (int x = x0; x <= x1; ++x) {
          const TCell& c = row[x];
          int cc;
          if (c.Flg & kSeamProtected) {
            cc = kReject;
          } else if (c.Flg & kSeamHole) {
            cc = 0;
          } else {
            const TCell& l =
                (x - 1 >= 0 && x - 1 <= w - 2 && !(row[x - 1].Flg & kSeamHole)) ? row[x - 1] : c;
            const TCell& r = (x + 1 <= w - 2 && !(row[x + 1].Flg & kSeamHole)) ? row[x + 1] : c;
            const int t = std::abs(r.Lum - l.Lum);
            // Shifting detail is what shows. A step of 24 is free, 54 costs 30 * 30 / 16 = 56, and
            // 56 costs 64, which already breaks the limit of 60 for the whole shift.
            cc = std::min(std::max(0, t - 24) * std::max(0, t - 24) / 16, 4096);
          }
          // Compares the surroundings the cell came from with those of the column it would land
          // in. A difference of 2 is free, and columns of the original hole are not compared.
          const int ca = holeRow[x] ? 0 : Sq4096(std::max(0, std::abs(c.Low - lowAt[x]) - 2));
          const int cb =
              holeRow[x + 1] ? 0 : Sq4096(std::max(0, std::abs(c.Low - lowAt[x + 1]) - 2));
          pa[size_t(x + 1)] = pa[size_t(x)] + cc + ca;
          pb[size_t(x + 1)] = pb[size_t(x)] + cc + cb;
        }
        for (int x = a; x <= e; ++x) {
          int64_t cost = 0;
          // Putting a removed plain pixel back in its own place changes nothing and costs 0.
          if (x != rc || remHole) {
            const TCell& l = row[x == 0 ? 0 : x - 1];
            const TCell& r = row[x == w - 1 ? x - 1 : x];
            const int t = std::abs(r.Lum - l.Lum);
            int64_t s = x > rc ? pa[size_t(x)] - pa[size_t(rc)] : pb[size_t(rc)] - pb[size_t(x)];
            if (s > 60) s = kReject;
            // Equal neighbours without penalties or shift cost 4; a step of 16 costs 4 + 16 + 4 =
            // 24.
            cost = int64_t(t) * t / 64 + t + l.Pen + r.Pen + 4 + s;
            if ((l.Flg | r.Flg) & kSeamProtected) cost += kReject;
          }
          b.At(y + 1, x) = cost + MinAbove(b, y + 1, x);
        }
        SetGuards(b, y + 1, a, e);
      }
      TraceSeam(b,
                botHole ? SeamEnd(b, rlo[size_t(h - 1)], rhi[size_t(h - 1)]) : rem[size_t(h - 1)],
                ins);

      // acceptance
      bool reject = false;
      int changing = 0;
      for (int y = 0; y < h && !reject; ++y) {
        const int xi = ins[size_t(y)], xr = rem[size_t(y)];
        // The difference between two table rows along the seam is the cost of this row alone.
        const int64_t own = b.At(y + 1, xi) - (y > 0 ? b.At(y, ins[size_t(y - 1)]) : 0);
        if (own >= kReject) reject = true;
        const TCell* row = b.Row(y);
        if (xi != xr || (removed[size_t(y)].Flg & kSeamHole)) {
          ++changing;
          for (int x = std::min(xi, xr); x < std::max(xi, xr); ++x)
            if (row[x].Flg & kSeamProtected) reject = true;
        }
        if ((row[xi > 0 ? xi - 1 : 0].Flg & kSeamProtected) ||
            (row[std::min(xi, w - 2)].Flg & kSeamProtected))
          reject = true;
      }
      // Changed rows may cost 100 each on average, so 30 of them accept a total of up to 3000.
      if (!reject && int64_t(changing) * 100 < b.At(h, ins[size_t(h - 1)])) reject = true;
      if (reject) {
        // Flags go back before the cells do, because the saved pointers address positions in the
        // cut row.
        for (auto it = marked.rbegin(); it != marked.rend(); ++it) it->first->Flg = it->second;
        for (int y = 0; y < h; ++y) {
          TCell* row = b.Row(y);
          const int s = rem[size_t(y)];
          std::memmove(row + s + 1, row + s, sizeof(TCell) * size_t(w - 1 - s));
          row[s] = removed[size_t(y)];
        }
        remaining = before;
        // The next round would start from the same cells and fail in the same way.
        break;
      }

      // insert
      for (int y = 0; y < h; ++y) {
        TCell* row = b.Row(y);
        const int x = ins[size_t(y)];
        std::memmove(row + x + 1, row + x, sizeof(TCell) * size_t(w - 1 - x));
        if (x == rem[size_t(y)] && !(removed[size_t(y)].Flg & kSeamHole)) {
          row[x] = removed[size_t(y)];
          continue;
        }
        TCell& g = row[x > 0 ? x - 1 : x + 1];
        TCell& m = row[x < w - 1 ? x + 1 : x - 1];
        TCell c;
        // Mean per channel without carries between bytes, rounded down: 5 and 3 give 2 + 1 + 1 =
        // 4, 5 and 2 give 3.
        c.Col = ((g.Col >> 1) & 0x7F7F7F7Fu) + ((m.Col >> 1) & 0x7F7F7F7Fu) +
                (g.Col & m.Col & 0x01010101u);
        c.Lum = EraserLuma(c.Col);
        c.Low = (g.Low + m.Low) / 2;
        c.Pen = 400;
        c.Src = -1;
        c.Flg = 0;
        // Penalties add up over the rounds, so later seams move elsewhere instead of stretching
        // one spot. In an edge column g and m are the same cell, which then takes both.
        g.Pen += 150;
        m.Pen += 150;
        row[x] = c;
      }
      if (progress) progress((total - remaining) * 50 / total);
    }
  }

  // Also reached when no seam was tried; the pixels then come back unchanged with the hole
  // flagged. An inserted cell has Src -1 and so counts as moved in every column.
  flags.assign(n, 0);
  for (int y = 0; y < h; ++y) {
    const TCell* row = b.Row(y);
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      pixels[i] = row[x].Col;
      flags[i] = uint8_t((row[x].Flg & 0xFF) | (row[x].Src != x ? kSeamMoved : 0));
    }
  }
}
