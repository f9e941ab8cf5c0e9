#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Zolt NuGet package, with the .NET SDK: builds the library (netstandard2.0 and
# net8.0), runs its xunit tests on the .NET runtime against the virtual boards for each
# of the two builds, packs Zolt.<version>.nupkg into the folder feed
# $ZOLT_BINDINGS_OUT/dist, then uses it as a user does: a fresh `dotnet new console`
# project adds it from that feed and runs the example, and a .NET Framework project is
# built for x86, x64 and AnyCPU to check where the native library lands.
# `package.sh --fetch` only downloads what the rest needs from NuGet.
# Called by scripts/stages/95-bindings.sh with bindings/testing/env.sh sourced and
# ZOLT_BINDINGS_OUT and the ZOLT_NATIVE_* files set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sdk.sh"
work=$ZOLT_BINDINGS_OUT/csharp
feed=$ZOLT_BINDINGS_OUT/dist
framework=$here/check/framework/Framework.csproj

if [ "${1:-}" = --fetch ]; then
    dotnet restore "$here/src/Zolt.csproj"
    dotnet restore "$here/tests/Zolt.Tests.csproj"
    dotnet restore "$framework"
    exit 0
fi

rm -rf "$work" && mkdir -p "$work" "$feed"
version=$(dotnet msbuild "$here/src/Zolt.csproj" -getProperty:Version)

echo "-- the tests, on the .NET runtime"
# Boards 4 and 5 of boards.sh's second list: a silent board and one that leaves the bus.
export ZOLT_VIRTUAL_D2XX=$ZOLT_VIRTUAL_D2XX$ZOLT_VIRTUAL_D2XX_MORE
for asset in net8.0 netstandard2.0; do
    echo "   the library's $asset build"
    dotnet test "$here/tests/Zolt.Tests.csproj" -c Release -p:ZoltAsset=$asset --nologo -v quiet
done

echo "-- Zolt.$version.nupkg"
rm -f "$feed"/Zolt.*.nupkg
ZOLT_COMMIT=$(git -C "$here" rev-parse HEAD 2>/dev/null || true) \
    dotnet pack "$here/src/Zolt.csproj" -c Release -o "$feed" -warnaserror --nologo -v quiet
nupkg=$feed/Zolt.$version.nupkg
unzip -l "$nupkg" | awk 'NF == 4 && $4 ~ /^(lib|runtimes|build)\// {print "   " $4}'
forget_zolt_package

echo "-- a fresh console project takes the package from the folder feed"
app=$work/console/app
dotnet new console -o "$app" --no-restore >/dev/null
dotnet add "$app" package Zolt --source "$feed" >/dev/null
cp "$here/example/Program.cs" "$app/Program.cs"
dotnet build "$app" -c Release --nologo -v quiet -warnaserror >/dev/null
dotnet run --project "$app" -c Release --no-build | tee "$work/example.out"
grep -q "GetData: Status44 44-01-02" "$work/example.out"
# With no library named, the package's own (the serial back-end) is found: no board here.
env -u ZOLT_LIBRARY dotnet run --project "$app" -c Release --no-build | grep -q "no board found"
echo "   without ZOLT_LIBRARY: the package's libzolt.so, no board found"

echo "-- a .NET Framework project gets the native library of its platform"
unzip -q -o "$nupkg" 'runtimes/*' -d "$work/unzipped"
for platform in x86 x64 AnyCPU; do
    dotnet build "$framework" -p:Platform=$platform -p:ZoltFeed="$feed" --nologo -v quiet -warnaserror \
        -p:BaseOutputPath="$work/framework/bin/" -p:BaseIntermediateOutputPath="$work/framework/obj/" >/dev/null
done
check_copied() { # RID OUTPUT-FILE
    cmp "$work/unzipped/runtimes/$1/native/zolt_native.dll" "$work/framework/bin/$2"
    echo "   bin/$2 is $1's"
}
check_copied win-x86 x86/zolt_native.dll
check_copied win-x64 x64/zolt_native.dll
check_copied win-x86 AnyCPU/x86/zolt_native.dll
check_copied win-x64 AnyCPU/x64/zolt_native.dll
# .NET Framework before 4.7.1 takes a netstandard2.0 assembly only with the facades the build adds.
[ -f "$work/framework/bin/x86/netstandard.dll" ] && echo "   bin/x86/netstandard.dll: the facades for .NET Framework 4.6.2"
# Never a zolt.dll beside Zolt.dll: on Windows they would be one file.
[ -z "$(find "$work/framework/bin" -iname zolt.dll ! -name Zolt.dll)" ]
