// Nanoseconds per call of the sensitivities, present values, implied-volatility derivatives and
// the Black conversion, and each one's ratio to the price alone (Bachelier) on the same options.
//
//   cmake --build build/linux --target run_greeks_bench
//
// which runs build/linux/bench/greeks_bench with five repetitions; the table uses the medians.
// The options are the benchmark's seeded set (cases.h: calls and puts in and out of the money,
// |F - K|/(sigma sqrt T) up to 30), in random order; the Black quotes are a seeded sample of
// the conversion's quoting grid. One iteration calls the function once per input; ns per call
// is CPU time per iteration over the set's size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cases.h"
#include "numerics/telmarok.h"

namespace bench {
namespace {

constexpr std::size_t set_size = 100000;

struct BlackQuote {
  double forward, strike, vol, T, shift;
};

// Forwards -1%..6% with F + shift >= 0.1%, shifts 0..3%, vols 3%..100%, T 0.1..20, strikes
// within two total standard deviations.
std::vector<BlackQuote> make_black_quotes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<BlackQuote> quotes;
  while (quotes.size() < n) {
    const double shift = 0.03 * u(rng), forward = -0.01 + 0.07 * u(rng);
    if (forward + shift < 0.001) continue;
    const double vol = 0.03 * std::pow(100.0 / 3.0, u(rng)), T = 0.1 * std::pow(200.0, u(rng));
    const double strike = (forward + shift) * std::exp(2.0 * (2 * u(rng) - 1) * vol * std::sqrt(T)) - shift;
    quotes.push_back({forward, strike, vol, T, shift});
  }
  return quotes;
}

const std::vector<OptionCase>& options() {
  static const std::vector<OptionCase> set = make_option_cases(set_size, 20240601);
  return set;
}

const std::vector<BlackQuote>& quotes() {
  static const std::vector<BlackQuote> set = make_black_quotes(set_size, 16);
  return set;
}

template <class Case, class Fn>
void sweep(benchmark::State& state, const std::vector<Case>& cases, Fn fn) {
  for (auto _ : state)
    for (const Case& c : cases) benchmark::DoNotOptimize(fn(c));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases.size()));
}

using Sensitivity = double(TELMAROK_CALL*)(double, double, double, double, double);
using ArrayForm = void(TELMAROK_CALL*)(std::size_t, const double*, std::ptrdiff_t, const double*, std::ptrdiff_t,
                                       const double*, std::ptrdiff_t, const double*, std::ptrdiff_t, const double*,
                                       std::ptrdiff_t, double*, std::ptrdiff_t);

// The options as columns, for the array forms.
struct Columns {
  std::vector<double> forward, strike, sigma, T, q, y;
};
const Columns& columns() {
  static const Columns c = [] {
    Columns out;
    for (const OptionCase& o : options()) {
      out.forward.push_back(o.forward);
      out.strike.push_back(o.strike);
      out.sigma.push_back(o.sigma);
      out.T.push_back(o.T);
      out.q.push_back(o.q);
    }
    out.y.resize(out.forward.size());
    return out;
  }();
  return c;
}

const std::vector<std::pair<const char*, ArrayForm>> array_forms = {
    {"Bachelier_array", Bachelier_array},
    {"BachelierDelta_array", BachelierDelta_array},
    {"BachelierDualDelta_array", BachelierDualDelta_array},
    {"BachelierGamma_array", BachelierGamma_array},
    {"BachelierVega_array", BachelierVega_array},
    {"BachelierTheta_array", BachelierTheta_array},
    {"BachelierVanna_array", BachelierVanna_array},
    {"BachelierVolga_array", BachelierVolga_array},
    {"BachelierDigital_array", BachelierDigital_array},
};

const std::vector<std::pair<const char*, Sensitivity>> singles = {
    {"Bachelier", Bachelier},          {"BachelierDelta", BachelierDelta}, {"BachelierDualDelta", BachelierDualDelta},
    {"BachelierGamma", BachelierGamma}, {"BachelierVega", BachelierVega}, {"BachelierTheta", BachelierTheta},
    {"BachelierVanna", BachelierVanna}, {"BachelierVolga", BachelierVolga}, {"BachelierDigital", BachelierDigital},
};

