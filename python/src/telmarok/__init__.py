"""Telmarok for Python: Bachelier prices and implied normal volatilities as numpy ufuncs.

Every function is a numpy ufunc compiled from the library's own numerical sources with its
floating-point flags, so it gives the same bits as libtelmarok.so and the Excel add-in. They
broadcast their arguments and take ``out=``, ``where=`` and the other ufunc keywords; pandas
Series and dask arrays go through them unchanged.

The same bits everywhere: the library computes its exponentials and logarithms itself
(``exp`` and ``log`` below), never with the platform's, so every function gives the same
double on Linux on any x86-64 processor and whichever variant of its mathematics glibc
selects, in the 64- and 32-bit Excel add-ins, and here, on every worker of a Dask cluster
of mixed machines alike; a NaN is a NaN everywhere. Tested on x86-64 Linux and, for Windows,
under wine; other architectures (such as aarch64) and Excel itself are untested. The
guarantee assumes the default floating-point environment (round to nearest, no
flush-to-zero or denormals-are-zero), which Python and numpy keep.

=====================  =====================  ====================================
Python                 C export               Excel
=====================  =====================  ====================================
implied_volatility     Telmarok               Telmarok, ImpliedBachelierVolatility
bachelier              Bachelier              Bachelier
phi_tilde              PhiTilde               PhiTilde
inv_phi_tilde          InvPhiTilde            InvPhiTilde
norm_pdf               NormPdf                NormPdf
norm_cdf               norm_cdf, NormCdf      NormCdf
inverse_norm_cdf       inverse_norm_cdf       (none)
erf                    erf_cody               (none)
erfc                   erfc_cody              (none)
erfcx                  erfcx_cody             (none)
exp                    telmarok_exp           (none)
log                    telmarok_log           (none)
=====================  =====================  ====================================
"""
from telmarok._ufuncs import (
    __version__,
    bachelier,
    erf,
    erfc,
    erfcx,
    exp,
    implied_volatility,
    inv_phi_tilde,
    inverse_norm_cdf,
    log,
    norm_cdf,
    norm_pdf,
    phi_tilde,
)

__all__ = [
    "implied_volatility",
    "bachelier",
    "phi_tilde",
    "inv_phi_tilde",
    "norm_pdf",
    "norm_cdf",
    "inverse_norm_cdf",
    "erf",
    "erfc",
    "erfcx",
    "exp",
    "log",
]
