/*
 * Loads named number arrays from text files and compares computed arrays with them, reporting only
 * the largest difference.
 */
#pragma once
// Reads the reference arrays under tests/data/toolkit: one array a line,
// "name count v0 v1 ...".
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline std::map<std::string, std::vector<double>> LoadFixture(const std::string& file) {
  std::map<std::string, std::vector<double>> out;
  std::ifstream f(std::string(MQ_TEST_DATA "/toolkit/").append(file));
  EXPECT_TRUE(f.good()) << file;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string name;
    size_t n = 0;
    in >> name >> n;
    // The values start at 0, so a line with fewer numbers than its count is filled up with zeros.
    // A repeated name replaces the earlier array.
    std::vector<double> v(n);
    for (double& x : v) in >> x;
    out[name] = std::move(v);
  }
  return out;
}

template <class A, class B>
void ExpectNear(const A& got, const B& want, double tol, const std::string& what) {
  // A size mismatch returns here, which keeps the indexing below in range.
  ASSERT_EQ(got.size(), want.size()) << what;
  double worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const double d = std::abs(static_cast<double>(got[i]) - static_cast<double>(want[i]));
    if (!(d <= worst)) {
      worst = d;
      at = i;
    }
  }
  EXPECT_LE(worst, tol) << what << " at " << at << ": " << got[at] << " vs " << want[at];
}
