#pragma once
// The records of one brush stroke: its request, the constants of its bristle
// simulation and of its laying.
#include <atomic>
#include <cstdint>

namespace cpaint {

// One stroke request of the layer painting.
struct TStrokeCall {
  float PX = 0, PY = 0;  // seed point
  float Wf = 1;          // radius used for tracing
  float Wv = 1;          // width factor: the painted radius is Wf * Wv
  float R = 0, G = 0, B = 0;
  float TestR = 0, TestG = 0, TestB = 0;
  float TwoR = 0, TwoG = 0, TwoB = 0;
  float RotC = 1, RotS = 0;
  bool HasTwo = false;
  bool Check = false;
  int32_t Seed = 0;
};

// Constants of one bristle simulation.
struct TTuftRun {
  int32_t NU = 0, NTu = 0, Sd = 0;
  float Rad = 1, DU = 1, RampE = 1, RampV = 1, Wander = 0, TSp = 1, InvWander = 1, DryK = 0,
        Heap = 0, LipScale = 0, PickK = 0, InvCarry = 1;
};

// Per-stroke constants of the laying.
struct TStrokeLay {
  int32_t X0 = 0, Y0 = 0, NU = 0, NTu = 0, LandOff = 0, Sd = 0, Kind = 0;
  bool Check = false;
  float Rad = 1, UMin = 0, InvDU = 1, Reach = 1, RampU = 1, DU = 1, Sig = 0.1f, GOffU = 0,
        GOffV = 0, WetEdgeK = 0, EdgeW = 1.5f, InvEdgeW = 1, LandK = 0, LandL = 1, HdLoad = 0,
        Op = 1, ThickMul = 1;
  int32_t PaintI = 0;
  const int8_t* PaintTile = nullptr;  // tile PaintI
  float PaintOU = 0, PaintOV = 0, PaintS = 1, PaintK = 0, PaintSU = 1, VaryInvU = 0, VaryInvV = 0,
        VaryM = 0;
  bool CutU = false, CutV = false;
};

// Canvas values that speculative workers read while the committing thread writes
// them: relaxed atomic accesses, so a torn or stale read is defined (the commit
// protocol discards such results).
inline float CanvasLoad(const float* p) {
  return std::atomic_ref<float>(*const_cast<float*>(p)).load(std::memory_order_relaxed);
}
inline void CanvasStore(float* p, float v) {
  std::atomic_ref<float>(*p).store(v, std::memory_order_relaxed);
}

}  // namespace cpaint
