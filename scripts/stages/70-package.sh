# SPDX-License-Identifier: MIT
# Installs zolt into a temporary prefix and, as a Debian package, into the
# system; against each installed copy the example host program is built with
# pkg-config and with find_package(zolt), and run.
# time-bound: 300
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
# CPack reads the programs' dependencies with dpkg-shlibdeps, which needs file.
ensure_packages pkg-config dpkg-dev gcc file

cmake --preset package >/dev/null
cmake --build --preset package -j"$(jobs)"

work=$(mktemp -d)
installed=
cleanup() {
    # The system keeps no copy of ours, whatever failed.
    [ -n "$installed" ] && as_root apt-get purge -y -qq zolt >/dev/null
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
check_copy prefix "$work/prefix" "$work/prefix/lib/pkgconfig" "LD_LIBRARY_PATH=$work/prefix/lib"
test -L "$work/prefix/lib/libzolt.so.1"
readelf -d "$work/prefix/lib/libzolt.so.1" | grep -q 'SONAME.*libzolt.so.1'
test -f "$work/prefix/lib/udev/rules.d/70-zolt.rules"

echo "-- as a Debian package"
rm -f build/package/zolt_*.deb
(cd build/package && cpack >/dev/null)
deb=$(ls build/package/zolt_*.deb)
dpkg-deb --info "$deb" | grep -E 'Package|Version|Depends'
installed=yes
as_root apt-get install -y -qq "./$deb" >/dev/null
check_copy system "" "" ""
# The board's udev rule, where udev reads packaged rules (the kernel stage
# checks what it does).
test -f /usr/lib/udev/rules.d/70-zolt.rules
# The programs come with it, and zoltctl reports the package's version.
command -v zolt-board
version=$(zoltctl --version)
echo "$version"
[ "$version" = "zoltctl $(dpkg-query -W -f='${Version}' zolt)" ]
echo "package checks passed"
