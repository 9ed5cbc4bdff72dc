// Accuracy of the sensitivities of the Bachelier price, of the implied volatility's derivatives
// and of the normal volatility of a Black quote, against MPFR at 256 bits (Linux only), with
// the references and regions of tests/reference. The error unit is the issue of these
// functions' conditioning: a relative error in units of 2^-53, divided by the factor by which
// the roundings of the inputs' differences are amplified (1 + d^2; 1 + d_N^2 + nu^2 for the
// conversion). The measured figures are printed on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>

#include "accuracy_reference.h"
#include "accuracy_regions.h"
#include "numerics/telmarok.h"

namespace accuracy = telmarok::accuracy;
namespace reference = telmarok::reference;
using reference::Greek;

namespace {

constexpr double UNIT = 0x1p-53;

struct Worst {
  double max = 0;
  double args[5] = {0, 0, 0, 0, 0};
  void add(const double (&a)[5], double e) {
    if (!(e <= max)) {
      max = e;
      for (int k = 0; k < 5; ++k) args[k] = a[k];
    }
  }
  std::string describe() const {
    char text[256];
    std::snprintf(text, sizeof text, "max %.3f at (%a, %a, %a, %a, %a)", max, args[0], args[1], args[2], args[3],
                  args[4]);
    return text;
  }
};

void check(const std::string& what, const Worst& worst, double bound) {
  std::printf("%-52s %s\n", what.c_str(), worst.describe().c_str());
  EXPECT_LE(worst.max, bound) << what << ": " << worst.describe();
}

const char* const greek_names[] = {"BachelierDelta", "BachelierDualDelta", "BachelierGamma", "BachelierVega",
                                   "BachelierTheta", "BachelierVanna",     "BachelierVolga", "BachelierDigital"};

TEST(GreeksAccuracy, AgainstTheClosedForms) {
  constexpr auto& regions = accuracy::greek_regions;
  constexpr std::size_t n = std::size(regions);
  std::mt19937_64 rng(16);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Worst worst[8][n];
  reference::Number exact;
  for (int i = 0; i < 12000; ++i) {
    const double forward = 200 * unit(rng) - 100;
    const double sigma = std::pow(10.0, -4 + 6 * unit(rng)) * (i % 7 == 0 ? -1 : 1);
    const double T = std::pow(10.0, -2 + 3.5 * unit(rng));
    const double q = i % 2 == 0 ? 1.0 : -1.0;
    const double strike = forward - (60 * unit(rng) - 30) * std::fabs(sigma) * std::sqrt(T);
    const double args[5] = {forward, strike, sigma, T, q};
    const double d = (forward - strike) / (std::fabs(sigma) * std::sqrt(T));
    const int r = accuracy::region_of(regions, std::fabs(d));
    if (r < 0) continue;
    double out[9];
    BachelierGreeks(forward, strike, sigma, T, q, out);
    for (int g = 0; g < 8; ++g) {
      reference::bachelier_greek(exact, static_cast<Greek>(g), forward, strike, sigma, T, q);
      if (exact.sign() == 0) continue;  // the volga and vanna at the money
      worst[g][r].add(args, reference::relative_error(out[g + 1], exact) / UNIT / (1 + d * d));
    }
  }
  for (int g = 0; g < 8; ++g)
    for (std::size_t r = 0; r < n; ++r)
      check(std::string(greek_names[g]) + " " + regions[r].name, worst[g][r], regions[r].bound);
}

// The derivatives against the closed forms at the recovered sigma: 1/vega, -delta/vega,
// delta/vega and -sigma/(2T), each formed exactly.
TEST(GreeksAccuracy, ImpliedVolatilityDerivatives) {
  constexpr auto& regions = accuracy::greek_regions;
  constexpr std::size_t n = std::size(regions);
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Worst worst[4][n];
  reference::Number vega, delta, exact;
  for (int i = 0; i < 12000; ++i) {
    const double forward = 200 * unit(rng) - 100;
    const double sigma = std::pow(10.0, -4 + 6 * unit(rng));
    const double T = std::pow(10.0, -2 + 3.5 * unit(rng));
    const double q = i % 2 == 0 ? 1.0 : -1.0;
    const double strike = forward - q * (-30 * unit(rng)) * sigma * std::sqrt(T);  // out of the money
    const double price = Bachelier(forward, strike, sigma, T, q);
    double out[5];
    TelmarokDerivatives(price, forward, strike, T, q, out);
    if (!(out[0] > 0) || !std::isfinite(out[0])) continue;
    const double args[5] = {price, forward, strike, T, q};
    const double d = (forward - strike) / (out[0] * std::sqrt(T));
    const int r = accuracy::region_of(regions, std::fabs(d));
    if (r < 0) continue;
    reference::bachelier_greek(vega, Greek::vega, forward, strike, out[0], T, q);
    reference::bachelier_greek(delta, Greek::delta, forward, strike, out[0], T, q);
    mpfr_ui_div(exact, 1, vega, MPFR_RNDN);
    worst[0][r].add(args, reference::relative_error(out[1], exact) / UNIT / (1 + d * d));
    mpfr_div(exact, delta, vega, MPFR_RNDN);
    mpfr_neg(exact, exact, MPFR_RNDN);
    worst[1][r].add(args, reference::relative_error(out[2], exact) / UNIT / (1 + d * d));
    mpfr_neg(exact, exact, MPFR_RNDN);
    worst[2][r].add(args, reference::relative_error(out[3], exact) / UNIT / (1 + d * d));
    mpfr_set_d(exact, -out[0], MPFR_RNDN);
    mpfr_div_d(exact, exact, 2 * T, MPFR_RNDN);  // 2T is exact
    worst[3][r].add(args, reference::relative_error(out[4], exact) / UNIT / (1 + d * d));
  }
  const char* const names[] = {"dsigma/dprice", "dsigma/dF", "dsigma/dK", "dsigma/dT"};
  for (int g = 0; g < 4; ++g)
    for (std::size_t r = 0; r < n; ++r)
      check(std::string("TelmarokDerivatives ") + names[g] + " " + regions[r].name, worst[g][r], regions[r].bound);
}

TEST(GreeksAccuracy, NormalVolFromBlackOverTheQuotingGrid) {
  constexpr auto& regions = accuracy::normal_vol_from_black_regions;
  constexpr std::size_t n = std::size(regions);
  const accuracy::BlackQuoteGrid& grid = accuracy::black_quote_grid;
  std::mt19937_64 rng(18);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Worst worst[n];
  reference::Number exact;
  for (int i = 0; i < 12000; ++i) {
    const double shift = grid.shift_lo + (grid.shift_hi - grid.shift_lo) * unit(rng);
    const double forward = grid.forward_lo + (grid.forward_hi - grid.forward_lo) * unit(rng);
    if (forward + shift < grid.min_shifted) continue;
    const double vol = grid.vol_lo * std::pow(grid.vol_hi / grid.vol_lo, unit(rng));
    const double T = grid.t_lo * std::pow(grid.t_hi / grid.t_lo, unit(rng));
    const double nu = vol * std::sqrt(T);
    const double strike = (forward + shift) * std::exp(grid.u_max * (2 * unit(rng) - 1) * nu) - shift;
    const double sigma = NormalVolFromBlack(forward, strike, vol, T, shift);
    if (!reference::normal_vol_from_black(exact, forward, strike, vol, T, shift, sigma)) continue;
    const double d = (forward - strike) / (sigma * std::sqrt(T));
    const double args[5] = {forward, strike, vol, T, shift};
    const int r = accuracy::region_of(regions, nu);
    if (r < 0) continue;
    worst[r].add(args, reference::relative_error(sigma, exact) / UNIT / (1 + d * d + nu * nu));
  }
  for (std::size_t r = 0; r < n; ++r)
    check(std::string("NormalVolFromBlack ") + regions[r].name, worst[r], regions[r].bound);
}

// Far out of the money the Black price is the difference of two terms that no longer nearly
// cancel in relative terms of the result's conditioning: the direct evaluation holds there.
TEST(GreeksAccuracy, NormalVolFromBlackFarOutOfTheMoney) {
  const accuracy::Region& region = accuracy::normal_vol_from_black_far_regions[0];
  std::mt19937_64 rng(19);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Worst worst;
  reference::Number exact;
  for (int i = 0; i < 6000; ++i) {
    const double nu = 0.05 * std::pow(30.0, unit(rng));
    const double x = region.lo + (region.hi - region.lo) * unit(rng);
    if (x / nu > 35) continue;  // the price would leave the normal doubles
    const double forward = 0.03, T = 1.0, strike = forward * std::exp(i % 2 == 0 ? x : -x);
    const double sigma = NormalVolFromBlack(forward, strike, nu, T, 0.0);
    if (!reference::normal_vol_from_black(exact, forward, strike, nu, T, 0.0, sigma)) continue;
    const double d = (forward - strike) / sigma;
    const double args[5] = {forward, strike, nu, T, 0.0};
    worst.add(args, reference::relative_error(sigma, exact) / UNIT / (1 + d * d + nu * nu));
  }
  check(std::string("NormalVolFromBlack ") + region.name, worst, region.bound);
}

}  // namespace
