#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Python package's tests against the virtual boards, builds its wheel
# with the native library inside (Debian's python3-build, no index), installs
# the wheel into a fresh virtual environment and runs the example there.
# Called by scripts/stages/95-bindings.sh with bindings/testing/env.sh sourced
# and ZOLT_VERSION, ZOLT_BINDINGS_OUT and the ZOLT_NATIVE_LINUX_* files set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3 # Debian's, with its pytest and build
work=$ZOLT_BINDINGS_OUT/python
# The tests' boards: boards.sh's four and its two to lose (4 silent, 5 unplugs).
export ZOLT_VIRTUAL_D2XX=$ZOLT_VIRTUAL_D2XX$ZOLT_VIRTUAL_D2XX_MORE
rm -rf "$work" && mkdir -p "$work"
export PYTHONDONTWRITEBYTECODE=1

(cd "$here" && "$python" -m pytest -q -p no:cacheprovider tests)

echo "-- the wheels"
# One per platform, each with its library inside: PLATFORM-TAG LIBRARY.
build_wheel() {
    rm -rf "$work/source" && cp -r "$here" "$work/source"
    cp "$2" "$work/source/zolt/libzolt.so"
    (cd "$work/source" && "$python" -m build --no-isolation --wheel --outdir "$ZOLT_BINDINGS_OUT/dist" \
        -C--build-option=--plat-name="$1") >"$work/build-$1.log" 2>&1 ||
        { cat "$work/build-$1.log"; exit 1; }
    local built=$ZOLT_BINDINGS_OUT/dist/zolt-$ZOLT_VERSION-py3-none-$1.whl
    echo "   $(basename "$built"): $(unzip -p "$built" zolt/libzolt.so | file -b - | cut -d, -f1-2)"
}
build_wheel linux_x86_64 "$ZOLT_NATIVE_LINUX_X64"
[ -n "${ZOLT_NATIVE_LINUX_ARM64:-}" ] && build_wheel linux_aarch64 "$ZOLT_NATIVE_LINUX_ARM64"
[ -n "${ZOLT_NATIVE_LINUX_ARM:-}" ] && build_wheel linux_armv7l "$ZOLT_NATIVE_LINUX_ARM"
wheel=$ZOLT_BINDINGS_OUT/dist/zolt-$ZOLT_VERSION-py3-none-linux_x86_64.whl

echo "-- the example in a fresh virtual environment"
"$python" -m venv "$work/venv"
"$work/venv/bin/pip" install -q --no-index --disable-pip-version-check "$wheel"
(cd "$work" && "$work/venv/bin/python" "$here/example.py") | tee "$work/example.out"
grep -q "get_data: STATUS_44 44 01 02" "$work/example.out"
# With no library named, the one inside the package (the serial back-end) is loaded.
(cd "$work" && env -u ZOLT_LIBRARY "$work/venv/bin/python" -c \
    'import zolt; print(zolt.load_library().path); print(zolt.scan())') | tee "$work/default.out"
grep -q "/venv/lib/python3.*/site-packages/zolt/libzolt.so" "$work/default.out"
