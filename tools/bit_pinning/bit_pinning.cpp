// bit_pinning: finds the inputs of the unit tests' bit-pinning tables, the inputs at which the
// numerics give other bits when the compiler contracts a product and a sum into a fused
// multiply-add or evaluates on the x87 registers in extended precision. A test that holds the
// written-order result of such an input fails in a build that lets either in.
//
//   bit_pinning list                 the tables, with the test that holds each
//   bit_pinning all                  prints every table, each under the name of its test
//   bit_pinning TABLE [COUNT]        prints the rows of TABLE in the form the test writes
//                                    them: as many as the test holds, or COUNT of each group
//   bit_pinning check TABLE < ROWS   for each row read (a test's rows pasted as they stand),
//                                    whether it still tells the three evaluations apart and
//                                    holds the written-order result
//
// It is a 32-bit Windows program, run under wine from the top of the tree:
//
//   build/win32/wine-run build/win32/tools/bit_pinning/bit_pinning.exe TABLE
//
// and loads three builds of the numerics, each a DLL of its own (see CMakeLists.txt):
// "written", compiled as the library is (no contraction, SSE2 arithmetic); "fma", with -mfma
// -ffp-contract=fast; "x87", with -mfpmath=387, whose intermediates and return values stay in
// the 64-bit significands of the x87 registers, as they would in a 32-bit build that let x87
// arithmetic in. Each build holds the library's own exp and log too, compiled the same way. An
// input is taken when the written-order result differs from both others (from the x87 one alone
// in the one table where the compiler finds nothing to contract). Since exp and log are the
// library's own, with the same bits on every target, a row may pass through them: nothing of a
// platform's mathematics enters any result, so the finder varies the compiler's contraction and
// x87 arithmetic only. (Its earlier tables, found while exp and log were the platform's, took
// only inputs whose bits stood any faithful exp and log; those rows stay in the tests.) The
// inputs are drawn from a fixed seed per table, so every run prints the same rows.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/bit_pinning/variant.h"

namespace {

// The numerics of one build, loaded from its DLL beside the program.
const TelmarokVariant& load(const char* file) {
  HMODULE module = LoadLibraryA(file);
  if (!module) {
    std::fprintf(stderr, "bit_pinning: cannot load %s (error %lu)\n", file, GetLastError());
    std::exit(2);
  }
  const auto address = reinterpret_cast<void (*)()>(GetProcAddress(module, "telmarok_variant"));
  const auto entry = reinterpret_cast<TelmarokVariantEntry>(address);
  if (!entry) {
    std::fprintf(stderr, "bit_pinning: %s has no telmarok_variant\n", file);
    std::exit(2);
  }
  return *entry();
}

struct Variants {
  const TelmarokVariant& written;
  const TelmarokVariant& fma;
  const TelmarokVariant& x87;
};

std::uint64_t bits_of(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

bool same_bits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || bits_of(a) == bits_of(b); }

double moved(double x, int ulps) {
  for (; ulps > 0; --ulps) x = std::nextafter(x, HUGE_VAL);
  for (; ulps < 0; ++ulps) x = std::nextafter(x, -HUGE_VAL);
  return x;
}

std::string hex(double x) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%a", x);
  return buffer;
}

// Uniform doubles from a 64-bit Mersenne Twister, mapped by hand so that the rows are the same
// with every standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }  // [0, 1)
  double uniform(double low, double high) { return low + (high - low) * unit(); }
  double log_uniform(double low, double high) { return std::exp(uniform(std::log(low), std::log(high))); }
  double sign() { return (engine_() >> 63) ? -1.0 : 1.0; }
  std::uint64_t bits() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

using Inputs = std::vector<double>;

// One group of a table's rows: a comment line above it (or none) and how its inputs are drawn.
struct Part {
  const char* comment;
  int count;
  std::function<Inputs(Random&)> draw;
};

struct Table {
  const char* name;
  const char* test;  // the file and test that hold the table
  std::size_t arity;
  std::function<double(const TelmarokVariant&, const Inputs&)> evaluate;
  // The value the row holds, from the written-order build; none when the row cannot be given.
  // Null when it is the result itself.
  std::function<std::optional<double>(const TelmarokVariant&, const Inputs&)> held;
  std::function<std::string(const Inputs&, double)> row;
  std::vector<Part> parts;
  std::uint64_t seed;
  bool fma_can_differ = true;  // false where the compiler finds nothing to contract
};

