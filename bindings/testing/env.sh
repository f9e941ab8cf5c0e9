# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Sourced: points the bindings at the D2XX build of libzolt (ZOLT_LIBRARY) and
# the virtual D2XX driver (first on LD_LIBRARY_PATH), with the test boards.
# Needs `cmake --preset d2xx && cmake --build --preset d2xx` first.
bindings_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
zolt_root=$(dirname "$bindings_root")
export ZOLT_LIBRARY=$zolt_root/build/d2xx/libzolt.so
virtual_driver=$(find "$zolt_root/build/d2xx" -name libftd2xx.so -path '*virtual*' -print -quit)
if [ -z "$virtual_driver" ]; then
    echo "env.sh: no virtual libftd2xx.so under build/d2xx: build the d2xx preset" >&2
    return 1
fi
LD_LIBRARY_PATH=$(dirname "$virtual_driver")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export LD_LIBRARY_PATH
source "$bindings_root/testing/boards.sh"
