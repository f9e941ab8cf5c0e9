# SPDX-License-Identifier: MIT
#
# The kernel stage's checks inside the guest, on ftdi_sio with zolt-board on
# the far side of the emulated chip. Arguments: the build tree and the source
# tree (host paths, copied in at the same place).
set -u
build=$1
source_dir=$2
failed=0
fail() {
    echo "FAILED $*"
    failed=1
}

zoltctl=$build/tools/ctl/zoltctl
# Checks that the doctor, run by the command line given, exits with the
# status and says each of the phrases.
doctor_says() {
    what=$1
    expected_status=$2
    command=$3
    shift 3
    status=0
    out=$(sh -c "$command") || status=$?
    missing=
    for phrase in "$@"; do
        echo "$out" | grep -qF -- "$phrase" || missing="$missing [$phrase]"
    done
    if [ "$status" != "$expected_status" ] || [ -n "$missing" ]; then
        fail "doctor, $what: exit $status (expected $expected_status), missing:$missing"
        echo "$out"
    else
        echo "ok     doctor, $what"
    fi
}

for program in "$build/tests/kernel/zolt-kernel-test" "$build/tools/ctl/zoltctl" udevadm; do
    command -v "$program" >/dev/null || {
        echo "FAILED $program is not in the guest"
        exit 1
    }
done
for _ in $(seq 200); do
    [ -e /dev/ttyUSB0 ] && break
    sleep 0.1
done
[ -e /dev/ttyUSB0 ] || {
    echo "FAILED no /dev/ttyUSB0"
    exit 1
}
# The udev rule, as the package installs it, for udevadm test: it resolves
# the group by name.
mkdir -p /etc/udev/rules.d
cp "$source_dir/packaging/udev/70-zolt.rules" /etc/udev/rules.d/
printf 'root:x:0:\ntty:x:5:\ndialout:x:20:\n' >/etc/group
printf 'root:x:0:0:root:/root:/bin/sh\nkiosk:x:1000:1000:kiosk:/tmp:/bin/sh\n' >/etc/passwd
udev_test() {
    udevadm test --action="$1" "$2" 2>&1
}

usb=$(basename "$(readlink -f /sys/class/tty/ttyUSB0/device/../..)")
port_dir=/sys/bus/usb-serial/devices/ttyUSB0
echo "-- an FTDI device that is no board"
udev_test add /sys/class/tty/ttyUSB0 | grep -q '^ID_MM_DEVICE_IGNORE=1' &&
    fail "the rule matches a USB serial device that is no board"
doctor_says "an FTDI device that is no board" 1 "$zoltctl doctor" "no board found" \
    'USB serial device /dev/ttyUSB0 is "QEMU USB SERIAL", not a board'

echo "-- the udev rule"
# QEMU names its own product; the board's name goes over it.
echo "Vorlund Cash Device Bridge" >/tmp/product
mount --bind /tmp/product "/sys/bus/usb/devices/$usb/product"

for device in "/sys/class/tty/ttyUSB0" "/sys/bus/usb/devices/$usb"; do
    out=$(udev_test add "$device")
    for expected in '^ID_MM_DEVICE_IGNORE=1$' '^TAGS=.*:uaccess:' \
        '70-zolt.rules:[0-9]* GROUP 20$' '70-zolt.rules:[0-9]* MODE 0660$'; do
        echo "$out" | grep -q "$expected" || fail "udev: no $expected for $device"
    done
done
udev_test bind "$port_dir" | grep -q "70-zolt.rules:[0-9]* ATTR '.*/latency_timer' writing '1'" ||
    fail "udev: the rule does not set the latency timer at bind"
[ "$(cat "$port_dir/latency_timer")" = 1 ] || fail "udev: latency timer not 1 ms after the rule"
[ $failed = 0 ] && echo "ok     the rule matches the board's devices and sets what it should"
# What the rule set, undone: the library's checks start from the driver's own
# setting. Writing the timer is what the rule did; the port's mode is
# unchanged, so the old value comes back with a write of it.
echo 16 >"$port_dir/latency_timer"

