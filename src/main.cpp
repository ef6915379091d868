// Program entry: the headless render when the command line asks for it, else the
// windowed application.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/U_Headless.h"
#include "core/EffectServices.h"
#include "core/U_DebugLog.h"
#include "effects/sketch/LineMaskEffects.h"
#include "effects/sketch/SketchEffects.h"
#include "effects/stylize/StylizeEffects.h"

int main(int argc, char** argv) {
  InitDebugLog(argc, argv);
  StartEffectServices();
  RegisterSketchEffects();
  RegisterLineMaskEffects();
  RegisterStylizeEffects();
  DebugLog("Renderer: Skia=True Metal=False");
  const std::vector<std::string> args = CommandLineArguments(argc, argv);
  if (HasSilentSwitch(args)) {
    // No window opens: the render needs no display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Left alive: the process ends right after the render, without teardown.
    new QApplication(argc, argv);
    int exitCode = 1;
    RunHeadlessRender(args, exitCode);
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  // The windowed start arrives with the main window.
  QApplication app(argc, argv);
  std::printf("Usage: marquevellin --silent input output P1 P2 P3 P4 P5 code\n");
  return 0;
}
