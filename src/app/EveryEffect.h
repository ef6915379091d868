#pragma once
// Fills the runner's table with every routine, the effect families' and the engines'
// (which the effects layer cannot reach), and hands the engines the effects they use.
void RegisterEveryEffect();
