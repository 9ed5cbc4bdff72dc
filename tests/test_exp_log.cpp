// telmarok_exp and telmarok_log: the special arguments of C99's Annex F, the ends of exp's
// ranges (overflow, the last normal and subnormal results, underflow to zero) and of log's
// reduction, as exact bits. The values away from the special ones are the correctly rounded
// ones (MPFR), which the algorithm gives there; accuracy_exp_log measures the rest.
#include <gtest/gtest.h>

#include <cfloat>

#include "numerics/telmarok.h"
#include "ulp.h"

using namespace telmarok_test;

namespace {

struct Case {
  double x, expected;
};

TEST(TelmarokExp, SpecialArgumentsAndRangeEnds) {
  const Case cases[] = {
      {0.0, 1.0},
      {-0.0, 1.0},
      {Inf, Inf},
      {-Inf, 0.0},
      {NaN, NaN},
      {-NaN, NaN},
      {Subnormal, 1.0},
      {-Subnormal, 1.0},
      {-0x1p-54, 1.0},                          // 1 - 2^-54 + ..., above the midpoint below 1
      {-0x1p-53, 0x1.fffffffffffffp-1},         // the double below 1
      {1.0, 0x1.5bf0a8b145769p+1},              // e
      {-1.0, 0x1.78b56362cef38p-2},
      {-0x1p-3, 0x1.c3d6a24ed8222p-1},
      {10.0, 0x1.5829dcf95056p+14},
      {100.0, 0x1.3494a9b171bf5p+144},
      {708.0, 0x1.586f6bf260cf1p+1021},        // the first argument of the slow path
      {0x1.62e42fefa39efp+9, 0x1.fffffffffff2ap+1023},  // 709.78: the largest finite result
      {0x1.62e42fefa39fp+9, Inf},               // its successor overflows
      {710.0, Inf},
      {DBL_MAX, Inf},
      {-708.0, 0x1.7c8ab2288c9abp-1022},
      {-0x1.6232bdd7abcd2p+9, 0x1.000000000007cp-1022},  // log(DBL_MIN): still normal
      {-740.0, 0x0.0000000000055p-1022},        // subnormal, rounded once
      {-0x1.74385446d71c3p+9, Subnormal},       // log(2^-1074)
      {-0x1.74910d52d3051p+9, Subnormal},       // the last argument that does not round to 0
      {-0x1.74910d52d3052p+9, 0.0},
      {-746.0, 0.0},
      {-DBL_MAX, 0.0},
  };
  for (const Case& c : cases) EXPECT_PRED_FORMAT2(same_bits, c.expected, telmarok_exp(c.x)) << "x = " << hex(c.x);
}

TEST(TelmarokLog, SpecialArgumentsAndReductionEnds) {
  const Case cases[] = {
      {0.0, -Inf},
      {-0.0, -Inf},
      {-Subnormal, NaN},
      {-1.0, NaN},
      {-Inf, NaN},
      {Inf, Inf},
      {NaN, NaN},
      {1.0, 0.0},                                   // +0
      {0x1.fffffffffffffp-1, -0x1p-53},              // the interval below 1
      {0x1.0000000000001p+0, 0x1.fffffffffffffp-53},  // and above
      {2.0, 0x1.62e42fefa39efp-1},
      {0.5, -0x1.62e42fefa39efp-1},
      {3.0, 0x1.193ea7aad030bp+0},
      {10.0, 0x1.26bb1bbb55516p+1},
      {0.6875, -0x1.7fafa3bd8151cp-2},               // the reduction's lower end, k = 0
      {1.375, 0x1.4618bc21c5ec2p-2},                 // its upper end, k = 1
      {DBL_MAX, 0x1.62e42fefa39efp+9},
      {DBL_MIN, -0x1.6232bdd7abcd2p+9},
      {0x0.fffffffffffffp-1022, -0x1.6232bdd7abcd2p+9},  // the largest subnormal
      {Subnormal, -0x1.74385446d71c3p+9},
      {1e-300, -0x1.5963447f87fb5p+9},
  };
  for (const Case& c : cases) EXPECT_PRED_FORMAT2(same_bits, c.expected, telmarok_log(c.x)) << "x = " << hex(c.x);
}

}  // namespace
