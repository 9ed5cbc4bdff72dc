"""What a user's typed code does with telmarok, checked by mypy --strict (scripts/test): the
parameter names as keywords, a float from floats, below_intrinsic's two values, the ufuncs."""
import numpy as np

import telmarok
from telmarok import ufuncs


def volatility_of_a_quote(price: float, forward: float, strike: float) -> float:
    return telmarok.implied_volatility(price, forward, strike, T=0.5, q=-1.0)


def library_value(price: float) -> float:
    return telmarok.implied_volatility(price, 100.0, 90.0, 1.0, 1.0, below_intrinsic="library")


def prices(strikes: "np.ndarray[object, np.dtype[np.float64]]") -> object:
    return telmarok.bachelier(forward=100.0, strike=strikes, sigma=20.0, T=1.0, q=1.0)


def raw(x: float) -> object:
    return ufuncs.erfc(x, out=None)


version: str = telmarok.__version__
tail: float = telmarok.norm_cdf(-20.0) + telmarok.inverse_norm_cdf(u=0.975) + telmarok.inv_phi_tilde(v=-0.01)
