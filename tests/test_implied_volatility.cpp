// Telmarok, the implied Bachelier volatility: at the money, at and below the intrinsic value,
// degenerate and non-finite arguments, the round trip through Bachelier, and bits that only the
// written evaluation order produces.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "numerics/telmarok.h"
#include "ulp.h"

using namespace telmarok_test;

namespace {

constexpr double SqrtTwoPi = 0x1.40d931ff62706p+1;  // 2.5066282746310007
constexpr double BelowIntrinsic = -DBL_MAX;

struct Case {
  double price, forward, strike, T, q, sigma;
};

std::string describe(const Case& c) {
  return "Telmarok(" + hex(c.price) + ", " + hex(c.forward) + ", " + hex(c.strike) + ", " +
         hex(c.T) + ", " + hex(c.q) + ")";
}

void expect_volatilities(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c)
    EXPECT_PRED_FORMAT2(same_bits, c->sigma, Telmarok(c->price, c->forward, c->strike, c->T, c->q))
        << describe(*c);
}

// forward = strike: price*sqrt(2*pi)/sqrt(T), whatever the price and q.
TEST(Telmarok, AtTheMoney) {
  const Case cases[] = {
      {20 * K0, 100, 100, 1, 1, 0x1.4000000000001p+4},  // Bachelier(100, 100, 20, 1, 1): 20 + 1 ulp
      {20 * K0, 100, 100, 1, NaN, 0x1.4000000000001p+4},
      {-1, 100, 100, 1, 1, -SqrtTwoPi},                 // a negative price is not flagged
      {1, 100, 100, 4, -1, SqrtTwoPi / 2},
      {1, 100, 100, 0, 1, Inf},
      {0, 100, 100, 0, 1, NaN},                         // 0/0
      {-1, 100, 100, 0, 1, -Inf},
      {1, 100, 100, -0.0, 1, -Inf},                     // sqrt(-0) = -0
      {1, 100, 100, -1, 1, NaN},
      {1, 100, 100, Inf, 1, 0.0},
      {NaN, 100, 100, 1, 1, NaN},
      {1, Inf, Inf, 1, 1, 0x1.40d931ff62706p+1},        // inf = inf is at the money
  };
  expect_volatilities(std::begin(cases), std::end(cases));
}

// At or below the intrinsic value the answer is settled before T is looked at.
TEST(Telmarok, AtAndBelowTheIntrinsicValue) {
  const Case cases[] = {
      {10, 100, 90, 1, 1, 0.0},
      {5, 100, 90, 1, 1, BelowIntrinsic},
      {10, 100, 90, -1, 1, 0.0},
      {10, 100, 90, NaN, 1, 0.0},
      {5, 100, 90, -1, 1, BelowIntrinsic},
      {0, 100, 90, 1, -1, 0.0},             // the put's intrinsic value is +0
      {-0.0, 100, 90, 1, -1, 0.0},
      {-1e-300, 100, 90, 1, -1, BelowIntrinsic},
      {-Inf, 100, 90, 1, 1, BelowIntrinsic},
      {10, 90, 100, 1, -5, 0.0},            // any negative q is a put
  };
  expect_volatilities(std::begin(cases), std::end(cases));
  EXPECT_GT(Telmarok(10, 90, 100, 1, 0), 0.0);  // q = 0 is a call, here out of the money
  // A deep in-the-money price whose time value vanished in rounding is the intrinsic value.
  EXPECT_PRED_FORMAT2(same_bits, 0.0, Telmarok(Bachelier(1, 0.5, 0.1, 0.25, 1), 1, 0.5, 0.25, 1));
}

TEST(Telmarok, DegenerateArguments) {
  const Case cases[] = {
      {12, 100, 90, 0, 1, Inf},
      {12, 100, 90, -0.0, 1, Inf},
      {12, 100, 90, -1, 1, NaN},
      {12, 100, 90, Inf, 1, 0.0},
      {12, 100, 90, NaN, 1, NaN},
      {12, NaN, 90, 1, 1, NaN},
      {12, 100, NaN, 1, -1, NaN},
      {NaN, 100, 90, 1, 1, NaN},
      {Inf, 100, 90, 1, 1, NaN},           // v = -inf
      {1e-300, 0, 1e300, 1, 1, NaN},       // v underflows to -0
      {DBL_MAX, 0, 0.5, 1, 1, NaN},        // v overflows to -inf
      {12, Inf, 90, 1, 1, BelowIntrinsic}, // the intrinsic value is +inf
      {12, Inf, 90, 1, -1, NaN},           // v = -12/inf = -0
  };
  expect_volatilities(std::begin(cases), std::end(cases));
}

// With v = -DBL_MAX, InvPhiTilde's step as written gives NaN (inf*0 in the numerator), and
// so would the volatility; x0 = K0/(v - 0.5) is kept and sigma = price/(K0*sqrt(T)) follows.
TEST(Telmarok, MostNegativeTimeValueRatio) {
  const double expected = 0x1.40d931ff62706p+1023;
  EXPECT_PRED_FORMAT2(same_bits, expected, Telmarok(DBL_MAX, 1, 0, 16, 1));   // in the money
  EXPECT_PRED_FORMAT2(same_bits, expected, Telmarok(DBL_MAX, 0, 1, 16, 1));   // out of the money
  EXPECT_PRED_FORMAT2(same_bits, expected, Telmarok(DBL_MAX, 0, 1, 16, -5));  // put, in the money
  EXPECT_NEAR(expected, DBL_MAX / (K0 * 4), 1e-15 * expected);
}

