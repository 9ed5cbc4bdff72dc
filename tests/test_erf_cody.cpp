// erf_cody, erfc_cody and erfcx_cody: special values, region boundaries, and bit patterns that
// only the written evaluation order produces.
//
// Expected bits come from the strict double evaluation. Where a path calls exp, the test holds
// the exp-free part as bits and applies the library's exp (the export telmarok_exp) itself, the
// same way the function does.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "numerics/internal.h"
#include "numerics/telmarok.h"
#include "ulp.h"

using namespace telmarok_test;

namespace {

constexpr double Subnormal2 = 0x0.8000000000000p-1022;

constexpr double THRESH = 0x1.e000000000000p-2;
constexpr double XSMALL = 0x1.ffe5ab7e8ad5ep-54;
constexpr double XBIG = 0x1.a8b020c49ba5ep+4;
constexpr double XHUGE = 0x1.ffeeb00000000p+25;
constexpr double XMAX = 0x1.203a27a37512dp+1021;
constexpr double XNEG = -0x1.aa0c49ba5e354p+4;
constexpr double XINF = 0x1.fdcf158adbb99p+1023;
constexpr double SQRPI = 0x1.20dd750429b6dp-1;
constexpr double XBIG_ERFCX = 0x1.5c01a86541d8bp-6;  // region 3 summed, no exp
constexpr double A4 = 0x1.912c1535d121ap+11;
constexpr double B4 = 0x1.63879423b87adp+11;

// exp(-y*y) as the function forms it, split at sixteenths into two exponentials.
double exp_minus_square(double y) {
  const double t = std::trunc(16.0 * y) / 16.0;
  return telmarok_exp(-t * t) * telmarok_exp(-((y - t) * (y + t)));
}

struct Case {
  double x;
  double erf;
  double erfc;
  double erfcx;
};

// Arguments whose results use no exp (or only exp(0)), so the bits are the same everywhere.
const Case special_cases[] = {
    {0.0, 0.0, 1.0, 1.0},
    {-0.0, -0.0, 1.0, 1.0},
    {NaN, NaN, NaN, NaN},
    {Inf, 1.0, 0.0, 0.0},
    {-Inf, -1.0, 2.0, XINF},
    {DBL_MAX, 1.0, 0.0, 0.0},
    {-DBL_MAX, -1.0, 2.0, XINF},
    // erf and erfc are settled from XBIG on; erfcx still needs the region-3 sum or SQRPI/y.
    {XBIG, 1.0, 0.0, XBIG_ERFCX},
    {30.0, 1.0, 0.0, 0x1.33f3abfd60d6fp-6},
    {XMAX, 1.0, 0.0, 0.0},
    {-30.0, -1.0, 2.0, XINF},
};

TEST(ErfCody, SpecialAndSaturatedArguments) {
  for (const Case& c : special_cases) {
    SCOPED_TRACE(telmarok_test::hex(c.x));
    EXPECT_PRED_FORMAT2(same_bits, c.erf, erf_cody(c.x));
    EXPECT_PRED_FORMAT2(same_bits, c.erfc, erfc_cody(c.x));
    EXPECT_PRED_FORMAT2(same_bits, c.erfcx, erfcx_cody(c.x));
  }
}

TEST(ErfCody, ExportsAreTheSelectorsOfCalerf) {
  for (double x : {-30.0, -5.0, -1.0, -0.25, 0.3, 2.5, 10.0, 1e8}) {
    EXPECT_PRED_FORMAT2(same_bits, telmarok::calerf(x, 0), erf_cody(x));
    EXPECT_PRED_FORMAT2(same_bits, telmarok::calerf(x, 1), erfc_cody(x));
    EXPECT_PRED_FORMAT2(same_bits, telmarok::calerf(x, 2), erfcx_cody(x));
  }
}

// Below XSMALL the polynomial terms vanish: erf(x) = x*A4/B4, exactly, down to subnormals.
TEST(ErfCody, TinyArgumentsUseTheLeadingTermOnly) {
  for (double x : {XSMALL, -XSMALL, 1e-20, -3e-100, DBL_MIN, -DBL_MIN, Subnormal2, -Subnormal,
                   Subnormal}) {
    SCOPED_TRACE(telmarok_test::hex(x));
    const double erf = x * A4 / B4;
    EXPECT_PRED_FORMAT2(same_bits, erf, erf_cody(x));
    EXPECT_PRED_FORMAT2(same_bits, 1.0 - erf, erfc_cody(x));
    EXPECT_PRED_FORMAT2(same_bits, 1.0 - erf, erfcx_cody(x));  // exp(0) = 1
  }
}

// Region boundaries are closed on the left region's side: 0.46875 is region 1, 4 is region 2,
// and just below XHUGE erfcx is still summed (the shortcut SQRPI/y is one unit off there).
TEST(ErfCody, RegionBoundaries) {
  EXPECT_PRED_FORMAT2(same_bits, 0x1.f86faa9428f9cp-2, erf_cody(THRESH));
  EXPECT_PRED_FORMAT2(same_bits, -0x1.f86faa9428f9cp-2, erf_cody(-THRESH));
  EXPECT_PRED_FORMAT2(same_bits, 0x1.03c82ab5eb832p-1, erfc_cody(THRESH));
  EXPECT_PRED_FORMAT2(same_bits, 0x1.7e1beaa50a3e7p+0, erfc_cody(-THRESH));
  EXPECT_PRED_FORMAT2(same_bits, 0x1.18932bf08e155p-3, erfcx_cody(4.0));
  EXPECT_PRED_FORMAT2(same_bits, 0x1.20e739d5b658cp-27, erfcx_cody(below(XHUGE)));
  EXPECT_PRED_FORMAT2(same_bits, SQRPI / XHUGE, erfcx_cody(XHUGE));
  EXPECT_PRED_FORMAT2(same_bits, SQRPI / 1e300, erfcx_cody(1e300));
  EXPECT_PRED_FORMAT2(same_bits, SQRPI / below(XMAX), erfcx_cody(below(XMAX)));
  EXPECT_PRED_FORMAT2(same_bits, 0.0, erfcx_cody(XMAX));
}

TEST(ErfCody, UnderflowAndOverflowEdges) {
  // erfc(y) is in the smallest normal binade just below XBIG, zero from XBIG on.
  EXPECT_GT(erfc_cody(below(XBIG)), 0.0);
  EXPECT_LT(erfc_cody(below(XBIG)), 1e-307);
  // erfcx(x) ~ 2 exp(x^2) stays finite down to XNEG and is the finite XINF below it.
  EXPECT_TRUE(std::isfinite(erfcx_cody(XNEG)));
  EXPECT_GT(erfcx_cody(XNEG), 1e307);
  EXPECT_PRED_FORMAT2(same_bits, XINF, erfcx_cody(below(XNEG)));
  EXPECT_PRED_FORMAT2(same_bits, XINF, erfcx_cody(-1e300));
}

// Inputs found by evaluating the same formulas with fused multiply-adds and in x87 extended
// precision: each of those evaluations gives other bits here, so a build that lets either in
// fails. The exp-free parts are given as bits; exp is the platform's. The rows marked so in each
// table are printed by tools/bit_pinning, with the command named above the table, run from the
// top of the tree; `bit_pinning check TABLE` tells which build changes each of the others.
struct RationalCase {
  double x;
  double value;
};

// erf and erfc in region 1: no exp at all.
// Printed by tools/bit_pinning: build/win32/wine-run build/win32/tools/bit_pinning/bit_pinning.exe erf_region1
const RationalCase region1_erf[] = {
    // found by hand with the FMA and x87 builds, before the finder
    {0x1.b0d80cea21966p-2, 0x1.ccd17b9f767d1p-2},
    {-0x1.a45718915862ep-2, -0x1.c0f5151cb4aep-2},
    {-0x1.da8cf5d3216dp-2, -0x1.f37ce74b59677p-2},
    {0x1.5e5b31cbeb1fp-2, 0x1.7c6f7027d1eafp-2},
    // printed by the finder's command named above
    {0x1.2d6f1f3fc5dcp-2, 0x1.4a8ec0ebb7dd2p-2},
    {-0x1.02fa9acb60675p-2, -0x1.1e1d164869895p-2},
    {-0x1.7d3fc71484a0ap-2, -0x1.9b1dbe119ca6p-2},
    {0x1.7be3618a456fp-2, 0x1.99c755d303dccp-2},
};
// Printed by tools/bit_pinning: build/win32/wine-run build/win32/tools/bit_pinning/bit_pinning.exe erfc_region1
const RationalCase region1_erfc[] = {
    // found by hand with the FMA and x87 builds, before the finder
    {-0x1.df124a7dcba64p-2, 0x1.7de6109de916p+0},
    {-0x1.8463ba8492501p-2, 0x1.68872ca95c9b9p+0},
    {0x1.8c96e5a2ea3f4p-2, 0x1.2af323f95d72ap-1},
    // printed by the finder's command named above
    {0x1.d15db764a716ep-2, 0x1.0a74255c8a914p-1},
    {0x1.5d0d78b229dbap-2, 0x1.426fd64c270c6p-1},
    {0x1.dfe9dd3f1721cp-2, 0x1.03d23143f42c2p-1},
};
// erfcx for positive y in regions 2 and 3: the rational functions, no exp.
// Printed by tools/bit_pinning: build/win32/wine-run build/win32/tools/bit_pinning/bit_pinning.exe erfcx_positive
const RationalCase erfcx_positive[] = {
    // found by hand with the FMA and x87 builds, before the finder
    {0x1.6965c3a1d179cp+0, 0x1.58ba81a314b5bp-2},
    {0x1.b014c0a49eaf3p-1, 0x1.e5b322e9bbbc7p-2},
    {0x1.167f5c38d846cp+1, 0x1.e7173b4fd0174p-3},
    {0x1.a979b0d220fa7p+1, 0x1.4da43897401fcp-3},
    {0x1.f922ec628d148p-2, 0x1.3d004e7078fcep-1},
    {0x1.5238c753551b7p+2, 0x1.add78e54490e4p-4},
    {0x1.3f44d219747e8p+2, 0x1.c6725605e6616p-4},
    {0x1.21b58488ba596p+2, 0x1.f2de2d22e02d2p-4},
    // printed by the finder's command named above
    {0x1.368802659aa16p+1, 0x1.bb48022d1e597p-3},
    {0x1.79eb99643322bp+1, 0x1.73f532f7c273fp-3},
    {0x1.143b77034ba4cp+1, 0x1.ea7fc48064ce9p-3},
    {0x1.d046fd78b6a26p+1, 0x1.339f135195cf3p-3},
    {0x1.d0a115f5110a7p+1, 0x1.3367461dbc14bp-3},
    {0x1.74bdfd52c32f8p+2, 0x1.872db9f3a941ep-4},
    {0x1.6084a2224d2cp+2, 0x1.9cf3b8433a315p-4},
    {0x1.6fa9ef515966ap+2, 0x1.8c6e1e409f2c7p-4},
};
// erf(x) in regions 2 and 3. The rows found while exp was the platform's hold for any faithful
// exp, whose 1-ulp freedom (0.5 - r) + 0.5 absorbs there; the later ones need the library's.
// Printed by tools/bit_pinning: build/win32/wine-run build/win32/tools/bit_pinning/bit_pinning.exe erf_outer
const RationalCase erf_outer[] = {
    // found by hand with the FMA and x87 builds, before the finder
    {0x1.f0c9b22f6711ep+0, 0x1.fce5662612fc2p-1},
    {0x1.333e608b05ebep+0, 0x1.d21aa61889d6ap-1},
    {-0x1.f16477d0c26aep+0, -0x1.fced7282c6e68p-1},
    {-0x1.bd7ff5fa9edfep+0, -0x1.f8e84eb89a0b2p-1},
    // printed by the finder's command named above
    {0x1.d80da8cbdf25p-1, 0x1.9d8dfef000cbep-1},
    {0x1.3dd4cc2c2fbaap+0, 0x1.d77cefd4a1deap-1},
    {-0x1.1b26aa0cc0165p+0, -0x1.c3b3abb589144p-1},
    {0x1.df7ad390e146p-1, 0x1.a116a50b1aa98p-1},
    // printed by the finder with the library's own exp and log
    {0x1.03434cf567aafp-1, 0x1.0d5aa9e8920fap-1},
    {0x1.c9aae3f13d5c2p-1, 0x1.966f99a9a8fb1p-1},
    {-0x1.3a06b4ba641a2p+0, -0x1.d59d9073debc5p-1},
    {0x1.44d5eb67fa82fp+0, 0x1.dac2467079fd7p-1},
};

TEST(ErfCody, BitsFixedByTheEvaluationOrder) {
  for (const RationalCase& c : region1_erf) {
    EXPECT_PRED_FORMAT2(same_bits, c.value, erf_cody(c.x)) << " x = " << telmarok_test::hex(c.x);
  }
  for (const RationalCase& c : region1_erfc) {
    EXPECT_PRED_FORMAT2(same_bits, c.value, erfc_cody(c.x)) << " x = " << telmarok_test::hex(c.x);
    // Region 1 of erfcx is exp(x*x) times the erfc value, with no reflection for x < 0.
    EXPECT_PRED_FORMAT2(same_bits, telmarok_exp(c.x * c.x) * c.value, erfcx_cody(c.x))
        << " x = " << telmarok_test::hex(c.x);
  }
  for (const RationalCase& c : erfcx_positive) {
    SCOPED_TRACE(telmarok_test::hex(c.x));
    const double y = c.x;
    EXPECT_PRED_FORMAT2(same_bits, c.value, erfcx_cody(y));
    // erfc scales the same value by the split exp(-y*y); erf and erfc(-y) reflect it, erf in
    // two half-steps.
    const double erfc = exp_minus_square(y) * c.value;
    EXPECT_PRED_FORMAT2(same_bits, erfc, erfc_cody(y));
    EXPECT_PRED_FORMAT2(same_bits, 2.0 - erfc, erfc_cody(-y));
    EXPECT_PRED_FORMAT2(same_bits, (0.5 - erfc) + 0.5, erf_cody(y));
    EXPECT_PRED_FORMAT2(same_bits, -((0.5 - erfc) + 0.5), erf_cody(-y));
    // erfcx(-y) = 2 exp(y*y) - erfcx(y), with exp(y*y) split at sixteenths toward zero.
    const double t = std::trunc(16.0 * -y) / 16.0;
    const double w = telmarok_exp(t * t) * telmarok_exp((-y - t) * (-y + t));
    EXPECT_PRED_FORMAT2(same_bits, (w + w) - c.value, erfcx_cody(-y));
  }
  for (const RationalCase& c : erf_outer) {
    EXPECT_PRED_FORMAT2(same_bits, c.value, erf_cody(c.x)) << " x = " << telmarok_test::hex(c.x);
  }
}

TEST(ErfCody, SymmetryAndReflection) {
  for (double x : {1e-300, 0.1, THRESH, above(THRESH), 1.0, 4.0, above(4.0), 10.0, 26.0}) {
    SCOPED_TRACE(telmarok_test::hex(x));
    EXPECT_PRED_FORMAT2(same_bits, -erf_cody(x), erf_cody(-x));
    if (x > THRESH) {
      EXPECT_PRED_FORMAT2(same_bits, 2.0 - erfc_cody(x), erfc_cody(-x));
    }
  }
}

}  // namespace
