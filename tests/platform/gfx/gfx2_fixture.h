#pragma once
// Reads the text fixtures written by tools/gfx_fixtures.py.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace gfx2test {

struct Fixture {
  int w = 0, h = 0, c = 0;
  std::vector<double> v;
  double at(int x, int y, int ch = 0) const { return v[(size_t(y) * w + x) * c + ch]; }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b(v.size());
    for (size_t i = 0; i < v.size(); ++i) b[i] = uint8_t(v[i]);
    return b;
  }
};

inline Fixture LoadFixture(const std::string& name) {
  Fixture f;
  // Appended step by step: GCC 12 misreads the temporaries of a + b + c as overflowing.
  std::string path = MQ_TEST_DATA;
  path += "/gfx/";
  path += name;
  std::ifstream in(path);
  in >> f.w >> f.h >> f.c;
  f.v.resize(size_t(f.w) * f.h * f.c);
  for (double& x : f.v) in >> x;
  if (!in) f.w = f.h = f.c = 0;
  return f;
}

}  // namespace gfx2test
