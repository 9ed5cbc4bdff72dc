"""Telmarok for Python: Bachelier prices and implied normal volatilities as numpy ufuncs.

Every function is a numpy ufunc compiled from the library's own numerical sources with its
floating-point flags, so it gives the same bits as libtelmarok.so and the Excel add-in. They
broadcast their arguments and take ``out=``, ``where=`` and the other ufunc keywords; pandas
Series and dask arrays go through them unchanged.

==============================  ===================  ====================================
Python                          C export             Excel
==============================  ===================  ====================================
implied_volatility              Telmarok             Telmarok, ImpliedBachelierVolatility
bachelier                       Bachelier            Bachelier
bachelier_delta                 BachelierDelta       BachelierDelta
bachelier_dual_delta            BachelierDualDelta   BachelierDualDelta
bachelier_gamma                 BachelierGamma       BachelierGamma
bachelier_vega                  BachelierVega        BachelierVega
bachelier_theta                 BachelierTheta       BachelierTheta
bachelier_vanna                 BachelierVanna       BachelierVanna
bachelier_volga                 BachelierVolga       BachelierVolga
bachelier_digital               BachelierDigital     BachelierDigital
bachelier_greeks                BachelierGreeks      (none: nine results)
bachelier_pv                    BachelierPV          BachelierPV
implied_volatility_pv           TelmarokPV           TelmarokPV
implied_volatility_derivatives  TelmarokDerivatives  (none: five results)
normal_vol_from_black           NormalVolFromBlack   NormalVolFromBlack
phi_tilde                       PhiTilde             PhiTilde
inv_phi_tilde                   InvPhiTilde          InvPhiTilde
norm_pdf                        NormPdf              NormPdf
norm_cdf                        norm_cdf, NormCdf    NormCdf
inverse_norm_cdf                inverse_norm_cdf     (none)
erf                             erf_cody             (none)
erfc                            erfc_cody            (none)
erfcx                           erfcx_cody           (none)
==============================  ===================  ====================================
"""
from telmarok._ufuncs import (
    __version__,
    bachelier,
    bachelier_delta,
    bachelier_digital,
    bachelier_dual_delta,
    bachelier_gamma,
    bachelier_greeks,
    bachelier_pv,
    bachelier_theta,
    bachelier_vanna,
    bachelier_vega,
    bachelier_volga,
    erf,
    erfc,
    erfcx,
    implied_volatility,
    implied_volatility_derivatives,
    implied_volatility_pv,
    inv_phi_tilde,
    inverse_norm_cdf,
    norm_cdf,
    norm_pdf,
    normal_vol_from_black,
    phi_tilde,
)

__all__ = [
    "implied_volatility",
    "bachelier",
    "bachelier_delta",
    "bachelier_dual_delta",
    "bachelier_gamma",
    "bachelier_vega",
    "bachelier_theta",
    "bachelier_vanna",
    "bachelier_volga",
    "bachelier_digital",
    "bachelier_greeks",
    "bachelier_pv",
    "implied_volatility_pv",
    "implied_volatility_derivatives",
    "normal_vol_from_black",
    "phi_tilde",
    "inv_phi_tilde",
    "norm_pdf",
    "norm_cdf",
    "inverse_norm_cdf",
    "erf",
    "erfc",
    "erfcx",
]
