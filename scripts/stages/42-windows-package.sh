# SPDX-License-Identifier: MIT
# The Windows zip, from the x86 and x64 build trees of stages 40 and 41: the
# DLLs with their debug information, both import libraries for each, header,
# .def, README with the pages of docs/, LICENSE, the virtual D2XX driver for each in virtual-d2xx/;
# its contents checked against the list below.
# time-bound: 60 (idle on two cores, packages in place: about 1 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
stage_installs_done
build=build/windows-package
cmake -S packaging/windows -B "$build" >/dev/null
(cd "$build" && cpack -G ZIP >/dev/null)
version=$(sed -n 's/^project(zolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$build/zolt-$version-windows.zip
top=zolt-$version-windows
expected=$(printf '%s\n' LICENSE README.md zolt.def include/zolt.h \
    bin/x86/zolt.dll bin/x86/zolt.dll.debug lib/x86/libzolt.dll.a lib/x86/zolt.lib \
    bin/x64/zolt.dll bin/x64/zolt.dll.debug lib/x64/libzolt.dll.a lib/x64/zolt.lib \
    virtual-d2xx/README.md virtual-d2xx/x86/ftd2xx.dll virtual-d2xx/x64/ftd2xx.dll \
    $(cd docs && printf 'docs/%s\n' *.md) |
    sed "s|^|$top/|" | sort)
found=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
if [ "$found" != "$expected" ]; then
    echo "$zip holds:" >&2
    echo "$found" >&2
    echo "expected:" >&2
    echo "$expected" >&2
    exit 1
fi
echo "$zip: $(wc -c <"$zip") bytes"
echo "$found"

# What ships: each DLL exports the eight functions at their ordinals and
# carries no debug section, only the link to its .debug file.
unpacked=$build/unpacked
rm -rf "$unpacked" && mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$ZOLT_ROOT/$zip")
for arch in x86 x64; do
    dll=$unpacked/$top/bin/$arch/zolt.dll
    cmake -DLIBRARY="$dll" -DOBJDUMP=x86_64-w64-mingw32-objdump \
        -P tests/check_dll_exports.cmake >/dev/null
    sections=$(x86_64-w64-mingw32-objdump -h "$dll")
    if grep -q '\.debug_' <<<"$sections" || ! grep -q '\.gnu_debuglink' <<<"$sections"; then
        echo "$dll: not stripped, or without its debug link:" >&2
        echo "$sections" >&2
        exit 1
    fi
    echo "$arch: zolt.dll exports the eight functions at ordinals 1-8; stripped, debug link kept"
done
