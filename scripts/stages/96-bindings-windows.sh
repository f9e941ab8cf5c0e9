# SPDX-License-Identifier: MIT
# The bindings' packages in Windows programs, x64 and x86, under Wine: for each
# binding folder with a windows.sh, that script, which runs the package built by
# stage 95 against the virtual ftd2xx.dll and the boards of
# bindings/testing/boards.sh. Each script's downloads (`windows.sh --fetch`)
# come first, with the other installs; its Wine prefix lives under
# build/bindings and its wineserver is stopped when it ends.
# The environment every windows.sh gets: ZOLT_ROOT, ZOLT_VERSION,
# ZOLT_BINDINGS_OUT (stage 95's output, the packages in its dist/),
# ZOLT_VIRTUAL_D2XX and ZOLT_VIRTUAL_D2XX_MORE (boards.sh), zolt.dll as
# ZOLT_NATIVE_WIN_X64 and ZOLT_NATIVE_WIN_X86, and the virtual driver as
# ZOLT_FTD2XX_WIN_X64 and ZOLT_FTD2XX_WIN_X86. No ZOLT_LIBRARY: a Linux path
# means nothing to a Windows program.
# Measured on 2 shared cores, the natives built by stages 40 and 41: C# takes
# 40 s at load 2 and 95 s at load 8 (a new Wine prefix included), and the
# whole stage, C# and Node, 65 s at load 2.
# time-bound: 300 (idle on two cores, packages in place: about 79 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_windows_packages x64
ensure_windows_packages x86
ZOLT_VERSION=$(sed -n 's/^project(zolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
export ZOLT_VERSION
export ZOLT_BINDINGS_OUT=$ZOLT_ROOT/build/bindings
export ZOLT_NATIVE_WIN_X64=$ZOLT_ROOT/build/mingw/bin/zolt.dll
export ZOLT_NATIVE_WIN_X86=$ZOLT_ROOT/build/mingw-x86/bin/zolt.dll
export ZOLT_FTD2XX_WIN_X64=$ZOLT_ROOT/build/mingw/emulation/virtual_d2xx/ftd2xx.dll
export ZOLT_FTD2XX_WIN_X86=$ZOLT_ROOT/build/mingw-x86/emulation/virtual_d2xx/ftd2xx.dll
unset ZOLT_LIBRARY
source bindings/testing/boards.sh
scripts=(bindings/*/windows.sh)
for script in "${scripts[@]}"; do
    bash "$script" --fetch
done
stage_installs_done

# zolt.dll and the virtual driver of each platform: built and tested by stages
# 40 and 41, so nothing is rebuilt here.
for preset in mingw mingw-x86; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$(jobs)" --target zolt zolt_virtual_d2xx >/dev/null
done
for script in "${scripts[@]}"; do
    echo "== $(basename "$(dirname "$script")")"
    bash "$script"
done
