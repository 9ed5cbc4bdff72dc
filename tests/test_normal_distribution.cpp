// NormPdf, norm_cdf/NormCdf, inverse_norm_cdf, DblEpsilon and DblMin: special values, the
// switches between methods, and bit patterns that only the written evaluation order produces.
//
// Where a result passes through exp or log, the test holds the exp-free part as bits and applies
// the library's exp (telmarok_exp) itself.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "numerics/telmarok.h"
#include "ulp.h"

using namespace telmarok_test;

namespace {

constexpr double INV_SQRT_2PI = 0x1.9884533d43651p-2;
constexpr double INV_SQRT_2 = 0x1.6a09e667f3bcdp-1;

TEST(NormPdf, SpecialArguments) {
  struct {
    double x, pdf;
  } const cases[] = {
      {0.0, INV_SQRT_2PI},        {-0.0, INV_SQRT_2PI},  {Subnormal, INV_SQRT_2PI},
      {-DBL_MIN, INV_SQRT_2PI},   {Inf, 0.0},            {-Inf, 0.0},
      {DBL_MAX, 0.0},             {-DBL_MAX, 0.0},       {NaN, NaN},
      {38.7, 0.0},                {-40.0, 0.0},
  };
  for (const auto& c : cases) EXPECT_PRED_FORMAT2(same_bits, c.pdf, NormPdf(c.x)) << hex(c.x);
  EXPECT_GT(NormPdf(38.0), 0.0);  // subnormal, not yet flushed
}

TEST(NormPdf, IsTheWrittenProductOfExpAndTheConstant) {
  for (double x : {0.5, -1.25, 3.0, -7.77, 20.0, 37.5}) {
    EXPECT_PRED_FORMAT2(same_bits, telmarok_exp((x * -0.5) * x) * INV_SQRT_2PI, NormPdf(x)) << hex(x);
    EXPECT_PRED_FORMAT2(same_bits, NormPdf(x), NormPdf(-x)) << hex(x);
  }
}

TEST(NormCdf, SpecialArguments) {
  struct {
    double x, cdf;
  } const cases[] = {
      {0.0, 0.5},       {-0.0, 0.5},      {NaN, NaN},       {Inf, 1.0},      {-Inf, 0.0},
      {DBL_MAX, 1.0},   {-DBL_MAX, 0.0},  {Subnormal, 0.5}, {-Subnormal, 0.5},
      {8.5, 1.0},       {40.0, 1.0},      {-38.5, 0.0},     {-39.0, 0.0},    {-1e4, 0.0},
      {-67108864.0, 0.0}, {-1e8, 0.0},
      // |x|/sqrt(2) <= 0.46875: erfc's region 1, no exp on the way.
      {-0.5, 0x1.3bf143b9aa712p-2},   {0.25, 0x1.3289a2b16ed6cp-1},
      {0x1.3333333333333p-1, 0x1.73951868dff28p-1},
  };
  for (const auto& c : cases) {
    EXPECT_PRED_FORMAT2(same_bits, c.cdf, norm_cdf(c.x)) << hex(c.x);
    EXPECT_PRED_FORMAT2(same_bits, c.cdf, NormCdf(c.x)) << hex(c.x);
  }
}

TEST(NormCdf, ErfcAboveMinusTenTheSeriesFromMinusTenOn) {
  for (double x : {above(-10.0), -9.0, -3.0, 1.0, 5.0, 8.2}) {
    EXPECT_PRED_FORMAT2(same_bits, erfc_cody((-x) * INV_SQRT_2) * 0.5, norm_cdf(x)) << hex(x);
  }
  const double series = norm_cdf(-10.0);
  const double via_erfc = erfc_cody(10.0 * INV_SQRT_2) * 0.5;
  EXPECT_FALSE(telmarok_test::bits_equal(series, via_erfc)) << hex(series);
  EXPECT_NEAR(series, via_erfc, 1e-14 * series);  // the two methods agree to a few parts in 1e15
}

// Series sums S with Phi(x) = -phi(x)*S/x, held as bits. x = -10 sums ten passes; the
// inputs after -30 give other results under x87 extended evaluation (no contraction into a
// fused multiply-add changes the sum, whose every term is also compared on its own). The rows
// marked so are printed by tools/bit_pinning, from the top of the tree:
//   build/win32/wine-run build/win32/tools/bit_pinning/bit_pinning.exe norm_cdf_series
TEST(NormCdf, SeriesSumsAreFixedByTheEvaluationOrder) {
  struct {
    double x, sum;
  } const cases[] = {
      {-10.0, 0x1.fb06c3104c21ep-1},
      {-20.0, 0x1.febabf55fcfc7p-1},
      {-30.0, 0x1.ff6ed8e36acbap-1},
      // found by hand with the FMA and x87 builds, before the finder
      {-0x1.5b736b49fcaeap+3, 0x1.fbc35df972677p-1},
      {-0x1.4bcab73a0f938p+3, 0x1.fb5d53623b83fp-1},
      // printed by the finder's command named above
      {-0x1.56a1c9ea29b7bp+3, 0x1.fba5670516f75p-1},
      {-0x1.4aaab1031f985p+3, 0x1.fb557345a701fp-1},
      // printed by the finder with the library's own exp and log
      {-0x1.5e3fda37bccc4p+3, 0x1.fbd438cdeed7fp-1},
      {-0x1.4719faa9087dcp+3, 0x1.fb3bf955e7e2cp-1},
  };
  for (const auto& c : cases) {
    EXPECT_PRED_FORMAT2(same_bits, (-NormPdf(c.x)) * c.sum / c.x, norm_cdf(c.x)) << hex(c.x);
  }
}

TEST(NormCdf, LowerTailReachesSubnormalsThenZero) {
  const double deep = norm_cdf(-38.0);
  EXPECT_GT(deep, 0.0);
  EXPECT_LT(deep, DBL_MIN);
  EXPECT_GT(norm_cdf(-38.4), 0.0);
  double previous = norm_cdf(-10.0);
  for (double x = -10.5; x > -38.4; x -= 0.5) {
    const double p = norm_cdf(x);
    EXPECT_LT(p, previous) << hex(x);
    previous = p;
  }
}

TEST(InverseNormCdf, ArgumentsOutsideTheOpenInterval) {
  struct {
    double u, x;
  } const cases[] = {
      {0.0, -Inf}, {-0.0, -Inf}, {1.0, Inf},       {-Subnormal, NaN}, {-1.0, NaN},
      {above(1.0), NaN}, {2.0, NaN}, {DBL_MAX, NaN}, {-DBL_MAX, NaN},  {Inf, NaN},
      {-Inf, NaN}, {NaN, NaN},
  };
  for (const auto& c : cases) EXPECT_PRED_FORMAT2(same_bits, c.x, inverse_norm_cdf(c.u)) << hex(c.u);
}

TEST(InverseNormCdf, SubnormalAndTinyArgumentsAreFinite) {
  for (double u : {Subnormal, 0x0.8p-1022, DBL_MIN, 1e-300}) {
    const double x = inverse_norm_cdf(u);
    EXPECT_TRUE(std::isfinite(x)) << hex(u);
    EXPECT_LT(x, -37.0) << hex(u);
    EXPECT_GT(x, -38.5) << hex(u);
  }
  EXPECT_GT(inverse_norm_cdf(below(1.0)), 8.0);
}

// The central region is closed: u - 0.5 = -0.425 exactly is central, one unit further out is
// tail. No double u gives u - 0.5 = +0.425 exactly; 0x1.d999999999999p-1 is the last central one.
// Central results use no log, so their bits hold everywhere; for the first tail argument the
// test only asks that the central formula (whose bits are given) was not used.
TEST(InverseNormCdf, CentralRegionBoundary) {
  EXPECT_PRED_FORMAT2(same_bits, 0.0, inverse_norm_cdf(0.5));
  EXPECT_PRED_FORMAT2(same_bits, -0x1.7085226d3e523p+0, inverse_norm_cdf(0x1.3333333333333p-4));
  EXPECT_PRED_FORMAT2(same_bits, 0x1.7085226d3e521p+0, inverse_norm_cdf(0x1.d999999999999p-1));
  EXPECT_FALSE(telmarok_test::bits_equal(-0x1.7085226d3e525p+0, inverse_norm_cdf(0x1.3333333333332p-4)));
  EXPECT_FALSE(telmarok_test::bits_equal(0x1.7085226d3e525p+0, inverse_norm_cdf(0x1.d99999999999ap-1)));
}

// For this u (the middle of the 91 doubles for which sqrt(-log u) rounds to 5) r = 5 exactly
// goes to the far tail, where r - 5 = 0 leaves E0/1: the intermediate tail would be one unit off.
TEST(InverseNormCdf, RFiveIsFarTail) {
  EXPECT_PRED_FORMAT2(same_bits, -0x1.aa1b1c13ee526p+2, inverse_norm_cdf(0x1.e8a37a45fc32ep-37));
}

// Inputs found by evaluating the same polynomials with fused multiply-adds and in x87 extended
// precision: each gives other bits here. The tail rows found while log was the platform's keep
// their bits for any faithful log; the later ones need the library's own.
// The rows marked so are printed by tools/bit_pinning, from the top of the tree:
//   build/win32/wine-run build/win32/tools/bit_pinning/bit_pinning.exe inverse_norm_cdf
TEST(InverseNormCdf, BitsFixedByTheEvaluationOrder) {
  struct {
    double u, x;
  } const cases[] = {
      // central
      // found by hand with the FMA and x87 builds, before the finder
      {0x1.625dccd8232c7p-2, -0x1.957b086415fa4p-2},
      {0x1.e9efb7af0cb06p-2, -0x1.baa8473994c6ap-5},
      {0x1.f572b143b6271p-2, -0x1.a73ed519a1cc9p-6},
      {0x1.d1a3c04a7ea45p-1, 0x1.565f3e53a5749p+0},
      // printed by the finder's command named above
      {0x1.787bae69349fap-3, -0x1.cd3e5f982155ap-1},
      {0x1.531d814c14ef6p-2, -0x1.bf2c4742ff392p-2},
      {0x1.29bd8c8cca6a2p-1, 0x1.a5779221b1684p-3},
      {0x1.6b04747daa08bp-1, 0x1.19dda905d70a7p-1},
      // intermediate tail
      // found by hand with the FMA and x87 builds, before the finder
      {0x1.822f55058c7e9p-10, -0x1.7c946f12b599ap+1},
      {0x1.9dd25d23fc70ap-8, -0x1.3f3d9e3dfac85p+1},
      {0x1.f91fcc2974bcap-1, 0x1.1b562c6647855p+1},
      {0x1.ffbae04205a57p-1, 0x1.a3439b9e3360fp+1},
      // printed by the finder's command named above
      {0x1.bf3b0d457e493p-7, -0x1.1a871383f5274p+1},
      {0x1.ef234eac99edp-27, -0x1.6319daf5041c6p+2},
      {0x1.ffffffca82c29p-1, 0x1.6c608cefd2655p+2},
      {0x1.ffffffffc658ap-1, 0x1.a4161fb5b88f1p+2},
      // printed by the finder with the library's own exp and log
      {0x1.2ca6bc003881p-9, -0x1.6ad5d96bd6207p+1},
      {0x1.21741ab8349cap-20, -0x1.2f3e2241b3eb3p+2},
      {0x1.fff527f17dd94p-1, 0x1.e220ef71872ap+1},
      {0x1.fe6e017ed8516p-1, 0x1.5ec9d131e89b6p+1},
      // far tail, down to subnormal u
      // found by hand with the FMA and x87 builds, before the finder
      {0x1.b6d93d7f399cp-38, -0x1.b19379feae76bp+2},
      {0x1.ea575dab61871p-40, -0x1.bd3a17169bab5p+2},
      {0x1.ffffffffff84p-1, 0x1.cf84e0aec9035p+2},
      {0x1.fffffffff152p-1, 0x1.b0f22c13f7801p+2},
      {0x0.693b306af48ccp-1022, -0x1.2c582a96fde7dp+5},
      {0x0.1d2d7c87ebcdap-1022, -0x1.2c9e0f729872cp+5},
      // printed by the finder's command named above
      {0x1.5fa1a3d5815a9p-492, -0x1.9f18e70732a2bp+4},
      {0x1.3cca070d2470dp-451, -0x1.8d478effa473fp+4},
      {0x1.ffffffffff9dcp-1, 0x1.d188d8f9dbb0cp+2},
      {0x1.fffffffffff87p-1, 0x1.e7348a6ef42e2p+2},
      {0x0.1c8c7bb3267e1p-1022, -0x1.2c9f3f42058c6p+5},
      {0x0.7114ed637497ep-1022, -0x1.2c543e7ae9b35p+5},
      // printed by the finder with the library's own exp and log
      {0x1.7c9d46a8ddc85p-71, -0x1.31b2931248e1bp+3},
      {0x1.0e9a98251aa2p-699, -0x1.efcb3ffcf4df4p+4},
      {0x1.ffffffffff7f4p-1, 0x1.cf3158d873673p+2},
      {0x1.ffffffffffff9p-1, 0x1.fe3e495619d47p+2},
      {0x0.47ea04a2ad2fp-1022, -0x1.2c6cea6604ce7p+5},
      {0x0.f8cf5c46c49c4p-1022, -0x1.2c293e281eb3fp+5},
  };
  for (const auto& c : cases) EXPECT_PRED_FORMAT2(same_bits, c.x, inverse_norm_cdf(c.u)) << hex(c.u);
}

TEST(DoubleFormat, EpsilonAndSmallestNormal) {
  EXPECT_PRED_FORMAT2(same_bits, 0x1p-52, DblEpsilon());
  EXPECT_PRED_FORMAT2(same_bits, 0x1p-1022, DblMin());
  EXPECT_PRED_FORMAT2(same_bits, DBL_EPSILON, DblEpsilon());
  EXPECT_PRED_FORMAT2(same_bits, DBL_MIN, DblMin());
}

}  // namespace
