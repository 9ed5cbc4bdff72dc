// The numpy ufuncs of the telmarok package: one per numerical export of the library, each a
// plain loop over numpy's strided pointers that calls the export, with a tight loop of its own
// when every operand is contiguous. The loops take and give float64 only; numpy casts integer
// and float32 operands to it and refuses what does not cast safely (strings, objects,
// complex). No loop touches a Python object, so numpy runs them with the GIL released.
//
// The functions answer every argument with a value (NaN, an infinity, zero or a documented
// sentinel); the floating-point exception flags that their intermediate steps raise on the way
// (an ordered comparison with NaN, x*x overflowing in a tail that then gives 0) say nothing
// about the result. Each loop therefore leaves the caller's flags as it found them, so numpy
// issues no RuntimeWarning for them, as scipy.special does not for its functions.
//
// bachelier and implied_volatility run, on x86-64, through the lockstep loops of _lockstep.h:
// AVX2, four options at a time, where the processor has it, SSE2, two at a time, elsewhere,
// both with the scalar export's bits. The private function _loops selects a path (the tests
// run each one).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <atomic>
#include <cfenv>
#include <cstring>

#include "_lockstep.h"
#include "numerics/telmarok.h"

namespace {

double load(const char* p) {
  double x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

void store(char* p, double x) { std::memcpy(p, &x, sizeof x); }

constexpr npy_intp DOUBLE = sizeof(double);

// Saves the floating-point environment and clears the flags (traps off) for the length of a
// loop; restores the saved environment, flags included, at its end.
class FlagsKept {
 public:
  FlagsKept() { std::feholdexcept(&saved_); }
  ~FlagsKept() { std::fesetenv(&saved_); }
  FlagsKept(const FlagsKept&) = delete;
  FlagsKept& operator=(const FlagsKept&) = delete;

 private:
  std::fenv_t saved_;
};

template <double (*F)(double)>
void unary_loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void*) {
  const FlagsKept flags;
  const npy_intp n = dimensions[0];
  const char* x = args[0];
  char* out = args[1];
  if (steps[0] == DOUBLE && steps[1] == DOUBLE) {
    for (npy_intp i = 0; i < n; ++i) store(out + i * DOUBLE, F(load(x + i * DOUBLE)));
    return;
  }
  for (npy_intp i = 0; i < n; ++i, x += steps[0], out += steps[1]) store(out, F(load(x)));
}

template <double (*F)(double, double, double, double, double)>
void quinary_loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void*) {
  const FlagsKept flags;
  const npy_intp n = dimensions[0];
  const char *a = args[0], *b = args[1], *c = args[2], *d = args[3], *e = args[4];
  char* out = args[5];
  bool contiguous = true;
  for (int k = 0; k < 6; ++k) contiguous = contiguous && steps[k] == DOUBLE;
  if (contiguous) {
    for (npy_intp i = 0; i < n; ++i) {
      const npy_intp o = i * DOUBLE;
      store(out + o, F(load(a + o), load(b + o), load(c + o), load(d + o), load(e + o)));
    }
    return;
  }
  for (npy_intp i = 0; i < n; ++i) {
    store(out, F(load(a), load(b), load(c), load(d), load(e)));
    a += steps[0], b += steps[1], c += steps[2], d += steps[3], e += steps[4], out += steps[5];
  }
}

// The loops of bachelier and implied_volatility: "scalar" is quinary_loop over the export,
// the others the lockstep loops.
struct OptionLoops {
  const char* name;
  telmarok::lockstep::Loop bachelier;
  telmarok::lockstep::Loop implied_volatility;
};

#if defined(__x86_64__)
const OptionLoops OPTION_LOOPS[] = {
    {"scalar", nullptr, nullptr},
    {"sse2", telmarok::lockstep::bachelier_sse2, telmarok::lockstep::implied_volatility_sse2},
    {"avx2", telmarok::lockstep::bachelier_avx2, telmarok::lockstep::implied_volatility_avx2},
};
#else
const OptionLoops OPTION_LOOPS[] = {{"scalar", nullptr, nullptr}};
#endif

