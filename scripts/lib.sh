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
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "installing: ${missing[*]}"
    if [ -z "${ZOLT_APT_UPDATED:-}" ]; then
        "${sudo[@]}" apt-get update -qq
        export ZOLT_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# The tools every build needs.
ensure_build_tools() {
    ensure_packages cmake g++ make libgtest-dev libgmock-dev
}

jobs() { nproc 2>/dev/null || echo 2; }
