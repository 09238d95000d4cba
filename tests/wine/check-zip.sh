#!/usr/bin/env bash
# Builds the .zip of a Windows build with CPack and checks what it holds: both
# programs, as built, the page, the browser extension and the readme.
# Usage: check-zip.sh BUILD_DIR x86|x64
set -u
. "$(dirname "$0")/../checks.sh"
build=$1
arch=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
cpack --config "$build/CPackConfig.cmake" -B "$build/package" > "$tmp/cpack.log" 2>&1 || cat "$tmp/cpack.log"
zip=$build/package/quenlow-$version-windows-$arch.zip
folder=quenlow-$version-windows-$arch
check "zip of $arch" yes "$([ -f "$zip" ] && echo yes || echo no)"
# aria2c.exe, with its licence and source, where the build was given one.
aria2_dir=$(sed -n 's/^QUENLOW_ARIA2_WINDOWS_DIR:PATH=//p' "$build/CMakeCache.txt")
aria2=
[ -n "$aria2_dir" ] && aria2="$folder/aria2-COPYING.txt $folder/aria2-SOURCE.txt $folder/aria2c.exe "
check "zip holds" "$folder/README.txt $aria2$folder/quenlow-chromium.zip $folder/quenlow-cli.exe $folder/quenlow-firefox.xpi $folder/quenlow-handover.exe $folder/quenlow.exe $folder/quenlow.html" \
  "$(unzip -Z1 "$zip" 2>/dev/null | LC_ALL=C sort | paste -sd' ')"
unzip -q "$zip" -d "$tmp"
check "zipped quenlow.exe is the one built" same \
  "$(cmp -s "$tmp/$folder/quenlow.exe" "$build/app/quenlow.exe" && echo same || echo differs)"
check "zipped quenlow-cli.exe is the one built" same \
  "$(cmp -s "$tmp/$folder/quenlow-cli.exe" "$build/quenlow-cli.exe" && echo same || echo differs)"
check "zipped quenlow-handover.exe is the one built" same \
  "$(cmp -s "$tmp/$folder/quenlow-handover.exe" "$build/app/quenlow-handover.exe" && echo same || echo differs)"
if [ -n "$aria2_dir" ]; then
  check "zipped aria2c.exe is the one built, for $arch" "same $([ "$arch" == x86 ] && echo 014c || echo 8664)" \
    "$(cmp -s "$tmp/$folder/aria2c.exe" "$aria2_dir/aria2c.exe" && echo same || echo differs) $(
       pe=$(od -An -tu4 -j60 -N4 "$tmp/$folder/aria2c.exe" | tr -d ' ')
       od -An -tx2 -j$((pe + 4)) -N2 "$tmp/$folder/aria2c.exe" | tr -d ' ')"
  objdump=$([ "$arch" == x86 ] && echo i686 || echo x86_64)-w64-mingw32-objdump
  check "aria2c.exe needs no DLL but Windows' own" "" \
    "$("$objdump" -p "$tmp/$folder/aria2c.exe" | sed -n 's/.*DLL Name: //p' | grep -v -i -E '^(KERNEL32|USER32|GDI32|ADVAPI32|WS2_32|WSOCK32|msvcrt|CRYPT32|SECUR32|WINMM|IPHLPAPI|PSAPI|SHELL32|ole32)\.dll$')"
  check "with the GPL beside it" yes "$(grep -q 'GNU GENERAL PUBLIC LICENSE' "$tmp/$folder/aria2-COPYING.txt" && echo yes || echo no)"
  check "and where its source is" yes "$(grep -q 'Debian source package aria2' "$tmp/$folder/aria2-SOURCE.txt" && echo yes || echo no)"
fi
check "readme names the hand-over's registration" yes \
  "$(grep -q 'quenlow-handover.exe /register' "$tmp/$folder/README.txt" && echo yes || echo no)"
check "readme names the registration" yes "$(grep -q 'quenlow.exe /register' "$tmp/$folder/README.txt" && echo yes || echo no)"
summary
