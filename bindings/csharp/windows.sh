#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Zolt package in Windows programs, x64 and x86, under Wine: the console program of
# package.sh (the example, from the folder feed) and the checking program check/, each
# published self-contained for win-x64 and win-x86 and run with the package's
# zolt_native.dll and the virtual ftd2xx.dll beside it, against the virtual boards of
# bindings/testing/boards.sh with ZOLT_VIRTUAL_D2XX_MORE added. On x86, where the
# library's functions are __stdcall, the check also runs over the package's
# netstandard2.0 build, the one .NET Framework programs get.
# `windows.sh --fetch` only downloads what the rest needs from NuGet (the runtime and
# apphost packs of both platforms), and needs nothing built.
# Called by scripts/stages/96-bindings-windows.sh after package.sh has run, with
# ZOLT_BINDINGS_OUT, ZOLT_VIRTUAL_D2XX (boards.sh) and the virtual drivers
# ZOLT_FTD2XX_WIN_X64 and ZOLT_FTD2XX_WIN_X86 set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sdk.sh"
work=$ZOLT_BINDINGS_OUT/csharp-windows
feed=$ZOLT_BINDINGS_OUT/dist
app=$ZOLT_BINDINGS_OUT/csharp/console/app
restore=(-p:ZoltFeed="$feed" -p:RestoreAdditionalProjectSources="$feed" --nologo -v quiet)
obj() { echo "-p:BaseIntermediateOutputPath=$work/obj/$1/"; }

if [ "${1:-}" = --fetch ]; then
    # The runtime and apphost packs of both platforms (the check's project names them),
    # before any package exists: the check without Zolt, in an obj folder of its own.
    dotnet restore "$here/check/Check.csproj" --nologo -v quiet "$(obj fetch)"
    exit 0
fi
if [ ! -d "$app" ] || ! ls "$feed"/Zolt.*.nupkg >/dev/null 2>&1; then
    echo "windows.sh: run bindings/csharp/package.sh first (no package or console program)" >&2
    exit 1
fi

# The example restores once for each platform, in a copy of its own; the check once for
# each build of the library it takes, each in an obj folder of its own. NuGet has every
# package by now: the folder feed's and those --fetch brought.
forget_zolt_package
for rid in win-x64 win-x86; do
    rm -rf "$work/example-$rid" && mkdir -p "$work/example-$rid"
    cp "$app"/*.csproj "$app"/*.cs "$work/example-$rid/"
    dotnet restore "$work/example-$rid" -r $rid "${restore[@]}"
done
for asset in net8.0 netstandard2.0; do
    dotnet restore "$here/check/Check.csproj" "${restore[@]}" -p:ZoltAsset=$asset "$(obj check-$asset)"
done

rm -rf "$work/run" && mkdir -p "$work/run"
export WINEPREFIX=$work/wine WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# A path of this machine means nothing to a Windows program: the package's own library it is.
unset ZOLT_LIBRARY
export ZOLT_VIRTUAL_D2XX=$ZOLT_VIRTUAL_D2XX$ZOLT_VIRTUAL_D2XX_MORE

# publish NAME PROJECT RID [MSBUILD-ARGS...]: the program, self-contained, with the
# virtual driver of its platform beside it; prints its folder.
publish() {
    local name=$1 project=$2 rid=$3 out=$work/run/$1
    shift 3
    dotnet publish "$project" -c Release -r "$rid" --self-contained --no-restore -o "$out" \
        -p:ZoltFeed="$feed" --nologo -v quiet -warnaserror "$@" >&2 || return 1
    local driver=ZOLT_FTD2XX_$(echo "$rid" | tr 'a-z-' 'A-Z_')
    cp "${!driver:?the virtual ftd2xx.dll for $rid}" "$out/ftd2xx.dll" || return 1
    if [ ! -f "$out/zolt_native.dll" ]; then
        echo "windows.sh: the package gave $name no zolt_native.dll for $rid" >&2
        return 1
    fi
    echo "$out"
}

# run FOLDER PROGRAM: under Wine, standard input and output redirected to files.
run() {
    local status=0
    timeout 180 wine "$1/$2" </dev/null >"$1/out.txt" 2>"$1/err.txt" || status=$?
    sed 's/\r$//' "$1/out.txt"
    [ "$status" -eq 0 ] || { echo "   $2 exited with $status:" && sed 's/\r$//' "$1/err.txt" | tail -20; } >&2
    return "$status"
}

failed=0
for arch in x64 x86; do
    rid=win-$arch
    echo "-- $rid: the example, from the folder feed"
    folder=$(publish example-$arch "$work/example-$rid" $rid)
    run "$folder" app.exe | tee "$work/run/example-$arch.out"
    grep -q "GetData: Status44 44-01-02" "$work/run/example-$arch.out" || failed=1
    assets=(net8.0)
    [ $arch = x86 ] && assets+=(netstandard2.0)
    for asset in "${assets[@]}"; do
        echo "-- $rid: the checks, over the package's $asset build"
        folder=$(publish check-$arch-$asset "$here/check/Check.csproj" $rid -p:ZoltAsset=$asset "$(obj check-$asset)")
        run "$folder" Check.exe || failed=1
    done
done
exit $failed
