# SPDX-License-Identifier: MIT
# The C#/.NET, Node.js and Python bindings: each one's tests against emulated
# boards (the virtual D2XX driver with the D2XX build of libzolt), its package
# (.nupkg, npm .tgz, wheel) with the native libraries inside, installed into a
# clean place where its example runs against the same boards. C# needs the .NET
# SDK (no Debian package: the stage stops and says what to install without it);
# its NuGet downloads come first, with the other installs.
# time-bound: 360 (idle on two cores, packages in place: about 60 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_packages python3-pytest python3-build python3-venv python3-wheel python3-setuptools zip unzip file
# A node from elsewhere (with its own npm) serves as well as Debian's.
command -v npm >/dev/null || ensure_packages nodejs npm
ensure_windows_packages x64
ensure_windows_packages x86
ensure_packages g++-aarch64-linux-gnu g++-arm-linux-gnueabihf doxygen
ZOLT_VERSION=$(sed -n 's/^project(zolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
export ZOLT_VERSION
export ZOLT_BINDINGS_OUT=$ZOLT_ROOT/build/bindings
bash bindings/csharp/package.sh --fetch
bash bindings/node/package.sh --fetch
stage_installs_done

# The natives: the D2XX build and the virtual driver for the tests; for the
# packages, the default Linux build (serial back-end) of each architecture and
# zolt.dll for x64 and x86 Windows. This stage runs after those that build and
# test them (40, 41, 90): here their rebuilds do nothing, and the packages
# hold every platform's file.
build_zolt() { # PRESET
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j"$(jobs)" --target zolt >/dev/null
}
cmake --preset d2xx >/dev/null
cmake --build --preset d2xx -j"$(jobs)" --target zolt zolt_virtual_d2xx >/dev/null
for preset in package mingw mingw-x86 arm64 armhf; do
    build_zolt "$preset"
done
export ZOLT_NATIVE_LINUX_X64=$ZOLT_ROOT/build/package/libzolt.so.1
export ZOLT_NATIVE_LINUX_ARM64=$ZOLT_ROOT/build/arm64/libzolt.so.1
export ZOLT_NATIVE_LINUX_ARM=$ZOLT_ROOT/build/armhf/libzolt.so.1
export ZOLT_NATIVE_WIN_X64=$ZOLT_ROOT/build/mingw/bin/zolt.dll
export ZOLT_NATIVE_WIN_X86=$ZOLT_ROOT/build/mingw-x86/bin/zolt.dll

source bindings/testing/env.sh
rm -rf "$ZOLT_BINDINGS_OUT/dist" && mkdir -p "$ZOLT_BINDINGS_OUT/dist"
for binding in python node csharp; do
    echo "== $binding"
    bash "bindings/$binding/package.sh"
done
echo "packages:" && ls -l "$ZOLT_BINDINGS_OUT/dist" | sed -n '2,$p'
