#pragma once
// The camera-style watercolour and illustration filter: a chain of row-parallel
// float-image filters guided by the picture's tangent field.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"

namespace sony {

struct TSonyParams {
  int32_t Seed = 1;
  float Scale = 1.0f;
  float PreBlur = 0.75f;
  int32_t Passes = 1;
  float RangeSigma = 0.2f;
  float SpatialSigma = 3.65f;
  float FlowSigma = 2.6f;
  float DabLen = 10.8f;
  float DabPen = 0.72f;
  float SeedBlur = 1.87f;
  float Noise = 0.08f;
  float ColourTol = 0.42f;
  float AlongSigma = 1.5f;
  float FineSigma = 0.53f;
  float FineAmount = 1.58f;
  float BroadSigma = 2.5f;
  float BroadAmount = 0.0f;
  float ShiftA = -4.0f;
  float Sat = 1.0f;
  float Ink = 1.0f;
  float LineFlowSigma = 2.8f;
  float LineSigma = 1.1f;
  float Rho = 0.9988f;
  float Eps = 0.006f;
  float Phi = 160.0f;
  float LineAlong = 5.0f;
  float Lift = 14.8f;
  float LiftTo = 40.0f;
};

using TSonyProgress = std::function<void(int percent)>;
using TImageF = std::vector<float>;

// Runs row bodies in chunks of about 400,000 pixels on a team and reports the
// percentage of the current band, never going down.
class TSonyRows {
 public:
  TSonyRows(int w, TOPTeam* team, TSonyProgress progress)
      : FW(w), FTeam(team), FProgress(std::move(progress)) {}
  void Band(int lo, int hi) {
    PLo = lo;
    PHi = hi;
  }
  void Run(int n, const std::function<void(int row)>& body);
  int Done() const { return PDone; }

 private:
  int FW;
  TOPTeam* FTeam;
  TSonyProgress FProgress;
  int PLo = 0, PHi = 0, PDone = 0;
};

void SonyParamsDefault(TSonyParams& params, bool illustration);
void SonyParamsApply(TSonyParams& params, bool illustration, int p1, int p2, int p3, int p4,
                     int p5);
float SliderFactor(int v);

int MirrorIndex(int n, int i);
void BuildKernel(float sigma, std::vector<float>& taps, int& r);
void Gauss(TImageF& a, int w, int h, int c, float sigma, TSonyRows& rows);
void Bilateral(TImageF& a, int w, int h, float sigmaR, float sigmaS, TSonyRows& rows);
void Flow(const TImageF& a, int w, int h, float sigma, TImageF& tx, TImageF& ty, TSonyRows& rows);
void Along(TImageF& a, int w, int h, int c, const TImageF& tx, const TImageF& ty, float sigma,
           TSonyRows& rows);
void Seeds(TImageF& p, int w, int h, int offX, int offY, const TSonyParams& params, float s,
           TSonyRows& rows);
void Dabs(TImageF& a, int w, int h, int offX, int offY, const TImageF& tx, const TImageF& ty,
          const TSonyParams& params, float s, TSonyRows& rows);
void Lines(const TImageF& a, int w, int h, const TSonyParams& params, float s, TImageF& ink,
           TSonyRows& rows);
void Tone(TImageF& a, int w, int h, const TSonyParams& params, bool illustration, TSonyRows& rows);
// One pixel as blue, green, red in 0..1.
void PixelToLab(const float* px, double& l, double& a, double& b);
void LabToPixel(double l, double a, double b, float* px);

// src: the picture part; refLong: the whole picture's long side (<= 0: src's own);
// offX, offY: src's top-left in the whole picture.
void SonyEffect(const TOPImage& src, TOPImage& dst, bool illustration, const TSonyParams& params,
                int refLong, int offX, int offY, const TSonyProgress& progress);

}  // namespace sony
