// The array exports of telmarok.h. Each hands the arrays to the table of kernels chosen for
// this processor. Like the scalar exports, none touches the x87 control word: nothing in the
// kernels depends on it.
#include <cstddef>

#include "numerics/array_kernels.h"
#include "numerics/telmarok.h"

using std::ptrdiff_t;
using std::size_t;
using telmarok::active_array_kernels;

// Defines one exported function, NAME with _array pasted on, that forwards to the table member
// KERNEL. The table is looked up once per call, not per element, so a whole array goes through one
// instruction set. Strides count doubles, not bytes: sx = 2 reads x[0], x[2], x[4]. With n = 0 the
// kernel's loop never starts, so neither x nor y is read or written.
#define TELMAROK_UNARY_ARRAY(NAME, KERNEL)                                                   \
  void TELMAROK_CALL NAME##_array(size_t n, const double* x, ptrdiff_t sx, double* y, ptrdiff_t sy) { \
    active_array_kernels().KERNEL(n, x, sx, y, sy);                                          \
  }

extern "C" {

// The second argument must name a unary member of ArrayKernels; since it follows the dot, exp and
// log here pick table entries, not the C library functions. C linkage allows no overloads, so each
// pasted name must be unique, while two exports may share a kernel: NormCdf_array and
// norm_cdf_array both run norm_cdf.
TELMAROK_UNARY_ARRAY(erf_cody, erf_cody)
TELMAROK_UNARY_ARRAY(erfc_cody, erfc_cody)
TELMAROK_UNARY_ARRAY(erfcx_cody, erfcx_cody)
TELMAROK_UNARY_ARRAY(NormPdf, norm_pdf)
TELMAROK_UNARY_ARRAY(NormCdf, norm_cdf)
TELMAROK_UNARY_ARRAY(norm_cdf, norm_cdf)
TELMAROK_UNARY_ARRAY(inverse_norm_cdf, inverse_norm_cdf)
TELMAROK_UNARY_ARRAY(PhiTilde, phi_tilde)
TELMAROK_UNARY_ARRAY(InvPhiTilde, inv_phi_tilde)
TELMAROK_UNARY_ARRAY(telmarok_exp, exp)
TELMAROK_UNARY_ARRAY(telmarok_log, log)

void TELMAROK_CALL Bachelier_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                                   ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T,
                                   ptrdiff_t sT, const double* q, ptrdiff_t sq, double* y, ptrdiff_t sy) {
  // Each input carries its own stride, so pricing one forward against a run of strikes takes
  // sstrike = 1 and a stride of 0 for the other four, whose element 0 is then reused for every i.
  active_array_kernels().bachelier(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, y, sy);
}

// The price comes first and there is no sigma, as the result is the volatility. Bachelier_array
// has the same parameter types in another order, so arguments passed in its order would still
// compile.
void TELMAROK_CALL Telmarok_array(size_t n, const double* price, ptrdiff_t sprice, const double* forward,
                                  ptrdiff_t sforward, const double* strike, ptrdiff_t sstrike, const double* T,
                                  ptrdiff_t sT, const double* q, ptrdiff_t sq, double* y, ptrdiff_t sy) {
  active_array_kernels().telmarok(n, price, sprice, forward, sforward, strike, sstrike, T, sT, q, sq, y, sy);
}

// This and the sensitivity exports down to the digital take the operands of Bachelier_array in the
// same order. Their table members share one function type, so forwarding to the wrong member
// compiles without complaint; only the results would show it.
void TELMAROK_CALL BachelierDelta_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                       ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T, ptrdiff_t sT,
                       const double* q, ptrdiff_t sq, double* y, ptrdiff_t sy) {
  active_array_kernels().bachelier_delta(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, y, sy);
}

void TELMAROK_CALL BachelierDualDelta_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                       ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T, ptrdiff_t sT,
                       const double* q, ptrdiff_t sq, double* y, ptrdiff_t sy) {
  active_array_kernels().bachelier_dual_delta(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, y, sy);
}

void TELMAROK_CALL BachelierGamma_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                       ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T, ptrdiff_t sT,
                       const double* q, ptrdiff_t sq, double* y, ptrdiff_t sy) {
  active_array_kernels().bachelier_gamma(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, y, sy);
}

// y may be one of the inputs if it has the same stride. A shifted overlap is different: with y =
// sigma + 1 and strides of 1, the scalar loop reads back results it has just written, while a
// vector kernel has already loaded the old values, so the outcome would depend on the processor.
void TELMAROK_CALL BachelierVega_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                       ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T, ptrdiff_t sT,
                       const double* q, ptrdiff_t sq, double* y, ptrdiff_t sy) {
  active_array_kernels().bachelier_vega(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, y, sy);
}

