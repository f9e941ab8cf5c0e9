# SPDX-License-Identifier: MIT
# zolt.dll for 32-bit Windows, cross-built with MinGW-w64: its export table
# (plain names at the .def's ordinals), then the same tests as the 64-bit
# stage under 32-bit Wine, and the check that each __stdcall function keeps
# its caller's stack balanced. 32-bit Wine needs Debian's i386 architecture,
# which the first run adds (a second apt-get update).
# Measured with the packages there: the build from scratch takes 88 s of CPU
# (near 60 s on 2 idle cores; 184 s here, on 2 cores at load 11), the tests 17
# to 30 s. The packages of both Windows stages (i386 added, wine32 with its
# i386 libraries, MinGW for both) took 330 s on this machine: most of this
# stage's bound is for them.
# time-bound: 660
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_windows_packages x86
stage_installs_done
build_and_test_windows_preset mingw-x86
