"""Builds the native part of the package with the project's CMake build.

`pip install --no-build-isolation ./python` runs this: CMake configures the
whole source tree (one level up) for the interpreter that runs pip, builds
the `_tessivar` module and the engine library, and both go into the package
(the module finds the library beside itself).
"""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DTESSIVAR_BUILD_TESTS=OFF", "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = str(min(os.cpu_count() or 1, 4))
        subprocess.run(["cmake", "--build", build, "--target", "_tessivar", "-j", jobs], check=True)
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        built = glob.glob(os.path.join(build, "python", "tessivar", "_tessivar*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one built module in {build}/python/tessivar, found {built}")
        shutil.copy2(built[0], target)
        # The engine library, under its SONAME, beside the module.
        lib = os.path.join(build, "src", "libtessivar.so.1")
        shutil.copy2(lib, os.path.join(os.path.dirname(target), "libtessivar.so.1"))

setup(ext_modules=[Extension("tessivar._tessivar", sources=[])], cmdclass={"build_ext": CMakeBuild})
