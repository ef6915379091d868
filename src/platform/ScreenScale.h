#pragma once
// The device pixel ratio of a screen set at run time: every window on it is laid out
// in logical units and drawn at the new ratio, as when the monitor's own scale changes.
class QScreen;

namespace plat {

// The screen's ratio before the program changed it.
double NativeScreenScale(QScreen* screen);
// Takes scale as the monitor's own ratio from now on (a monitor whose scale the system
// changed; tests of high-density monitors).
void SetNativeScreenScale(QScreen* screen, double scale);
// Makes the screen's ratio native × factor. False when nothing changed (within 0.01)
// or runtime scaling is off.
bool SetScreenZoom(QScreen* screen, double factor);
// Runtime scaling is on in the program; tests of other things leave the screens alone.
void EnableScreenZoom(bool on);
bool ScreenZoomEnabled();

}  // namespace plat
