#pragma once
// A tool frame hosted in the main window's overlay layer takes Enter and Escape from
// the window's key routing.
#include <Qt>

class IOverlayFrame {
 public:
  virtual ~IOverlayFrame() = default;
  // True when the key was taken.
  virtual bool DialogKey(int key, Qt::KeyboardModifiers shift) = 0;
};
