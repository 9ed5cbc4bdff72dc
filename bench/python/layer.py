"""What the functions of the package telmarok cost above the raw ufuncs of telmarok.ufuncs.

  build/python/venv/bin/python bench/python/layer.py [--core N] [--calls 200000] [--passes 7]

Per call with scalar arguments (positional, by keyword, and an implied volatility below
intrinsic, which the function turns into nan), and per element on arrays of 10^6 elements,
single-threaded on one core (the last one allowed by default). Each figure is the best of
--passes passes; the difference is the layer's cost.
"""
import argparse
import os
import platform
import timeit

import numpy as np

import telmarok
from telmarok import ufuncs


def best_ns(statement, names, number, passes):
    return min(timeit.repeat(statement, globals=names, number=number, repeat=passes)) / number * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--calls", type=int, default=200_000)
    parser.add_argument("--passes", type=int, default=7)
    options = parser.parse_args()
    os.sched_setaffinity(0, {options.core})

    price = ufuncs.bachelier(100.0, 110.0, 20.0, 1.0, 1.0)
    rng = np.random.default_rng(1)
    n = 1_000_000
    forward = rng.uniform(50.0, 150.0, n)
    strike = forward + rng.uniform(-40.0, 40.0, n)
    T = rng.uniform(0.1, 5.0, n)
    q = rng.choice([-1.0, 1.0], n)
    prices = ufuncs.bachelier(forward, strike, 20.0, T, q)
    names = {"u": ufuncs, "t": telmarok, "price": price, "prices": prices, "forward": forward,
             "strike": strike, "T": T, "q": q}
    scalar = [
        ("bachelier, positional", "{}.bachelier(100.0, 110.0, 20.0, 1.0, 1.0)", None),
        ("bachelier, by keyword", "{}.bachelier(100.0, 110.0, 20.0, 1.0, 1.0)",
         "t.bachelier(forward=100.0, strike=110.0, sigma=20.0, T=1.0, q=1.0)"),
        ("implied_volatility", "{}.implied_volatility(price, 100.0, 110.0, 1.0, 1.0)", None),
        ("implied_volatility, below intrinsic", "{}.implied_volatility(5.0, 100.0, 90.0, 1.0, 1.0)", None),
        ("erf", "{}.erf(0.5)", None),
    ]
    print(f"telmarok {telmarok.__version__}, Python {platform.python_version()}, numpy {np.__version__}; "
          f"core {options.core}; best of {options.passes} passes")
    print(f"{'per call, scalar arguments':40s} {'ufunc ns':>9s} {'function ns':>12s} {'above ns':>9s}")
    for label, template, layer in scalar:
        raw = best_ns(template.format("u"), names, options.calls, options.passes)
        wrapped = best_ns(layer or template.format("t"), names, options.calls, options.passes)
        print(f"{label:40s} {raw:9.0f} {wrapped:12.0f} {wrapped - raw:9.0f}")
    print(f"{'per element, 10^6 elements':40s} {'ufunc ns':>9s} {'function ns':>12s} {'above ns':>9s}")
    for label, template in [("bachelier", "{}.bachelier(forward, strike, 20.0, T, q)"),
                            ("implied_volatility", "{}.implied_volatility(prices, forward, strike, T, q)")]:
        raw = best_ns(template.format("u"), names, 1, options.passes) / n
        wrapped = best_ns(template.format("t"), names, 1, options.passes) / n
        print(f"{label:40s} {raw:9.2f} {wrapped:12.2f} {wrapped - raw:9.2f}")


if __name__ == "__main__":
    main()
