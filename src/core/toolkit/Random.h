#pragma once
// Named, counter-based random streams: an array of N variates is one base draw,
// element i a pure function of the base and i, so arrays are filled in parallel
// with the same numbers for any team size.
#include <cstdint>
#include <string_view>

#include "core/toolkit/Parallel.h"
#include "platform/Exceptions.h"

namespace U_WC4Base {

// A failed assertion of the toolkit (the run time's assertion class).
class EAssertionFailed : public plat::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EAssertionFailed"; }
};

uint64_t WC4Mix(uint64_t z);

struct TWC4Rng {
  uint64_t Key = 0;
  uint64_t Counter = 0;

  void Seed(std::string_view name);  // UTF-8 bytes
  uint64_t Next();
  void Advance(int n);
  TDoubleArray U(int n);
  TDoubleArray URange(double a, double b, int n);
  double Uniform(double a, double b);
  TDoubleArray StdNormal(int n);
  // StdNormal(n) rounded to single precision, without the double arrays.
  TSingleArray StdNormalS(int n);
  double StdNormal1();
  TDoubleArray Normal(double mean, double sd, int n);
  // shape >= 1, else EAssertionFailed.
  TDoubleArray Gamma(double shape, double scale, int n);
  int Poisson(double mean);
  TIntArray Integers(int a, int n);
  // Up to k distinct indices of 0..n-1; weights may be empty.
  TIntArray ChoiceNoRep(int n, int k, const TDoubleArray& weights);
};

}  // namespace U_WC4Base
