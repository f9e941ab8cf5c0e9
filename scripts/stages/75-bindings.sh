# SPDX-License-Identifier: MIT
# The C#/.NET, Node.js and Python bindings: each one's tests against emulated
# boards (the virtual D2XX driver with the D2XX build of libzolt), its package
# (.nupkg, npm .tgz, wheel) with the native libraries inside, installed into a
# clean place where its example runs against the same boards.
# time-bound: 240
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_packages mono-mcs mono-devel mono-xbuild python3-pytest python3-build python3-venv python3-wheel \
    python3-setuptools zip unzip
# A node from elsewhere (with its own npm) serves as well as Debian's.
command -v npm >/dev/null || ensure_packages nodejs npm

# The natives: the D2XX build and the virtual driver for the tests; the
# default Linux build (serial back-end) and the Windows DLLs for the packages.
cmake --preset d2xx >/dev/null
cmake --build --preset d2xx -j"$(jobs)" --target zolt zolt_virtual_d2xx >/dev/null
cmake --preset package >/dev/null
cmake --build --preset package -j"$(jobs)" --target zolt >/dev/null
export ZOLT_NATIVE_LINUX_X64=$ZOLT_ROOT/build/package/libzolt.so.1
# The Windows builds need what stage 40 installs (nothing new in a full run).
ensure_packages g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix wine wine64 googletest
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j"$(jobs)" --target zolt >/dev/null
export ZOLT_NATIVE_WIN_X64=$ZOLT_ROOT/build/mingw/bin/zolt.dll ZOLT_NATIVE_WIN_X86=
# 32-bit Windows, where the build has a preset for it and its compiler is installed.
if cmake --list-presets 2>/dev/null | grep -q '"mingw-x86"' &&
    command -v i686-w64-mingw32-g++-posix >/dev/null; then
    cmake --preset mingw-x86 >/dev/null
    cmake --build --preset mingw-x86 -j"$(jobs)" --target zolt >/dev/null
    ZOLT_NATIVE_WIN_X86=$ZOLT_ROOT/build/mingw-x86/bin/zolt.dll
fi

source bindings/testing/env.sh
ZOLT_VERSION=$(sed -n 's/^project(zolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
export ZOLT_VERSION
export ZOLT_BINDINGS_OUT=$ZOLT_ROOT/build/bindings
rm -rf "$ZOLT_BINDINGS_OUT/dist" && mkdir -p "$ZOLT_BINDINGS_OUT/dist"
for binding in python node csharp; do
    echo "== $binding"
    bash "bindings/$binding/package.sh"
done
echo "packages:" && ls -l "$ZOLT_BINDINGS_OUT/dist" | sed -n '2,$p'
