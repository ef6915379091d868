#pragma once
// The pop-art poster: 2 x 2 panels of flat colour areas and dark ink, analysed once
// on a small grid and printed at poster resolution.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"

namespace cpaint {

using TPercentProgress = std::function<void(int percent)>;

// What the printer reads; nothing of it changes while printing.
struct TPopPrint {
  int TW = 0, TH = 0, pw = 0, ph = 0;
  float Uo = 0;
  int AX = 0, AY = 0, AW = 0;
  std::vector<uint8_t> RoleA;
  std::vector<float> F;
  std::vector<float> Wv;
  int WN = 1;
  float Amt = 0;
  int Base = 0;
};

extern const uint32_t PopSchemes[8][3];

// The analysis grid of a w x h picture (one panel's proportions, at most about
// 1.5 million pixels).
void PopGridSize(int w, int h, int& tw, int& th, int& pw, int& ph);
// Prints output rows a..b (inclusive) of res.
void PopPrintRows(const TPopPrint& st, TOPImage& res, int a, int b);

// Renders the part (ax, ay, aw, ah) of the poster made of src; aw < 1 renders it whole.
void CPPomberlain(const TOPImage& src, TOPImage& res, int p1, int p2, int p3, int p4, int p5,
                  int ax, int ay, int aw, int ah, const TPercentProgress& progress);

}  // namespace cpaint
