"""Telmarok for Python: Bachelier prices and implied normal volatilities as numpy ufuncs.

Every function is a numpy ufunc compiled from the library's own numerical sources with its
floating-point flags, so it gives the same bits as libtelmarok.so and the Excel add-in. They
broadcast their arguments and take ``out=``, ``where=`` and the other ufunc keywords; pandas
Series and dask arrays go through them unchanged.

==============================  ===================  ============================="""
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
    exp,
    implied_volatility,
    implied_volatility_derivatives,
    implied_volatility_pv,
    inv_phi_tilde,
    inverse_norm_cdf,
    log,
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
    "exp",
    "log",
]
