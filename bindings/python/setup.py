# SPDX-License-Identifier: MIT
# The wheel carries a native library, so it is tagged for one platform; the
# Python code itself runs on any Python 3 (py3-none-<platform>).
from setuptools import setup
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel


class NativeDistribution(Distribution):
    def has_ext_modules(self) -> bool:
        return True


class PlatformWheel(bdist_wheel):
    def finalize_options(self) -> None:
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self) -> tuple:
        _, _, platform = super().get_tag()
        return "py3", "none", platform


setup(
    packages=["zolt"],
    package_data={"zolt": ["py.typed", "libzolt.so", "zolt.dll"]},
    distclass=NativeDistribution,
    cmdclass={"bdist_wheel": PlatformWheel},
)
