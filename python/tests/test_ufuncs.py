"""The raw ufuncs of telmarok.ufuncs behave as numpy users expect: broadcasting, out= and
where=, casting, scalars, empty and strided arrays, pandas and dask through the ufunc protocol,
the GIL released, and a clear exception for bad input; below the intrinsic value they give the
library's values."""
import doctest
import threading
import time
import warnings

import dask.array as da
import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import support
from telmarok import ufuncs

UNARY = [support.UFUNCS[name] for name in support.UNARY]
# One valid set of arguments per ufunc, an out-of-the-money call for the option functions.
ARGUMENTS = {name: (0.3,) for name in support.UNARY}
ARGUMENTS["inv_phi_tilde"] = (-0.01,)
ARGUMENTS["bachelier"] = (100.0, 110.0, 20.0, 1.0, 1.0)
ARGUMENTS["implied_volatility"] = (ufuncs.bachelier(100.0, 110.0, 20.0, 1.0, 1.0), 100.0, 110.0, 1.0, 1.0)
for name in support.QUINARY:
    ARGUMENTS.setdefault(name, (100.0, 110.0, 20.0, 1.0, 1.0))
ARGUMENTS["normal_vol_from_black"] = (0.03, 0.035, 0.25, 2.0, 0.01)
ARGUMENTS["bachelier_greeks"] = (100.0, 110.0, 20.0, 1.0, 1.0)
ARGUMENTS["bachelier_pv"] = (100.0, 110.0, 20.0, 1.0, 1.0, 0.95)
ARGUMENTS["implied_volatility_pv"] = (ARGUMENTS["implied_volatility"][0] * 0.95, 100.0, 110.0, 1.0, 1.0, 0.95)
ARGUMENTS["implied_volatility_derivatives"] = ARGUMENTS["implied_volatility"]


@pytest.mark.parametrize("name", support.UFUNCS)
def test_is_a_real_ufunc_with_one_float64_loop(name):
    ufunc = support.UFUNCS[name]
    assert isinstance(ufunc, np.ufunc)
    assert ufunc.nin == len(ARGUMENTS[name]) and ufunc.nout == 1
    assert ufunc.types == ["d" * ufunc.nin + "->d"]


@pytest.mark.parametrize("name", support.UFUNCS)
def test_scalars_and_0d_arrays_give_a_python_float(name):
    ufunc, args = support.UFUNCS[name], ARGUMENTS[name]
    for result in (ufunc(*args), ufunc(*map(np.asarray, args))):
        assert isinstance(result, float) and np.ndim(result) == 0
    assert ufunc(*args) == ufunc(*[np.array([a]) for a in args])[0]


# Prices at and below the intrinsic value: (price, forward, strike, T, q, the library's volatility).
BELOW_INTRINSIC = [
    (5.0, 100.0, 90.0, 1.0, 1.0, -1.7976931348623157e308),          # an in-the-money call
    (5.0, 90.0, 100.0, 4.0, -1.0, -1.7976931348623157e308),         # an in-the-money put
    (-1.0, 100.0, 110.0, 1.0, 1.0, -1.7976931348623157e308),        # a negative price
    (5.0, 100.0, 90.0, 0.0, 1.0, -1.7976931348623157e308),          # whatever T
    (5.0, 100.0, 90.0, -1.0, 1.0, -1.7976931348623157e308),
    (-1.0, 100.0, 100.0, 4.0, 1.0, float.fromhex("-0x1.40d931ff62706p+0")),  # at the money: -2.5066282746310007 / 2
    (-1.0, 100.0, 100.0, 0.0, -1.0, -np.inf),
    (-np.inf, 100.0, 100.0, 1.0, 1.0, -np.inf),
    (np.nextafter(10.0, 0.0), 100.0, 90.0, 1.0, 1.0, -1.7976931348623157e308),  # one ulp below
]
AT_INTRINSIC = [
    (10.0, 100.0, 90.0, 1.0, 1.0, 0.0),
    (0.0, 100.0, 110.0, 1.0, 1.0, 0.0),
    (0.0, 100.0, 100.0, 1.0, 1.0, 0.0),
    (-0.0, 100.0, 100.0, 1.0, 1.0, -0.0),
]


@pytest.mark.parametrize("case", BELOW_INTRINSIC + AT_INTRINSIC, ids=lambda case: ",".join(map(repr, case[:5])))
def test_implied_volatility_at_and_below_intrinsic_gives_the_library_s_values(library, case):
    *arguments, expected = case
    assert float(ufuncs.implied_volatility(*arguments)).hex() == float(expected).hex()
    assert float(library.Telmarok(*arguments)).hex() == float(expected).hex()


