// The accuracy that Telmarok states for its functions: the largest error, in units in the last
// place of the exact value, per function and per region of its algorithm. The MPFR accuracy
// tests (tests/accuracy_*.cpp) assert these bounds, and the accuracy report
// (tools/accuracy_report, docs/accuracy/README.md) prints them beside what it measures over its
// own, denser samples. So a change that makes a function less accurate fails a test, and the
// report states nothing that the tests do not check.
//
// Each bound is the larger of the worst errors that the tests and the report measure, rounded
// up a little. In the left tails the error grows with x*x: x*x/2 cannot be formed exactly before
// the exponential, so its rounding (up to x*x/2 * 2^-53) passes into the result as a relative
// error. That is the method's, and the bound is the one over the whole region.
#ifndef TELMAROK_TESTS_ACCURACY_BOUNDS_H
#define TELMAROK_TESTS_ACCURACY_BOUNDS_H

namespace telmarok::accuracy_bounds {

// erf_cody (Cody's CALERF regions: |x| <= 0.46875, <= 4, above).
inline constexpr double erf_tiny = 2.5;              // 0 < x <= 1e-8
inline constexpr double erf_region1 = 3.5;           // |x| <= 0.46875
inline constexpr double erf_region2 = 3.5;           // 0.46875 < x <= 4
inline constexpr double erf_region2_negative = 4.0;  // -4 <= x < -0.46875
inline constexpr double erf_region3 = 0.85;           // 4 < x <= 6.5 (erf is 1 beyond)

// erfc_cody.
inline constexpr double erfc_region1 = 2.0;             // |x| <= 0.46875
inline constexpr double erfc_region2 = 7.5;             // 0.46875 < x <= 4
inline constexpr double erfc_region2_negative = 1.3;    // -4 <= x < -0.46875
inline constexpr double erfc_region3 = 6.8;             // 4 < x < 26.543
inline constexpr double erfc_region3_negative = 0.55;   // -6.5 <= x < -4

// erfcx_cody.
inline constexpr double erfcx_region1 = 3.0;            // |x| <= 0.46875
inline constexpr double erfcx_region2 = 6.0;            // 0.46875 < x <= 4
inline constexpr double erfcx_region2_negative = 3.3;   // -4 <= x < -0.46875
inline constexpr double erfcx_region3 = 1.6;            // 4 < x <= 26.543
inline constexpr double erfcx_region3_negative = 5.3;   // -26.628 <= x < -4
inline constexpr double erfcx_large = 1.6;              // 26.543 <= x < 6.71e7
inline constexpr double erfcx_asymptotic = 1.0;        // 6.71e7 <= x < 2.53e307: SQRPI/x

// NormPdf.
inline constexpr double norm_pdf_central = 2.0;  // |x| <= 1
inline constexpr double norm_pdf_middle = 35;    // 1 < x <= 10
inline constexpr double norm_pdf_tail = 550;     // 10 < x <= 38.6

// norm_cdf (and NormCdf): 0.5 erfc_cody(-x/sqrt 2) above -10, the series at and below.
inline constexpr double norm_cdf_erfc_region1 = 1.9;      // |x| <= 0.6629 (erfc's region 1)
inline constexpr double norm_cdf_left = 125;              // -10 < x < -0.6629
inline constexpr double norm_cdf_right = 2.0;             // 0.6629 < x <= 8.3
inline constexpr double norm_cdf_series = 550;            // -37.5 <= x <= -10
inline constexpr double norm_cdf_series_subnormal = 530;  // -38.5 <= x < -37.5

// inverse_norm_cdf (AS 241), by the region that serves u.
inline constexpr double inverse_norm_cdf_central = 6.0;             // 0.075 <= u <= 0.925
inline constexpr double inverse_norm_cdf_intermediate_lower = 5.5;  // 1.3888e-11 <= u < 0.075
inline constexpr double inverse_norm_cdf_intermediate_upper = 5.5;  // 0.925 < u <= 1 - 1.3888e-11
inline constexpr double inverse_norm_cdf_far_lower = 6.5;           // DBL_MIN <= u <= 1.3887e-11
inline constexpr double inverse_norm_cdf_far_subnormal = 4.4;       // 0 < u < DBL_MIN
inline constexpr double inverse_norm_cdf_far_upper = 3.5;           // 1 - 1.3887e-11 <= u < 1

// normalised_bachelier, x Phi(x) + phi(x), at an exact double x.
inline constexpr double normalised_bachelier_central = 2.7;    // |x| <= 0.6120031809624807
inline constexpr double normalised_bachelier_region3 = 9.0;    // -3.5 <= x < -0.612
inline constexpr double normalised_bachelier_right = 1.5;      // 0.612 < x <= 40
inline constexpr double normalised_bachelier_left_tail = 700;  // -37 <= x < -3.5
// ... and there the error divided by max(1, x*x/2).
inline constexpr double normalised_bachelier_left_tail_per_half_square = 1.5;

// InvPhiTilde(PhiTilde(x)) against x.
inline constexpr double inv_phi_tilde_round_trip_body = 2.0;       // -37.3 <= x <= -1
inline constexpr double inv_phi_tilde_round_trip_near_zero = 3.0;  // -1 <= x <= -1e-12
inline constexpr double inv_phi_tilde_round_trip_positive = 4.0;   // 1e-12 <= x <= 0.316

// Bachelier, the price of (F, K, sigma, T), by x = theta (F - K) / (sigma sqrt T). Here the
// roundings of sigma sqrt T and of the quotient x are part of the function's error, and the
// price amplifies a relative error e of x about x*x times where it is far out of the money.
inline constexpr double bachelier_central = 6.0;     // |x| <= 0.612
inline constexpr double bachelier_region3 = 30;      // -3.5 <= x < -0.612
inline constexpr double bachelier_left_tail = 3500;  // -37 <= x < -3.5
inline constexpr double bachelier_left_tail_per_square = 3.0;  // ... divided by x*x
inline constexpr double bachelier_right = 2.5;       // x > 0.612

// Telmarok(Bachelier(F, K, sigma, T, q), F, K, T, q) against sigma, out of the money, in ulps
// of sigma.
inline constexpr double telmarok_round_trip_near = 6.0;  // |F - K| <= 3.5 sigma sqrt T
inline constexpr double telmarok_round_trip_far = 4.0;   // 3.5 < |F - K| / (sigma sqrt T) <= 36

// Telmarok, the implied volatility: |sigma - sigma*| / sigma* in units of 2^-52, where sigma* is
// the exact implied volatility of the price given (a double), for |F - K| up to 36 sigma sqrt T
// on either side of the money wherever the price carries a time value.
inline constexpr double implied_volatility = 3.0;

}  // namespace telmarok::accuracy_bounds

#endif
