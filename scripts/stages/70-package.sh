# SPDX-License-Identifier: MIT
# The Debian packages (libzolt1, libzolt-dev, zolt-tools) as a distribution
# would check them: lintian finds no error and no warning; installed into the
# system, a host program builds against libzolt-dev alone (pkg-config and
# find_package) and runs against libzolt1, and zolt-tools works with them;
# purged, they leave nothing behind. Before that, an install into a
# temporary prefix, checked the same way.
# time-bound: 300 (idle on two cores, packages in place: about 49 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
# CPack reads the programs' dependencies with dpkg-shlibdeps, which needs file.
ensure_packages pkg-config dpkg-dev gcc file lintian doxygen man-db
stage_installs_done

cmake --preset package >/dev/null
cmake --build --preset package -j"$(jobs)"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' build/package/CMakeCache.txt)

work=$(mktemp -d)
packages=(libzolt1 libzolt-dev zolt-tools)
installed=
cleanup() {
    # The system keeps no copy of ours, whatever failed.
    if [ -n "$installed" ]; then
        apt_get purge -y -qq "${packages[@]}" >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
example="$ZOLT_ROOT/examples/host_example.c"

# Builds and runs the example against the copy that pkg-config and CMake find
# under the given search paths. With no board attached it must say so and
# succeed.
check_copy() {
    local name=$1 prefix_path=$2 pc_path=$3 run_env=$4
    PKG_CONFIG_PATH="$pc_path" cc -std=c90 -Wall -Werror -o "$work/$name-pc" "$example" \
        $(PKG_CONFIG_PATH="$pc_path" pkg-config --cflags --libs zolt)
    cmake -S tests/consumer -B "$work/$name-cmake" -DCMAKE_PREFIX_PATH="$prefix_path" \
        -DZOLT_EXAMPLE_SOURCE="$example" >/dev/null
    cmake --build "$work/$name-cmake" >/dev/null
    for program in "$work/$name-pc" "$work/$name-cmake/host_example"; do
        out=$(env $run_env "$program")
        echo "$out" | sed "s|^|  $name: |"
        echo "$out" | grep -q "no board found"
    done
}

echo "-- into a temporary prefix"
cmake --install build/package --prefix "$work/prefix" >/dev/null
check_copy prefix "$work/prefix" "$work/prefix/$libdir/pkgconfig" \
    "LD_LIBRARY_PATH=$work/prefix/$libdir"
test -L "$work/prefix/$libdir/libzolt.so.1"
readelf -d "$work/prefix/$libdir/libzolt.so.1" | grep -q 'SONAME.*libzolt.so.1'
test -f "$work/prefix/lib/udev/rules.d/70-zolt.rules"
# The API reference comes with the development files: HTML and section 3.
test -f "$work/prefix/share/doc/libzolt-dev/html/zolt_8h.html"
test -L "$work/prefix/share/man/man3/ZOLT_OpenInterface.3.gz"
# Every installed file belongs to a package: none is left without a component.
cmake --install build/package --component Unspecified --prefix "$work/unspecified" >/dev/null
if [ -d "$work/unspecified" ] && [ -n "$(find "$work/unspecified" ! -type d)" ]; then
    echo "installed without a component (so in no package):" >&2
    find "$work/unspecified" ! -type d >&2
    exit 1
fi

echo "-- the Debian packages"
rm -f build/package/*.deb
(cd build/package && cpack >/dev/null)
debs=()
for package in "${packages[@]}"; do
    debs+=("$(ls build/package/"${package}"_*.deb)")
done
for deb in "${debs[@]}"; do
    dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'
done
# No error, no warning; informational tags are shown and allowed.
lintian --display-info --pedantic "${debs[@]}" 2>&1 |
    grep -v '^running with root privileges' || true
lintian --fail-on error,warning --pedantic "${debs[@]}" >/dev/null 2>&1 || {
    echo "lintian found errors or warnings" >&2
    exit 1
}

echo "-- installed into the system"
installed=yes
apt_get install -y -qq "${debs[@]/#/./}" >/dev/null
check_copy system "" "" ""
# The board's udev rule comes with the library's package, where udev reads
# packaged rules (the kernel stage checks what it does).
dpkg -S /usr/lib/udev/rules.d/70-zolt.rules | grep -q '^libzolt1:'
# The API reference comes with libzolt-dev, where man and a browser find it.
dpkg -S /usr/share/doc/libzolt-dev/html/index.html | grep -q '^libzolt-dev:'
man -w ZOLT_OpenInterface | grep -q '^/usr/share/man/man3/zolt.h.3.gz$'
# The programs come with it; zoltctl runs on the installed library (its
# private build only for --port) and reports the packages' release.
test "$(command -v zoltctl)" = /usr/bin/zoltctl
found=$(ldd /usr/bin/zoltctl | sed -n 's/.*libzolt\.so\.1 => \([^ ]*\).*/\1/p')
[ "$(readlink -f "$found")" = "$(readlink -f "/usr/$libdir/libzolt.so.1")" ]
version=$(zoltctl --version)
echo "  $version"
[ "$version" = "zoltctl $(dpkg-query -W -f='${Version}' libzolt1 | sed 's/-[^-]*$//')" ]
zoltctl scan | sed 's/^/  zoltctl scan: /'
board_out="$work/board.out"
zolt-board --status 0:standby=44 >"$board_out" 2>&1 &
board_pid=$!
pty=
for _ in $(seq 100); do
    pty=$(sed -n 's/^zolt-board: pty \([^ ]*\).*/\1/p' "$board_out")
    [ -n "$pty" ] && break
    sleep 0.05
done
result=$(zoltctl --port "$pty" standby 0 0 || true)
kill -TERM "$board_pid"
wait "$board_pid" || true
echo "$result" | sed 's/^/  zoltctl --port: /'
[ "$result" = "result: ZOLT_STATUS_44 (9)" ]
# So does the USB/IP attach tool, with its manual page.
zolt-usbip-attach --help | grep -q '^usage: zolt-usbip-attach'
test -f /usr/share/man/man1/zolt-usbip-attach.1.gz
# The virtual D2XX driver comes with the tools, in a folder of its own that the
# system's library search never looks into.
test -f "/usr/$libdir/zolt/virtual-d2xx/libftd2xx.so"
if /sbin/ldconfig -p | grep -q 'virtual-d2xx'; then
    echo "the virtual D2XX driver is on the system's library path" >&2
    exit 1
fi

echo "-- purged"
files=$(for deb in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|'; done |
    grep -v '/$' | sort -u)
apt_get purge -y -qq "${packages[@]}" >/dev/null
installed=
left=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
    grep -v '^un ' || true)
[ -z "$left" ] || { echo "dpkg still knows: $left" >&2; exit 1; }
for file in $files; do
    if [ -e "$file" ] || [ -L "$file" ]; then
        echo "left behind: $file" >&2
        exit 1
    fi
done
# ldconfig lives in sbin, which a normal user's PATH may lack.
cache=$(PATH="$PATH:/usr/sbin:/sbin" ldconfig -p)
if grep -q libzolt <<<"$cache"; then
    echo "the linker cache still names libzolt" >&2
    exit 1
fi
echo "package checks passed"