bool available(const OptionLoops& loops) {
#if defined(__x86_64__)
  if (loops.bachelier == telmarok::lockstep::bachelier_avx2) return __builtin_cpu_supports("avx2");
#endif
  (void)loops;
  return true;
}

// The best available, chosen when the module is imported.
std::atomic<const OptionLoops*> option_loops{&OPTION_LOOPS[0]};

template <double (*F)(double, double, double, double, double),
          telmarok::lockstep::Loop OptionLoops::*LOCKSTEP>
void option_loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
  const telmarok::lockstep::Loop lockstep = option_loops.load(std::memory_order_relaxed)->*LOCKSTEP;
  if (lockstep == nullptr) {
    quinary_loop<F>(args, dimensions, steps, data);
    return;
  }
  const FlagsKept flags;
  lockstep(args, dimensions, steps);
}

PyObject* select_loops(PyObject*, PyObject* args) {
  const char* name = nullptr;
  if (!PyArg_ParseTuple(args, "|s:_loops", &name)) return nullptr;
  const OptionLoops* previous = option_loops.load();
  if (name == nullptr) return PyUnicode_FromString(previous->name);
  for (const auto& loops : OPTION_LOOPS) {
    if (std::strcmp(loops.name, name) != 0) continue;
    if (!available(loops)) {
      PyErr_Format(PyExc_ValueError, "the %s loops need AVX2, which this processor does not have", name);
      return nullptr;
    }
    option_loops.store(&loops);
    return PyUnicode_FromString(previous->name);
  }
  PyErr_Format(PyExc_ValueError, "no loops named %R", PyTuple_GET_ITEM(args, 0));
  return nullptr;
}

PyMethodDef methods[] = {
    {"_loops", select_loops, METH_VARARGS,
     "_loops([name]) -> the name of the loops of bachelier and implied_volatility in use.\n"
     "\n"
     "Private: for the tests and the benchmark. With a name ('scalar', 'sse2' or 'avx2',\n"
     "the last two on x86-64 only), selects those loops for the whole process and returns\n"
     "the name of the loops used so far; ValueError if this processor cannot run them. Every\n"
     "choice gives the same bits; at import the fastest one available is chosen."},
    {nullptr, nullptr, 0, nullptr},
};

