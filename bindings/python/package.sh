#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Python package's tests against the virtual boards, builds its wheel
# with the native library inside (Debian's python3-build, no index), installs
# the wheel into a fresh virtual environment and runs the example there.
# Called by scripts/stages/95-bindings.sh with bindings/testing/env.sh sourced
# and ZOLT_BINDINGS_OUT and ZOLT_NATIVE_LINUX_X64 set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3 # Debian's, with its pytest and build
work=$ZOLT_BINDINGS_OUT/python
rm -rf "$work" && mkdir -p "$work"
export PYTHONDONTWRITEBYTECODE=1

(cd "$here" && "$python" -m pytest -q -p no:cacheprovider tests)

echo "-- the wheel"
cp -r "$here" "$work/source"
cp "$ZOLT_NATIVE_LINUX_X64" "$work/source/zolt/libzolt.so"
(cd "$work/source" && "$python" -m build --no-isolation --wheel --outdir "$ZOLT_BINDINGS_OUT/dist") \
    >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
wheel=$(ls "$ZOLT_BINDINGS_OUT"/dist/zolt-*-py3-none-linux_x86_64.whl)
echo "   $(basename "$wheel")"

echo "-- the example in a fresh virtual environment"
"$python" -m venv "$work/venv"
"$work/venv/bin/pip" install -q --no-index --disable-pip-version-check "$wheel"
(cd "$work" && "$work/venv/bin/python" "$here/example.py") | tee "$work/example.out"
grep -q "get_data: STATUS_44 44 01 02" "$work/example.out"
# With no library named, the one inside the package (the serial back-end) is loaded.
(cd "$work" && env -u ZOLT_LIBRARY "$work/venv/bin/python" -c \
    'import zolt; print(zolt.load_library().path); print(zolt.scan())') | tee "$work/default.out"
grep -q "/venv/lib/python3.*/site-packages/zolt/libzolt.so" "$work/default.out"
