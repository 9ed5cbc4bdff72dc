/* Telmarok's numerical exports, for C and C++ callers of Telmarok.xll or libtelmarok.so.
 *
 * Every function takes and returns IEEE-754 doubles, is pure and reentrant, allocates
 * nothing and never fails other than through its value (NaN, an infinity, or a documented
 * finite sentinel). On 32-bit Windows every export uses the stdcall convention.
 *
 * The same bits everywhere: every function computes in IEEE-754 double precision in one fixed
 * order, with the library's own exp and log (telmarok_exp, telmarok_log), never the platform's.
 * So each gives the same result, to the bit, in libtelmarok.so on Linux on any x86-64 processor
 * and whichever variant of its mathematics glibc selects, in the 64-bit and the 32-bit
 * Telmarok.xll (also called from a process at 53-bit x87 precision, as Excel is started), and
 * in the Python package; a NaN result is NaN everywhere, its sign and payload aside. This is
 * tested on x86-64 Linux and under wine; other architectures (such as aarch64) and Excel itself
 * are untested. The guarantee assumes the default floating-point environment: a caller that
 * sets another rounding mode, or flush-to-zero or denormals-are-zero, gets other results.
 * Floating-point exception flags and errno are not part of the contract; as it happens no
 * function sets errno, and inverse_norm_cdf signals its pole (u = 0 and u = 1, giving -inf and
 * +inf) with the divide-by-zero flag and its domain error (u < 0 or u > 1, NaN) with the
 * invalid flag, as C99's Annex F has log do. */
#ifndef TELMAROK_NUMERICS_TELMAROK_H
#define TELMAROK_NUMERICS_TELMAROK_H

/* The release of the library, the one place it is written: the build, the packages and the
 * Python package read it from here. */
#define TELMAROK_VERSION_MAJOR 1
#define TELMAROK_VERSION_MINOR 0
#define TELMAROK_VERSION_PATCH 0
#define TELMAROK_VERSION_STRING "1.0.0"

#if defined(_WIN32) && !defined(_WIN64)
#define TELMAROK_CALL __stdcall
#else
#define TELMAROK_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error functions (Cody's rational Chebyshev approximations). */
double TELMAROK_CALL erf_cody(double x);
double TELMAROK_CALL erfc_cody(double x);
double TELMAROK_CALL erfcx_cody(double x); /* exp(x*x) * erfc(x) */

/* Standard normal distribution. NormCdf and norm_cdf are the same function. */
double TELMAROK_CALL NormPdf(double x);
double TELMAROK_CALL NormCdf(double x);
double TELMAROK_CALL norm_cdf(double x);
double TELMAROK_CALL inverse_norm_cdf(double u);
double TELMAROK_CALL DblEpsilon(void);
double TELMAROK_CALL DblMin(void);

/* PhiTilde(x) = Phi(x) + phi(x)/x and its inverse. */
double TELMAROK_CALL PhiTilde(double x);
double TELMAROK_CALL InvPhiTilde(double v);

/* Undiscounted Bachelier (normal model) price of a call (q >= 0) or put (q < 0). */
double TELMAROK_CALL Bachelier(double forward, double strike, double sigma, double T, double q);

/* Implied Bachelier (normal) volatility of an undiscounted call (q >= 0) or put (q < 0)
 * price. Returns 0 for a price equal to the intrinsic value and -1.7976931348623157e308
 * for a price below it. At the money (forward == strike) nothing is compared: the result is
 * price*sqrt(2*pi)/sqrt(T) for any price, so a negative price gives a negative volatility
 * there, not the sentinel. */
double TELMAROK_CALL Telmarok(double price, double forward, double strike, double T, double q);

/* The exponential and the natural logarithm that every function above uses: the library's
 * own, within 0.52 ulp over the whole double range (subnormal results of exp included) and
 * correctly rounded for all but a few arguments in 10^4. Special arguments as C99's Annex F
 * has them: exp(+-0) = 1, exp(+inf) = +inf, exp(-inf) = +0, overflow to +inf, gradual
 * underflow; log(+-0) = -inf, log(x < 0) = NaN, log(1) = +0, log(+inf) = +inf; NaN in, NaN
 * out. Not registered as worksheet functions. */
double TELMAROK_CALL telmarok_exp(double x);
double TELMAROK_CALL telmarok_log(double x);

#ifdef __cplusplus
}
#endif

#endif
