// Fixed, seeded input sets for the benchmark. Every set is built once, before timing, and
// stored in a random permutation, so that consecutive calls see unrelated inputs and no
// branch predictor can learn the order of the regions a function dispatches on.
#ifndef TELMAROK_BENCH_CASES_H
#define TELMAROK_BENCH_CASES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// One European option in the Bachelier model: the arguments of Bachelier and of Telmarok,
// and the volatility the price was made from.
struct OptionCase {
  double forward;
  double strike;
  double sigma;  // absolute volatility per square root of the time unit of T
  double T;
  double q;      // +1 call, -1 put
  double price;  // undiscounted price, rounded once from a long-double evaluation
  bool otm;      // out of the money (or at it): the price is all time value
};

// n options, a quarter each of in- and out-of-the-money calls and puts, with
// |F - K| / (sigma sqrt(T)) uniform on [0, max_distance] (30 by default: nine in ten of them
// beyond 3, in the far tails), sigma log-uniform on [1e-4, 1e3], T log-uniform on [1/365, 30]
// and the forward log-uniform on [1e-2, 1e4].
std::vector<OptionCase> make_option_cases(std::size_t n, std::uint64_t seed, double max_distance = 30.0);

// n doubles uniform on [lo, hi].
std::vector<double> make_uniform(std::size_t n, double lo, double hi, std::uint64_t seed);

// n positive finite doubles uniform in their bit patterns: every binade, the subnormal ones
// included, equally often.
std::vector<double> make_positive_bit_patterns(std::size_t n, std::uint64_t seed);

// n probabilities Phi(z) for z uniform on [zlo, zhi]: mostly central, with tails down to
// Phi(zlo). Above z = 8.3 Phi(z) rounds to 1.
std::vector<double> make_probabilities(std::size_t n, double zlo, double zhi, std::uint64_t seed);

// The argument v = (intrinsic - price) / |F - K| that the implied volatility hands to the
// inverse of PhiTilde, one per option with a positive time value.
std::vector<double> phi_tilde_values(const std::vector<OptionCase>& cases);

// The argument -|F - K| / (sigma sqrt(T)) of PhiTilde, one per option away from the money,
// with the sign flipped on every other one so that both halves of the line are visited.
std::vector<double> phi_tilde_arguments(const std::vector<OptionCase>& cases);

}  // namespace bench

#endif
