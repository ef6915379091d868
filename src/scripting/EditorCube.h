#pragma once
// The idle cube of the script editor: a turning, breathing, gliding wire-frame cube
// whose colour runs through three hues. The motion and the geometry, without drawing.
#include <array>
#include <cstdint>

struct TEditorCubePhases {
  // Fractions of a turn in [0, 1).
  float RotY = 0, RotX = 0, PosX = 0, PosY = 0, PosZ = 0, Color = 0;
};

struct TCubeEdge {
  float X0, Y0, X1, Y1;
  float Depth;  // of its middle; larger is further back
};

// Advances every phase by dt seconds over its period.
void AdvanceCubePhases(TEditorCubePhases& p, float dt);
// dt of a frame: 0.05 s for the first one (lastMs 0), else the elapsed time, at most 0.1 s.
float CubeFrameSeconds(uint32_t lastMs, uint32_t nowMs);
// The box's place in a range: from edge to edge and back, slowing at the edges.
float CubeGlide(float phase, float range);
// Half the edge: 42 at PosZ 0, 32 at 0.5.
float CubeHalfEdge(float posZ);
// The base colour (#AARRGGBB) of a colour phase.
uint32_t CubeBaseColor(float colorPhase);
// An edge's colour: darker with depth, alpha from 0..1.
uint32_t CubeEdgeColor(uint32_t base, float depth, float alpha);
// The 12 edges around centre (cx, cy), furthest first.
std::array<TCubeEdge, 12> CubeEdges(const TEditorCubePhases& p, float cx, float cy);