std::string pair_row(const Inputs& in, double value) { return "{" + hex(in[0]) + ", " + hex(value) + "},"; }

// A sum S with norm_cdf(x) = (-NormPdf(x))*S/x in written order, when exactly one double near
// the quotient satisfies it: then it is the sum that norm_cdf formed.
std::optional<double> series_sum(const TelmarokVariant& v, const Inputs& in) {
  const double x = in[0];
  const double phi = v.norm_cdf(x);
  const double density = v.norm_pdf(x);
  const double estimate = phi * x / (-density);
  std::optional<double> found;
  int candidates = 0;
  for (int k = -16; k <= 16; ++k) {
    const double s = moved(estimate, k);
    if (same_bits((-density) * s / x, phi)) {
      ++candidates;
      found = s;
    }
  }
  if (candidates != 1) return std::nullopt;
  return found;
}

std::vector<Table> tables() {
  constexpr double NB_CENTRAL = 0.6120031809624807;  // the central region of x*Phi(x) + phi(x)
  constexpr double ERF_REGION1 = 0.46875;
  auto one = [](double (*TelmarokVariant::*f)(double)) {
    return [f](const TelmarokVariant& v, const Inputs& in) { return (v.*f)(in[0]); };
  };
  std::vector<Table> all;
  auto simple = [&](const char* name, const char* test, double (*TelmarokVariant::*f)(double), int count,
                    std::function<Inputs(Random&)> draw, std::uint64_t seed) {
    Table t{name, test, 1, one(f), nullptr, pair_row, {{nullptr, count, std::move(draw)}}, seed};
    all.push_back(std::move(t));
  };

  simple("erf_region1", "tests/test_erf_cody.cpp, region1_erf", &TelmarokVariant::erf_cody, 4,
         [](Random& r) { return Inputs{r.uniform(-ERF_REGION1, ERF_REGION1)}; }, 101);
  simple("erfc_region1", "tests/test_erf_cody.cpp, region1_erfc", &TelmarokVariant::erfc_cody, 3,
         [](Random& r) { return Inputs{r.uniform(-ERF_REGION1, ERF_REGION1)}; }, 102);
  simple("erfcx_positive", "tests/test_erf_cody.cpp, erfcx_positive", &TelmarokVariant::erfcx_cody, 5,
         [](Random& r) { return Inputs{r.uniform(ERF_REGION1, 4.0)}; }, 103);
  all.back().parts.push_back({nullptr, 3, [](Random& r) { return Inputs{r.uniform(4.0, 6.0)}; }});  // region 3
  simple("erf_outer", "tests/test_erf_cody.cpp, erf_outer", &TelmarokVariant::erf_cody, 4,
         [](Random& r) { return Inputs{r.sign() * r.uniform(ERF_REGION1, 4.5)}; }, 104);
  simple("normalised_bachelier", "tests/test_normalised_bachelier.cpp, NormalisedBachelier.WrittenOrderBits",
         &TelmarokVariant::normalised_bachelier, 6,
         [](Random& r) { return Inputs{r.uniform(-NB_CENTRAL, NB_CENTRAL)}; },
         105);
  simple("phi_tilde", "tests/test_normalised_bachelier.cpp, PhiTilde.WrittenOrderBits",
         &TelmarokVariant::phi_tilde, 6, [](Random& r) { return Inputs{r.uniform(-NB_CENTRAL, NB_CENTRAL)}; }, 106);
  // v from -1 down to -32: x = InvPhiTilde(v) in the central region of the Bachelier function.
  simple("inv_phi_tilde", "tests/test_inv_phi_tilde.cpp, InvPhiTilde.WrittenOrderBits",
         &TelmarokVariant::inv_phi_tilde, 8, [](Random& r) { return Inputs{-r.log_uniform(1.0, 32.0)}; }, 107);

  {
    Table t{"norm_cdf_series", "tests/test_normal_distribution.cpp, NormCdf.SeriesSumsAreFixedByTheEvaluationOrder",
            1, one(&TelmarokVariant::norm_cdf), series_sum, pair_row,
            {{nullptr, 2, [](Random& r) { return Inputs{r.uniform(-12.0, -10.0)}; }}}, 108};
    // Each term g*(a - b) is also compared with the sum, so it is rounded on its own and no
    // contraction changes the sum: the table tells the written order from x87 evaluation only.
    t.fma_can_differ = false;
    all.push_back(std::move(t));
  }
  {
    auto tail = [](Random& r, double low, double high, bool upper) {
      const double p = r.log_uniform(low, high);
      return Inputs{upper ? 1.0 - p : p};
    };
    constexpr double FAR_TAIL = 1.3887943864964021e-11;  // exp(-25): r = sqrt(-log p) = 5
    Table t{"inverse_norm_cdf", "tests/test_normal_distribution.cpp, InverseNormCdf.BitsFixedByTheEvaluationOrder", 1,
            one(&TelmarokVariant::inverse_norm_cdf), nullptr, pair_row,
            {{"// central", 4, [](Random& r) { return Inputs{r.uniform(0.075, 0.925)}; }},
             {"// intermediate tail", 2, [=](Random& r) { return tail(r, FAR_TAIL, 0.075, false); }},
             {nullptr, 2, [=](Random& r) { return tail(r, FAR_TAIL, 0.075, true); }},
             {"// far tail, down to subnormal u", 2, [=](Random& r) { return tail(r, 1e-300, FAR_TAIL, false); }},
             {nullptr, 2, [=](Random& r) { return tail(r, 0x1p-52, FAR_TAIL, true); }},
             {nullptr, 2,
              [](Random& r) {
                std::uint64_t bits = r.bits() & ((std::uint64_t{1} << 52) - 1);
                double u;
                std::memcpy(&u, &bits, sizeof u);
                return Inputs{u};
              }}},
            109};
    all.push_back(std::move(t));
  }
  {
    // Forward near the strike 100, T = 0.5, x = (F - K)/s in the central region.
    Table t{"bachelier", "tests/test_bachelier.cpp, Bachelier.WrittenOrderBits", 5,
            [](const TelmarokVariant& v, const Inputs& in) { return v.bachelier(in[0], in[1], in[2], in[3], in[4]); },
            nullptr,
            [](const Inputs& in, double value) {
              return "{" + hex(in[0]) + ", 100, " + hex(in[2]) + ", 0.5, " + (in[4] < 0 ? "-1" : "1") + ", " +
                     hex(value) + "},";
            },
            {{nullptr, 6,
              [](Random& r) {
                for (;;) {
                  const double forward = r.uniform(97.0, 103.0), sigma = r.uniform(8.0, 18.0);
                  const double q = r.sign();
                  if (std::fabs(forward - 100.0) / (sigma * std::sqrt(0.5)) <= NB_CENTRAL)
                    return Inputs{forward, 100.0, sigma, 0.5, q};
                }
              }}},
            110};
    all.push_back(std::move(t));
  }
  {
    // Out-of-the-money calls on forward 0, strike 1, T = 1: v = -price, as for inv_phi_tilde.
    Table t{"telmarok", "tests/test_implied_volatility.cpp, Telmarok.WrittenOrderBits", 5,
            [](const TelmarokVariant& v, const Inputs& in) { return v.telmarok(in[0], in[1], in[2], in[3], in[4]); },
            nullptr,
            [](const Inputs& in, double value) { return "{" + hex(in[0]) + ", 0, 1, 1, 1, " + hex(value) + "},"; },
            {{nullptr, 8, [](Random& r) { return Inputs{r.log_uniform(1.0, 32.0), 0.0, 1.0, 1.0, 1.0}; }}}, 111};
    all.push_back(std::move(t));
  }
  for (Table& t : all)  // most rows hold the result itself
    if (!t.held)
      t.held = [e = t.evaluate](const TelmarokVariant& v, const Inputs& in) { return std::optional<double>(e(v, in)); };
  return all;
}

