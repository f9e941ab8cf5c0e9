# SPDX-License-Identifier: MIT
# Helpers for the build and test scripts. Sourced, not run.

ZOLT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZOLT_ROOT

# Installs the Debian packages that are missing, with apt-get (as root, or
# through sudo when it is there). A name may carry a foreign architecture
# (wine32:i386): that architecture is added to dpkg first, once, and the
# package lists are then read again to learn its packages.
ensure_packages() {
    local missing=()
    local pkg arch
    local -A foreign=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' &&
            continue
        missing+=("$pkg")
        if [[ $pkg == *:* ]]; then
            arch=${pkg##*:}
            [ "$arch" = "$(dpkg --print-architecture)" ] ||
                dpkg --print-foreign-architectures | grep -qx "$arch" ||
                foreign[$arch]=1
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # Progress on standard error: callers may be reading standard output.
    echo "installing: ${missing[*]}" >&2
    for arch in "${!foreign[@]}"; do
        as_root flock /tmp/zolt-apt.lock dpkg --add-architecture "$arch"
        unset ZOLT_APT_UPDATED
    done
    if [ -z "${ZOLT_APT_UPDATED:-}" ]; then
        apt_get update -qq
        export ZOLT_APT_UPDATED=1
    fi
    apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Runs apt-get as root, one at a time (also when several builds share the
# machine), waiting up to ten minutes for dpkg's lock when another program
# holds it.
apt_get() {
    as_root flock /tmp/zolt-apt.lock apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# Marks the end of a stage's installs and downloads. scripts/test-all first
# runs every stage with ZOLT_INSTALLS_ONLY=1, which stops each one here, so
# that what comes from the network never counts against a stage's time bound;
# a stage run alone installs what it lacks and goes on.
stage_installs_done() {
    if [ -n "${ZOLT_INSTALLS_ONLY:-}" ]; then
        exit 0
    fi
}

# Runs a command as root: directly when we are root, otherwise through sudo,
# which would drop DEBIAN_FRONTEND from the environment.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive "$@"
    else
        sudo env DEBIAN_FRONTEND=noninteractive "$@"
    fi
}

# The tools every build needs.
ensure_build_tools() {
    ensure_packages cmake g++ make libgtest-dev libgmock-dev
}

jobs() { nproc 2>/dev/null || echo 2; }

# The Debian packages of a Windows cross build and its tests under Wine:
# MinGW-w64 for the architecture (x64 or x86), Wine for it, GoogleTest's
# sources, and LLVM's tools for the Visual Studio import library and the
# Visual-Studio-style consumer (llvm-dlltool, clang-cl, lld-link).
ensure_windows_packages() {
    local common=(googletest llvm-14 lld-14 clang-tools-14)
    case $1 in
        x64) ensure_packages g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix wine wine64 \
            "${common[@]}" ;;
        x86) ensure_packages g++-mingw-w64-i686 g++-mingw-w64-i686-posix wine wine32:i386 \
            "${common[@]}" ;;
    esac
}

# Builds a MinGW preset (mingw, mingw-x86), shows zolt.dll's export table and
# runs the tests under Wine, in the build tree's own Wine prefix, whose server
# is stopped afterwards, whatever happened.
build_and_test_windows_preset() {
    local preset=$1
    local build=$ZOLT_ROOT/build/$preset
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$(jobs)"
    echo "$preset: zolt.dll exports:"
    objdump_for "$build" -p "$build/bin/zolt.dll" |
        sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p'
    local failed=0
    ctest --preset "$preset" -j"$(jobs)" || failed=1
    WINEPREFIX=$build/wine wineserver -k >/dev/null 2>&1 || true
    return $failed
}

# Runs the objdump of the build tree's MinGW toolchain.
objdump_for() {
    local build=$1
    shift
    "$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$build/CMakeCache.txt")" "$@"
}
