#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the native libraries into a copy of the npm package, installs koffi
# (npm registry, cached in the build tree), runs the tests against the virtual
# boards, packs the .tgz, installs it into a fresh project and runs the example.
# Called by scripts/stages/95-bindings.sh with bindings/testing/env.sh sourced
# and ZOLT_BINDINGS_OUT and the ZOLT_NATIVE_* files set. With --fetch it only
# fills that npm cache (the stage does so before its clock starts); the run
# then takes what the cache holds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../native_libraries.sh"
work=$ZOLT_BINDINGS_OUT/node
# koffi finds its prebuilt binary in its platform package: no install script is needed.
npm_flags=(--cache "$ZOLT_BINDINGS_OUT/npm-cache" --prefer-offline --no-audit --no-fund
           --loglevel=error --ignore-scripts)
if [ "${1:-}" = --fetch ]; then
    fetch=$(mktemp -d)
    cp "$here/package.json" "$fetch/"
    (cd "$fetch" && npm install "${npm_flags[@]}" >/dev/null)
    rm -rf "$fetch"
    exit 0
fi
# The tests' boards: boards.sh's four and its two to lose (4 silent, 5 unplugs).
export ZOLT_VIRTUAL_D2XX=$ZOLT_VIRTUAL_D2XX$ZOLT_VIRTUAL_D2XX_MORE
rm -rf "$work" && mkdir -p "$work/package"
cp -r "$here"/{index.js,index.d.ts,lib,test,example.js,package.json,README.md} "$work/package/"

# Where lib/native.js looks: native/ and the platform in Node's names.
node_place() { # PLATFORM
    case $1 in
        linux-*) echo "native/$1/libzolt.so" ;;
        win-x64) echo "native/win32-x64/zolt.dll" ;;
        win-x86) echo "native/win32-ia32/zolt.dll" ;;
    esac
}
add_native_libraries "$work/package" node_place

cd "$work/package"
npm install "${npm_flags[@]}" >/dev/null
npm run --silent check-types
node --test test/
tgz=$(npm pack --pack-destination "$ZOLT_BINDINGS_OUT/dist" "${npm_flags[@]}" 2>/dev/null | tail -n 1)
echo "-- $tgz"
tar -tzf "$ZOLT_BINDINGS_OUT/dist/$tgz" | sed 's/^/   /'

echo "-- the example in a fresh project"
mkdir -p "$work/project" && cd "$work/project"
npm init -y >/dev/null
npm install "${npm_flags[@]}" "$ZOLT_BINDINGS_OUT/dist/$tgz" >/dev/null
cp "$here/example.js" .
node example.js | tee example.out
grep -q "getData: STATUS_44 <Buffer 44 01 02" example.out
# With no library named, the package's own for this platform is loaded.
env -u ZOLT_LIBRARY node -e 'console.log(require("zolt").loadLibrary())' |
    grep -q "node_modules/zolt/native/linux-x64/libzolt.so"