struct Verdict {
  bool fma_differs, x87_differs;
  std::optional<double> held;
  bool fma_wanted;
  bool pins() const { return (fma_differs || !fma_wanted) && x87_differs && held; }
};

Verdict judge(const Table& t, const Variants& v, const Inputs& in) {
  const double written = t.evaluate(v.written, in);
  return {!same_bits(written, t.evaluate(v.fma, in)), !same_bits(written, t.evaluate(v.x87, in)),
          t.held(v.written, in), t.fma_can_differ};
}

const Table* find_table(const std::vector<Table>& all, const std::string& name) {
  for (const Table& t : all)
    if (name == t.name) return &t;
  std::fprintf(stderr, "bit_pinning: no table %s (bit_pinning list names them)\n", name.c_str());
  std::exit(2);
}

int print(const Table& t, const Variants& v, int count) {
  Random random(t.seed);
  for (const Part& part : t.parts) {
    if (part.comment) std::printf("%s\n", part.comment);
    const int wanted = count > 0 ? count : part.count;
    int found = 0;
    for (long tries = 0; found < wanted; ++tries) {
      if (tries == 10000000) {
        std::fprintf(stderr, "bit_pinning: %s: %d rows of %d after %ld inputs\n", t.name, found, wanted, tries);
        return 1;
      }
      const Inputs in = part.draw(random);
      const Verdict verdict = judge(t, v, in);
      if (!verdict.pins()) continue;
      std::printf("%s\n", t.row(in, *verdict.held).c_str());
      ++found;
    }
  }
  return 0;
}

