# SPDX-License-Identifier: MIT
#
# zolt-board as USB hardware: in the kernel stage's QEMU guest, zolt-board
# --usb attaches an emulated FTDI bridge through vhci_hcd (and --usbip-server
# serves it over TCP to zolt-usbip-attach); ftdi_sio makes it a ttyUSB, and
# the shared library as built and zoltctl without --port scan it and run every
# command, scripted faults, an unplug in mid-exchange and two boards at once.
# Prints the GetData benchmark (zolt-bench-getdata --usb) with and without the
# port's low-latency mode.
# time-bound: 240 (idle on two cores, packages in place: about 33 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_packages qemu-system-x86 busybox-static file
# Debian's kernel package too (cached in build/kernel).
tests/kernel/prepare-guest >/dev/null
stage_installs_done
cmake --preset default >/dev/null
cmake --build --preset default -j"$(jobs)" \
    --target zolt zolt-board zoltctl zolt-tools-private zolt-usbip-attach zolt-usb-test \
    zolt-bench-getdata

build=$ZOLT_ROOT/build/default
tests/kernel/run-guest --timeout 200 --out "$build/usb-board-stage" \
    --file "$build/tests/kernel/zolt-usb-test" --file "$build/tools/ctl/zoltctl" \
    --file "$build/tools/ctl/libzolt-tools.so" \
    --file "$build/tools/board/zolt-board" --file "$build/tools/usbip_attach/zolt-usbip-attach" \
    --file "$build/bench/zolt-bench-getdata" \
    tests/kernel/usb_board_guest.sh "$build"
echo "USB board checks passed"
