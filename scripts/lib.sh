# SPDX-License-Identifier: MIT
# Helpers for the build and test scripts. Sourced, not run.

ZOLT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZOLT_ROOT

# Installs the Debian packages that are missing, with apt-get (as root, or
# through sudo when it is there).
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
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
