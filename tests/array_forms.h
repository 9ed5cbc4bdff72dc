// The array forms of the numerical exports as a table beside their scalar exports: the
// exported NAME_array and the entry of every kernel table (numerics/array_kernels.h), for the
// tests and the fuzz target that compare them with the scalar export.
#ifndef TELMAROK_TESTS_ARRAY_FORMS_H
#define TELMAROK_TESTS_ARRAY_FORMS_H

#include <cstddef>
#include <cstring>
#include <vector>

#include "numerics/array_kernels.h"
#include "numerics/telmarok.h"

namespace telmarok_test {

using UnaryArray = void(TELMAROK_CALL*)(std::size_t, const double*, std::ptrdiff_t, double*, std::ptrdiff_t);
using QuinaryArray = void(TELMAROK_CALL*)(std::size_t, const double*, std::ptrdiff_t, const double*, std::ptrdiff_t,
                                          const double*, std::ptrdiff_t, const double*, std::ptrdiff_t,
                                          const double*, std::ptrdiff_t, double*, std::ptrdiff_t);

struct ArrayForm {
  const char* scalar_name;  // the scalar export that it computes
  int arity;                // 1 or 5
  double(TELMAROK_CALL* scalar1)(double);
  double(TELMAROK_CALL* scalar5)(double, double, double, double, double);
  UnaryArray unary;
  QuinaryArray quinary;
  telmarok::UnaryKernel telmarok::ArrayKernels::*unary_kernel;
  telmarok::QuinaryKernel telmarok::ArrayKernels::*quinary_kernel;
};

inline const std::vector<ArrayForm>& array_forms() {
  using K = telmarok::ArrayKernels;
  static const std::vector<ArrayForm> table = {
      {"erf_cody", 1, erf_cody, nullptr, erf_cody_array, nullptr, &K::erf_cody, nullptr},
      {"erfc_cody", 1, erfc_cody, nullptr, erfc_cody_array, nullptr, &K::erfc_cody, nullptr},
      {"erfcx_cody", 1, erfcx_cody, nullptr, erfcx_cody_array, nullptr, &K::erfcx_cody, nullptr},
      {"NormPdf", 1, NormPdf, nullptr, NormPdf_array, nullptr, &K::norm_pdf, nullptr},
      {"NormCdf", 1, NormCdf, nullptr, NormCdf_array, nullptr, &K::norm_cdf, nullptr},
      {"norm_cdf", 1, norm_cdf, nullptr, norm_cdf_array, nullptr, &K::norm_cdf, nullptr},
      {"inverse_norm_cdf", 1, inverse_norm_cdf, nullptr, inverse_norm_cdf_array, nullptr, &K::inverse_norm_cdf, nullptr},
      {"PhiTilde", 1, PhiTilde, nullptr, PhiTilde_array, nullptr, &K::phi_tilde, nullptr},
      {"InvPhiTilde", 1, InvPhiTilde, nullptr, InvPhiTilde_array, nullptr, &K::inv_phi_tilde, nullptr},
      {"telmarok_exp", 1, telmarok_exp, nullptr, telmarok_exp_array, nullptr, &K::exp, nullptr},
      {"telmarok_log", 1, telmarok_log, nullptr, telmarok_log_array, nullptr, &K::log, nullptr},
      {"Bachelier", 5, nullptr, Bachelier, nullptr, Bachelier_array, nullptr, &K::bachelier},
      {"Telmarok", 5, nullptr, Telmarok, nullptr, Telmarok_array, nullptr, &K::telmarok},
      {"BachelierDelta", 5, nullptr, BachelierDelta, nullptr, BachelierDelta_array, nullptr, &K::bachelier_delta},
      {"BachelierDualDelta", 5, nullptr, BachelierDualDelta, nullptr, BachelierDualDelta_array, nullptr, &K::bachelier_dual_delta},
      {"BachelierGamma", 5, nullptr, BachelierGamma, nullptr, BachelierGamma_array, nullptr, &K::bachelier_gamma},
      {"BachelierVega", 5, nullptr, BachelierVega, nullptr, BachelierVega_array, nullptr, &K::bachelier_vega},
      {"BachelierTheta", 5, nullptr, BachelierTheta, nullptr, BachelierTheta_array, nullptr, &K::bachelier_theta},
      {"BachelierVanna", 5, nullptr, BachelierVanna, nullptr, BachelierVanna_array, nullptr, &K::bachelier_vanna},
      {"BachelierVolga", 5, nullptr, BachelierVolga, nullptr, BachelierVolga_array, nullptr, &K::bachelier_volga},
      {"BachelierDigital", 5, nullptr, BachelierDigital, nullptr, BachelierDigital_array, nullptr, &K::bachelier_digital},
      {"NormalVolFromBlack", 5, nullptr, NormalVolFromBlack, nullptr, NormalVolFromBlack_array, nullptr, &K::normal_vol_from_black},
  };
  return table;
}

// The kernel tables that this build has and this processor runs, the scalar one first.
inline std::vector<const telmarok::ArrayKernels*> runnable_kernels() {
  std::vector<const telmarok::ArrayKernels*> out;
  for (const char* name : {"scalar", "sse2", "avx2", "avx512"})
    if (const telmarok::ArrayKernels* k = telmarok::array_kernels_named(name)) out.push_back(k);
  return out;
}

// The scalar export on one element's arguments.
inline double call_scalar(const ArrayForm& f, const double a[5]) {
  return f.arity == 1 ? f.scalar1(a[0]) : f.scalar5(a[0], a[1], a[2], a[3], a[4]);
}

// One call of an array form on n elements: x[k] with stride s[k] for the inputs, y with sy;
// through the kernel table `kernels`, or through the export where it is nullptr.
inline void call_array(const ArrayForm& f, const telmarok::ArrayKernels* kernels, std::size_t n,
                       const double* const x[5], const std::ptrdiff_t s[5], double* y, std::ptrdiff_t sy) {
  if (f.arity == 1) {
    if (kernels == nullptr) f.unary(n, x[0], s[0], y, sy);
    else (kernels->*f.unary_kernel)(n, x[0], s[0], y, sy);
    return;
  }
  if (kernels == nullptr) f.quinary(n, x[0], s[0], x[1], s[1], x[2], s[2], x[3], s[3], x[4], s[4], y, sy);
  else (kernels->*f.quinary_kernel)(n, x[0], s[0], x[1], s[1], x[2], s[2], x[3], s[3], x[4], s[4], y, sy);
}

}  // namespace telmarok_test

#endif
