// SVG text through our own renderer, at a small opening size.
#include <QGuiApplication>

#include "FuzzSupport.h"
#include "effects/vector/SvgOpen.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QGuiApplication(argc, argv);
  SetSvgOpenSize(64);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RenderOwnSvg(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
