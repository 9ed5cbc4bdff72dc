"""The functions of the telmarok package over its ufuncs: real signatures and keywords, pandas
Series in and out, dask dataframes kept lazy, and nan for the implied volatility of a price
below its intrinsic value.

Each function is declared in __init__.py by one call of `function`, with the ufunc's name and
its parameter names. A call with plain arguments (floats, ints, ndarrays, lists) goes straight
to the ufunc; everything else is sorted out in `_containers`:

- pandas Series: aligned on their indexes as pandas aligns two Series in arithmetic (the union
  of the indexes, nan where a Series has no value), then computed on their values; the result
  is a Series on that index, with the arguments' name where they share one. One DataFrame among
  scalars goes through pandas' own ufunc protocol; other mixes with DataFrames are refused.
- dask dataframe columns: one lazy map over the partitions, each partition computed as above.
- dask arrays, xarray objects, a DataFrame: the ufunc protocol of numpy, which keeps them lazy,
  keeps their coordinates and aligns them as they do (dask's apply_gufunc for the ufuncs with
  several results, which dask's protocol does not take).

The ufuncs never see anything but what numpy's protocol hands them, and this layer does no
arithmetic: the values are the library's bits, or nan where a volatility is below intrinsic.
"""
import inspect
import operator
import sys

import numpy as np

from telmarok import _ufuncs

_PLAIN = frozenset([float, int, np.ndarray, np.float64, list, tuple])
_NAN = np.float64(np.nan)


def function(name, parameters, *, implied_volatility=False):
    """The function `name` over the ufunc of that name, with the given parameter names (one
    string, separated by spaces). With implied_volatility=True its first result is an implied
    volatility: it takes below_intrinsic="nan" or "library", and by default all its results are
    nan where that volatility is below the intrinsic value (negative: the library gives
    -DBL_MAX there, and price * sqrt(2*pi) / sqrt(T) for a negative price at the money)."""
    ufunc = getattr(_ufuncs, name)
    names = tuple(parameters.split())
    if len(names) != ufunc.nin:
        raise TypeError(f"telmarok.{name}: {len(names)} parameter names for a ufunc of {ufunc.nin} arguments")
    count = len(names)
    # rest[k](keywords): the values of the parameters after the first k, as a tuple.
    rest = [operator.itemgetter(*names[k:]) if count - k > 1 else _single(names[k]) for k in range(count)]

    if implied_volatility:
        def nan_below_intrinsic(results, nout):
            return _nan_below_intrinsic(results, nout, name)

        def call(*args, below_intrinsic="nan", **keywords):
            if keywords or len(args) != count:
                args = _bind(name, names, args, keywords, rest)
            if below_intrinsic == "nan":
                return _apply(ufunc, name, names, args, nan_below_intrinsic)
            if below_intrinsic == "library":
                return _apply(ufunc, name, names, args, None)
            raise ValueError(f"{name}: below_intrinsic must be 'nan' (the default: nan below the intrinsic "
                             f"value) or 'library' (the library's values), not {below_intrinsic!r}")
    else:
        def call(*args, **keywords):
            if keywords or len(args) != count:
                args = _bind(name, names, args, keywords, rest)
            return _apply(ufunc, name, names, args, None)

    call.__name__ = call.__qualname__ = name
    call.__module__ = "telmarok"
    call.__doc__ = _docstring(ufunc, implied_volatility)
    parameters = [inspect.Parameter(p, inspect.Parameter.POSITIONAL_OR_KEYWORD) for p in names]
    if implied_volatility:
        parameters.append(inspect.Parameter("below_intrinsic", inspect.Parameter.KEYWORD_ONLY, default="nan"))
    call.__signature__ = inspect.Signature(parameters)
    call.ufunc = ufunc
    return call


def _single(name):
    return lambda keywords: (keywords[name],)


def _bind(name, names, args, keywords, rest):
    """The arguments in the order of `names`, with Python's own errors for what does not fit."""
    if len(args) + len(keywords) == len(names) and len(args) < len(names):
        try:
            return args + rest[len(args)](keywords)
        except KeyError:
            pass  # a keyword that is not a parameter, or one given twice: said below
    if len(args) > len(names):
        raise TypeError(f"{name}() takes {len(names)} positional arguments but {len(args)} were given")
    bound = list(args) + [_MISSING] * (len(names) - len(args))
    for key, value in keywords.items():
        try:
            at = names.index(key)
        except ValueError:
            raise TypeError(f"{name}() got an unexpected keyword argument {key!r}; "
                            f"its arguments are {', '.join(names)}") from None
        if bound[at] is not _MISSING:
            raise TypeError(f"{name}() got multiple values for argument {key!r}")
        bound[at] = value
    missing = [n for n, value in zip(names, bound) if value is _MISSING]
    if missing:
        raise TypeError(f"{name}() missing {len(missing)} required argument{'s' if len(missing) > 1 else ''}: "
                        + ", ".join(repr(n) for n in missing))
    return bound


