#pragma once
// Sums over the 4 x 4 tiles of the palette knife's planes, enough to show without
// looking at its pixels that a candidate cannot pass the threshold.
#include <array>
#include <cstdint>
#include <vector>

#include "engines/oldpaintings/OldPaintingsImage.h"

struct TKnifeTile {
  // Over the tile's pixels: the error above the threshold, the error at or below it less
  // the threshold (at most 0), the source's squares and its bytes.
  uint32_t Over = 0, Squares = 0;
  uint16_t B = 0, G = 0, R = 0;
  int16_t Under = 0;
};

// A quad's crossings on rows Y0..Y1, as TQuadRows::Rows gives them: row y's count in
// M[y - Y0], its crossings in Xs[y - Y0].
struct TKnifeCrossings {
  int Y0 = 0, Y1 = -1;
  std::vector<int> M;
  std::vector<std::array<int, 4>> Xs;
};

struct TKnifeTiles {
  static constexpr int kShift = 2, kSide = 1 << kShift;
  int W = 0, H = 0, TW = 0, TH = 0;
  std::vector<TKnifeTile> Tiles;
  // The tiles' Over alone: most tiles a candidate meets add only that.
  std::vector<uint32_t> Overs;
  // Threshold: a pixel must gain more than this.
  int Threshold = 0;

  void SetSize(int w, int h);
  // Tile rows ty0..ty1-1 again from the error plane (err, w a row) and with source
  // from the source too.
  void Rows(const uint16_t* err, const TOPImage* source, int ty0, int ty1);
  // The tiles meeting columns x0..x1-1 and rows y0..y1-1, from the error plane.
  void Errors(const uint16_t* err, int x0, int y0, int x1, int y1);
  // Whether a quad (rows lo..hi) in colour, counted within columns minx..maxx, rows
  // miny..maxy and below clipW, surely gains no more than the threshold a pixel.
  // Asks for the tiles Fails reads for a box.
  void Fetch(int minx, int miny, int maxx, int maxy) const;
  // rows, when given, takes each tile row's share of the bound from the last one up: its
  // entry k is the bound on the pixels of tile rows miny / 4 + k and below. crossings,
  // when given, takes the quad's crossings on its rows Y0..Y1 and on the tile rows'.
  bool Fails(const TQuad& q, int lo, int hi, int minx, int miny, int maxx, int maxy, int clipW,
             int colour, std::vector<int64_t>* rows = nullptr,
             TKnifeCrossings* crossings = nullptr) const;
};