def test_all_arguments_broadcast():
    price = np.array([[1.0], [2.0], [3.0]])  # (3, 1)
    strike = np.array([101.0, 102.0, 105.0, 110.0])  # (4,)
    result = ufuncs.implied_volatility(price, 100.0, strike, np.array([[[0.5]], [[2.0]]]), -1)
    assert result.shape == (2, 3, 4)
    for t, T in enumerate([0.5, 2.0]):
        for i, p in enumerate([1.0, 2.0, 3.0]):
            for j, k in enumerate(strike):
                assert result[t, i, j] == ufuncs.implied_volatility(p, 100.0, k, T, -1)


@settings(max_examples=150, deadline=None)
@given(hnp.mutually_broadcastable_shapes(num_shapes=5, max_dims=3, max_side=4), st.data())
def test_any_broadcast_gives_the_elementwise_results(shapes, data):
    # Every mix of broadcast (zero-step), strided and contiguous operands that numpy makes.
    arguments = [data.draw(hnp.arrays(np.float64, shape, elements=st.floats(-200.0, 200.0)))
                 for shape in shapes.input_shapes]
    result = ufuncs.bachelier(*arguments)
    assert result.shape == shapes.result_shape
    columns = np.broadcast_arrays(*arguments)
    expected = [ufuncs.bachelier(*(float(c[index]) for c in columns)) for index in np.ndindex(result.shape)]
    assert support.mismatches(result.ravel(), np.array(expected)).size == 0


def test_shapes_that_do_not_broadcast_raise_value_error():
    with pytest.raises(ValueError, match="broadcast"):
        ufuncs.bachelier(np.ones(3), np.ones(4), 1.0, 1.0, 1.0)
    with pytest.raises(ValueError):
        ufuncs.erf(np.ones(3), out=np.empty(4))


def test_out_and_where():
    x = np.linspace(-3.0, 3.0, 7)
    out = np.full(7, -7.0)
    assert ufuncs.norm_cdf(x, out=out) is out
    np.testing.assert_array_equal(out, ufuncs.norm_cdf(x))

    out = np.full(7, -7.0)
    mask = x > 0
    ufuncs.norm_cdf(x, out=out, where=mask)
    np.testing.assert_array_equal(out[mask], ufuncs.norm_cdf(x[mask]))
    np.testing.assert_array_equal(out[~mask], -7.0)  # untouched

    in_place = x.copy()
    ufuncs.erfc(in_place, out=in_place)
    np.testing.assert_array_equal(in_place, ufuncs.erfc(x))

    with pytest.raises(TypeError):  # float64 results do not cast to an integer array
        ufuncs.erf(x, out=np.zeros(7, dtype=np.int64))


@pytest.mark.parametrize("dtype", [np.int8, np.int32, np.int64, np.uint16, np.float16, np.float32, bool])
def test_integer_and_narrower_float_input_is_cast_to_float64(dtype):
    x = np.array([0, 1, 2, 3]).astype(dtype)
    result = ufuncs.norm_pdf(x)
    assert result.dtype == np.float64
    np.testing.assert_array_equal(result, ufuncs.norm_pdf(x.astype(np.float64)))
    prices = ufuncs.bachelier(np.array([100, 100]).astype(np.int64), 110, x[:2].astype(dtype) + 5, 1, -1)
    assert prices.dtype == np.float64


@pytest.mark.parametrize("shape", [(0,), (2, 0), (0, 3)])
def test_empty_arrays(shape):
    assert ufuncs.erf(np.empty(shape)).shape == shape
    result = ufuncs.implied_volatility(np.empty(shape), 100.0, 110.0, 1.0, 1.0)
    assert result.shape == shape and result.dtype == np.float64


def test_strided_views_match_contiguous_arrays():
    forward, strike, sigma, T, q, _ = support.options(3000, seed=3)
    expected = ufuncs.bachelier(forward, strike, sigma, T, q)
    table = np.stack([forward, strike, sigma, T, q])  # C order: each row contiguous
    fortran = np.asfortranarray(table)  # each row strided by 5 doubles
    for rows in (table, fortran):
        assert support.mismatches(ufuncs.bachelier(*rows), expected).size == 0
    reversed_rows = [c[::-1] for c in (forward, strike, sigma, T, q)]
    assert support.mismatches(ufuncs.bachelier(*reversed_rows)[::-1], expected).size == 0
    grid = np.linspace(-5, 5, 600).reshape(20, 30)
    assert support.mismatches(ufuncs.phi_tilde(grid.T), ufuncs.phi_tilde(grid).T).size == 0


