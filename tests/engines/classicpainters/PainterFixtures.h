#pragma once
// Small pictures, styles and a watchdog for the classic painter tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

#include "core/WorkerTeam.h"
#include "engines/classicpainters/PainterStyle.h"

namespace cptest {

inline TOPImage Flat(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  TOPImage img;
  img.SetSize(w, h);
  for (size_t i = 0; i < img.Px.size(); i += 3) {
    img.Px[i] = b;
    img.Px[i + 1] = g;
    img.Px[i + 2] = r;
  }
  return img;
}

// A picture with edges, gradients and a few colours.
inline TOPImage Scene(int w, int h) {
  TOPImage img;
  img.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.Row(y) + size_t(x) * 3;
      const bool disc = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4);
      p[2] = uint8_t(disc ? 220 : 40 + 150 * x / w);
      p[1] = uint8_t(disc ? 120 : 60 + ((x / 7 + y / 5) % 2) * 40);
      p[0] = uint8_t(y < h / 3 ? 200 : 80 + 100 * y / h);
    }
  return img;
}

// A style whose scene equals the source.
inline cpaint::TCPStyle Neutral() {
  cpaint::TCPStyle s;
  cpaint::DefaultStyle(s);
  s.Simplify = 0;
  s.Contrast = 0;
  s.Saturation = 1;
  return s;
}

// Worker count of the painters made in a scope (team size and relief threads follow);
// the pretended processor count lets settings above the real count take effect.
struct TWorkers {
  explicit TWorkers(int n) : FOld(OPCoresLimit.load()) {
    SetOPProcessorCountForTest(20);
    OPCoresLimit.store(n);
  }
  ~TWorkers() {
    OPCoresLimit.store(FOld);
    SetOPProcessorCountForTest(0);
  }
  TWorkers(const TWorkers&) = delete;
  TWorkers& operator=(const TWorkers&) = delete;
  int FOld;
};

// Runs body on a thread; ends the test program when it has not finished in time.
inline void WithWatchdog(int seconds, const std::function<void()>& body) {
  auto f = std::async(std::launch::async, body);
  if (f.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "watchdog: no progress after %d s\n", seconds);
    std::fflush(stderr);
    std::_Exit(3);
  }
  f.get();
}

}  // namespace cptest
