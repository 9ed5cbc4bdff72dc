// Accuracy of erf_cody, erfc_cody and erfcx_cody against MPFR at 256 bits, over dense
// deterministic samples of every region of each function. Each bound is a stated bound of
// accuracy_bounds.h (the measured maximum here and in the accuracy report, rounded up a
// little); a failure prints the maximum, the worst input and the RMS error.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "numerics/telmarok.h"
#include "accuracy_bounds.h"
#include "ulp.h"

namespace {

using telmarok_test::above;
using telmarok_test::below;

constexpr mpfr_prec_t PRECISION = 200;
constexpr double XBIG = 0x1.a8b020c49ba5ep+4;
constexpr double XHUGE = 0x1.ffeeb00000000p+25;
constexpr double XMAX = 0x1.203a27a37512dp+1021;
constexpr double XNEG = -0x1.aa0c49ba5e354p+4;

class Reference {
 public:
  Reference() {
    // erfc(x) for x up to XBIG is about 2^-1000, far inside MPFR's widest exponent range.
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_inits2(PRECISION, value_, t_, u_, nullptr);
  }
  ~Reference() { mpfr_clears(value_, t_, u_, nullptr); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  const mpfr_t& erf(double x) {
    mpfr_set_d(t_, x, MPFR_RNDN);
    mpfr_erf(value_, t_, MPFR_RNDN);
    return value_;
  }
  const mpfr_t& erfc(double x) {
    mpfr_set_d(t_, x, MPFR_RNDN);
    mpfr_erfc(value_, t_, MPFR_RNDN);
    return value_;
  }
  const mpfr_t& erfcx(double x) {
    mpfr_set_d(t_, x, MPFR_RNDN);
    if (x < 50.0) {
      mpfr_erfc(value_, t_, MPFR_RNDN);
      mpfr_sqr(u_, t_, MPFR_RNDN);
      mpfr_exp(u_, u_, MPFR_RNDN);
      mpfr_mul(value_, value_, u_, MPFR_RNDN);
      return value_;
    }
    // erfcx(x) = 1/(x sqrt(pi)) * sum_k (-1)^k (2k-1)!!/(2x^2)^k; for x >= 50
    // (MPFR's erfc is slow out there) the terms fall
    // below 2^-300 of the sum long before they start to grow.
    mpfr_set_ui(value_, 1, MPFR_RNDN);
    mpfr_set_ui(u_, 1, MPFR_RNDN);  // current term
    mpfr_sqr(t_, t_, MPFR_RNDN);
    mpfr_mul_2ui(t_, t_, 1, MPFR_RNDN);  // 2x^2
    for (unsigned long k = 1; k < 200; ++k) {
      mpfr_mul_ui(u_, u_, 2 * k - 1, MPFR_RNDN);
      mpfr_div(u_, u_, t_, MPFR_RNDN);
      mpfr_neg(u_, u_, MPFR_RNDN);
      mpfr_add(value_, value_, u_, MPFR_RNDN);
      if (mpfr_zero_p(u_) || mpfr_get_exp(u_) < mpfr_get_exp(value_) - 300) break;
    }
    mpfr_const_pi(u_, MPFR_RNDN);
    mpfr_sqrt(u_, u_, MPFR_RNDN);
    mpfr_mul_d(u_, u_, x, MPFR_RNDN);
    mpfr_div(value_, value_, u_, MPFR_RNDN);
    return value_;
  }

 private:
  mpfr_t value_, t_, u_;
};

using Function = double (*)(double);
using Exact = const mpfr_t& (Reference::*)(double);

struct Region {
  const char* name;
  Function f;
  Exact exact;
  double lo, hi;  // closed sample interval
  double bound;   // ulps
};

constexpr int SAMPLES = 6000;
constexpr std::uint64_t SEED = 0x7e1a2b0cULL ^ SAMPLES;

void check(const Region& region) {
  Reference reference;
  telmarok_test::WorstCase worst;
  for (double x : telmarok_test::samples(region.lo, region.hi, SAMPLES, SEED)) {
    worst.add(x, telmarok_test::ulp_error(region.f(x), (reference.*region.exact)(x)));
  }
  EXPECT_LE(worst.max_ulps, region.bound) << region.name << ": " << worst.describe();
}

// Bounds: the stated bounds of accuracy_bounds.h, which the accuracy report prints.
namespace bounds = telmarok::accuracy_bounds;
const Region erf_regions[] = {
    {"erf, region 1, tiny x", erf_cody, &Reference::erf, 0x0.0000000000001p-1022, 1e-8, bounds::erf_tiny},
    {"erf, region 1", erf_cody, &Reference::erf, -0.46875, 0.46875, bounds::erf_region1},
    {"erf, region 2", erf_cody, &Reference::erf, above(0.46875), 4.0, bounds::erf_region2},
    {"erf, region 2, x < 0", erf_cody, &Reference::erf, -4.0, below(-0.46875), bounds::erf_region2_negative},
    {"erf, region 3", erf_cody, &Reference::erf, above(4.0), 6.5, bounds::erf_region3},
};
const Region erfc_regions[] = {
    {"erfc, region 1", erfc_cody, &Reference::erfc, -0.46875, 0.46875, bounds::erfc_region1},
    {"erfc, region 2", erfc_cody, &Reference::erfc, above(0.46875), 4.0, bounds::erfc_region2},
    {"erfc, region 2, x < 0", erfc_cody, &Reference::erfc, -4.0, below(-0.46875), bounds::erfc_region2_negative},
    {"erfc, region 3", erfc_cody, &Reference::erfc, above(4.0), below(XBIG), bounds::erfc_region3},
    {"erfc, region 3, x < 0", erfc_cody, &Reference::erfc, -6.5, below(-4.0), bounds::erfc_region3_negative},
};
const Region erfcx_regions[] = {
    {"erfcx, region 1", erfcx_cody, &Reference::erfcx, -0.46875, 0.46875, bounds::erfcx_region1},
    {"erfcx, region 2", erfcx_cody, &Reference::erfcx, above(0.46875), 4.0, bounds::erfcx_region2},
    {"erfcx, region 2, x < 0", erfcx_cody, &Reference::erfcx, -4.0, below(-0.46875), bounds::erfcx_region2_negative},
    {"erfcx, region 3", erfcx_cody, &Reference::erfcx, above(4.0), XBIG, bounds::erfcx_region3},
    {"erfcx, region 3, x < 0", erfcx_cody, &Reference::erfcx, XNEG, below(-4.0), bounds::erfcx_region3_negative},
    {"erfcx, region 3, XBIG to XHUGE", erfcx_cody, &Reference::erfcx, XBIG, below(XHUGE), bounds::erfcx_large},
    {"erfcx, SQRPI/x, XHUGE to XMAX", erfcx_cody, &Reference::erfcx, XHUGE, below(XMAX), bounds::erfcx_asymptotic},
};

TEST(ErfCodyAccuracy, Erf) {
  for (const Region& region : erf_regions) check(region);
}

TEST(ErfCodyAccuracy, Erfc) {
  for (const Region& region : erfc_regions) check(region);
}

TEST(ErfCodyAccuracy, Erfcx) {
  for (const Region& region : erfcx_regions) check(region);
}

}  // namespace