_MISSING = object()


def _apply(ufunc, name, names, args, post):
    """The ufunc's results for these arguments, then post(results, nout) unless post is None."""
    for a in args:
        if type(a) not in _PLAIN:
            return _containers(ufunc, name, names, args, post)
    try:
        results = ufunc(*args)
    except (TypeError, ValueError) as error:
        raise _explained(error, name, names, args) from error
    return results if post is None else post(results, ufunc.nout)


def _nan_below_intrinsic(results, nout, name):
    """nan in every result where the first, an implied volatility, is negative."""
    if nout == 1:
        if isinstance(results, float):
            return _NAN if results < 0.0 else results
        return _nan_where_negative(results, results, name)
    sigma = results[0]
    others = [_nan_where_negative(sigma, r, name) for r in results[1:]]
    return (_nan_where_negative(sigma, sigma, name), *others)  # last: an ndarray sigma changes in place


def _nan_where_negative(sigma, values, name):
    if isinstance(sigma, float):
        return _NAN if sigma < 0.0 else values
    if isinstance(sigma, np.ndarray):
        negative = sigma < 0.0
        if negative.any():
            values[negative] = np.nan  # the ufunc's own new array
        return values
    dask_arrays = sys.modules.get("dask.array")
    if dask_arrays is not None and isinstance(sigma, dask_arrays.Array):
        # A new block, never the ufunc's in place: another graph may hold the same block under the
        # same key. The tasks keep the function's name.
        return dask_arrays.map_blocks(_where_negative_block, sigma, values, dtype=np.float64, name=name)
    if hasattr(values, "dims") or _is_pandas(values):
        return values.where(~(sigma < 0.0))  # xarray and pandas: keeps the coordinates, the index
    return np.where(sigma < 0.0, np.nan, values)


def _where_negative_block(sigma, values):
    return np.where(sigma < 0.0, np.nan, values)


def _is_pandas(value):
    pandas = sys.modules.get("pandas")
    return pandas is not None and isinstance(value, (pandas.Series, pandas.DataFrame))


def _containers(ufunc, name, names, args, post):
    pandas = sys.modules.get("pandas")
    dask_frames = sys.modules.get("dask.dataframe")
    if dask_frames is not None and any(isinstance(a, (dask_frames.Series, dask_frames.DataFrame)) for a in args):
        return _dask_dataframe(ufunc, name, names, args, post, dask_frames, pandas)
    if pandas is not None:
        series = [a for a in args if isinstance(a, pandas.Series)]
        frames = [a for a in args if isinstance(a, pandas.DataFrame)]
        if frames and (series or len(frames) > 1):
            raise TypeError(f"{name}: give either one DataFrame among scalars or Series (columns), not "
                            f"{len(frames)} DataFrame(s) with {len(series)} Series; pass the columns, e.g. "
                            f"frame['strike'], as Series")
        if series:
            return _pandas_series(ufunc, name, names, args, series, pandas, post)
    dask_arrays = sys.modules.get("dask.array")
    try:
        if ufunc.nout > 1 and dask_arrays is not None and any(isinstance(a, dask_arrays.Array) for a in args):
            signature = ",".join(["()"] * ufunc.nin) + "->" + ",".join(["()"] * ufunc.nout)
            arrays = dask_arrays.broadcast_arrays(*(dask_arrays.asarray(a) for a in args))  # one chunking
            results = dask_arrays.apply_gufunc(ufunc, signature, *arrays, output_dtypes=[np.float64] * ufunc.nout)
        else:
            results = ufunc(*args)
    except (TypeError, ValueError) as error:
        raise _explained(error, name, names, args) from error
    return results if post is None else post(results, ufunc.nout)