// numpy keeps the pointers to the loop tables, the data and the type lists for the life of
// the ufunc, so they are static.
char unary_types[] = {NPY_DOUBLE, NPY_DOUBLE};
char quinary_types[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
void* no_data[] = {nullptr};

struct Ufunc {
  const char* name;
  PyUFuncGenericFunction loop[1];
  const char* doc;
};

Ufunc unary_ufuncs[] = {
    {"erf", {unary_loop<erf_cody>},
     "The error function, erf(x) = 2/sqrt(pi) * integral of exp(-t**2) from 0 to x.\n"
     "\n"
     "Cody's rational Chebyshev approximation (the C export ``erf_cody``).\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "x : array_like\n"
     "    Real argument.\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    erf(x), in [-1, 1]; a float for scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "erf(+-inf) = +-1, erf(-0) = -0, erf(nan) = nan.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.erf(0.5))\n"
     "0.5204998778130465\n"
     ">>> print(telmarok.erf([-1.0, 0.0, 6.0]))\n"
     "[-0.84270079  0.          1.        ]\n"},
    {"erfc", {unary_loop<erfc_cody>},
     "The complementary error function, erfc(x) = 1 - erf(x), without the cancellation.\n"
     "\n"
     "Cody's rational Chebyshev approximation (the C export ``erfc_cody``).\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "x : array_like\n"
     "    Real argument.\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    erfc(x), in [0, 2]; a float for scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "erfc(-inf) = 2, erfc(+inf) = 0; erfc underflows to 0 from x = 26.543 on;\n"
     "erfc(nan) = nan.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.erfc(5.0))\n"
     "1.537459794428035e-12\n"},
    {"erfcx", {unary_loop<erfcx_cody>},
     "The scaled complementary error function, erfcx(x) = exp(x**2) * erfc(x).\n"
     "\n"
     "Cody's rational Chebyshev approximation (the C export ``erfcx_cody``); finite\n"
     "where exp(x**2) alone would overflow.\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "x : array_like\n"
     "    Real argument.\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    exp(x**2) * erfc(x); a float for scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "For large x, erfcx(x) is about 1/(x*sqrt(pi)), and 0 at +inf. Towards -inf it\n"
     "overflows to +inf (below about -26.63). erfcx(nan) = nan.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.erfcx(30.0))\n"
     "0.01879588886141675\n"},
    {"norm_pdf", {unary_loop<NormPdf>},
     "The standard normal density, phi(x) = exp(-x**2/2) / sqrt(2*pi).\n"
     "\n"
     "The C export ``NormPdf``, Excel's ``NormPdf``.\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "x : array_like\n"
     "    Real argument.\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    phi(x); a float for scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "phi(+-inf) = 0, phi(nan) = nan; phi underflows to 0 beyond |x| = 38.6.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.norm_pdf(0.0))\n"
     "0.3989422804014327\n"},
    {"norm_cdf", {unary_loop<norm_cdf>},
     "The standard normal distribution function, Phi(x) = (1 + erf(x/sqrt(2))) / 2.\n"
     "\n"
     "The C exports ``norm_cdf`` and ``NormCdf`` (the same function), Excel's ``NormCdf``.\n"
     "Accurate in the left tail: from x = -10 down it comes from the asymptotic series.\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "x : array_like\n"
     "    Real argument.\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    Phi(x), in [0, 1]; a float for scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "Phi(-inf) = 0, Phi(+inf) = 1, Phi(nan) = nan.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.norm_cdf(1.96))\n"
     "0.9750021048517795\n"
     ">>> print(telmarok.norm_cdf(-20.0))\n"
     "2.7536241186062337e-89\n"},
    {"inverse_norm_cdf", {unary_loop<inverse_norm_cdf>},
     "The inverse of the standard normal distribution function: x with Phi(x) = u.\n"
     "\n"
     "Wichura's algorithm AS 241 (the C export ``inverse_norm_cdf``).\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "u : array_like\n"
     "    Probability, in [0, 1].\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    The quantile x; a float for scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "u = 0 gives -inf, u = 1 gives +inf; u outside [0, 1] and nan give nan.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.inverse_norm_cdf(0.975))\n"
     "1.9599639845400536\n"},
    {"phi_tilde", {unary_loop<PhiTilde>},
     "PhiTilde(x) = Phi(x) + phi(x)/x.\n"
     "\n"
     "The C export ``PhiTilde``, Excel's ``PhiTilde``. For x < 0 it is the negative of\n"
     "the time value of an option divided by the distance to the strike, as a function of\n"
     "x = -|forward - strike| / (sigma * sqrt(T)); see ``inv_phi_tilde``.\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "x : array_like\n"
     "    Real argument.\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    Phi(x) + phi(x)/x: negative for x < 0, above 1 for x > 0; a float for scalar\n"
     "    input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "PhiTilde(-0) = -inf, PhiTilde(+0) = +inf; PhiTilde(-inf) = -0, PhiTilde(+inf) = 1;\n"
     "PhiTilde(nan) = nan.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.phi_tilde(-2.0))\n"
     "-0.004245351308414819\n"},
    {"inv_phi_tilde", {unary_loop<InvPhiTilde>},
     "The inverse of PhiTilde: x with PhiTilde(x) = v.\n"
     "\n"
     "The C export ``InvPhiTilde``, Excel's ``InvPhiTilde``: a closed-form initial guess\n"
     "and one high-order correction step, no iteration.\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "v : array_like\n"
     "    A value of PhiTilde: v < 0 (then x < 0) or v > 1 (then x > 0).\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    x; a float for scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "v in [0, 1] has no preimage and gives nan, as do v = -inf, v = -0 and nan.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.inv_phi_tilde(telmarok.phi_tilde(-2.0)))\n"
     "-2.0\n"},
    {"exp", {unary_loop<telmarok_exp>},
     "The exponential function, exp(x), with the bits of every other way into Telmarok.\n"
     "\n"
     "The C export ``telmarok_exp``: the exponential that every Telmarok function uses,\n"
     "the library's own, so that a discount factor computed with it is the same double on\n"
     "every platform. Within 0.52 ulp of the exact value, correctly rounded for all but a\n"
     "few arguments in 10**4; numpy.exp is the platform's and may differ in the last bit.\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "x : array_like\n"
     "    Real argument.\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    exp(x); a float for scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "exp(+-0) = 1, exp(+inf) = +inf, exp(-inf) = 0, exp(nan) = nan. Above about 709.78\n"
     "the result overflows to +inf; below about -708.40 it is subnormal, rounded once, and\n"
     "below about -745.13 it is 0.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.exp(1.0))\n"
     "2.718281828459045\n"
     ">>> print(telmarok.exp(-0.05 * 2.5))  # a discount factor\n"
     "0.8824969025845955\n"},
    {"log", {unary_loop<telmarok_log>},
     "The natural logarithm, log(x), with the bits of every other way into Telmarok.\n"
     "\n"
     "The C export ``telmarok_log``: the logarithm that every Telmarok function uses, the\n"
     "library's own. Within 0.52 ulp of the exact value, correctly rounded for all but a few\n"
     "arguments in 10**4.\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "x : array_like\n"
     "    Real argument.\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    log(x); a float for scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "log(+-0) = -inf, log(1) = 0, log(+inf) = +inf; x < 0 and nan give nan. Subnormal\n"
     "arguments are as accurate as the rest.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.log(10.0))\n"
     "2.302585092994046\n"},
};

