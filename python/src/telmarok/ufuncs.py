"""The raw numpy ufuncs of Telmarok, one per numerical export of the library.

They are what the functions of the package `telmarok` call: the library's values and bits,
without names for their arguments (numpy calls them x1, x2, ...), with every ufunc keyword
(``out=``, ``where=``, ``dtype=``, ...) and the ufunc methods. Below its intrinsic value an
implied volatility here is the library's -1.7976931348623157e308 (the negative of the largest
double), not nan.
"""
import numpy as _np

from telmarok import _ufuncs

__all__ = sorted(name for name, value in vars(_ufuncs).items()
                 if isinstance(value, _np.ufunc) and not name.startswith("_"))
globals().update({name: getattr(_ufuncs, name) for name in __all__})
