// Accuracy of normalised_bachelier, PhiTilde's inverse, the Bachelier price and the implied
// volatility against MPFR at 256 bits (Linux only).
//
// The reference for x Phi(x) + phi(x) is formed at the exact double x from MPFR's exp and,
// for x >= -3, erfc: Phi(x) = erfc(-x/sqrt(2))/2. Below -3, where MPFR's erfc becomes slow,
// it is phi(t)*(1 - t*R(t)) with t = -x and Mills' ratio R(t) = Q(t)/phi(t) from Laplace's
// continued fraction 1/(t + 1/(t + 2/(t + 3/(t + ...)))), taken deep enough for 256 bits and
// checked against erfc below. In the left tail 1 - t*R(t) cancels to about 1/t^2, which costs
// 2 log2|x| bits of the 256, far below what the comparison needs.
//
// Every bound is a stated bound of accuracy_bounds.h: the worst error measured here and by the
// accuracy report, rounded up a little. The measured figures are printed on every run.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "numerics/internal.h"
#include "numerics/telmarok.h"
#include "accuracy_bounds.h"
#include "ulp.h"

using telmarok::normalised_bachelier;
using telmarok_test::hex;
using telmarok_test::ulp_error;
using telmarok_test::WorstCase;
namespace bounds = telmarok::accuracy_bounds;  // stated in accuracy_bounds.h, printed by the accuracy report

namespace {

constexpr mpfr_prec_t Precision = 256;
constexpr double CentralBound = 0.6120031809624807;

// One MPFR scratch set, reused across samples.
class Reference {
 public:
  Reference() {
    for (mpfr_ptr p : {x_, phi_, cdf_, t_, result_}) mpfr_init2(p, Precision);
    mpfr_init2(inv_sqrt_2pi_, Precision);
    mpfr_const_pi(inv_sqrt_2pi_, MPFR_RNDN);
    mpfr_mul_2ui(inv_sqrt_2pi_, inv_sqrt_2pi_, 1, MPFR_RNDN);
    mpfr_rec_sqrt(inv_sqrt_2pi_, inv_sqrt_2pi_, MPFR_RNDN);
  }
  ~Reference() {
    for (mpfr_ptr p : {x_, phi_, cdf_, t_, result_, inv_sqrt_2pi_}) mpfr_clear(p);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  // x Phi(x) + phi(x) at the value in x_, into result_.
  mpfr_srcptr normalised_bachelier_at_x() {
    mpfr_sqr(t_, x_, MPFR_RNDN);
    mpfr_div_2ui(t_, t_, 1, MPFR_RNDN);
    mpfr_neg(t_, t_, MPFR_RNDN);
    mpfr_exp(phi_, t_, MPFR_RNDN);
    mpfr_mul(phi_, phi_, inv_sqrt_2pi_, MPFR_RNDN);  // phi(x)
    if (mpfr_cmp_si(x_, -3) < 0) return by_mills_ratio();
    return by_erfc();
  }

  mpfr_srcptr by_erfc() {
    mpfr_sqrt_ui(t_, 2, MPFR_RNDN);
    mpfr_div(t_, x_, t_, MPFR_RNDN);
    mpfr_neg(t_, t_, MPFR_RNDN);
    mpfr_erfc(cdf_, t_, MPFR_RNDN);
    mpfr_div_2ui(cdf_, cdf_, 1, MPFR_RNDN);  // Phi(x)
    mpfr_mul(result_, x_, cdf_, MPFR_RNDN);
    mpfr_add(result_, result_, phi_, MPFR_RNDN);
    return result_;
  }

  // phi(x) (1 - t R(t)) for t = -x > 0; the continued fraction is summed from the bottom.
  // Its truncation error after n terms falls roughly like exp(-2 t sqrt(n)).
  mpfr_srcptr by_mills_ratio() {
    const double t = -mpfr_get_d(x_, MPFR_RNDN);
    const double depth = 200.0 / (2.0 * t);
    const long n = static_cast<long>(depth * depth) + 40;
    mpfr_neg(t_, x_, MPFR_RNDN);
    mpfr_set(cdf_, t_, MPFR_RNDN);
    for (long k = n; k >= 1; --k) {
      mpfr_ui_div(cdf_, static_cast<unsigned long>(k), cdf_, MPFR_RNDN);
      mpfr_add(cdf_, cdf_, t_, MPFR_RNDN);
    }
    mpfr_div(cdf_, t_, cdf_, MPFR_RNDN);  // t R(t)
    mpfr_ui_sub(cdf_, 1, cdf_, MPFR_RNDN);
    mpfr_mul(result_, phi_, cdf_, MPFR_RNDN);
    return result_;
  }

  // The two ways agree at x (a check of the continued fraction's depth): relative difference.
  double disagreement(double x) {
    mpfr_t a;
    mpfr_init2(a, Precision);
    mpfr_set_d(x_, x, MPFR_RNDN);
    normalised_bachelier_at_x();
    by_mills_ratio();
    mpfr_set(a, result_, MPFR_RNDN);
    by_erfc();
    mpfr_sub(a, a, result_, MPFR_RNDN);
    mpfr_div(a, a, result_, MPFR_RNDN);
    const double d = std::fabs(mpfr_get_d(a, MPFR_RNDN));
    mpfr_clear(a);
    return d;
  }

  mpfr_srcptr normalised_bachelier(double x) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    return normalised_bachelier_at_x();
  }

