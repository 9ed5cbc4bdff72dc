"""Builds the telmarok package with the library's own CMake project.

The extension module is built by CMake, with TELMAROK_PYTHON_MODULE=ON: the numerical objects
of libtelmarok.so with the flags CMake gives them (strict IEEE double: no fast-math, no
contraction into fused multiply-add, no reassociation), so the ufuncs give the library's bits.
Nothing here names a source file or a compiler flag.

In a clone the project is the repository around python/; an sdist carries the parts of it that
the build needs (the top-level CMakeLists.txt, cmake/ and numerics/) in its folder `library`.
The version is the one written in numerics/telmarok.h.
"""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))
CLONE = os.path.dirname(HERE)
STAGED = os.path.join(HERE, "library")
# The parts of the project an sdist carries: what CMake reads with TELMAROK_PYTHON_MODULE=ON.
PROJECT_PARTS = ["CMakeLists.txt", "cmake", "numerics"]


def project_root():
    for root in (STAGED, CLONE):
        if os.path.isfile(os.path.join(root, "numerics", "telmarok.h")):
            return root
    sys.exit(
        "telmarok: the library's numerical sources are not at %s.\n"
        "Build the Python package from a clone of the whole Telmarok repository (run "
        "`pip install --no-index --no-build-isolation ./python` from the top of the clone) or "
        "from its sdist; a copy of python/ alone cannot be built." % os.path.join(CLONE, "numerics")
    )


ROOT = project_root()
HEADER = os.path.join(ROOT, "numerics", "telmarok.h")


def read_version():
    with open(HEADER, encoding="utf-8") as header:
        text = header.read()
    match = re.search(r'^#define TELMAROK_VERSION_STRING "([^"]+)"', text, re.MULTILINE)
    if match is None:
        sys.exit("telmarok: no TELMAROK_VERSION_STRING in %s" % HEADER)
    return match.group(1)


def run(command):
    try:
        subprocess.run(command, check=True)
    except FileNotFoundError:
        sys.exit("telmarok: the extension is built with CMake 3.25 or newer, which is not on PATH: "
                 "install it (Debian: apt install cmake) and build again")
    except subprocess.CalledProcessError as error:
        sys.exit("telmarok: `%s` failed with exit status %d (its output is above)"
                 % (" ".join(command), error.returncode))


class CMakeBuildExt(build_ext):
    """Configures and builds the project's Python module with CMake and copies it in place."""

    def build_extension(self, ext):
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
             "-DTELMAROK_PYTHON_MODULE=ON", "-DTELMAROK_PYTHON_DIR=" + HERE,
             "-DPython3_EXECUTABLE=" + sys.executable])
        jobs = self.parallel or os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count() or 1
        run(["cmake", "--build", build, "--target", "telmarok_ufuncs", "--parallel", str(jobs)])
        target = self.get_ext_fullpath(ext.name)
        built = os.path.join(build, "python", os.path.basename(target))
        if not os.path.isfile(built):
            sys.exit("telmarok: CMake built no %s (the interpreter's extension suffix is %s)"
                     % (built, os.path.basename(target)))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


class SDist(sdist):
    """Adds the parts of the project that the extension's build reads, in the folder `library`."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        for part in PROJECT_PARTS:
            source = os.path.join(ROOT, part)
            target = os.path.join(base_dir, "library", part)
            if os.path.isdir(source):
                shutil.copytree(source, target, ignore=shutil.ignore_patterns("__pycache__"))
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(source, target)


options = {}
if ROOT == CLONE:
    # In a clone the build files go to the repository's build folder, not into the source tree.
    options["build"] = {"build_base": os.path.join(CLONE, "build", "python", "setuptools")}

setup(
    version=read_version(),
    packages=["telmarok"],
    package_dir={"": "src"},
    package_data={"telmarok": ["py.typed", "*.pyi"]},
    include_package_data=False,  # the C++ sources go into the sdist only
    ext_modules=[Extension("telmarok._ufuncs", sources=[])],
    cmdclass={"build_ext": CMakeBuildExt, "sdist": SDist},
    options=options,
)
