# SPDX-License-Identifier: MIT
#
# The USB board stage's checks inside the guest: zolt-board in USB mode,
# attached through vhci_hcd (directly, and over TCP from its USB/IP server),
# driven by the library as built and by zoltctl through ftdi_sio's ttys.
# Argument: the build tree (a host path, copied in at the same place).
set -u
build=$1
board=$build/tools/board/zolt-board
check=$build/tests/kernel/zolt-usb-test
ctl=$build/tools/ctl/zoltctl
attach=$build/tools/usbip_attach/zolt-usbip-attach
bench=$build/bench/zolt-bench-getdata
vhci=/sys/devices/platform/vhci_hcd.0
failed=0
fail() {
    echo "FAILED $*"
    failed=1
}
pids=""

# Whatever happens, no board is left playing or attached.
cleanup() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
}
trap cleanup EXIT

# start NAME ARG...: zolt-board in the background, output in /tmp/NAME.log,
# until it names its tty or its server; the pid in $last.
start() {
    name=$1
    shift
    "$board" "$@" >"/tmp/$name.log" 2>&1 </dev/null &
    last=$!
    pids="$pids $last"
    for _ in $(seq 150); do
        grep -q '^zolt-board: usb tty /dev/\|^zolt-board: usbip server' "/tmp/$name.log" && return 0
        kill -0 "$last" 2>/dev/null || break
        sleep 0.1
    done
    fail "zolt-board $name did not come up:"
    cat "/tmp/$name.log"
    return 1
}