def _pandas_series(ufunc, name, names, args, series, pandas, post):
    index = series[0].index
    for s in series[1:]:
        if not s.index.equals(index):
            index = index.union(s.index)  # as `a + b` aligns two Series
    values = [_values(a if a.index.equals(index) else a.reindex(index), pandas) if isinstance(a, pandas.Series)
              else a for a in args]
    results = _apply(ufunc, name, names, values, post)
    first = results[0] if ufunc.nout > 1 else results
    if np.shape(first) != (len(index),):
        raise ValueError(f"{name}: Series of length {len(index)} with arguments of shapes "
                         f"{', '.join(str(np.shape(v)) for v in values)} give shape {np.shape(first)}, not a "
                         f"Series: give scalars, Series or arrays of the Series' length")
    names_seen = {s.name for s in series}
    series_name = names_seen.pop() if len(names_seen) == 1 else None
    if ufunc.nout > 1:
        return tuple(pandas.Series(r, index=index, name=series_name, copy=False) for r in results)
    return pandas.Series(results, index=index, name=series_name, copy=False)


def _values(series, pandas):
    """The values of a Series as numpy's; those of pandas' nullable numbers (Float64, Int64, boolean)
    as float64, with nan for a missing value."""
    if not isinstance(series.dtype, np.dtype) and pandas.api.types.is_numeric_dtype(series.dtype):
        return series.to_numpy(dtype=np.float64, na_value=np.nan)
    return series.to_numpy()


def _dask_dataframe(ufunc, name, names, args, post, dask_frames, pandas):
    for n, a in zip(names, args):
        if not (isinstance(a, (dask_frames.Series, int, float)) or np.ndim(a) == 0 and not hasattr(a, "dask")):
            raise TypeError(f"{name}: with dask dataframe columns, {n} must be a column of a dask dataframe or a "
                            f"scalar, not {type(a).__name__}; make it a column of the same dataframe")
    series_names = {a.name for a in args if isinstance(a, dask_frames.Series)}
    series_name = series_names.pop() if len(series_names) == 1 else None

    def partition(*parts):
        results = _apply(ufunc, name, names, parts, post)
        if ufunc.nout > 1:
            return pandas.concat(results, axis=1, keys=range(ufunc.nout))
        return results

    if ufunc.nout > 1:
        meta = pandas.DataFrame({k: pandas.Series([], dtype=np.float64) for k in range(ufunc.nout)})
        frame = dask_frames.map_partitions(partition, *args, meta=meta)
        return tuple(frame[k].rename(series_name) for k in range(ufunc.nout))
    meta = pandas.Series([], dtype=np.float64, name=series_name)
    return dask_frames.map_partitions(partition, *args, meta=meta)


def _explained(error, name, names, args):
    """The numpy error of a call, told in the function's terms: which argument, and what to do."""
    for n, a in zip(names, args):
        try:
            kind = np.asarray(getattr(a, "values", a)).dtype.kind
        except ValueError:
            return ValueError(f"{name}: {n} is a nested sequence of uneven lengths, which is no array: give "
                              f"it as an array of one shape")
        if kind not in "biuf":
            return TypeError(f"{name}: {n} must be real numbers (a float, an int, or an array or Series of "
                             f"them), not {type(a).__name__} of {_described(a)}; convert it first, e.g. with "
                             f"float(...) or numpy.asarray(..., dtype=float)")
    if isinstance(error, ValueError) and "broadcast" in str(error):
        shapes = [(n, np.shape(a)) for n, a in zip(names, args)]
        for i, (n1, s1) in enumerate(shapes):
            for n2, s2 in shapes[i + 1:]:
                try:
                    np.broadcast_shapes(s1, s2)
                except ValueError:
                    return ValueError(f"{name}: the shapes of {n1} {s1} and {n2} {s2} do not broadcast "
                                      f"together: give arrays of one shape, or shapes that numpy broadcasts")
    return error


def _described(value):
    try:
        return f"dtype {np.asarray(getattr(value, 'values', value)).dtype}"
    except ValueError:
        return "uneven lengths"


def _docstring(ufunc, implied_volatility):
    """The ufunc's docstring without the signature line that numpy puts first; for an implied
    volatility, with the parameter below_intrinsic."""
    doc = ufunc.__doc__.split("\n\n", 1)[1]
    if implied_volatility:
        doc = doc.replace("\nReturns\n-------\n", BELOW_INTRINSIC_DOC + "\nReturns\n-------\n", 1)
    return doc


BELOW_INTRINSIC_DOC = """\
below_intrinsic : {"nan", "library"}, optional, keyword only
    What a price below its intrinsic value gives (at the money a negative price). "nan"
    (the default): nan, in every result. "library": the library's values, as the ufunc
    in telmarok.ufuncs gives them (-1.7976931348623157e308 for the volatility, the
    negative price's volatility at the money).
"""
