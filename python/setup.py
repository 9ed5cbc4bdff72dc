"""Builds the telmarok extension from the library's own numerical sources in ../numerics.

The version is the one written in numerics/telmarok.h. The numerical units are compiled with
the floating-point flags of libtelmarok.so's Release build (strict IEEE double: no fast-math,
no contraction into fused multiply-add, no reassociation), so the ufuncs give the library's
bits; every symbol of theirs stays hidden inside the extension, which exports only its init
function.
"""
import glob
import os
import re
import sys

import numpy
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
NUMERICS = os.path.join(ROOT, "numerics")
HEADER = os.path.join(NUMERICS, "telmarok.h")

if not os.path.isfile(HEADER):
    sys.exit(
        "telmarok: the library's numerical sources are not at %s.\n"
        "The Python package is built from a clone of the whole Telmarok repository: "
        "run `pip install --no-index --no-build-isolation ./python` from the top of the clone "
        "(an sdist or a copy of python/ alone cannot be built)." % NUMERICS
    )


def read_version():
    with open(HEADER, encoding="utf-8") as header:
        text = header.read()
    match = re.search(r'^#define TELMAROK_VERSION_STRING "([^"]+)"', text, re.MULTILINE)
    if match is None:
        sys.exit("telmarok: no TELMAROK_VERSION_STRING in %s" % HEADER)
    return match.group(1)


def numerical_sources():
    """Every numerics/*.cpp that includes only numerics/ and system headers.

    A unit that includes another part of the repository (the Excel registrations) belongs to
    the add-in, not to the numerical library.
    """
    sources = []
    for path in sorted(glob.glob(os.path.join(NUMERICS, "*.cpp"))):
        with open(path, encoding="utf-8") as source:
            local = re.findall(r'^\s*#\s*include\s+"([^"]+)"', source.read(), re.MULTILINE)
        if all(name.startswith("numerics/") for name in local):
            sources.append(os.path.relpath(path, HERE).replace(os.sep, "/"))
    if not sources:
        sys.exit("telmarok: no numerical sources in %s" % NUMERICS)
    return sources


# The compile options that CMake gives the numerical objects of libtelmarok.so in a Release
# build (CMakeLists.txt): -O3, strict IEEE double, no semantic interposition, ISO C++17.
# They come after Python's own CFLAGS, so that -O3 overrides its -O2.
LIBRARY_FLAGS = [
    "-O3",
    "-fno-fast-math",
    "-ffp-contract=off",
    "-fno-unsafe-math-optimizations",
    "-fno-semantic-interposition",
    "-std=c++17",
]
HIDDEN = ["-fvisibility=hidden", "-fvisibility-inlines-hidden"]
EXPORTS = os.path.join(HERE, "src", "telmarok", "_ufuncs.map")
# The array kernels' units of an instruction set take its flag (numerics/CMakeLists.txt), and
# never -mfma. The library runs each only where the processor runs it.
UNIT_FLAGS = {"kernels_avx2.cpp": ["-mavx2"], "kernels_avx512.cpp": ["-mavx512f"]}


class BuildExt(build_ext):
    """Builds with a GCC-compatible compiler, each object file inside the build folder."""

    def build_extensions(self):
        if self.compiler.compiler_type != "unix":
            sys.exit("telmarok: the extension is built with GCC or Clang on Linux")
        super().build_extensions()

    def build_extension(self, ext):
        # setuptools wants the sources relative to setup.py; an object named after
        # ../numerics/x.cpp would land outside the build folder, one named after the absolute
        # path lands inside it.
        ext.sources = [os.path.normpath(os.path.join(HERE, source)) for source in ext.sources]
        compile_one = self.compiler._compile

        def compile_with_unit_flags(obj, src, src_ext, cc_args, extra_postargs, pp_opts):
            extra_postargs = extra_postargs + UNIT_FLAGS.get(os.path.basename(src), [])
            compile_one(obj, src, src_ext, cc_args, extra_postargs, pp_opts)

        self.compiler._compile = compile_with_unit_flags
        try:
            super().build_extension(ext)
        finally:
            self.compiler._compile = compile_one


extension = Extension(
    "telmarok._ufuncs",
    sources=["src/telmarok/_ufuncs.cpp"] + numerical_sources(),
    include_dirs=[ROOT, numpy.get_include()],
    extra_compile_args=LIBRARY_FLAGS + HIDDEN + ["-Wall", "-Wextra"],
    extra_link_args=["-Wl,--version-script=" + EXPORTS],
    # setuptools rebuilds only when one of these is newer than the built extension: the flags
    # above are in setup.py.
    depends=["setup.py"] + [os.path.relpath(path, HERE) for path in
                            [HEADER, EXPORTS] + glob.glob(os.path.join(NUMERICS, "*.h")) +
                            glob.glob(os.path.join(HERE, "src", "telmarok", "*.h"))],
    language="c++",
)

setup(
    version=read_version(),
    packages=["telmarok"],
    package_dir={"": "src"},
    ext_modules=[extension],
    cmdclass={"build_ext": BuildExt},
)
