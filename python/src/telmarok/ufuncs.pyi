"""The types of telmarok.ufuncs: numpy ufuncs."""
import numpy as np

__all__: list[str]

bachelier: np.ufunc
erf: np.ufunc
erfc: np.ufunc
erfcx: np.ufunc
exp: np.ufunc
implied_volatility: np.ufunc
inv_phi_tilde: np.ufunc
inverse_norm_cdf: np.ufunc
log: np.ufunc
norm_cdf: np.ufunc
norm_pdf: np.ufunc
phi_tilde: np.ufunc
