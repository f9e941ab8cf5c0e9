#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Each binding's cost of one call beside a direct C call, all on the same
# library file: ZOLT_LineReset(NULL), which the library refuses at once.
# Needs the d2xx preset built, the .NET SDK, and `npm install` in bindings/node.
# Not a test: it prints figures. Run it on an otherwise idle machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
export ZOLT_LIBRARY=$root/build/d2xx/libzolt.so
LD_LIBRARY_PATH=$root/build/d2xx "$root/build/d2xx/bench/zolt-bench-call"
/usr/bin/python3 "$here/python/bench_overhead.py"
node "$here/node/bench/overhead.js"
for asset in net8.0 netstandard2.0; do
    MSBUILDDISABLENODEREUSE=1 UseSharedCompilation=false DOTNET_NOLOGO=1 \
        dotnet run --project "$here/csharp/bench/Zolt.Bench.csproj" -c Release -p:ZoltAsset=$asset -v quiet
done
