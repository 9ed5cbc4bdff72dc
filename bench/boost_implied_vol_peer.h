// boost::math::tools::newton_raphson_iterate on the time value of bench/implied_vol_peers.h,
// as the benchmark times it and the accuracy report measures it. Apart from the rest because
// only programs built with Boost can include it.
#ifndef TELMAROK_BENCH_BOOST_IMPLIED_VOL_PEER_H
#define TELMAROK_BENCH_BOOST_IMPLIED_VOL_PEER_H

#include <boost/math/tools/roots.hpp>

#include <cstdint>
#include <limits>
#include <utility>

#include "bench/implied_vol_peers.h"

namespace telmarok_peers {

// Same start, bracket and step cap as the hand-written Newton, to full digits. Lets Boost's
// exceptions through: each caller says what one means.
inline SolverResult boost_newton_implied_vol(double price, double forward, double strike, double T, double q) {
  double sigma;
  Bracket b;
  if (settle(price, forward, strike, T, q, sigma, b)) return {sigma, true};
  const double a = b.a, target = b.target;
  const auto f = [a, target](double s) {
    const TimeValue tv = time_value_and_vega(a, s);
    return std::make_pair(tv.value - target, tv.vega);
  };
  const std::uintmax_t cap = max_iterations;
  std::uintmax_t iterations = cap;
  const double s = boost::math::tools::newton_raphson_iterate(f, b.lo, b.lo, b.hi,
                                                              std::numeric_limits<double>::digits, iterations);
  return {s / b.sqrt_T, iterations < cap};
}

}  // namespace telmarok_peers

#endif