echo "-- zoltctl doctor"
doctor_says "a healthy board" 0 "$zoltctl doctor" "driver: ftdi_sio" "latency timer: 16 ms" \
    "no other process holds /dev/ttyUSB0" "it accepted a line reset" "1 board found, 1 answering"

"$build/tests/kernel/zolt-kernel-test" hold /dev/ttyUSB0 >/tmp/hold.log &
holder=$!
for _ in $(seq 200); do
    grep -q holding /tmp/hold.log && break
    sleep 0.1
done
doctor_says "a board held by another process" 1 "$zoltctl doctor" \
    "/dev/ttyUSB0 is held by process $holder (zolt-kernel-tes)" "kill $holder" "0 answering"
kill $holder
wait $holder 2>/dev/null

# udevadm test above gave the node to dialout, as udev would; kiosk is not in it.
doctor_says "a board the user may not open" 1 "su -s /bin/sh kiosk -c '$zoltctl doctor'" \
    "you may not open /dev/ttyUSB0 (owner root, group dialout, mode 0660)" "usermod -aG dialout" \
    "0 answering"

echo -n "$usb:1.0" >/sys/bus/usb/drivers/ftdi_sio/unbind
doctor_says "a board without a driver" 1 "$zoltctl doctor" \
    "no kernel driver is bound to it: only zolt's D2XX build" "0 answering"
echo -n "$usb:1.0" >/sys/bus/usb/drivers/ftdi_sio/bind
for _ in $(seq 200); do
    [ -e /dev/ttyUSB0 ] && break
    sleep 0.1
done

echo "-- the library on ftdi_sio"
"$build/tests/kernel/zolt-kernel-test" session "$port_dir" || failed=1

echo "-- unplugged in mid-exchange"
"$build/tests/kernel/zolt-kernel-test" unplug || failed=1
doctor_says "no board" 1 "$zoltctl doctor" "no board found" "0 boards found"

# Two chips on two sockets (the second pair: ports 2 and 10, numbers that a
# comparison of text would put the other way; the third: behind the hub on
# port 3 against the root's port 4), plugged in both orders: the kernel names
# their ttys in plug order, the positions follow the sockets.
echo "-- positions by socket, whichever chip is plugged in first"
plug=$source_dir/tests/kernel/ftdi-plug
for sockets in "1-1 1-2" "1-2 1-10" "1-3.5 1-4"; do
    for order in "a b" "b a"; do
        set -- $sockets
        lower=$1 upper=$2
        socket_a=$lower socket_b=$upper
        for chip in $order; do
            eval "socket=\$socket_$chip"
            sh "$plug" plug "chip-$chip" "chip-$chip" "$socket" || fail "plug chip $chip on $socket"
        done
        echo "       $sockets, plugged in as: $(ls /sys/class/tty | grep ttyUSB | while read -r tty; do
            echo -n "$tty on $(basename "$(readlink -f "/sys/class/tty/$tty/device/../..")") "
        done)"
        "$build/tests/kernel/zolt-kernel-test" positions "$lower" "$upper" || failed=1
        # zoltctl scan lists them in the same order, each with its socket and
        # the serial number QEMU gave it.
        listed=$("$zoltctl" scan --json | grep -o '"usb_path": "[^"]*", "serial_number": "[^"]*", "driver": "[^"]*"' |
            sed 's/"usb_path": "\([^"]*\)", "serial_number": "\([^"]*\)", "driver": "\([^"]*\)"/\1=\2=\3/' | tr '\n' ' ')
        expected="$lower=zolt-$lower=ftdi_sio $upper=zolt-$upper=ftdi_sio "
        if [ "$listed" = "$expected" ]; then
            echo "ok     zoltctl scan lists $lower, then $upper, with their serial numbers"
        else
            fail "zoltctl scan lists: $listed (expected $expected)"
            "$zoltctl" scan
        fi
        sh "$plug" unplug chip-a "$socket_a" || fail "unplug chip a"
        sh "$plug" unplug chip-b "$socket_b" || fail "unplug chip b"
    done
done

echo "-- the board pulled out and plugged back"
sh "$plug" plug board board 1-1 || fail "plug the board back"
"$build/tests/kernel/zolt-kernel-test" replug "$plug" 1-1 3 || failed=1

exit $failed
