# SPDX-License-Identifier: MIT
# The library on the vendor's D2XX driver library (Linux build), loaded at run
# time: against a stand-in driver library, the binding tests and the unit
# tests again through the binding; then against the virtual D2XX driver, the C
# host example and tests/virtual_d2xx at the line's real pace.
# time-bound: 300 (idle on two cores, packages in place: about 80 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
stage_installs_done
cmake --preset d2xx >/dev/null
cmake --build --preset d2xx -j"$(jobs)"
ctest --preset d2xx -j"$(jobs)"