Ufunc quinary_ufuncs[] = {
    {"bachelier", {option_loop<Bachelier, &OptionLoops::bachelier>},
     "The undiscounted Bachelier (normal model) price of a European call or put.\n"
     "\n"
     "The C export ``Bachelier``, Excel's ``Bachelier``. The forward follows arithmetic\n"
     "Brownian motion with absolute volatility sigma; with s = |sigma| * sqrt(T) the call\n"
     "price is (F - K) * Phi((F - K)/s) + s * phi((F - K)/s).\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "forward : array_like\n"
     "    The forward price of the underlying.\n"
     "strike : array_like\n"
     "    The strike, in the units of the forward.\n"
     "sigma : array_like\n"
     "    The normal (absolute) volatility, in units of the forward per square root of the\n"
     "    time unit of T. Its sign is ignored.\n"
     "T : array_like\n"
     "    The time to expiry (e.g. in years).\n"
     "q : array_like\n"
     "    Call or put: q < 0 is a put, anything else (0, -0, nan, any positive number) a\n"
     "    call. Only the sign is read.\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    The undiscounted option price, in the units of the forward (multiply by the\n"
     "    discount factor for a present value); a float for scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "A total standard deviation s below 2.2250738585072014e-308 (sigma = 0, T = 0) gives\n"
     "the intrinsic value. The price is never below the intrinsic value. T < 0 and nan in\n"
     "forward, strike, sigma or T give nan; an infinite s gives +inf.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> print(telmarok.bachelier(100.0, 110.0, 20.0, 1.0, 1))\n"
     "3.9559311480261212\n"
     ">>> print(telmarok.bachelier(100.0, [90.0, 110.0], 20.0, 1.0, -1))\n"
     "[ 3.95593115 13.95593115]\n"},
    {"implied_volatility", {option_loop<Telmarok, &OptionLoops::implied_volatility>},
     "The implied Bachelier (normal) volatility of an undiscounted call or put price.\n"
     "\n"
     "The C export ``Telmarok``, Excel's ``Telmarok`` and ``ImpliedBachelierVolatility``:\n"
     "in closed form, to full double precision, without iteration. The inverse of\n"
     "``bachelier`` in sigma.\n"
     "\n"
     "Parameters\n"
     "----------\n"
     "price : array_like\n"
     "    The option price, undiscounted (the present value divided by the discount\n"
     "    factor), in the units of the forward.\n"
     "forward : array_like\n"
     "    The forward price of the underlying.\n"
     "strike : array_like\n"
     "    The strike, in the units of the forward.\n"
     "T : array_like\n"
     "    The time to expiry (e.g. in years); the volatility is per square root of its unit.\n"
     "q : array_like\n"
     "    Call or put: q < 0 is a put, anything else (0, -0, nan, any positive number) a\n"
     "    call. Only the sign is read.\n"
     "\n"
     "Returns\n"
     "-------\n"
     "float or ndarray\n"
     "    The normal volatility sigma, or one of the special values below; a float for\n"
     "    scalar input.\n"
     "\n"
     "Notes\n"
     "-----\n"
     "A price equal to the intrinsic value gives 0. A price below it gives nan from\n"
     "``telmarok.implied_volatility``; the ufunc ``telmarok.ufuncs.implied_volatility``\n"
     "(and the function with ``below_intrinsic=\"library\"``) gives the library's\n"
     "-1.7976931348623157e308, the negative of the largest double, whatever T. At the\n"
     "money (forward == strike) the library's result is price * sqrt(2*pi) / sqrt(T),\n"
     "negative for a negative price, which the function also turns into nan. Otherwise\n"
     "T < 0 gives nan, T = 0 gives +inf and T = +inf gives 0. nan in price, forward or\n"
     "strike gives nan, as does an infinite\n"
     "price away from the money. Out of the money the volatility comes back from\n"
     "``bachelier`` to within a few units in the last place; in the money the time value is\n"
     "carried only by the price's last digits, and the volatility is as accurate as they are.\n"
     "\n"
     "Examples\n"
     "--------\n"
     ">>> import telmarok\n"
     ">>> price = telmarok.bachelier(100.0, 110.0, 20.0, 1.0, 1)\n"
     ">>> print(telmarok.implied_volatility(price, 100.0, 110.0, 1.0, 1))\n"
     "20.0\n"
     ">>> print(telmarok.implied_volatility([10.0, 12.0], 100.0, 90.0, 1.0, 1))\n"
     "[ 0.        14.1536806]\n"},
};

