// The array kernels of every numerical export: one table per instruction set, each entry
// computing y[i*sy] = f(x1[i*s1], ...) for i < n with the scalar export's bits. arrays.cpp
// picks the table once, by what the processor offers, and its exports call it; the tests and
// the Python package's path selector reach every table by name.
#ifndef TELMAROK_NUMERICS_ARRAY_KERNELS_H
#define TELMAROK_NUMERICS_ARRAY_KERNELS_H

#include <cstddef>

namespace telmarok {

using UnaryKernel = void (*)(std::size_t n, const double* x, std::ptrdiff_t sx, double* y, std::ptrdiff_t sy);
using QuinaryKernel = void (*)(std::size_t n, const double* x1, std::ptrdiff_t s1, const double* x2,
                               std::ptrdiff_t s2, const double* x3, std::ptrdiff_t s3, const double* x4,
                               std::ptrdiff_t s4, const double* x5, std::ptrdiff_t s5, double* y,
                               std::ptrdiff_t sy);

using SenaryKernel = void (*)(std::size_t n, const double* x1, std::ptrdiff_t s1, const double* x2,
                              std::ptrdiff_t s2, const double* x3, std::ptrdiff_t s3, const double* x4,
                              std::ptrdiff_t s4, const double* x5, std::ptrdiff_t s5, const double* x6,
                              std::ptrdiff_t s6, double* y, std::ptrdiff_t sy);
// Five inputs, several outputs: output k of element i at y[k][i*sy[k]].
using QuinaryOutputsKernel = void (*)(std::size_t n, const double* x1, std::ptrdiff_t s1, const double* x2,
                                      std::ptrdiff_t s2, const double* x3, std::ptrdiff_t s3, const double* x4,
                                      std::ptrdiff_t s4, const double* x5, std::ptrdiff_t s5, double* const* y,
                                      const std::ptrdiff_t* sy);

struct ArrayKernels {
  const char* name;  // "scalar", "sse2", "avx2" or "avx512"
  int lanes;         // doubles per vector
  UnaryKernel erf_cody, erfc_cody, erfcx_cody;
  UnaryKernel norm_pdf, norm_cdf, inverse_norm_cdf;
  UnaryKernel phi_tilde, inv_phi_tilde;
  UnaryKernel exp, log;
  QuinaryKernel bachelier, telmarok;
  QuinaryKernel bachelier_delta, bachelier_dual_delta, bachelier_gamma, bachelier_vega;
  QuinaryKernel bachelier_theta, bachelier_vanna, bachelier_volga, bachelier_digital;
  SenaryKernel bachelier_pv, telmarok_pv;
  QuinaryOutputsKernel bachelier_greeks, telmarok_derivatives;  // nine and five outputs
  // The length of its series depends on the arguments: on every table a loop over the scalar
  // function, one element at a time.
  QuinaryKernel normal_vol_from_black;
};

// The tables, one per kernel unit. The scalar one is a loop over the double instantiation and
// exists on every target; the vector ones where the target is x86.
extern const ArrayKernels SCALAR_KERNELS;
#if defined(__x86_64__) || defined(__i386__)
#define TELMAROK_SSE2_KERNELS 1
extern const ArrayKernels SSE2_KERNELS;
#endif
#if defined(__x86_64__)
#define TELMAROK_AVX_KERNELS 1
extern const ArrayKernels AVX2_KERNELS;
extern const ArrayKernels AVX512_KERNELS;
#endif

// Whether this processor and its operating system run the AVX2 or the AVX-512 kernels: every
// extension that their compiler flags enable, read from cpuid, and the register state that
// XGETBV reports the operating system saves.
bool processor_runs_avx2();
bool processor_runs_avx512();

// The table that the exports use: the widest that this processor runs, chosen on first use.
const ArrayKernels& active_array_kernels();

// Not part of the documented interface, for the tests and the Python package's path selector:
// the table of that name, or nullptr where it is not built or the processor cannot run it.
const ArrayKernels* array_kernels_named(const char* name);

}  // namespace telmarok

#endif
