# SPDX-License-Identifier: MIT
# The API reference from include/zolt.h with Doxygen: any warning fails, an
# undocumented function, parameter or value among them. The HTML lands in
# build/api-reference/doc/html (stage 70 checks it ships with libzolt-dev).
# time-bound: 60 (idle on two cores, packages in place: about 1 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_packages doxygen
stage_installs_done

build=build/api-reference
cmake -S . -B "$build" -DZOLT_BUILD_TESTS=OFF -DZOLT_API_REFERENCE=ON >/dev/null
cmake --build "$build" --target zolt-api-reference
test -f "$build/doc/html/zolt_8h.html"
echo "API reference: $build/doc/html/index.html; manual pages: $(ls "$build/doc/man/man3" | wc -l) in section 3"
