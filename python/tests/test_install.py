"""The package as pip installed it: the extension, its version, metadata and exports; the sdist,
which builds and installs offline in a fresh virtual environment; and the build's refusal to
start without the library's sources."""
import ctypes
import importlib.metadata
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile

import support
import telmarok


def test_the_installed_package_is_imported():
    # scripts/test runs pytest outside the source tree: a missing pip install fails here.
    source = pathlib.Path(support.REPOSITORY, "python")
    assert source not in pathlib.Path(telmarok.__file__).resolve().parents
    assert pathlib.Path(sys.prefix) in pathlib.Path(telmarok.__file__).resolve().parents


def test_version_is_the_header_s():
    header = (support.REPOSITORY / "numerics/telmarok.h").read_text()
    assert f'#define TELMAROK_VERSION_STRING "{telmarok.__version__}"' in header
    assert importlib.metadata.version("telmarok") == telmarok.__version__


def test_metadata_names_the_licence_and_carries_it():
    distribution = importlib.metadata.distribution("telmarok")
    assert distribution.metadata["License"] == "BSD-3-Clause"
    assert "License :: OSI Approved :: BSD License" in distribution.metadata.get_all("Classifier")
    assert "implied normal volatility" in distribution.metadata["Summary"]
    licence = [f for f in distribution.files if f.name == "LICENSE"]
    assert licence, "the wheel carries no LICENSE"
    assert licence[0].read_text() == (support.REPOSITORY / "LICENSE").read_text()


def test_the_extension_exports_only_its_init_function():
    # The library's functions inside the extension are its own: none of them can bind to, or
    # stand in for, those of a libtelmarok.so loaded into the same process.
    extension = ctypes.CDLL(telmarok._ufuncs.__file__)
    assert hasattr(extension, "PyInit__ufuncs")
    exported = [name for names in [*support.UNARY.values(), *support.QUINARY.values()] for name in names
                if hasattr(extension, name)]
    assert exported == []


def test_building_without_the_numerical_sources_says_what_is_missing(tmp_path):
    copy = tmp_path / "python"
    shutil.copytree(support.REPOSITORY / "python", copy, ignore=shutil.ignore_patterns("*.egg-info", "tests"))
    result = subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--no-deps",
         "--target", str(tmp_path / "target"), str(copy)],
        capture_output=True, text=True)
    assert result.returncode != 0
    assert f"the library's numerical sources are not at {tmp_path / 'numerics'}" in result.stdout + result.stderr


def test_the_sdist_builds_and_installs_offline_in_a_fresh_environment(tmp_path):
    """The sdist alone, away from the clone: unpacked where no numerics/ is beside it, built by
    pip with CMake and Debian's numpy, its ufuncs give this package's bits."""
    subprocess.run([sys.executable, "-m", "build", "--sdist", "--no-isolation", "-o", str(tmp_path / "dist"),
                    str(support.REPOSITORY / "python")], check=True, capture_output=True)
    (sdist,) = (tmp_path / "dist").glob("telmarok-*.tar.gz")
    assert sdist.name == f"telmarok-{telmarok.__version__}.tar.gz"
    with tarfile.open(sdist) as archive:
        names = {name.split("/", 1)[1] for name in archive.getnames() if "/" in name}
    for needed in ["LICENSE", "CMakeLists.txt", "setup.py", "pyproject.toml", "src/telmarok/_ufuncs.cpp",
                   "library/CMakeLists.txt", "library/numerics/CMakeLists.txt", "library/numerics/telmarok.h"]:
        assert needed in names, f"the sdist has no {needed}"

    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    environment = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="4")
    result = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--no-deps",
                             str(sdist)], capture_output=True, text=True, env=environment, cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr

    forward, strike, sigma, T, q, price = support.options(2000, seed=11)
    arguments = tmp_path / "arguments.npy"
    support.np.save(arguments, support.np.stack([price, forward, strike, T, q, sigma]))
    script = ("import sys, numpy, telmarok.ufuncs as u; p, f, k, t, q, s = numpy.load(sys.argv[1]); "
              "numpy.save(sys.argv[2], numpy.stack([u.implied_volatility(p, f, k, t, q), u.bachelier(f, k, s, t, q)]))")
    subprocess.run([python, "-c", script, str(arguments), str(tmp_path / "results.npy")], check=True, cwd=tmp_path)
    vol, premium = support.np.load(tmp_path / "results.npy")
    assert support.mismatches(vol, telmarok.ufuncs.implied_volatility(price, forward, strike, T, q)).size == 0
    assert support.mismatches(premium, telmarok.ufuncs.bachelier(forward, strike, sigma, T, q)).size == 0
