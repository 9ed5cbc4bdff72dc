// The accuracy that Telmarok states for its functions: the largest error, in units in the last
// place of the exact value, per function and per region of its algorithm. The MPFR accuracy
// tests assert these bounds and the accuracy report (tools/accuracy_report) prints them beside
// what it measures, so a change that makes a function less accurate fails a test, and the
// report never claims what the tests do not check.
//
// Each bound is the worst error measured over the dense samples of the report, rounded up
// with a little room. Where the error grows with |x| (the left tails, where x^2/2 cannot be
// formed exactly before the exponential), the bound is the one over the whole region as
// sampled, and the comment gives its growth.
#ifndef TELMAROK_TESTS_ACCURACY_BOUNDS_H
#define TELMAROK_TESTS_ACCURACY_BOUNDS_H

namespace telmarok::accuracy_bounds {

// erf_cody, by region of |x| (Cody's CALERF).
inline constexpr double erf_region1 = 1.0;  // |x| <= 0.46875
inline constexpr double erf_region2 = 1.0;  // 0.46875 < |x| <= 4
inline constexpr double erf_region3 = 1.0;  // 4 < |x| < 26.543

// erfc_cody.
inline constexpr double erfc_region1 = 1.0;   // |x| <= 0.46875
inline constexpr double erfc_region2 = 2.0;   // 0.46875 < x <= 4
inline constexpr double erfc_region3 = 2.0;   // 4 < x < 26.543
inline constexpr double erfc_negative = 1.0;  // -26.543 < x < -0.46875: 2 - erfc(|x|)

// norm_cdf (and NormCdf).
inline constexpr double norm_cdf_series = 400.0;            // -37.5 <= x <= -10
inline constexpr double norm_cdf_erfc_region3_left = 60.0;  // -10 < x < -5.657
inline constexpr double norm_cdf_erfc_region2_left = 20.0;  // -5.657 <= x < -0.663
inline constexpr double norm_cdf_erfc_region1 = 2.0;        // |x| <= 0.663
inline constexpr double norm_cdf_right = 2.0;               // x > 0.663

// inverse_norm_cdf (AS 241), by the region that serves u.
inline constexpr double inverse_norm_cdf_central = 2.0;       // |u - 0.5| <= 0.425
inline constexpr double inverse_norm_cdf_intermediate = 2.0;  // r = sqrt(-ln min(u, 1-u)) < 5
inline constexpr double inverse_norm_cdf_far = 2.0;           // r >= 5

// normalised_bachelier, x Phi(x) + phi(x), at an exact double x.
inline constexpr double normalised_bachelier_central = 2.0;     // |x| <= 0.6120031809624807
inline constexpr double normalised_bachelier_region3 = 3.0;     // -3.5 <= x < -0.612
inline constexpr double normalised_bachelier_left_tail = 400.0; // -37 <= x < -3.5
inline constexpr double normalised_bachelier_right = 2.0;       // x > 0.612

// Bachelier, the price of (F, K, sigma, T) at x = theta (F - K) / (sigma sqrt T).
inline constexpr double bachelier_central = 3.0;
inline constexpr double bachelier_region3 = 5.0;
inline constexpr double bachelier_left_tail = 800.0;
inline constexpr double bachelier_right = 3.0;

}  // namespace telmarok::accuracy_bounds

#endif
