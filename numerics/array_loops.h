// The strided loops of the array kernels, over the number type of lanes.h: a kernel unit
// includes this once, with TELMAROK_LANES set for its vectors or unset for the scalar loops,
// and defines its table with KERNEL_TABLE.
//
// Whole vectors are loaded from the strided inputs (one load where the stride is 1, a lane at
// a time otherwise; a stride of 0 repeats element 0), evaluated and stored. The last, partial
// vector is filled by repeating its last element, so it goes through the same kernel; only its
// own elements are stored. Every input of a vector is read before any of its results is
// written, so an output that is also an input with the same stride reads no result.
#ifndef TELMAROK_NUMERICS_ARRAY_LOOPS_H
#define TELMAROK_NUMERICS_ARRAY_LOOPS_H

#include <cstddef>

#include "numerics/array_kernels.h"
#include "numerics/erf_cody.h"
#include "numerics/exp_log.h"
#include "numerics/greeks.h"
#include "numerics/implied_volatility.h"
#include "numerics/internal.h"
#include "numerics/inv_phi_tilde.h"
#include "numerics/lanes.h"
#include "numerics/normal_distribution.h"
#include "numerics/normalised_bachelier.h"

namespace telmarok {
namespace {

// The formulas as function objects over any number type.
struct ErfCody {
  template <class Real> Real operator()(Real x) const { return cody::calerf<0>(x); }
};
struct ErfcCody {
  template <class Real> Real operator()(Real x) const { return cody::calerf<1>(x); }
};
struct ErfcxCody {
  template <class Real> Real operator()(Real x) const { return cody::calerf<2>(x); }
};
struct NormPdf {
  template <class Real> Real operator()(Real x) const { return normal::density(x); }
};
struct NormCdf {
  template <class Real> Real operator()(Real x) const { return normal::cdf(x); }
};
struct InverseNormCdf {
  template <class Real> Real operator()(Real u) const { return normal::quantile(u); }
};
struct PhiTilde {
  template <class Real> Real operator()(Real x) const { return normalised::phi_tilde(x); }
};
struct InvPhiTilde {
  template <class Real> Real operator()(Real v) const { return inverse::inverse_phi_tilde(v); }
};
struct Exp {
  template <class Real> Real operator()(Real x) const { return vexp(x); }
};
struct Log {
  template <class Real> Real operator()(Real x) const { return vlog(x); }
};
struct Bachelier {
  template <class Real>
  Real operator()(Real forward, Real strike, Real sigma, Real T, Real q) const {
    return option::bachelier(forward, strike, sigma, T, q);
  }
};
struct Telmarok {
  template <class Real>
  Real operator()(Real price, Real forward, Real strike, Real T, Real q) const {
    return option::implied_volatility(price, forward, strike, T, q);
  }
};

struct BachelierDelta {
  template <class Real>
  Real operator()(Real forward, Real strike, Real sigma, Real T, Real q) const {
    return sensitivity::bachelier_delta(forward, strike, sigma, T, q);
  }
};
struct BachelierDualDelta {
  template <class Real>
  Real operator()(Real forward, Real strike, Real sigma, Real T, Real q) const {
    return sensitivity::bachelier_dual_delta(forward, strike, sigma, T, q);
  }
};
struct BachelierGamma {
  template <class Real>
  Real operator()(Real forward, Real strike, Real sigma, Real T, Real q) const {
    return sensitivity::bachelier_gamma(forward, strike, sigma, T, q);
  }
};
struct BachelierVega {
  template <class Real>
  Real operator()(Real forward, Real strike, Real sigma, Real T, Real q) const {
    return sensitivity::bachelier_vega(forward, strike, sigma, T, q);
  }
};
struct BachelierTheta {
  template <class Real>
  Real operator()(Real forward, Real strike, Real sigma, Real T, Real q) const {
    return sensitivity::bachelier_theta(forward, strike, sigma, T, q);
  }
};
struct BachelierVanna {
  template <class Real>
  Real operator()(Real forward, Real strike, Real sigma, Real T, Real q) const {
    return sensitivity::bachelier_vanna(forward, strike, sigma, T, q);
  }
};
struct BachelierVolga {
  template <class Real>
  Real operator()(Real forward, Real strike, Real sigma, Real T, Real q) const {
    return sensitivity::bachelier_volga(forward, strike, sigma, T, q);
  }
};
struct BachelierDigital {
  template <class Real>
  Real operator()(Real forward, Real strike, Real sigma, Real T, Real q) const {
    return sensitivity::bachelier_digital(forward, strike, sigma, T, q);
  }
};

struct BachelierPV {
  template <class Real>
  Real operator()(Real forward, Real strike, Real sigma, Real T, Real q, Real discount) const {
    return sensitivity::bachelier_pv(forward, strike, sigma, T, q, discount);
  }
};
struct TelmarokPV {
  template <class Real>
  Real operator()(Real pv, Real forward, Real strike, Real T, Real q, Real discount) const {
    return sensitivity::implied_volatility_pv(pv, forward, strike, T, q, discount);
  }
};
struct BachelierGreeks {
  static constexpr int outputs = 9;
  template <class Real>
  void operator()(Real* out, Real forward, Real strike, Real sigma, Real T, Real q) const {
    sensitivity::bachelier_greeks(forward, strike, sigma, T, q, out);
  }
};
struct TelmarokDerivatives {
  static constexpr int outputs = 5;
  template <class Real>
  void operator()(Real* out, Real price, Real forward, Real strike, Real T, Real q) const {
    sensitivity::implied_volatility_derivatives(price, forward, strike, T, q, out);
  }
};

// The normal volatility of a Black quote sums a series whose length depends on the lane, so
// each lane calls the scalar function: the same bits by construction.
struct NormalVolFromBlack {
  double operator()(double forward, double strike, double black_vol, double T, double shift) const {
    return normal_vol_from_black(forward, strike, black_vol, T, shift);
  }
#ifdef TELMAROK_LANES
  V operator()(V forward, V strike, V black_vol, V T, V shift) const {
    V y;
    for (int l = 0; l < LANES; ++l) y[l] = normal_vol_from_black(forward[l], strike[l], black_vol[l], T[l], shift[l]);
    return y;
  }
#endif
};

// One strided operand: the pointer names element 0 whatever the sign of the stride.
struct Operand {
  const double* p;
  std::ptrdiff_t s;
  double at(std::size_t i) const { return p[static_cast<std::ptrdiff_t>(i) * s]; }
};

#ifdef TELMAROK_LANES
// count lanes (1 to LANES) from element i; the lanes beyond repeat the last of them.
inline V load(Operand a, std::size_t i, int count) {
  V v;
  if (a.s == 1 && count == LANES) {
    __builtin_memcpy(&v, a.p + i, sizeof v);
    return v;
  }
  for (int l = 0; l < LANES; ++l) v[l] = a.at(i + static_cast<std::size_t>(l < count ? l : count - 1));
  return v;
}

inline void store(V v, double* y, std::ptrdiff_t sy, std::size_t i, int count) {
  if (sy == 1 && count == LANES) {
    __builtin_memcpy(y + i, &v, sizeof v);
    return;
  }
  for (int l = 0; l < count; ++l) y[static_cast<std::ptrdiff_t>(i + static_cast<std::size_t>(l)) * sy] = v[l];
}

template <class F, class... A>
void strided(std::size_t n, double* y, std::ptrdiff_t sy, A... a) {
  const F f;
  for (std::size_t i = 0; i < n; i += LANES) {
    const int count = n - i < static_cast<std::size_t>(LANES) ? static_cast<int>(n - i) : LANES;
    store(f(load(a, i, count)...), y, sy, i, count);
  }
}

// F::outputs results per element, output k to y[k] with stride sy[k].
template <class F, class... A>
void strided_outputs(std::size_t n, double* const* y, const std::ptrdiff_t* sy, A... a) {
  const F f;
  for (std::size_t i = 0; i < n; i += LANES) {
    const int count = n - i < static_cast<std::size_t>(LANES) ? static_cast<int>(n - i) : LANES;
    V out[F::outputs];
    f(out, load(a, i, count)...);
    for (int k = 0; k < F::outputs; ++k) store(out[k], y[k], sy[k], i, count);
  }
}
#else
template <class F, class... A>
void strided(std::size_t n, double* y, std::ptrdiff_t sy, A... a) {
  const F f;
  for (std::size_t i = 0; i < n; ++i) y[static_cast<std::ptrdiff_t>(i) * sy] = f(a.at(i)...);
}

template <class F, class... A>
void strided_outputs(std::size_t n, double* const* y, const std::ptrdiff_t* sy, A... a) {
  const F f;
  for (std::size_t i = 0; i < n; ++i) {
    double out[F::outputs];
    f(out, a.at(i)...);
    for (int k = 0; k < F::outputs; ++k) y[k][static_cast<std::ptrdiff_t>(i) * sy[k]] = out[k];
  }
}
#endif

template <class F>
void unary(std::size_t n, const double* x, std::ptrdiff_t sx, double* y, std::ptrdiff_t sy) {
  strided<F>(n, y, sy, Operand{x, sx});
}

template <class F>
void quinary(std::size_t n, const double* x1, std::ptrdiff_t s1, const double* x2, std::ptrdiff_t s2,
             const double* x3, std::ptrdiff_t s3, const double* x4, std::ptrdiff_t s4, const double* x5,
             std::ptrdiff_t s5, double* y, std::ptrdiff_t sy) {
  strided<F>(n, y, sy, Operand{x1, s1}, Operand{x2, s2}, Operand{x3, s3}, Operand{x4, s4}, Operand{x5, s5});
}

template <class F>
void senary(std::size_t n, const double* x1, std::ptrdiff_t s1, const double* x2, std::ptrdiff_t s2,
            const double* x3, std::ptrdiff_t s3, const double* x4, std::ptrdiff_t s4, const double* x5,
            std::ptrdiff_t s5, const double* x6, std::ptrdiff_t s6, double* y, std::ptrdiff_t sy) {
  strided<F>(n, y, sy, Operand{x1, s1}, Operand{x2, s2}, Operand{x3, s3}, Operand{x4, s4}, Operand{x5, s5},
             Operand{x6, s6});
}

template <class F>
void quinary_outputs(std::size_t n, const double* x1, std::ptrdiff_t s1, const double* x2, std::ptrdiff_t s2,
                     const double* x3, std::ptrdiff_t s3, const double* x4, std::ptrdiff_t s4, const double* x5,
                     std::ptrdiff_t s5, double* const* y, const std::ptrdiff_t* sy) {
  strided_outputs<F>(n, y, sy, Operand{x1, s1}, Operand{x2, s2}, Operand{x3, s3}, Operand{x4, s4},
                     Operand{x5, s5});
}

#ifdef TELMAROK_LANES
constexpr int TABLE_LANES = LANES;
#else
constexpr int TABLE_LANES = 1;
#endif

constexpr ArrayKernels kernel_table(const char* name) {
  return ArrayKernels{name,
                      TABLE_LANES,
                      unary<ErfCody>,
                      unary<ErfcCody>,
                      unary<ErfcxCody>,
                      unary<NormPdf>,
                      unary<NormCdf>,
                      unary<InverseNormCdf>,
                      unary<PhiTilde>,
                      unary<InvPhiTilde>,
                      unary<Exp>,
                      unary<Log>,
                      quinary<Bachelier>,
                      quinary<Telmarok>,
                      quinary<BachelierDelta>,
                      quinary<BachelierDualDelta>,
                      quinary<BachelierGamma>,
                      quinary<BachelierVega>,
                      quinary<BachelierTheta>,
                      quinary<BachelierVanna>,
                      quinary<BachelierVolga>,
                      quinary<BachelierDigital>,
                      senary<BachelierPV>,
                      senary<TelmarokPV>,
                      quinary_outputs<BachelierGreeks>,
                      quinary_outputs<TelmarokDerivatives>,
                      quinary<NormalVolFromBlack>};
}

}  // namespace
}  // namespace telmarok

#endif