// The cases that the price function sets up: sigma comes back to within a few units.
TEST(Telmarok, InvertsBachelier) {
  for (double q : {1.0, -1.0})
    for (double strike : {110.0, 90.0, 100.5, 60.0, 170.0}) {
      // Out of the money only: in the money the time value is in the price's last digits.
      if ((q > 0) == (strike < 100)) continue;
      for (double sigma : {20.0, 1.0, 0.37, 5e3}) {
        if (std::fabs(100 - strike) > 30 * sigma) continue;  // the price would underflow
        const double price = Bachelier(100, strike, sigma, 1, q);
        EXPECT_NEAR(Telmarok(price, 100, strike, 1, q), sigma, 8 * DBL_EPSILON * sigma)
            << hex(strike) << ", " << hex(sigma) << ", " << hex(q);
      }
    }
  EXPECT_NEAR(Telmarok(Bachelier(100, 110, 20, 1, 1), 100, 110, 1, 1), 20, 4 * DBL_EPSILON * 20);
  EXPECT_NEAR(Telmarok(Bachelier(100, 110, 20, 1, -1), 100, 110, 1, -1), 20, 4 * DBL_EPSILON * 20);
  EXPECT_NEAR(Telmarok(Bachelier(100, 110, 20, 2.25, 1), 100, 110, 2.25, 1), 20, 4 * DBL_EPSILON * 20);
}

// Only the sign of q is read, and a call and a put whose prices satisfy parity agree.
TEST(Telmarok, CallsAndPuts) {
  const double put = Bachelier(100, 90, 20, 1, -1);
  const double call = put + 10;
  const double from_put = Telmarok(put, 100, 90, 1, -1);
  EXPECT_NEAR(Telmarok(call, 100, 90, 1, 1), from_put, 1e-13 * from_put);
  for (double q : {0.0, -0.0, 2.0, Inf, NaN})
    EXPECT_PRED_FORMAT2(same_bits, Telmarok(call, 100, 90, 1, 1), Telmarok(call, 100, 90, 1, q)) << hex(q);
  for (double q : {-5.0, -Inf, -1e-300})
    EXPECT_PRED_FORMAT2(same_bits, from_put, Telmarok(put, 100, 90, 1, q)) << hex(q);
}

// Out-of-the-money calls on forward 0, strike 1 (v = -price) whose volatility changes by a unit
// or two if the compiler contracts a product and a sum into a fused multiply-add, and also if
// it keeps intermediates in x87 extended precision. The inverse stays in the exp-free central
// region of the Bachelier function. The rows found while exp was the platform's keep their bits
// when the density's exp is moved by up to two units; the later ones need the library's own exp,
// which has the same bits on every target. The rows are printed by
// tools/bit_pinning, from the top of the tree:
//   build/win32/wine-run build/win32/tools/bit_pinning/bit_pinning.exe telmarok
TEST(Telmarok, WrittenOrderBits) {
  const Case cases[] = {
      // found by hand with the FMA and x87 builds, before the finder
      {0x1.70a3484ca7d7ap+1, 0, 1, 1, 1, 0x1.0d374993c7026p+3},
      {0x1.680bbec242e22p+0, 0, 1, 1, 1, 0x1.2b03a65613919p+2},
      {0x1.aeb73d2a6f576p+2, 0, 1, 1, 1, 0x1.2185a9779989ep+4},
      {0x1.192d982b27ccp+0, 0, 1, 1, 1, 0x1.f06ad2ef483e3p+1},
      {0x1.35e78e1f70e9dp+0, 0, 1, 1, 1, 0x1.0ac6949bf1feep+2},
      {0x1.c42eddd93be9cp+4, 0, 1, 1, 1, 0x1.2059673ef0931p+6},
      {0x1.7195662818e99p+0, 0, 1, 1, 1, 0x1.312076a153d65p+2},
      {0x1.8494e10242e8bp+0, 0, 1, 1, 1, 0x1.3d495b3f754b4p+2},
      // printed by the finder's command named above
      {0x1.0e82fc8a03347p+0, 0, 1, 1, 1, 0x1.e295768fbff39p+1},
      {0x1.5906bb3e39d44p+3, 0, 1, 1, 1, 0x1.c43242650d0b3p+4},
      {0x1.e179f83285d2ep+0, 0, 1, 1, 1, 0x1.78819cb29f47p+2},
      {0x1.04ee5d34e51b7p+2, 0, 1, 1, 1, 0x1.6dbc55380ef85p+3},
      {0x1.51af0655db307p+2, 0, 1, 1, 1, 0x1.ce38f8c9ef1efp+3},
      {0x1.6c4d38a9fcf2ep+0, 0, 1, 1, 1, 0x1.2dbe0d4f01e94p+2},
      {0x1.b9f4594c6ad65p+1, 0, 1, 1, 1, 0x1.3b702e6387704p+3},
      {0x1.12a399662175fp+2, 0, 1, 1, 1, 0x1.7efa9cf40cedcp+3},
      // printed by the finder with the library's own exp and log
      {0x1.d3f0cb6e42cap+0, 0, 1, 1, 1, 0x1.6fe5ca941af29p+2},
  };
  expect_volatilities(std::begin(cases), std::end(cases));
}

}  // namespace