// Reads rows as a test writes them: the numbers of each line, the table's inputs first, then
// the value held.
int check(const Table& t, const Variants& v) {
  std::string line;
  int rows = 0, failing = 0;
  while (std::getline(std::cin, line)) {
    for (char& c : line)
      if (c == '{' || c == '}' || c == ',') c = ' ';
    std::istringstream words(line);
    std::vector<double> numbers;
    for (std::string word; words >> word;) {
      char* end = nullptr;
      const double x = std::strtod(word.c_str(), &end);
      if (end != word.c_str() && *end == '\0') numbers.push_back(x);
    }
    if (numbers.size() < t.arity + 1) continue;
    ++rows;
    const Inputs in(numbers.begin(), numbers.begin() + static_cast<long>(t.arity));
    const Verdict verdict = judge(t, v, in);
    const bool holds = verdict.held && same_bits(*verdict.held, numbers[t.arity]);
    const bool good = verdict.pins() && holds;
    failing += !good;
    std::printf("%s %s: fma %s, x87 %s, value %s\n", good ? "ok  " : "FAIL", hex(in[0]).c_str(),
                verdict.fma_differs ? "differs" : verdict.fma_wanted ? "SAME" : "same",
                verdict.x87_differs ? "differs" : "SAME",
                holds ? "held" : verdict.held ? ("NOT HELD, written order gives " + hex(*verdict.held)).c_str()
                                              : "CANNOT BE GIVEN");
  }
  std::printf("%d rows, %d failing\n", rows, failing);
  return failing == 0 && rows > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Table> all = tables();
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "list") {
    for (const Table& t : all) std::printf("%-22s %s\n", t.name, t.test);
    return 0;
  }
  const bool every = command == "all";
  if (command.empty() || command == "--help" || (command == "check" && argc != 3)) {
    std::fprintf(stderr, "Usage: bit_pinning list | all | TABLE [COUNT] | check TABLE < ROWS\n");
    return 2;
  }
  if (!__builtin_cpu_supports("fma")) {
    std::fprintf(stderr, "bit_pinning: this processor has no fused multiply-add\n");
    return 77;
  }
  const Variants variants{load("bit_pinning_written.dll"), load("bit_pinning_fma.dll"), load("bit_pinning_x87.dll")};
  if (command == "check") return check(*find_table(all, argv[2]), variants);
  if (every) {
    int status = 0;
    for (const Table& t : all) {
      std::printf("// %s: %s\n", t.name, t.test);
      status |= print(t, variants, 0);
    }
    return status;
  }
  return print(*find_table(all, command), variants, argc > 2 ? std::atoi(argv[2]) : 0);
}
