#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Zolt assembly with Mono's mcs, runs its tests against the virtual
# boards, zips the .nupkg (no NuGet client needed), then builds and runs the
# example against the unzipped package in a fresh folder.
# Called by scripts/stages/95-bindings.sh with bindings/testing/env.sh sourced
# and ZOLT_VERSION, ZOLT_BINDINGS_OUT and the ZOLT_NATIVE_* files set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../native_libraries.sh"
work=$ZOLT_BINDINGS_OUT/csharp
rm -rf "$work" && mkdir -p "$work/bin"

mcs -target:library -warnaserror -optimize -out:"$work/bin/Zolt.dll" \
    -doc:"$work/bin/Zolt.xml" "$here"/src/*.cs
mcs -warnaserror -out:"$work/bin/ZoltTests.exe" -r:"$work/bin/Zolt.dll" "$here"/tests/*.cs
mono "$work/bin/ZoltTests.exe"

echo "-- Zolt.$ZOLT_VERSION.nupkg"
pkg=$work/package
mkdir -p "$pkg/lib/netstandard2.0" "$pkg/build"
cp -r "$here/package/[Content_Types].xml" "$here/package/_rels" "$pkg/"
sed "s/@VERSION@/$ZOLT_VERSION/" "$here/package/Zolt.manifest.xml.in" > "$pkg/Zolt.nuspec"
cp "$here/package/build/Zolt.targets" "$pkg/build/"
cp "$work/bin/Zolt.dll" "$work/bin/Zolt.xml" "$pkg/lib/netstandard2.0/"
cp "$here/README.md" "$pkg/"
# NuGet's place for a platform's native file; on Windows under a name that
# cannot be taken for the assembly's.
nuget_place() { # PLATFORM
    case $1 in
        linux-*) echo "runtimes/$1/native/libzolt.so" ;;
        win-*) echo "runtimes/$1/native/zolt_native.dll" ;;
    esac
}
add_native_libraries "$pkg" nuget_place
nupkg=$ZOLT_BINDINGS_OUT/dist/Zolt.$ZOLT_VERSION.nupkg
rm -f "$nupkg"
(cd "$pkg" && zip -q -X -D -r "$nupkg" '[Content_Types].xml' _rels Zolt.nuspec README.md lib build runtimes)
unzip -l "$nupkg" | sed -n '4,$p' | awk 'NF == 4 {print "   " $4}'

echo "-- the example against the package, in a fresh folder"
project=$work/project
mkdir -p "$project/packages/zolt" "$project/app"
(cd "$project/packages/zolt" && unzip -q "$nupkg")
# Laid out as a .NET build lays out a portable app: the assembly beside the
# program, the native files under runtimes/.
cp "$project/packages/zolt/lib/netstandard2.0/Zolt.dll" "$project/app/"
cp -r "$project/packages/zolt/runtimes" "$project/app/"
mcs -out:"$project/app/Example.exe" -r:"$project/app/Zolt.dll" "$here/example/Example.cs"
mono "$project/app/Example.exe" | tee "$work/example.out"
grep -q "GetData: Status44 44-01-02" "$work/example.out"
# With no library named, the package's own (the serial back-end) is found: no board here.
env -u ZOLT_LIBRARY mono "$project/app/Example.exe" | grep -q "no board found"

echo "-- a .NET Framework project gets the native library of its platform (xbuild)"
cp "$here/example/Example.csproj" "$here/example/Example.cs" "$project/"
for platform in x86 x64 AnyCPU; do
    (cd "$project" && xbuild /nologo /verbosity:quiet /p:Platform=$platform Example.csproj) \
        >"$work/xbuild-$platform.log" 2>&1 || { cat "$work/xbuild-$platform.log"; exit 1; }
done
check_copied() { # RID OUTPUT-FILE
    local packaged=$project/packages/zolt/runtimes/$1/native/zolt_native.dll
    if [ -f "$packaged" ]; then
        cmp "$packaged" "$project/bin/$2" && echo "   bin/$2 is $1's"
    else
        [ ! -e "$project/bin/$2" ] && echo "   bin/$2: none ($1 not in the package)"
    fi
}
check_copied win-x86 x86/zolt_native.dll
check_copied win-x64 x64/zolt_native.dll
check_copied win-x86 AnyCPU/x86/zolt_native.dll
check_copied win-x64 AnyCPU/x64/zolt_native.dll
# Never a zolt.dll beside Zolt.dll: on Windows they would be one file.
[ -z "$(find "$project/bin" -name zolt.dll)" ]