def test_special_arguments_raise_no_floating_point_warnings():
    # NaN, huge and tiny arguments have documented values; the intermediate flags are not
    # the result's, so numpy warns of nothing even when told to raise.
    x = np.array([np.nan, -1e300, 1e300, 5e-324, -np.inf, np.inf, 0.0, -0.0])
    with np.errstate(all="raise"), warnings.catch_warnings():
        warnings.simplefilter("error")
        for ufunc in UNARY:
            ufunc(x)
        ufuncs.implied_volatility(x, 100.0, x, x, 1.0)
        ufuncs.bachelier(x, 100.0, x, x, -1.0)


def test_pandas_series_and_dataframe_columns_give_series():
    index = pd.Index(["a", "b", "c"], name="option")
    frame = pd.DataFrame({"forward": 100.0, "strike": [90.0, 100.0, 120.0], "sigma": 15.0, "T": 0.5, "q": -1.0},
                         index=index)
    # With two Series or more, pandas 1.5 takes no scalar beside them: every argument a column.
    frame["price"] = ufuncs.bachelier(frame["forward"], frame["strike"], frame["sigma"], frame["T"], frame["q"])
    vols = ufuncs.implied_volatility(frame["price"], frame["forward"], frame["strike"], frame["T"], frame["q"])
    assert isinstance(vols, pd.Series) and vols.index.equals(index)
    np.testing.assert_allclose(vols.to_numpy()[1:], 15.0, rtol=1e-13)  # the first is in the money
    # One Series among scalars keeps its name.
    prices = ufuncs.bachelier(100.0, frame["strike"], 15.0, 0.5, -1.0)
    assert isinstance(prices, pd.Series) and prices.name == "strike"
    assert support.mismatches(prices.to_numpy(), frame["price"].to_numpy()).size == 0
    whole = ufuncs.erf(frame[["forward", "strike"]] / 100)
    assert isinstance(whole, pd.DataFrame) and list(whole.columns) == ["forward", "strike"]


def test_dask_arrays_stay_lazy_and_compute_the_same_bits(client):
    forward, strike, sigma, T, q, price = support.options(10_000, seed=5)
    lazy = ufuncs.implied_volatility(da.from_array(price, chunks=1000), forward, strike,
                                       da.from_array(T, chunks=2500), q)
    assert isinstance(lazy, da.Array) and lazy.npartitions > 1
    expected = ufuncs.implied_volatility(price, forward, strike, T, q)
    assert support.mismatches(lazy.compute(), expected).size == 0


def test_the_loops_release_the_gil():
    # While one thread is inside a long ufunc call, another goes on running Python code.
    x = np.linspace(-5.0, 5.0, 4_000_000)
    inside = []
    done = threading.Event()

    def compute():
        inside.append(time.perf_counter())
        ufuncs.norm_cdf(x)
        inside.append(time.perf_counter())
        done.set()

    worker = threading.Thread(target=compute)
    ticks = []
    worker.start()
    while not done.is_set():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = inside
    during = [t for t in ticks if start < t < end]
    # Holding the GIL, the call would leave this thread at most a switch interval at its start.
    assert during and during[-1] - during[0] > 0.5 * (end - start)


BAD_INPUT = [
    ("a string", lambda: ufuncs.erf("0.5"), TypeError),
    ("an array of strings", lambda: ufuncs.norm_cdf(np.array(["1", "2"])), TypeError),
    ("an object array", lambda: ufuncs.norm_cdf(np.array([None, {}], dtype=object)), TypeError),
    ("None", lambda: ufuncs.bachelier(100.0, None, 20.0, 1.0, 1.0), TypeError),
    ("complex numbers", lambda: ufuncs.erfc(1 + 2j), TypeError),
    ("too few arguments", lambda: ufuncs.implied_volatility(1.0, 100.0, 110.0, 1.0), TypeError),
    ("too many arguments", lambda: ufuncs.erf(1.0, 2.0, 3.0), TypeError),
    ("no arguments", lambda: ufuncs.bachelier(), TypeError),
    ("an unknown keyword", lambda: ufuncs.erf(1.0, strike=2.0), TypeError),
    ("a ragged list", lambda: ufuncs.erf([[1.0], [1.0, 2.0]]), ValueError),
]


@pytest.mark.parametrize("make_call, error", [case[1:] for case in BAD_INPUT], ids=[case[0] for case in BAD_INPUT])
def test_bad_input_raises_a_python_exception(make_call, error):
    with pytest.raises(error):
        make_call()


@pytest.mark.parametrize("name", support.UFUNCS)
def test_docstring_describes_the_arguments_and_its_examples_run(name):
    ufunc = support.UFUNCS[name]
    doc = ufunc.__doc__
    for section in ("Parameters", "Returns", "Notes", "Examples"):
        assert section in doc
    test = doctest.DocTestParser().get_doctest(doc, {}, name, None, 0)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    assert test.examples and runner.failures == 0
