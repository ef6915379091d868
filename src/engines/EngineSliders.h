#pragma once
// Slider guards the engine drivers share.

// value when 0 <= value <= 100, else 50.
int SliderOrDefault(int value);
