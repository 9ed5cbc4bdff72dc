"""The Python rows of the function reference, docs/reference.md, against the installed package:
every public function has a row, and each row gives the parameters of the function's docstring
(and signature, where it has one). tests/check_reference.py holds the rules; its message says
what to change where."""
import pathlib
import runpy
import types

import telmarok

ROOT = pathlib.Path(__file__).resolve().parents[2]


def load_checker():
    return types.SimpleNamespace(**runpy.run_path(str(ROOT / "tests" / "check_reference.py")))


def test_the_reference_describes_every_function_of_the_package():
    checker = load_checker()
    problems = checker.python_problems((ROOT / "docs" / "reference.md").read_text(encoding="utf-8"), telmarok)
    assert not problems, "\n".join(problems)


def test_the_check_names_a_missing_row_and_a_wrong_parameter():
    checker = load_checker()
    reference = (ROOT / "docs" / "reference.md").read_text(encoding="utf-8")
    damaged = reference.replace("`telmarok.erfcx(x)`", "(none)").replace(
        "`telmarok.bachelier(forward, strike, sigma, T, q)`", "`telmarok.bachelier(forward, strike, vol, T, q)`")
    problems = "\n".join(checker.python_problems(damaged, telmarok))
    assert "the package telmarok has the function erfcx" in problems
    assert "| Python | `telmarok.erfcx(x)` |" in problems
    assert "telmarok.bachelier the parameters (forward, strike, vol, T, q)" in problems
