# SPDX-License-Identifier: MIT
# One minute of the soak: three virtual D2XX boards and three zolt-boards on
# ptys driven at once with faults drawn at random (the seed changes every
# run and is printed, so that a failure can be replayed), every result and
# call time checked against the draws, descriptors and memory against those
# halfway through. bench/README.md tells the figures of a 30-minute run.
# time-bound: 240 (idle on two cores, packages in place: about 61 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
stage_installs_done
cmake --preset default >/dev/null
cmake --build --preset default -j"$(jobs)" --target zolt-bench-soak
build/default/bench/zolt-bench-soak --seconds 60