void TELMAROK_CALL BachelierTheta_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                       ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T, ptrdiff_t sT,
                       const double* q, ptrdiff_t sq, double* y, ptrdiff_t sy) {
  active_array_kernels().bachelier_theta(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, y, sy);
}

// A negative stride walks backwards from the pointer, which must therefore name the first element
// used: for k[0] to k[2] in reverse, pass &k[2] with a stride of -1.
void TELMAROK_CALL BachelierVanna_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                       ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T, ptrdiff_t sT,
                       const double* q, ptrdiff_t sq, double* y, ptrdiff_t sy) {
  active_array_kernels().bachelier_vanna(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, y, sy);
}

void TELMAROK_CALL BachelierVolga_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                       ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T, ptrdiff_t sT,
                       const double* q, ptrdiff_t sq, double* y, ptrdiff_t sy) {
  active_array_kernels().bachelier_volga(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, y, sy);
}

void TELMAROK_CALL BachelierDigital_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                       ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T, ptrdiff_t sT,
                       const double* q, ptrdiff_t sq, double* y, ptrdiff_t sy) {
  active_array_kernels().bachelier_digital(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, y, sy);
}

// The discount is a sixth operand with its own stride, so a single factor for the whole array
// needs only sdiscount = 0.
void TELMAROK_CALL BachelierPV_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                                     ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T,
                                     ptrdiff_t sT, const double* q, ptrdiff_t sq, const double* discount,
                                     ptrdiff_t sdiscount, double* y, ptrdiff_t sy) {
  active_array_kernels().bachelier_pv(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, discount,
                                      sdiscount, y, sy);
}

void TELMAROK_CALL TelmarokPV_array(size_t n, const double* pv, ptrdiff_t spv, const double* forward,
                                    ptrdiff_t sforward, const double* strike, ptrdiff_t sstrike, const double* T,
                                    ptrdiff_t sT, const double* q, ptrdiff_t sq, const double* discount,
                                    ptrdiff_t sdiscount, double* y, ptrdiff_t sy) {
  // The discounted price pv takes the first place and discount the last, matching the order in
  // which TelmarokPV receives its operands.
  active_array_kernels().telmarok_pv(n, pv, spv, forward, sforward, strike, sstrike, T, sT, q, sq, discount,
                                     sdiscount, y, sy);
}

// The bounds in y[9] and sy[9] are not checked, since both parameters decay to pointers. The
// kernel stores all nine outputs for each element, so every y[k] must be writable when n > 0. For
// rows of nine in one block, set y[k] = base + k and sy[k] = 9: output 4 of element 2 lands at
// base[22].
void TELMAROK_CALL BachelierGreeks_array(size_t n, const double* forward, ptrdiff_t sforward, const double* strike,
                                         ptrdiff_t sstrike, const double* sigma, ptrdiff_t ssigma, const double* T,
                                         ptrdiff_t sT, const double* q, ptrdiff_t sq, double* const y[9],
                                         const ptrdiff_t sy[9]) {
  active_array_kernels().bachelier_greeks(n, forward, sforward, strike, sstrike, sigma, ssigma, T, sT, q, sq, y, sy);
}

// Five outputs per element, addressed as in BachelierGreeks_array but with the operands of
// Telmarok_array. All five are computed before the first is stored.
void TELMAROK_CALL TelmarokDerivatives_array(size_t n, const double* price, ptrdiff_t sprice, const double* forward,
                                             ptrdiff_t sforward, const double* strike, ptrdiff_t sstrike,
                                             const double* T, ptrdiff_t sT, const double* q, ptrdiff_t sq,
                                             double* const y[5], const ptrdiff_t sy[5]) {
  active_array_kernels().telmarok_derivatives(n, price, sprice, forward, sforward, strike, sstrike, T, sT, q, sq, y,
                                              sy);
}

void TELMAROK_CALL NormalVolFromBlack_array(size_t n, const double* forward, ptrdiff_t sforward,
                                            const double* strike, ptrdiff_t sstrike, const double* black_vol,
                                            ptrdiff_t sblack_vol, const double* T, ptrdiff_t sT,
                                            const double* shift, ptrdiff_t sshift, double* y, ptrdiff_t sy) {
  // The fifth operand is shift, where the other five-input exports pass q. Vector tables call the
  // scalar function for every lane, including the repeated ones of a partial vector: with eight
  // lanes, n = 9 costs 16 calls.
  active_array_kernels().normal_vol_from_black(n, forward, sforward, strike, sstrike, black_vol, sblack_vol, T, sT,
                                               shift, sshift, y, sy);
}

}  // extern "C"
