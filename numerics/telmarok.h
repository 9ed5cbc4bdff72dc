/* Telmarok's numerical exports, for C and C++ callers of Telmarok.xll or libtelmarok.so.
 *
 * Every function takes and returns IEEE-754 doubles, is pure and reentrant, allocates
 * nothing and never fails other than through its value (NaN, an infinity, or a documented
 * finite sentinel). On 32-bit Windows every export uses the stdcall convention. */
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

/* Sensitivities of the undiscounted Bachelier price V = Bachelier(forward, strike, sigma, T, q),
 * each the derivative of that function itself (which prices -sigma as sigma, so vega, vanna and
 * the like change sign with sigma). Units: those of the forward for V; T in any time unit,
 * sigma per square root of that unit. With theta = +1 for a call (q >= 0), -1 for a put, s =
 * |sigma|*sqrt(T) and d = (forward - strike)/s:
 *   BachelierDelta      dV/dforward = theta*Phi(theta*d)
 *   BachelierDualDelta  dV/dstrike = -delta
 *   BachelierGamma      d2V/dforward2 = phi(d)/s
 *   BachelierVega       dV/dsigma = sqrt(T)*phi(d) (negative for sigma < 0)
 *   BachelierTheta      -dV/dT = -|sigma|*phi(d)/(2*sqrt(T)): the change of value as one unit of
 *                       T passes, negative for a bought option
 *   BachelierVanna      d2V/dforward dsigma = -phi(d)*d/sigma
 *   BachelierVolga      d2V/dsigma2 = phi(d)*d*(forward - strike)/sigma^2
 *   BachelierDigital    Phi(theta*d), the probability of finishing in the money (the undiscounted
 *                       cash-or-nothing price)
 * Where s is below DBL_MIN (sigma = 0, T = 0, or both so small) the price is the intrinsic value
 * and each function gives its limit as s goes to 0 from above: delta and digital the step (1/2
 * at the money), gamma, vega, theta, vanna and volga 0 away from the money; at the money gamma
 * is +inf, vega sqrt(T)*phi(0) (0 at T = 0), theta -|sigma|*phi(0)/(2*sqrt(T)) (-inf at T = 0,
 * -0 at sigma = 0, where V does not depend on T), vanna and volga 0. An infinite forward or
 * strike is treated as the same limit. T < 0 and NaN arguments give NaN; s = +inf gives the
 * values at d = 0 where they are defined (theta with sigma and T both infinite is NaN).
 * The sensitivities of a present value discount*V, with the discount factor held fixed, are
 * discount times these; a discount factor exp(-r*T) adds r*PV to theta. */
double TELMAROK_CALL BachelierDelta(double forward, double strike, double sigma, double T, double q);
double TELMAROK_CALL BachelierDualDelta(double forward, double strike, double sigma, double T, double q);
double TELMAROK_CALL BachelierGamma(double forward, double strike, double sigma, double T, double q);
double TELMAROK_CALL BachelierVega(double forward, double strike, double sigma, double T, double q);
double TELMAROK_CALL BachelierTheta(double forward, double strike, double sigma, double T, double q);
double TELMAROK_CALL BachelierVanna(double forward, double strike, double sigma, double T, double q);
double TELMAROK_CALL BachelierVolga(double forward, double strike, double sigma, double T, double q);
double TELMAROK_CALL BachelierDigital(double forward, double strike, double sigma, double T, double q);

/* All of them in one pass: out[0..8] = price, delta, dual delta, gamma, vega, theta, vanna,
 * volga, digital, each with the bits of the single function. */
void TELMAROK_CALL BachelierGreeks(double forward, double strike, double sigma, double T, double q,
                                   double out[9]);

/* Present values: BachelierPV = discount*Bachelier(...), TelmarokPV = Telmarok(pv/discount,
 * ...) bit for bit. discount is the discount factor (or the annuity of a swaption); one that is
 * not positive and finite (<= 0, infinite, NaN) gives NaN. */
double TELMAROK_CALL BachelierPV(double forward, double strike, double sigma, double T, double q,
                                 double discount);
double TELMAROK_CALL TelmarokPV(double pv, double forward, double strike, double T, double q,
                                double discount);

/* The implied volatility and its sensitivities, from the implicit function theorem at the
 * recovered sigma: out[0] = sigma = Telmarok(price, ...), out[1] = dsigma/dprice = 1/vega,
 * out[2] = dsigma/dforward = -delta/vega, out[3] = dsigma/dstrike = -(dual delta)/vega,
 * out[4] = dsigma/dT = -sigma/(2*T); delta and vega at |sigma|. Below the intrinsic value
 * out[0] is -1.7976931348623157e308 and out[1..4] NaN. Where vega is 0 (at the intrinsic
 * value away from the money, where sigma is 0, or where the time value is below what a double
 * can carry) out[1] is +inf and out[2], out[3] NaN. T = 0 above the intrinsic value gives
 * sigma = +inf, out[1..3] NaN and out[4] = -inf. */
void TELMAROK_CALL TelmarokDerivatives(double price, double forward, double strike, double T, double q,
                                       double out[5]);

/* The normal volatility of a shifted Black-76 (lognormal) volatility black_vol: the undiscounted
 * Black price of the out-of-the-money option (a call for strike >= forward, a put below) on
 * forward + shift and strike + shift, evaluated without cancellation, inverted with Telmarok on
 * forward and strike. forward + shift and strike + shift must be positive and finite, else the
 * result is NaN; the sign of black_vol is ignored; black_vol*sqrt(T) = 0 gives 0 away from the
 * money; the rest as Telmarok. */
double TELMAROK_CALL NormalVolFromBlack(double forward, double strike, double black_vol, double T,
                                        double shift);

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
