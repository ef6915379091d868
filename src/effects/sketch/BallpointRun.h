#pragma once
// What the two pen effects need of their run beyond the line effects' services:
// the main window's state read once at the start (the whole picture's size for
// stroke scale, whether intermediate pictures are shown, the paper).
#include "effects/sketch/LineRun.h"

namespace sketch {

struct TPenSetup {
  int FullW = 0, FullH = 0;  // 0: unknown, the source's own size stands
  bool Feedback = false;     // a full run showing intermediate pictures
  TPaper Paper;              // Clear: fresh paper; else the strokes go over Base
};

class TPenRun : public TLineRun {
 public:
  using TLineRun::TLineRun;

  // On the main thread when a main window exists: the whole picture's size for a
  // preview (and, with maskTileScales, for a masked-brush tile), Feedback for a full
  // run without a masked-brush tile, and the paper for a full run or a preview that
  // keeps the picture.
  virtual TPenSetup Setup(bool maskTileScales) = 0;
};

}  // namespace sketch
