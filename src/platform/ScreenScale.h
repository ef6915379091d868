#pragma once
// The device pixel ratio of a screen set at run time: every window on it is laid out
// in logical units and drawn at the new ratio, as when the monitor's own scale changes.
class QScreen;
class QWindow;

namespace plat {

// The screen's ratio before the program changed it.
double NativeScreenScale(QScreen* screen);
// Takes scale as the monitor's own ratio from now on (a monitor whose scale the system
// changed; tests of high-density monitors).
void SetNativeScreenScale(QScreen* screen, double scale);
// The smallest factor the screen can draw: Qt paints widgets at no ratio below 1, so a
// monitor at ratio 1 cannot zoom out (1 / native, at most 1).
double LowestScreenZoom(QScreen* screen);
// Makes the screen's ratio native × factor (factor at least LowestScreenZoom). Every
// other shown window on the screen keeps its logical size and its top-left on the
// monitor; `keep` keeps its rectangle on the monitor and is laid out by its owner.
// False when nothing changed (within 0.01) or runtime scaling is off.
bool SetScreenZoom(QScreen* screen, double factor, QWindow* keep = nullptr);
// Runtime scaling is on in the program; tests of other things leave the screens alone.
void EnableScreenZoom(bool on);
bool ScreenZoomEnabled();

}  // namespace plat
