#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Every test program runs with a GUI application on the offscreen platform,
// so Qt's fonts, images and event loop are available.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
