#pragma once
// From the patch fill's source field to colours: vote weights, the mode vote that keeps
// the fill sharp, and the seam smoothing by a Poisson solve at the finest level.
#include <cstdint>
#include <vector>

// The work of one mode vote, shared read-only by its bands except for P and Src.
struct TModeJob {
  uint32_t* P = nullptr;        // the level's pixels; hole pixels are written
  const int* NN = nullptr;      // source centre of every target, -1 elsewhere
  int* Src = nullptr;           // out: pixel each hole colour came from, -1 for none
  const float* Wt = nullptr;    // vote weight of every target
  const uint8_t* Hl = nullptr;  // the level's hole
  int LW = 0, LH = 0;
  int Parts = 1;       // bands of rows
  float H2 = 1200.0f;  // kernel width

  void Run(int index) const;
  void RunPart(int index) const { Run(index); }
};

// voteW[t] for every target t from its depth (distIn) and its patch error.
void VoteWeights(const std::vector<int>& targets, const std::vector<int>& err,
                 const std::vector<int>& distIn, std::vector<float>& voteW);

// Every hole pixel takes the colour of one real candidate source pixel (src receives it).
void ModeVote(uint32_t* pixels, const std::vector<int>& nn, const std::vector<float>& voteW,
              const uint8_t* hole, int w, int h, std::vector<int>& src);

// Removes low-frequency steps between hole pixels copied from unrelated places.
void SmoothSeams(uint32_t* pixels, const uint8_t* hole, int w, int h, const std::vector<int>& src,
                 int width);

// Changes v at the masked pixels so that its steps follow gx (to the right) and gy
// (downwards); unmasked pixels are the boundary. Multigrid to the given depth.
void SolvePoissonPlane(const uint8_t* mask, int w, int h, const float* gx, const float* gy,
                       float* v, int depth);
// The same for three planes at once.
void SolvePoisson(const uint8_t* mask, int w, int h, const float* const gx[3],
                  const float* const gy[3], float* const v[3], int depth);
