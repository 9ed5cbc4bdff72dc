"""A million implied volatilities on a real dask.distributed cluster: a scheduler and two
worker processes on this machine, the options generated chunk by chunk on the workers, the
results gathered and compared bit for bit with the ufunc run in this process; and the
functions on the columns of a dask dataframe, lazy until computed on the same workers."""
import dask
import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd
from distributed import get_task_stream

import support
import telmarok

N = 1_000_000
CHUNK = 62_500


def lazy_options(seed):
    random = da.random.RandomState(seed)
    forward = random.uniform(-50.0, 200.0, N, chunks=CHUNK)
    sigma = 10.0 ** random.uniform(-2.0, 2.5, N, chunks=CHUNK)
    T = random.uniform(0.01, 30.0, N, chunks=CHUNK)
    strike = forward + sigma * da.sqrt(T) * random.uniform(-8.0, 8.0, N, chunks=CHUNK)
    q = da.where(random.random_sample(N, chunks=CHUNK) < 0.5, -1.0, 1.0)
    return forward, strike, sigma, T, q


def test_implied_volatilities_on_two_worker_processes_have_the_ufunc_s_bits(client):
    forward, strike, sigma, T, q = lazy_options(seed=2026)
    price = telmarok.ufuncs.bachelier(forward, strike, sigma, T, q)
    price = da.where(da.arange(N, chunks=CHUNK) % 1000 == 0, price - 1e4, price)  # negative: below intrinsic
    library = telmarok.ufuncs.implied_volatility(price, forward, strike, T, q)
    vol = telmarok.implied_volatility(price, forward, strike, T, q)
    for lazy in (library, vol):
        assert isinstance(lazy, da.Array) and lazy.npartitions == N // CHUNK
    with get_task_stream(client) as stream:
        price, forward, strike, T, q, library, vol = dask.compute(price, forward, strike, T, q, library, vol)

    ran_on = {task["worker"] for task in stream.data if "implied_volatility" in str(task["key"])}
    assert len(ran_on) == 2, "the chunks' implied volatilities ran on one worker only"
    assert vol.shape == (N,)
    assert np.count_nonzero(library > 0) > 0.9 * N  # mostly ordinary volatilities, not special values
    here = telmarok.ufuncs.implied_volatility(price, forward, strike, T, q)
    assert support.mismatches(library, here).size == 0
    assert support.mismatches(vol, np.where(here < 0, np.nan, here)).size == 0
    assert np.isnan(vol[::1000]).all() and (here[::1000] < 0).all()


def test_dask_dataframe_columns_stay_lazy_and_compute_on_the_workers(client):
    forward, strike, sigma, T, q, price = support.options(20_000, seed=17)
    price[::100] -= 1e3  # below intrinsic
    frame = pd.DataFrame({"price": price, "F": forward, "K": strike, "T": T, "q": q, "sigma": sigma},
                         index=pd.RangeIndex(20_000, name="option"))
    lazy = dd.from_pandas(frame, npartitions=8)
    vol = telmarok.implied_volatility(lazy.price, lazy.F, lazy.K, T=lazy["T"], q=lazy.q)
    premium = telmarok.bachelier(lazy.F, lazy.K, 20.0, 0.25, -1.0)
    assert isinstance(vol, dd.Series) and vol.npartitions == 8 and isinstance(premium, dd.Series)
    with get_task_stream(client) as stream:
        vol, premium = dask.compute(vol, premium)
    assert {task["worker"] for task in stream.data} == set(client.scheduler_info()["workers"])

    assert vol.index.equals(frame.index) and premium.index.equals(frame.index)
    here = telmarok.ufuncs.implied_volatility(price, forward, strike, T, q)
    assert support.mismatches(vol.to_numpy(), np.where(here < 0, np.nan, here)).size == 0
    assert np.isnan(vol.to_numpy()[::100]).all()
    assert support.mismatches(premium.to_numpy(), telmarok.ufuncs.bachelier(forward, strike, 20.0, 0.25, -1.0)).size == 0