void register_benchmarks() {
  for (const auto& [name, f] : singles) {
    benchmark::RegisterBenchmark(name, [f = f](benchmark::State& state) {
      sweep(state, options(), [f](const OptionCase& c) { return f(c.forward, c.strike, c.sigma, c.T, c.q); });
    });
  }
  for (const auto& [name, f] : array_forms) {
    benchmark::RegisterBenchmark(name, [f = f](benchmark::State& state) {
      Columns& c = const_cast<Columns&>(columns());
      const std::size_t n = c.forward.size();
      for (auto _ : state) {
        f(n, c.forward.data(), 1, c.strike.data(), 1, c.sigma.data(), 1, c.T.data(), 1, c.q.data(), 1, c.y.data(), 1);
        benchmark::DoNotOptimize(c.y.data());
        benchmark::ClobberMemory();
      }
      state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    });
  }
  benchmark::RegisterBenchmark("BachelierGreeks_array", [](benchmark::State& state) {
    Columns& c = const_cast<Columns&>(columns());
    const std::size_t n = c.forward.size();
    static std::vector<double> table(9 * n);
    double* const y[9] = {&table[0], &table[1], &table[2], &table[3], &table[4], &table[5], &table[6], &table[7], &table[8]};
    const std::ptrdiff_t sy[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    for (auto _ : state) {
      BachelierGreeks_array(n, c.forward.data(), 1, c.strike.data(), 1, c.sigma.data(), 1, c.T.data(), 1, c.q.data(), 1,
                            y, sy);
      benchmark::DoNotOptimize(table.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
  });
  benchmark::RegisterBenchmark("BachelierGreeks", [](benchmark::State& state) {
    sweep(state, options(), [](const OptionCase& c) {
      double out[9];
      BachelierGreeks(c.forward, c.strike, c.sigma, c.T, c.q, out);
      return out[0] + out[8];
    });
  });
  benchmark::RegisterBenchmark("BachelierPV", [](benchmark::State& state) {
    sweep(state, options(), [](const OptionCase& c) { return BachelierPV(c.forward, c.strike, c.sigma, c.T, c.q, 0.97); });
  });
  benchmark::RegisterBenchmark("Telmarok", [](benchmark::State& state) {
    sweep(state, options(), [](const OptionCase& c) { return Telmarok(c.price, c.forward, c.strike, c.T, c.q); });
  });
  benchmark::RegisterBenchmark("TelmarokPV", [](benchmark::State& state) {
    sweep(state, options(), [](const OptionCase& c) { return TelmarokPV(c.price, c.forward, c.strike, c.T, c.q, 0.97); });
  });
  benchmark::RegisterBenchmark("TelmarokDerivatives", [](benchmark::State& state) {
    sweep(state, options(), [](const OptionCase& c) {
      double out[5];
      TelmarokDerivatives(c.price, c.forward, c.strike, c.T, c.q, out);
      return out[0] + out[2];
    });
  });
  benchmark::RegisterBenchmark("NormalVolFromBlack", [](benchmark::State& state) {
    sweep(state, quotes(), [](const BlackQuote& b) { return NormalVolFromBlack(b.forward, b.strike, b.vol, b.T, b.shift); });
  });
}

class TableReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;  // the median, else the last run, per benchmark
  std::map<std::string, bool> median;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool is_median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !is_median) continue;
      const std::string name = run.run_name.str();
      if (median[name] && !is_median) continue;
      median[name] = is_median;
      ns[name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9 /
                 static_cast<double>(set_size);
    }
  }
};

void print_table(const std::map<std::string, double>& ns) {
  const auto price = ns.find("Bachelier");
  const auto inverse = ns.find("Telmarok");
  if (price == ns.end()) return;
  std::printf("\n%-22s %9s %14s\n", "function", "ns/call", "vs Bachelier");
  for (const char* name : {"Bachelier", "BachelierDelta", "BachelierDualDelta", "BachelierGamma", "BachelierVega",
                           "BachelierTheta", "BachelierVanna", "BachelierVolga", "BachelierDigital",
                           "BachelierGreeks", "BachelierPV"}) {
    const auto it = ns.find(name);
    if (it != ns.end()) std::printf("%-22s %9.2f %14.2f\n", name, it->second, it->second / price->second);
  }
  std::printf("\n%-22s %9s %14s\n", "function", "ns/call", "vs Telmarok");
  for (const char* name : {"Telmarok", "TelmarokPV", "TelmarokDerivatives", "NormalVolFromBlack"}) {
    const auto it = ns.find(name);
    if (it != ns.end() && inverse != ns.end())
      std::printf("%-22s %9.2f %14.2f\n", name, it->second, it->second / inverse->second);
  }
  const auto array_price = ns.find("Bachelier_array");
  if (array_price != ns.end()) {
    std::printf("\n%-26s %9s %18s %14s\n", "array form", "ns/elem", "vs Bachelier_array", "vs its loop");
    std::vector<const char*> names;
    for (const auto& entry : array_forms) names.push_back(entry.first);
    names.push_back("BachelierGreeks_array");
    for (const char* name : names) {
      const auto it = ns.find(name);
      const std::string scalar = std::string(name).substr(0, std::string(name).size() - 6);
      const auto loop = ns.find(scalar);
      if (it != ns.end() && loop != ns.end())
        std::printf("%-26s %9.2f %18.2f %14.2f\n", name, it->second, it->second / array_price->second,
                    it->second / loop->second);
    }
  }
  std::printf("\n%zu options (cases.h) per iteration; NormalVolFromBlack on %zu quotes of its grid.\n", set_size,
              set_size);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::register_benchmarks();
  bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::print_table(reporter.ns);
  benchmark::Shutdown();
  return 0;
}
