# SPDX-License-Identifier: MIT
#
# Linux on ARM: arm64 and armhf cross-built with Debian's cross compilers, in
# one optimised build each that is both tested and packaged. Its tests (unit
# tests on the simulated bridge, the serial back-end on pseudo-terminals, the
# library and zoltctl against zolt-board) run under qemu-user; so do the D2XX
# build's binding tests against the stand-in driver. The Debian packages of
# each architecture are checked and go through lintian; the benchmark runs
# once for information (emulated timing is not the target's).
# time-bound: 900 (idle on two cores, packages in place: about 291 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_packages g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user googletest \
    dpkg-dev file lintian doxygen
stage_installs_done

declare -A triplet=([arm64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf)
declare -A qemu=([arm64]=qemu-aarch64 [armhf]=qemu-arm)
# What the D2XX build adds to what the serial build already tests: the
# shipped library on the D2XX back-end against the stand-in driver and the
# virtual D2XX driver.
d2xx_targets=(zolt zolt_standin zolt_standin_broken zolt_d2xx_binding_tests
              zolt_d2xx_library_tests zolt_d2xx_unit_tests zolt_loaded_at_run_time
              zolt_virtual_d2xx zolt_virtual_d2xx_tests zolt_virtual_d2xx_test_copies
              zolt_host_example)
d2xx_tests='^(zolt_d2xx_|virtual_d2xx:|zolt_exports|zolt_needs_libc_only|zolt_loaded_at_run_time)'
# The package that gives each library the packaged programs and libraries
# may need: a cross build's Depends are a fixed list
# (cmake/package-cross.cmake), so each NEEDED entry is checked against it.
declare -A package_of=([libc.so.6]=libc6 [libm.so.6]=libc6 [ld-linux-aarch64.so.1]=libc6
                       [ld-linux-armhf.so.3]=libc6 [libgcc_s.so.1]=libgcc-s1
                       [libstdc++.so.6]=libstdc++6 [libzolt.so.1]=libzolt1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each package is for the architecture and depends on the package of every
# library its ELF files need.
check_packages() {
    local arch=$1 deb depends file needed package
    for deb in build/"$arch"/*.deb; do
        dpkg-deb --field "$deb" Package Architecture Depends | sed "s|^|  |"
        [ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ]
        depends=" $(dpkg-deb --field "$deb" Depends | sed 's/ *([^)]*)//g; s/,/ /g') "
        rm -rf "$work/tree" && dpkg-deb -x "$deb" "$work/tree"
        while IFS= read -r file; do
            for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
                package=${package_of[$needed]:-}
                if [ -z "$package" ] || [[ $depends != *" $package "* ]]; then
                    echo "${file#"$work/tree"} needs $needed: no Depends of $deb gives it" >&2
                    return 1
                fi
            done
        done < <(find "$work/tree" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF"' _ {} \; -print)
    done
}

for arch in arm64 armhf; do
    # Both builds of the architecture at once, so that both cores stay busy
    # to the end; the tests then run alone, as they wait at the line's real
    # pace.
    echo "-- $arch: builds"
    cmake --preset "$arch" >/dev/null
    cmake --preset "$arch-d2xx" >/dev/null
    cmake --build --preset "$arch-d2xx" -j"$(jobs)" --target "${d2xx_targets[@]}" \
        >"$work/$arch-d2xx.log" 2>&1 &
    d2xx_build=$!
    cmake --build --preset "$arch" -j"$(jobs)" >"$work/$arch-build.log" 2>&1 ||
        { cat "$work/$arch-build.log"; wait "$d2xx_build" || true; exit 1; }
    wait "$d2xx_build" || { cat "$work/$arch-d2xx.log"; exit 1; }

    echo "-- $arch: tests under ${qemu[$arch]}"
    ctest --preset "$arch" -j"$(jobs)"
    echo "-- $arch: the D2XX build's tests"
    # One at a time: the virtual D2XX driver plays its boards in real time.
    ctest --preset "$arch-d2xx" -R "$d2xx_tests"

    echo "-- $arch: packages"
    rm -f build/"$arch"/*.deb
    (cd build/"$arch" && cpack >/dev/null)
    check_packages "$arch"

    echo "-- $arch: benchmark under ${qemu[$arch]}, for information only"
    "${qemu[$arch]}" -L /usr/"${triplet[$arch]}" build/"$arch"/bench/zolt-bench-getdata ||
        echo "(its targets are the target machine's, not an emulator's)"
done

echo "-- lintian"
# As for amd64 (stage 70): no error, no warning; informational tags are shown.
lintian --display-info --pedantic build/arm64/*.deb build/armhf/*.deb 2>&1 |
    grep -v '^running with root privileges' || true
lintian --fail-on error,warning --pedantic build/arm64/*.deb build/armhf/*.deb >/dev/null 2>&1 || {
    echo "lintian found errors or warnings" >&2
    exit 1
}
