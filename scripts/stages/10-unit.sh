# SPDX-License-Identifier: MIT
# The library on the simulated bridge: unit tests and the export check.
# time-bound: 300 (idle on two cores, packages in place: about 68 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
stage_installs_done
cmake --preset default >/dev/null
cmake --build --preset default -j"$(jobs)"
ctest --preset default -j"$(jobs)"

# The library on the simulated bridge builds too, exports the same eight
# functions and nothing else, and needs the C library alone.
cmake --preset sim >/dev/null
cmake --build --preset sim -j"$(jobs)"
cmake -DLIBRARY=build/sim/libzolt.so -P tests/check_exports.cmake
cmake -DLIBRARY=build/sim/libzolt.so -P tests/check_needed.cmake
