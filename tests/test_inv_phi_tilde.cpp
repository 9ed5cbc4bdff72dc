// InvPhiTilde: the values without a solution, the reflection of v > 1, the switch between the
// two starting values, the most negative doubles, and bits that only the written evaluation
// order produces.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "numerics/telmarok.h"
#include "ulp.h"

using namespace telmarok_test;

namespace {

constexpr double FormBFrom = -0.00188203927;  // PhiTilde(-2.25) to nine digits

// PhiTilde takes no value in [0, 1], and -inf, +inf (reflected to -inf) and NaN have none.
// The answer for [0, 1] is the positive quiet NaN.
TEST(InvPhiTilde, NoSolution) {
  for (double v : {0.0, -0.0, Subnormal, 0.5, 1.0, below(1.0), DBL_MIN}) {
    const double x = InvPhiTilde(v);
    EXPECT_TRUE(std::isnan(x)) << "v = " << hex(v) << " gives " << hex(x);
    EXPECT_FALSE(std::signbit(x)) << "v = " << hex(v);
  }
  for (double v : {-Inf, Inf, NaN, -NaN})
    EXPECT_TRUE(std::isnan(InvPhiTilde(v))) << "v = " << hex(v) << " gives " << hex(InvPhiTilde(v));
}

// PhiTilde(-x) = 1 - PhiTilde(x): v > 1 is answered as -InvPhiTilde(1 - v), bit for bit.
TEST(InvPhiTilde, ReflectsValuesAboveOne) {
  for (double v : {2.0, 1.5, above(1.0), 1.25, 1.00188203927, 3.0, 1e3, 1e300, DBL_MAX}) {
    const double x = InvPhiTilde(v);
    EXPECT_PRED_FORMAT2(same_bits, -InvPhiTilde(1.0 - v), x) << "v = " << hex(v);
    EXPECT_GT(x, 0.0) << "v = " << hex(v);
  }
}

// The threshold itself takes form B, the next double below form A; the two starting values
// differ there, but after the step both land on the same double near -2.25.
TEST(InvPhiTilde, StartingValueThreshold) {
  const double at = InvPhiTilde(FormBFrom);
  const double next = InvPhiTilde(below(FormBFrom));
  EXPECT_PRED_FORMAT2(same_bits, at, next);
  EXPECT_NEAR(at, -2.25, 1e-8);
  EXPECT_NEAR(PhiTilde(at), FormBFrom, 4 * DBL_EPSILON * -FormBFrom);
}

// From -DBL_MAX up through the next ten doubles, x0 = K0*(1/(v - 0.5)) is subnormal and already
// the answer (K0/(v - 0.5) within rounding). The step as written gives NaN there: 1/x0
// overflows the residual to +inf while x*x underflows to 0, and the numerator is inf*0.
// InvPhiTilde keeps x0 when the correction is not a number.
TEST(InvPhiTilde, MostNegativeDoubles) {
  double v = -DBL_MAX;
  for (int k = 0; k <= 10; ++k, v = above(v)) {
    const double x = InvPhiTilde(v);
    EXPECT_PRED_FORMAT2(same_bits, -0x0.19884533d4365p-1022, x) << "v = " << hex(v);
    EXPECT_PRED_FORMAT2(same_bits, K0 * (1.0 / (v - 0.5)), x) << "v = " << hex(v);
    EXPECT_NEAR(x, K0 / (v - 0.5), Subnormal) << "v = " << hex(v);
  }
  // Further up the step runs normally and stays on the asymptote.
  for (double w : {-1e308, -1e300, -1e200, -1e100, -1e20})
    EXPECT_NEAR(InvPhiTilde(w), K0 / (w - 0.5), 2 * DBL_EPSILON * (K0 / -w)) << "v = " << hex(w);
}

// Negative v of subnormal size takes form B and lands between about -38.3 and -37.3.
TEST(InvPhiTilde, SubnormalValues) {
  for (double v : {-Subnormal, -1e-320, -1e-310, -DBL_MIN}) {
    const double x = InvPhiTilde(v);
    EXPECT_GT(x, -38.3) << "v = " << hex(v);
    EXPECT_LT(x, -37.0) << "v = " << hex(v);
  }
}

// PhiTilde(InvPhiTilde(v)) = v to within the rounding of x, on both forms and both sides; the
// relative change of PhiTilde(x) is about (x^2 + 1) times that of x.
TEST(InvPhiTilde, InvertsPhiTilde) {
  for (double v : {-1e6, -100.0, -3.0, -1.0, -0.5, -0.1, -0.01, -0.002, -0.0018, -1e-5, -1e-50,
                   -1e-200, 1.5, 2.0, 10.0, 1e4}) {
    const double x = InvPhiTilde(v);
    const double back = PhiTilde(x);
    if (v < 0)
      EXPECT_NEAR(back, v, 4 * DBL_EPSILON * (x * x + 1) * -v) << "v = " << hex(v) << ", x = " << hex(x);
    else  // PhiTilde - 1 sits in the last bits of PhiTilde
      EXPECT_NEAR(back, v, 8 * DBL_EPSILON * v) << "v = " << hex(v) << ", x = " << hex(x);
  }
}

// Values whose result changes by a unit or two if the compiler contracts a product and a sum
// into a fused multiply-add, and also if it keeps intermediates in x87 extended precision. Each
// x lies in the central region of the Bachelier function. The rows found while exp was the
// platform's keep their bits when the density's exp is moved by up to two units; the later ones
// need the library's own exp, which has the same bits on every target. The rows marked so are
// printed by tools/bit_pinning, from the top of the tree:
//   build/win32/wine-run build/win32/tools/bit_pinning/bit_pinning.exe inv_phi_tilde
TEST(InvPhiTilde, WrittenOrderBits) {
  struct {
    double v, x;
  } const cases[] = {
      // found by hand with the FMA and x87 builds, before the finder
      {-0x1.70a3484ca7d7ap+1, -0x1.e6dd99a83598cp-4}, {-0x1.680bbec242e22p+0, -0x1.b658d474e355p-3},
      {-0x1.aeb73d2a6f576p+2, -0x1.c4b7eb6936d81p-5}, {-0x1.192d982b27ccp+0, -0x1.080932e88ee38p-2},
      {-0x1.35e78e1f70e9dp+0, -0x1.eb51b0b3c9feep-3}, {-0x1.c42eddd93be9cp+4, -0x1.c68f561504996p-7},
      {-0x1.7195662818e99p+0, -0x1.ad90cf2eb539ep-3}, {-0x1.8494e10242e8bp+0, -0x1.9d1a590724ca6p-3},
      // printed by the finder's command named above
      {-0x1.b83ef4123a52ep+0, -0x1.7635678b7c24bp-3},
      {-0x1.1698f897e7ae2p+0, -0x1.09d3a87a19976p-2},
      {-0x1.4c1a00f7acf22p+0, -0x1.d254b587d660dp-3},
      {-0x1.34ca8150ded5dp+4, -0x1.4a30e8270d4b1p-6},
      {-0x1.01196ec1da8aap+1, -0x1.49e94e630d4e3p-3},
      {-0x1.ad232e059527ap+1, -0x1.aa7077701a58fp-4},
      {-0x1.d65729f847d16p+0, -0x1.62ccf70091b86p-3},
      {-0x1.de68a037306d8p+0, -0x1.5df09d119d95fp-3},
      // printed by the finder with the library's own exp and log
      {-0x1.43d074bdee051p+0, -0x1.db5958e8cb5dfp-3},
      {-0x1.f61ba6f290402p+0, -0x1.5069958935563p-3},
      {-0x1.18bd46487d214p+2, -0x1.4f85aef09a46ap-4},
  };
  for (const auto& c : cases) EXPECT_PRED_FORMAT2(same_bits, c.x, InvPhiTilde(c.v)) << "v = " << hex(c.v);
}

}  // namespace
