// Accuracy of NormPdf, norm_cdf and inverse_norm_cdf against MPFR at 200 bits, over dense
// deterministic samples of every region. Each bound is a stated bound of accuracy_bounds.h
// (the measured maximum here and in the accuracy report, rounded up a little); a failure
// prints the maximum, the worst input and the RMS error.
//
// The density and the lower tail carry the rounding of x*x into exp(-x*x/2), a relative error
// of up to x*x/2 * 2^-53: about 350 ulps near x = -37.5. That is the method, not a fault.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/telmarok.h"
#include "accuracy_bounds.h"
#include "ulp.h"

namespace {

using telmarok_test::above;
using telmarok_test::below;

constexpr mpfr_prec_t PRECISION = 200;
constexpr int SAMPLES = 4000;
constexpr std::uint64_t SEED = 0x4e0a11cdULL;

class Reference {
 public:
  Reference() {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_inits2(PRECISION, value_, t_, u_, x_, nullptr);
  }
  ~Reference() { mpfr_clears(value_, t_, u_, x_, nullptr); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  // exp(-x^2/2)/sqrt(2 pi) of the exact x held in t_, into out.
  void density(mpfr_t out, const mpfr_t x) {
    mpfr_sqr(out, x, MPFR_RNDN);
    mpfr_div_2ui(out, out, 1, MPFR_RNDN);
    mpfr_neg(out, out, MPFR_RNDN);
    mpfr_exp(out, out, MPFR_RNDN);
    mpfr_const_pi(u_, MPFR_RNDN);
    mpfr_mul_2ui(u_, u_, 1, MPFR_RNDN);
    mpfr_sqrt(u_, u_, MPFR_RNDN);
    mpfr_div(out, out, u_, MPFR_RNDN);
  }
  // erfc(-x/sqrt 2)/2 of the exact x, into out.
  void cdf(mpfr_t out, const mpfr_t x) {
    mpfr_set_ui(u_, 2, MPFR_RNDN);
    mpfr_sqrt(u_, u_, MPFR_RNDN);
    mpfr_div(out, x, u_, MPFR_RNDN);
    mpfr_neg(out, out, MPFR_RNDN);
    mpfr_erfc(out, out, MPFR_RNDN);
    mpfr_div_2ui(out, out, 1, MPFR_RNDN);
  }

  const mpfr_t& pdf(double x) {
    mpfr_set_d(t_, x, MPFR_RNDN);
    density(value_, t_);
    return value_;
  }
  const mpfr_t& phi(double x) {
    mpfr_set_d(t_, x, MPFR_RNDN);
    cdf(value_, t_);
    return value_;
  }
  // The x with Phi(x) = u, by two Newton steps x -= (Phi(x) - u)/phi(x) from the double
  // result itself: that is within a few ulps, so each step squares a relative error of
  // about 1e-15 and two leave far less than 2^-150.
  const mpfr_t& inverse(double u, double start) {
    mpfr_set_d(x_, start, MPFR_RNDN);
    for (int step = 0; step < 2; ++step) {
      cdf(value_, x_);
      mpfr_sub_d(value_, value_, u, MPFR_RNDN);
      density(t_, x_);
      mpfr_div(value_, value_, t_, MPFR_RNDN);
      mpfr_sub(x_, x_, value_, MPFR_RNDN);
    }
    mpfr_set(value_, x_, MPFR_RNDN);
    return value_;
  }

 private:
  mpfr_t value_, t_, u_, x_;
};

struct Region {
  const char* name;
  double lo, hi;
  double bound;  // ulps
};

// |x| <= 0.4687*sqrt(2) = 0.6629 is erfc's region 1.
constexpr double ERFC_REGION1 = 0.66291260736238833;

// Bounds: the stated bounds of accuracy_bounds.h, which the accuracy report prints.
namespace bounds = telmarok::accuracy_bounds;
const Region pdf_regions[] = {
    {"NormPdf, |x| <= 1", -1.0, 1.0, bounds::norm_pdf_central},
    {"NormPdf, 1 < x <= 10", above(1.0), 10.0, bounds::norm_pdf_middle},
    {"NormPdf, 10 < x <= 38.6", above(10.0), 38.6, bounds::norm_pdf_tail},
};
const Region cdf_regions[] = {
    {"norm_cdf, erfc region 1", -ERFC_REGION1, ERFC_REGION1, bounds::norm_cdf_erfc_region1},
    {"norm_cdf, -10 < x < -0.66", above(-10.0), below(-ERFC_REGION1), bounds::norm_cdf_left},
    {"norm_cdf, 0.66 < x <= 8.3", above(ERFC_REGION1), 8.3, bounds::norm_cdf_right},
    {"norm_cdf, series, -37.5 <= x <= -10", -37.5, -10.0, bounds::norm_cdf_series},
    {"norm_cdf, series, down to subnormals", -38.5, below(-37.5), bounds::norm_cdf_series_subnormal},
};
const Region inverse_regions[] = {
    {"inverse_norm_cdf, central", 0.075, 0.925, bounds::inverse_norm_cdf_central},
    {"inverse_norm_cdf, intermediate, u < 0.5", 1.3888e-11, below(0.075), bounds::inverse_norm_cdf_intermediate_lower},
    {"inverse_norm_cdf, intermediate, u > 0.5", above(0.925), 1.0 - 1.3888e-11, bounds::inverse_norm_cdf_intermediate_upper},
    {"inverse_norm_cdf, far tail, u < 0.5", DBL_MIN, 1.3887e-11, bounds::inverse_norm_cdf_far_lower},
    {"inverse_norm_cdf, far tail, subnormal u", 0x0.0000000000001p-1022, below(DBL_MIN), bounds::inverse_norm_cdf_far_subnormal},
    {"inverse_norm_cdf, far tail, u > 0.5", 1.0 - 1.3887e-11, below(1.0), bounds::inverse_norm_cdf_far_upper},
};

TEST(NormalDistributionAccuracy, NormPdf) {
  Reference reference;
  for (const Region& region : pdf_regions) {
    telmarok_test::WorstCase worst;
    for (double x : telmarok_test::samples(region.lo, region.hi, SAMPLES, SEED))
      worst.add(x, telmarok_test::ulp_error(NormPdf(x), reference.pdf(x)));
    EXPECT_LE(worst.max_ulps, region.bound) << region.name << ": " << worst.describe();
  }
}

TEST(NormalDistributionAccuracy, NormCdf) {
  Reference reference;
  for (const Region& region : cdf_regions) {
    telmarok_test::WorstCase worst;
    for (double x : telmarok_test::samples(region.lo, region.hi, SAMPLES, SEED))
      worst.add(x, telmarok_test::ulp_error(norm_cdf(x), reference.phi(x)));
    EXPECT_LE(worst.max_ulps, region.bound) << region.name << ": " << worst.describe();
  }
}

TEST(NormalDistributionAccuracy, InverseNormCdf) {
  Reference reference;
  for (const Region& region : inverse_regions) {
    telmarok_test::WorstCase worst;
    for (double u : telmarok_test::samples(region.lo, region.hi, SAMPLES, SEED)) {
      const double x = inverse_norm_cdf(u);
      worst.add(u, telmarok_test::ulp_error(x, reference.inverse(u, x)));
    }
    EXPECT_LE(worst.max_ulps, region.bound) << region.name << ": " << worst.describe();
  }
}

}  // namespace
