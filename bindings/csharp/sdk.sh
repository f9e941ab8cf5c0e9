# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Sourced by package.sh and windows.sh: the .NET SDK, quiet, and leaving no build
# servers behind. The SDK is no Debian package: without it, stop and say what to install.
if ! command -v dotnet >/dev/null; then
    cat >&2 <<'MESSAGE'
The C# binding needs the .NET SDK 10 or later (`dotnet`), which Debian does not package.
Install it from Microsoft's packages (https://learn.microsoft.com/dotnet/core/install/linux-debian:
the dotnet-sdk-10.0 package), or with dotnet-install.sh, and put `dotnet` on PATH.
MESSAGE
    exit 1
fi
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_USE_MSBUILD_SERVER=0 MSBUILDDISABLENODEREUSE=1 UseSharedCompilation=false
csharp_root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The Zolt package that NuGet keeps in its cache from an earlier build of the same
# version would be taken in place of the new one: forget it before a restore.
forget_zolt_package() {
    local cache
    cache=$(dotnet nuget locals global-packages --list | sed -n 's/^global-packages: //p')
    rm -rf "${cache:?}/zolt"
}
