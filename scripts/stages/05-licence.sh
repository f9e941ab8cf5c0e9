# SPDX-License-Identifier: MIT
# Every tracked source file names its licence: a file merged without the SPDX
# line fails here, before anything is built.
# time-bound: 30 (idle on two cores, packages in place: about 1 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
stage_installs_done
scripts/check-spdx