# stop PID: SIGTERM, which unplugs the device.
stop() {
    kill -TERM "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# ended PID: waits up to 5 s for a board to end by itself; false (and the
# board stopped) when it does not.
ended() {
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || {
            wait "$1" 2>/dev/null
            return 0
        }
        sleep 0.1
    done
    stop "$1"
    return 1
}

# Waits until the library counts N boards.
boards() {
    for _ in $(seq 60); do
        [ "$("$ctl" scan 2>/dev/null | sed -n 's/^boards: //p')" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# How many lines of a board's trace hold a text.
count() {
    grep -c "$2" "/tmp/$1.log"
}

# readable NAME: the board read every byte the host sent. A close that puts
# the tty's old line settings back while the bridge is still sending the last
# acknowledgement garbles its tail; the trace counts such bytes.
readable() {
    grep -q 'bytes the board cannot read' "/tmp/$1.log" || return 0
    fail "$1: the board got bytes it cannot read:"
    grep 'host>board' "/tmp/$1.log" | tail -n 4
    return 1
}

# The board's script that the session check expects.
script="--status 0:standby=22 --status 1:standby=33 --status 0:get-all-data=44
    --data 0:get-all-data=0102 --status 1:get-data=ee --data 1:get-data=a0a1a2
    --status 0:put-data=ff"

echo "-- zolt-board --usb"
# shellcheck disable=SC2086
if start usb --usb --usb-serial ZBGUEST1 $script; then
    tty=$(sed -n 's/^zolt-board: usb tty \(.*\)/\1/p' /tmp/usb.log)
    product=$(cat "/sys/class/tty/${tty#/dev/}/device/../../product")
    [ "$product" = "Vorlund Cash Device Bridge" ] || fail "the USB product string is '$product'"
    "$check" session || failed=1
    out=$("$ctl" scan)
    # Board 0, its tty, the serial number it was given, its driver.
    echo "$out" | grep -q "^0 *0 *$tty .* ZBGUEST1 *ftdi_sio .*\"Vorlund Cash Device Bridge\"" ||
        fail "zoltctl scan: $out"
    out=$("$ctl" standby 0 1)
    echo "$out" | grep -q 'ZOLT_STATUS_33' || fail "zoltctl standby: $out"
    out=$("$ctl" get-all-data 0 0)
    echo "$out" | grep -q 'reply: 44 01 02' || fail "zoltctl get-all-data: $out"
    [ $failed = 0 ] && echo "ok     zoltctl without --port finds and drives the board"
    grep -q 'usb: line set to 4800 baud 8E1$' /tmp/usb.log ||
        fail "the trace does not show the line at 4800 8E1"
    stop "$last"
    readable usb && echo "ok     every close lets the last acknowledgement leave whole"
    grep -q 'unplugged (stopped by SIGTERM)' /tmp/usb.log || fail "no unplug on SIGTERM"
    boards 0 || fail "the board is still counted after SIGTERM"
    [ $failed = 0 ] && echo "ok     SIGTERM unplugs the device"
fi

echo "-- scripted faults"
# NAME, zolt-board's faults, the result GetData gives, a trace line and how
# often it shows: as on a pseudo-terminal.
while read -r name faults result text times; do
    # shellcheck disable=SC2046
    start "$name" --usb $(echo "$faults" | tr , ' ') || continue
    "$check" get-data "$result" >/dev/null || fail "$name: GetData did not give $result"
    stop "$last"
    readable "$name"
    n=$(count "$name" "$text")
    [ "$n" = "$times" ] || fail "$name: '$text' $n times in the trace, not $times"
    [ $failed = 0 ] && echo "ok     $name"
done <<'FAULTS'
nak-once --nak,1 6 command.GetData.unit.0 2
nak-thrice --nak,3 2 command.GetData.unit.0 3
bad-checksum --reply-faults,bad-checksum 6 host.rejects.(NAK) 1
silence --silent,3 2 command.GetData.unit.0 3
FAULTS
boards 0 || fail "boards still counted after the fault runs"

echo "-- unplugged in mid-exchange"
start unplug --usb --unplug-after 4 && "$check" unplug || failed=1
ended "$last" || fail "zolt-board did not end after the unplug"
grep -q 'unplugged (scripted' /tmp/unplug.log || fail "zolt-board did not report the unplug"

echo "-- unplugged on command"
mkfifo /tmp/commands
exec 5<>/tmp/commands
"$board" --usb >/tmp/command.log 2>&1 <&5 &
last=$!
pids="$pids $last"
boards 1 || fail "the board on command did not come"
echo unplug >&5
ended "$last" || fail "zolt-board did not end on the command"
exec 5>&-
boards 0 && grep -q 'unplugged (on command)' /tmp/command.log &&
    echo "ok     an 'unplug' line unplugs the device" || fail "no unplug on command"

echo "-- named once its tty is there, and the same board plugged in again"
# zolt-board names the tty (on --ready-fd) only once the tty is registered
# and its node exists: a program that opens it at once finds it, and a scan
# counts the board. Started again with the same serial number, it is the
# same board to the host.
mkfifo /tmp/ready
for round in 1 2 3 4 5; do
    "$board" --usb --usb-serial ZBAGAIN --ready-fd 3 3>/tmp/ready >"/tmp/again$round.log" 2>&1 </dev/null &
    last=$!
    pids="$pids $last"
    read -r tty </tmp/ready
    [ -c "$tty" ] || fail "round $round: $tty named before its node exists"
    n=$("$ctl" scan 2>/dev/null | sed -n 's/^boards: //p')
    [ "$n" = 1 ] || fail "round $round: a scan as the tty is named counts '$n' boards"
    serial=$(cat "/sys/class/tty/${tty#/dev/}/device/../../serial" 2>/dev/null)
    [ "$serial" = ZBAGAIN ] || fail "round $round: serial number '$serial'"
    stop "$last"
    boards 0 || fail "round $round: the board is still counted after SIGTERM"
done
rm -f /tmp/ready
[ $failed = 0 ] && echo "ok     the tty exists as it is named; the same serial number five times"

echo "-- unplugged and plugged in again while a program holds it"
"$check" replug "$board" ZBREPLUG 3 || failed=1
boards 0 || fail "the board is still counted after the replugs"

echo "-- two boards, two programs"
start first --usb --status 0:get-data=22
first=$last
if start second --usb --status 0:get-data=33; then
    "$check" drive 0 10 >/tmp/drive0.out 2>&1 &
    one=$!
    "$check" drive 1 10 >/tmp/drive1.out 2>&1 &
    two=$!
    wait $one || fail "the program on board 0: $(cat /tmp/drive0.out)"
    wait $two || fail "the program on board 1: $(cat /tmp/drive1.out)"
    statuses=$(cat /tmp/drive0.out /tmp/drive1.out | sed -n 's/^status //p' | sort | tr '\n' ' ')
    [ "$statuses" = "7 8 " ] || fail "two programs saw statuses '$statuses', not 7 and 8"
    [ $failed = 0 ] && echo "ok     two boards driven by two programs at once"
    stop "$last"
fi
stop "$first"
boards 0 || fail "boards still counted after the two-board run"

echo "-- the benchmark"
# Figures, not checks: a guest under software emulation is slower than the
# machines the targets are for. Each run starts its own zolt-board --usb.
for mode in "" --no-low-latency; do
    # The previous run's device must be gone, or the scan may find it first.
    boards 0 || fail "boards still counted before the benchmark ${mode:-with low latency}"
    # shellcheck disable=SC2086
    out=$("$bench" --usb $mode --exchanges 20 2>&1)
    echo "$out"
    echo "$out" | grep -q '^latency: median' || fail "the benchmark ${mode:-with low latency} did not run"
done
boards 0 || fail "boards still counted after the benchmark"

echo "-- the USB/IP server over TCP"
# shellcheck disable=SC2086
if start server --usbip-server 3240 --usb-serial ZBGUEST2 $script; then
    server=$last
    "$attach" 127.0.0.1:3240 || fail "zolt-usbip-attach"
    boards 1 || fail "the attached board is not counted"
    "$check" session || failed=1
    stop "$server"
    readable server
    boards 0 || fail "the board is still counted after the server stopped"
    grep -q 'imported the device' /tmp/server.log || fail "the server did not report the import"
fi
if start server-unplug --usbip-server 3241 --unplug-after 4; then
    "$attach" 3241 >/dev/null || fail "zolt-usbip-attach"
    boards 1 && "$check" unplug || failed=1
    ended "$last" || fail "the server did not end after the unplug"
fi

echo "-- nothing left"
cleanup
pids=""
grep -v '^hub' "$vhci/status" | grep -qv '^[hs]s  *[0-9]* 004 ' &&
    fail "a vhci port is still in use: $(cat "$vhci/status")"
pidof zolt-board >/dev/null && fail "a zolt-board still runs"
[ $failed = 0 ] && echo "ok     no device attached, no zolt-board running"
exit $failed
