# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The emulated boards every binding's tests and examples run against, through
# the virtual D2XX driver with the D2XX build of libzolt. Sourced by the
# bindings' CI stage and by testing/env.sh; each binding's tests expect
# exactly these boards, in this order:
#   0  scripted: unit 0 standby 22, get-data 44 + 01 02, get-all-data 5A (a
#      status byte the library does not know); unit 1 get-all-data EE + A1 A2
#      A3, put-data 33 (a good record becomes unit 1's get-data data)
#   1  NAKs its first three command frames: its first command fails
#   2  unit 0 get-data 11 + 02 02, every reply 300 ms late
#   3  unit 0 get-data 11 + 03 03
export ZOLT_VIRTUAL_D2XX="\
--status 0:standby=22 --status 0:get-data=44 --data 0:get-data=0102 \
--status 0:get-all-data=5a --status 1:get-all-data=ee --data 1:get-all-data=a1a2a3 \
--status 1:put-data=33 ; --nak 3 ; --data 0:get-data=0202 --reply-delay 300 ; --data 0:get-data=0303"
# Two boards to lose, for the tests that need them (the C# tests and its Windows
# checks add them after the four above, as boards 4 and 5:
# ZOLT_VIRTUAL_D2XX+=$ZOLT_VIRTUAL_D2XX_MORE):
#   4  silent: its first three command frames go unanswered, so its first
#      command fails after three attempts (about 1.5 s)
#   5  leaves the bus as its second command frame arrives
export ZOLT_VIRTUAL_D2XX_MORE=" ; --silent 3 ; --unplug-after 2"
