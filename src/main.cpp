// Program entry: the headless render when the command line asks for it, else the
// windowed application.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/EveryEffect.h"
#include "app/Headless.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "core/DebugLog.h"
#include "core/EffectServices.h"
#include "platform/LargePages.h"
#include "platform/ScreenScale.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = CommandLineArguments(argc, argv);
  // A small picture's planes fill no huge page: its render would only pay a second start.
  constexpr long long kLargePicture = 1 << 20;
  if (!HasSilentSwitch(args) || SilentInputBytes(args) >= kLargePicture)
    plat::RequestLargePageHeap(argv);
  InitDebugLog(argc, argv);
  StartEffectServices();
  RegisterEveryEffect();
  plat::EnableScreenZoom(true);
  DebugLog("Renderer: Skia=True Metal=False");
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
  TStartupOptions options;
  // Test sessions: a short splash, and the main window closes itself once started.
  if (const char* ms = std::getenv("MQ_TEST_QUICK_SESSION")) {
    options.SplashDelayMs = std::max(0, std::atoi(ms));
    options.OnInitialised = [](MainWindow& form) {
      QTimer::singleShot(0, &form, [&form] { form.close(); });
    };
  }
  return RunWindowedApplication(argc, argv, options);
}