int add_ufunc(PyObject* module, const char* name, PyUFuncGenericFunction* loop, char* types, int nin,
              const char* doc) {
  PyObject* ufunc = PyUFunc_FromFuncAndData(loop, no_data, types, 1, nin, 1, PyUFunc_None, name, doc, 0);
  if (ufunc == nullptr) return -1;
  if (PyModule_AddObject(module, name, ufunc) < 0) {
    Py_DECREF(ufunc);
    return -1;
  }
  return 0;
}

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_ufuncs",
    "The numpy ufuncs of Telmarok, compiled from the library's numerical sources.",
    -1,
    methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__ufuncs() {
  import_array();
  import_umath();
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
#if defined(__x86_64__)
  __builtin_cpu_init();
#endif
  for (const auto& loops : OPTION_LOOPS)
    if (available(loops)) option_loops.store(&loops);  // the last available is the fastest
  for (auto& u : unary_ufuncs)
    if (add_ufunc(module, u.name, u.loop, unary_types, 1, u.doc) < 0) goto fail;
  for (auto& u : quinary_ufuncs)
    if (add_ufunc(module, u.name, u.loop, quinary_types, 5, u.doc) < 0) goto fail;
  if (PyModule_AddStringConstant(module, "__version__", TELMAROK_VERSION_STRING) < 0) goto fail;
  return module;
fail:
  Py_DECREF(module);
  return nullptr;
}
