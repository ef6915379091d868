#pragma once
// The strokes of "Ballpoint pen": contour strokes traced along the thinned line
// map and hatch strokes over the tone levels, as quadratic curves with optional
// flicks at their ends, in nine lists (tone levels 0 ... 5, two cross-hatching
// layers, contours). Generated on the routine's thread from one xorshift stream.
#include <cstdint>
#include <vector>

namespace sketch {

struct TPenStroke {
  float X0, Y0;  // start
  float CX, CY;  // control point of the quadratic curve
  float X1, Y1;  // end
  float W;       // width
  float E0, E1;  // flick lengths at start and end (0: none)
  float A;       // opacity factor: ink alpha min(255, nearest(192 A))
};

struct TPenStrokeList {
  std::vector<TPenStroke> Items;
  int Count = 0;
  // Grows by doubling from 1024 items.
  void Add(const TPenStroke& s);
};

constexpr int kPenLists = 9;
constexpr int kContourList = 8;

// R ^= R << 13; R ^= R >> 17; R ^= R << 5; yields (R >> 8) / 2^24.
struct TPenRandom {
  uint32_t R = 1;
  float Next() {
    R ^= R << 13;
    R ^= R >> 17;
    R ^= R << 5;
    return static_cast<float>(R >> 8) * (1.0f / 16777216.0f);
  }
};

// What the stroke generation reads.
struct TPenStrokeInput {
  int W = 0, H = 0;
  float S = 1, Irr = 0, J = 0, Pf = 0, W0 = 0;
  int P1 = 0;
  float OpacityNoise = 21;  // scale of the opacity noise
  float T1 = 0;
  float Sp0 = 16, MaxSeg = 145, MinRun = 4, SegGap = 3, GapTol = 7, Ov = 0;
  const uint8_t* LineMap = nullptr;
  const uint8_t* WidthMap = nullptr;
  const float* Tone = nullptr;        // adjusted tone (hatching)
  const uint8_t* LevelMap = nullptr;  // tone levels 0 ... 6
  const uint8_t* HaloMap = nullptr;   // large dark areas
};

// Fills the contour list from the line and width maps.
void TraceContours(const TPenStrokeInput& in, TPenRandom& rnd, TPenStrokeList* lists);

// Hatch strokes of the eight tone lists under the cap of 400,000 strokes: the
// spacing widens (and a log line is written) while the cap is exceeded, at most
// six passes, each from the seed. Returns the number of passes.
int GeneratePenHatching(const TPenStrokeInput& in, uint32_t seed, TPenStrokeList* lists);

constexpr int kPenStrokeCap = 400000;

}  // namespace sketch
