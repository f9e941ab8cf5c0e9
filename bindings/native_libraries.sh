# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Sourced by the bindings' package scripts: puts the native library built for
# each platform into a package, where the package's format wants it. The
# platforms are those scripts/stages/95-bindings.sh builds, each file named by
# a ZOLT_NATIVE_* variable (ZOLT_NATIVE_LINUX_X64 for linux-x64); one not built
# here is reported and left out.

# add_native_libraries DIR PLACE: PLACE is the caller's function that prints
# where, under DIR, the library of a platform (linux-x64, linux-arm64,
# linux-arm, win-x64, win-x86) goes.
add_native_libraries() {
    local platform variable file place
    for platform in linux-x64 linux-arm64 linux-arm win-x64 win-x86; do
        variable=ZOLT_NATIVE_$(echo "$platform" | tr 'a-z-' 'A-Z_')
        file=${!variable:-}
        place=$("$2" "$platform")
        if [ -n "$file" ] && [ -f "$file" ]; then
            mkdir -p "$(dirname "$1/$place")" && cp "$file" "$1/$place"
        else
            echo "   missing: $place (not built here)"
        fi
    done
}
