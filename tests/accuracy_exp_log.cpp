// Accuracy of telmarok_exp and telmarok_log against MPFR at 256 bits: the stated bound in every
// region of accuracy_regions.h and in every binade of the argument (exp down to the subnormal
// arguments and results, log over all positive doubles), and the share of results that are not
// the correctly rounded double, beside glibc's exp and log on the same samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "accuracy_reference.h"
#include "accuracy_regions.h"
#include "numerics/telmarok.h"
#include "ulp.h"

namespace {

namespace reference = telmarok::reference;
namespace accuracy = telmarok::accuracy;

constexpr int SAMPLES = 20000;
constexpr std::uint64_t SEED = 0xe4910dULL;

using Function = double (*)(double);
using Exact = void (*)(mpfr_ptr, double);

double exp_(double x) { return telmarok_exp(x); }
double log_(double x) { return telmarok_log(x); }

template <std::size_t N>
void check_regions(const char* function, Function f, Exact exact, const accuracy::Region (&regions)[N]) {
  reference::Number value;
  for (const accuracy::Region& region : regions) {
    telmarok_test::WorstCase worst;
    for (double x : telmarok_test::samples(region.lo, region.hi, SAMPLES, SEED)) {
      exact(value, x);
      worst.add(x, reference::ulp_error(f(x), value));
    }
    EXPECT_LE(worst.max_ulps, region.bound) << function << ", " << region.name << ": " << worst.describe();
  }
}

// Every binade [2^e, 2^(e+1)) of the argument in [lo, hi] (and its negative when `both_signs`),
// `per_binade` arguments each, against the bound of the region that holds it.
template <std::size_t N>
void check_binades(const char* function, Function f, Exact exact, const accuracy::Region (&regions)[N],
                   bool both_signs, int e_lo, int e_hi, int per_binade) {
  std::mt19937_64 rng(SEED);
  reference::Number value;
  telmarok_test::WorstCase worst;
  long above_bound = 0;
  for (int e = e_lo; e <= e_hi; ++e) {
    for (int i = 0; i < per_binade; ++i) {
      // A double of the binade from random significand bits: 52 of them for a normal binade,
      // e + 1074 below 2^-1022.
      double x;
      if (e >= -1022) {
        x = std::ldexp(1.0, e) + std::ldexp(static_cast<double>(rng() >> 12), e - 52);
      } else {
        const int bits = e + 1074;
        const std::uint64_t k = bits == 0 ? 0 : rng() >> (64 - bits);
        x = std::ldexp(1.0, e) + std::ldexp(static_cast<double>(k), -1074);
      }
      if (both_signs && (i & 1)) x = -x;
      const int r = accuracy::region_of(regions, x);
      if (r < 0) continue;  // beyond the function's finite range
      exact(value, x);
      const double ulps = reference::ulp_error(f(x), value);
      worst.add(x, ulps);
      above_bound += ulps > regions[r].bound;
    }
  }
  EXPECT_EQ(above_bound, 0) << function << ", binade sweep: " << worst.describe();
}

TEST(ExpAccuracy, EveryRegion) { check_regions("telmarok_exp", exp_, reference::exp, accuracy::exp_regions); }

TEST(ExpAccuracy, EveryBinadeOfTheArgument) {
  // |x| from the smallest subnormal to 2^9, both signs; the regions end at the finite range.
  check_binades("telmarok_exp", exp_, reference::exp, accuracy::exp_regions, true, -1074, 9, 200);
}

TEST(LogAccuracy, EveryRegion) { check_regions("telmarok_log", log_, reference::log, accuracy::log_regions); }

TEST(LogAccuracy, EveryBinadeOfTheArgument) {
  check_binades("telmarok_log", log_, reference::log, accuracy::log_regions, false, -1074, 1023, 100);
}

// How many of the samples a function rounds other than correctly.
long not_correctly_rounded(Function f, Exact exact, const std::vector<double>& xs) {
  reference::Number value;
  long count = 0;
  for (double x : xs) {
    exact(value, x);
    count += !telmarok_test::bits_equal(f(x), mpfr_get_d(value, MPFR_RNDN));
  }
  return count;
}

std::vector<double> uniform_values(double lo, double hi, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> xs(200000);
  for (double& x : xs) x = d(rng);
  return xs;
}

std::vector<double> uniform_positive_bits(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> xs(200000);
  for (double& x : xs) {
    const std::uint64_t b = 1 + rng() % 0x7fefffffffffffffULL;  // (0, DBL_MAX]
    std::memcpy(&x, &b, sizeof x);
  }
  return xs;
}

double glibc_exp(double x) { return std::exp(x); }
double glibc_log(double x) { return std::log(x); }

TEST(ExpLogRounding, CorrectlyRoundedAtLeastAsOftenAsGlibc) {
  const struct {
    const char* name;
    Function ours, glibc;
    Exact exact;
    std::vector<double> xs;
  } sets[] = {
      {"exp on [-745.2, 709.8]", exp_, glibc_exp, reference::exp, uniform_values(-745.2, 709.8, 1)},
      {"exp on [-40, 40]", exp_, glibc_exp, reference::exp, uniform_values(-40.0, 40.0, 2)},
      {"log on the positive bit patterns", log_, glibc_log, reference::log, uniform_positive_bits(3)},
      {"log on [0.5, 2]", log_, glibc_log, reference::log, uniform_values(0.5, 2.0, 4)},
  };
  for (const auto& s : sets) {
    const long ours = not_correctly_rounded(s.ours, s.exact, s.xs);
    const long glibc = not_correctly_rounded(s.glibc, s.exact, s.xs);
    EXPECT_LE(ours, glibc) << s.name << ": " << ours << " of " << s.xs.size() << " not correctly rounded, glibc "
                           << glibc;
  }
}

}  // namespace
