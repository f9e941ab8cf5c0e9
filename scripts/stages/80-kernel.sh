# SPDX-License-Identifier: MIT
#
# The library on the Linux kernel's own FTDI driver, ftdi_sio: Debian's kernel
# under QEMU (software emulation), with QEMU's emulated FTDI chip on an xHCI
# controller and zolt-board on the chip's serial side. In the guest the shared
# library as built runs every command, exclusive open, low-latency mode, the
# line settings the driver set on the chip (from QEMU's trace), an unplug in
# mid-exchange, then plugged back again and again (device_del and device_add
# of the chip); two chips on two sockets, plugged in both orders, stand at the
# positions of their sockets. The udev rule and zoltctl doctor are checked on
# the real device. The kernel package and the guest's base initramfs are cached in
# build/kernel.
# time-bound: 300 (idle on two cores, packages in place: about 22 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
# udevadm, for the rule's test in the guest; QEMU, the guest's busybox and
# file, for run-guest; and the kernel package, which prepare-guest fetches.
ensure_packages udev qemu-system-x86 busybox-static file
tests/kernel/prepare-guest >/dev/null
stage_installs_done
cmake --preset default >/dev/null
cmake --build --preset default -j"$(jobs)" --target zolt zolt-board zoltctl zolt-tools-private \
    zolt-kernel-test

build=$ZOLT_ROOT/build/default
tests/kernel/with-ftdi-board \
    --board --data --board 0:get-data=0102 --board --data --board 0:get-all-data=0a0b0c \
    --board --status --board 0:get-all-data=44 \
    --qemu -device --qemu usb-hub,bus=xhci.0,port=3 \
    --qemu -chardev --qemu null,id=chip-a --qemu -chardev --qemu null,id=chip-b \
    --timeout 200 --out "$build/kernel-stage" \
    --file "$build/tests/kernel/zolt-kernel-test" --file "$build/tools/ctl/zoltctl" \
    --file "$build/tools/ctl/libzolt-tools.so" \
    --file /usr/bin/udevadm --file packaging/udev/70-zolt.rules --file tests/kernel/ftdi-plug \
    tests/kernel/ftdi_guest.sh "$build" "$ZOLT_ROOT"
echo "kernel checks passed"