  // sqrt(T)|sigma| nb(theta (F - K)/(|sigma| sqrt(T))) with every operation exact to 256 bits.
  mpfr_srcptr bachelier(double forward, double strike, double sigma, double T, double q) {
    mpfr_t s;
    mpfr_init2(s, Precision);
    mpfr_set_d(s, T, MPFR_RNDN);
    mpfr_sqrt(s, s, MPFR_RNDN);
    mpfr_mul_d(s, s, std::fabs(sigma), MPFR_RNDN);
    mpfr_set_d(x_, forward, MPFR_RNDN);
    mpfr_sub_d(x_, x_, strike, MPFR_RNDN);
    if (q < 0) mpfr_neg(x_, x_, MPFR_RNDN);
    mpfr_div(x_, x_, s, MPFR_RNDN);
    normalised_bachelier_at_x();
    mpfr_mul(result_, result_, s, MPFR_RNDN);
    mpfr_clear(s);
    return result_;
  }

 private:
  mpfr_t x_, phi_, cdf_, t_, result_, inv_sqrt_2pi_;
};

// |computed - exact| in units in the last place of the exact double.
double ulp_error_double(double computed, double exact) {
  mpfr_t r;
  mpfr_init2(r, 64);
  mpfr_set_d(r, exact, MPFR_RNDN);
  const double ulps = ulp_error(computed, r);
  mpfr_clear(r);
  return ulps;
}

// The measured maximum over one region must stay within its bound.
void check(const char* what, const WorstCase& worst, double bound) {
  std::printf("%-44s %s\n", what, worst.describe().c_str());
  EXPECT_LE(worst.max_ulps, bound) << what << ": " << worst.describe();
}

// n points spread evenly over [lo, hi], each moved by a random fraction of the spacing, so that
// the samples cover the interval densely without falling on round numbers.
template <typename F>
void sample(double lo, double hi, int n, std::mt19937_64& rng, F f) {
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  const double step = (hi - lo) / n;
  for (int k = 0; k < n; ++k) {
    const double x = lo + (k + jitter(rng)) * step;
    if (x >= lo && x <= hi) f(x);
  }
}

TEST(NormalisedBachelierAccuracy, FromMinusThreePointFiveUp) {
  Reference ref;
  std::mt19937_64 rng(1);
  WorstCase central, region3, right;
  sample(-CentralBound, CentralBound, 30000, rng, [&](double x) {
    central.add(x, ulp_error(normalised_bachelier(x), ref.normalised_bachelier(x)));
  });
  for (double x : {-CentralBound, CentralBound, 0.0, 1e-300, -1e-300})
    central.add(x, ulp_error(normalised_bachelier(x), ref.normalised_bachelier(x)));
  sample(-3.5, -CentralBound, 30000, rng, [&](double x) {
    if (x < -CentralBound)
      region3.add(x, ulp_error(normalised_bachelier(x), ref.normalised_bachelier(x)));
  });
  region3.add(-3.5, ulp_error(normalised_bachelier(-3.5), ref.normalised_bachelier(-3.5)));
  sample(CentralBound, 40.0, 30000, rng, [&](double x) {
    if (x > CentralBound) right.add(x, ulp_error(normalised_bachelier(x), ref.normalised_bachelier(x)));
  });
  check("normalised_bachelier |x| <= 0.612", central, bounds::normalised_bachelier_central);
  check("normalised_bachelier -3.5 <= x < -0.612", region3, bounds::normalised_bachelier_region3);
  check("normalised_bachelier 0.612 < x <= 40", right, bounds::normalised_bachelier_right);
}

TEST(NormalisedBachelierAccuracy, ReferenceContinuedFractionIsDeepEnough) {
  Reference ref;
  for (double x : {-3.0, -3.01, -3.5, -4.0, -6.0, -10.0, -17.3, -26.0, -37.0})
    EXPECT_LT(ref.disagreement(x), 0x1p-200) << "x = " << hex(x);
}

// Below -3.5 the rounding of x*x passes through exp: its relative error 2^-53 becomes an error
// of up to x^2/2^54 in the argument and so about x^2/2 ulps in the result. The bound is on the
// error divided by max(1, x^2/2).
TEST(NormalisedBachelierAccuracy, LeftTail) {
  Reference ref;
  std::mt19937_64 rng(2);
  WorstCase absolute, relative_to_square;
  sample(-37.0, -3.5, 40000, rng, [&](double x) {
    if (x >= -3.5) return;
    const double ulps = ulp_error(normalised_bachelier(x), ref.normalised_bachelier(x));
    absolute.add(x, ulps);
    relative_to_square.add(x, ulps / std::fmax(1.0, x * x / 2));
  });
  check("normalised_bachelier -37 <= x < -3.5 (ulps)", absolute, bounds::normalised_bachelier_left_tail);
  check("normalised_bachelier -37 <= x < -3.5 (ulps/(x^2/2))", relative_to_square, bounds::normalised_bachelier_left_tail_per_half_square);
}

// InvPhiTilde(PhiTilde(x)) returns x. On the left PhiTilde's error, about x^2/2 ulps in the
// tail, is divided by x^2 on the way back, so the round trip stays within a few units down to
// -37.3, where PhiTilde(x) leaves the normal range.
TEST(InvPhiTildeAccuracy, RoundTripLeft) {
  std::mt19937_64 rng(3);
  WorstCase body, near_zero;
  sample(-37.3, -1.0, 40000, rng, [&](double x) {
    body.add(x, ulp_error_double(InvPhiTilde(PhiTilde(x)), x));
  });
  sample(-12.0, 0.0, 40000, rng, [&](double e) {  // x = -10^e, from -1 to -1e-12
    const double x = -std::pow(10.0, e);
    near_zero.add(x, ulp_error_double(InvPhiTilde(PhiTilde(x)), x));
  });
  check("InvPhiTilde(PhiTilde(x)) -37.3 <= x <= -1", body, bounds::inv_phi_tilde_round_trip_body);
  check("InvPhiTilde(PhiTilde(x)) -1 <= x <= -1e-12", near_zero, bounds::inv_phi_tilde_round_trip_near_zero);
}

// For x > 0, PhiTilde(x) - 1 = -PhiTilde(-x) lives in the last bits of PhiTilde(x), so the
// round trip loses about log2(1/PhiTilde(-x)) bits as x grows; near the money it holds.
TEST(InvPhiTildeAccuracy, RoundTripRight) {
  std::mt19937_64 rng(4);
  WorstCase small;
  sample(-12.0, -0.5, 20000, rng, [&](double e) {  // x = 10^e, from 1e-12 to 0.316
    const double x = std::pow(10.0, e);
    small.add(x, ulp_error_double(InvPhiTilde(PhiTilde(x)), x));
  });
  check("InvPhiTilde(PhiTilde(x)) 1e-12 <= x <= 0.316", small, bounds::inv_phi_tilde_round_trip_positive);
}

struct WorstPrice {
  double max_ulps = 0;
  double args[5] = {0, 0, 0, 0, 0};
  void add(const double (&a)[5], double ulps) {
    if (!(ulps <= max_ulps)) {
      max_ulps = ulps;
      for (int k = 0; k < 5; ++k) args[k] = a[k];
    }
  }
  std::string describe() const {
    char text[256];
    std::snprintf(text, sizeof text, "max %.3f ulps at (%a, %a, %a, %a, %a)", max_ulps, args[0],
                  args[1], args[2], args[3], args[4]);
    return text;
  }
};

void check(const char* what, const WorstPrice& worst, double bound) {
  std::printf("%-44s %s\n", what, worst.describe().c_str());
  EXPECT_LE(worst.max_ulps, bound) << what << ": " << worst.describe();
}

// The price against the formula evaluated exactly at the given doubles, by the region in
// which x = theta (F - K)/s falls. In the left tail the rounding of s and of x is amplified
// as well: the logarithmic derivative of the price in x is about x^2 there.
TEST(BachelierAccuracy, AgainstTheFormula) {
  Reference ref;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  WorstPrice central, region3, tail, tail_relative, right;
  for (int k = 0; k < 60000; ++k) {
    const double forward = 50 + 100 * unit(rng);
    const double sigma = std::pow(10.0, -3 + 4 * unit(rng));
    const double T = std::pow(10.0, -2 + 3 * unit(rng));
    const double q = k % 2 == 0 ? 1.0 : -1.0;
    const double u = -37 + 77 * unit(rng);  // x, roughly
    const double strike = forward - q * u * sigma * std::sqrt(T);
    const double args[5] = {forward, strike, sigma, T, q};
    const double price = Bachelier(forward, strike, sigma, T, q);
    const double ulps = ulp_error(price, ref.bachelier(forward, strike, sigma, T, q));
    const double x = (q < 0 ? -1.0 : 1.0) * (forward - strike) / (sigma * std::sqrt(T));
    if (price < DBL_MIN) continue;
    if (std::fabs(x) <= CentralBound) {
      central.add(args, ulps);
    } else if (x > CentralBound) {
      right.add(args, ulps);
    } else if (x >= -3.5) {
      region3.add(args, ulps);
    } else {
      tail.add(args, ulps);
      tail_relative.add(args, ulps / (x * x));
    }
  }
  check("Bachelier |x| <= 0.612", central, bounds::bachelier_central);
  check("Bachelier -3.5 <= x < -0.612", region3, bounds::bachelier_region3);
  check("Bachelier -37 <= x < -3.5 (ulps)", tail, bounds::bachelier_left_tail);
  check("Bachelier -37 <= x < -3.5 (ulps/x^2)", tail_relative, bounds::bachelier_left_tail_per_square);
  check("Bachelier x > 0.612", right, bounds::bachelier_right);
}

// Telmarok(Bachelier(F, K, sigma, T, q), F, K, T, q) returns sigma out of the money, calls and
// puts, for |F - K| up to 36 sigma sqrt(T): the price's error of about x^2 ulps in the tail is
// divided by x^2 on the way back.
TEST(TelmarokAccuracy, RoundTripOutOfTheMoney) {
  std::mt19937_64 rng(6);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  WorstPrice near, far;
  for (int k = 0; k < 100000; ++k) {
    const double forward = 50 + 100 * unit(rng);
    const double sigma = std::pow(10.0, -3 + 4 * unit(rng));
    const double T = std::pow(10.0, -2 + 3 * unit(rng));
    const double q = k % 2 == 0 ? 1.0 : -1.0;
    // Distance from the money in standard deviations, log-spread from 1e-6 to 36.
    const double u = k % 4 < 2 ? 36 * unit(rng) : std::pow(10.0, -6 + 7.5 * unit(rng));
    if (u > 36) continue;
    const double strike = forward + q * u * sigma * std::sqrt(T);  // out of the money
    if (strike == forward) continue;
    const double price = Bachelier(forward, strike, sigma, T, q);
    const double implied = Telmarok(price, forward, strike, T, q);
    const double args[5] = {price, forward, strike, T, q};
    (u <= 3.5 ? near : far).add(args, ulp_error_double(implied, sigma));
  }
  check("Telmarok round trip |F-K| <= 3.5 s", near, bounds::telmarok_round_trip_near);
  check("Telmarok round trip 3.5 s < |F-K| <= 36 s", far, bounds::telmarok_round_trip_far);
}

}  // namespace
