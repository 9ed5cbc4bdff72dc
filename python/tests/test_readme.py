"""The README's quick start for Python, run as a doctest against the installed package: what it
says a first session prints is what the package gives."""
import doctest
import pathlib
import re

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def test_the_readme_quick_start_session_prints_what_it_says():
    text = README.read_text(encoding="utf-8")
    section = re.search(r"^## Quick start: Python\n(.*?)^## ", text, flags=re.S | re.M)
    assert section, "README.md has no section '## Quick start: Python'"
    session = re.search(r"^```python\n(.*?)^```$", section.group(1), flags=re.S | re.M)
    assert session, "the README's quick start for Python has no ```python block"
    test = doctest.DocTestParser().get_doctest(session.group(1), {}, "README.md quick start", str(README), 0)
    assert test.examples, "the README's Python session has no >>> lines"
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    output = []
    runner.run(test, out=output.append)
    assert runner.failures == 0, "".join(output)
