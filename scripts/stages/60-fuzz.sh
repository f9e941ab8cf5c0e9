# SPDX-License-Identifier: MIT
# The libFuzzer targets, each for a bounded time (ZOLT_FUZZ_SECONDS, 120 by
# default) from a temporary copy of its seed corpus, so that nothing is written
# to the repository. Any finding (a failed check, a sanitizer report, a crash,
# an input that runs over 10 s) fails the stage; its input is kept under
# build/fuzz/findings/ and printed in hex. The targets run side by side for
# the same time, sharing the cores (three targets on two idle cores: each
# gets about two thirds of a core).
# time-bound: 480 (idle on two cores, packages in place: about 136 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_packages clang-14 libclang-rt-14-dev
stage_installs_done
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(jobs)"

seconds=${ZOLT_FUZZ_SECONDS:-120}
targets=(exchange session usbip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$ZOLT_ROOT/build/fuzz/findings"
rm -rf "$findings"
mkdir -p "$findings"

run_target() {
    local target=$1
    cp -r "fuzz/corpus/$target" "$work/$target"
    local status=0
    "build/fuzz/fuzz/zolt_fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" "$work/$target" \
        >"$work/$target.log" 2>&1 || status=$?
    echo "$status" >"$work/$target.status"
}

for target in "${targets[@]}"; do
    run_target "$target" &
done
wait
failed=0
for target in "${targets[@]}"; do
    if [ "$(cat "$work/$target.status")" = 0 ]; then
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
            "$work/$target.log" | sed "s/^/$target: /"
        # The last line of progress: executions, coverage (cov:, ft:), corpus.
        grep -E '^#[0-9]+' "$work/$target.log" | tail -n 1 | sed "s/^/$target: /"
    else
        failed=1
        echo "fuzz target $target found a fault:"
        tail -n 60 "$work/$target.log"
        for input in "$findings/$target-"*; do
            [ -f "$input" ] || continue
            echo "input $input:"
            od -An -tx1 -v "$input"
        done
    fi
done
exit "$failed"
