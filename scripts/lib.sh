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
    echo "installing: ${missing[*]}"
    for arch in "${!foreign[@]}"; do
        as_root flock /tmp/zolt-apt.lock dpkg --add-architecture "$arch"
        unset ZOLT_APT_UPDATED
    done
    # One apt-get at a time, also when several builds share the machine.
    if [ -z "${ZOLT_APT_UPDATED:-}" ]; then
        as_root flock /tmp/zolt-apt.lock apt-get update -qq
        export ZOLT_APT_UPDATED=1
    fi
    as_root flock /tmp/zolt-apt.lock apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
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
