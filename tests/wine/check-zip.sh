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
check "zip holds" "$folder/README.txt $folder/quenlow-chromium.zip $folder/quenlow-cli.exe $folder/quenlow-firefox.xpi $folder/quenlow-handover.exe $folder/quenlow.exe $folder/quenlow.html" \
  "$(unzip -Z1 "$zip" 2>/dev/null | LC_ALL=C sort | paste -sd' ')"
unzip -q "$zip" -d "$tmp"
check "zipped quenlow.exe is the one built" same \
  "$(cmp -s "$tmp/$folder/quenlow.exe" "$build/app/quenlow.exe" && echo same || echo differs)"
check "zipped quenlow-cli.exe is the one built" same \
  "$(cmp -s "$tmp/$folder/quenlow-cli.exe" "$build/quenlow-cli.exe" && echo same || echo differs)"
check "zipped quenlow-handover.exe is the one built" same \
  "$(cmp -s "$tmp/$folder/quenlow-handover.exe" "$build/app/quenlow-handover.exe" && echo same || echo differs)"
check "readme names the hand-over's registration" yes \
  "$(grep -q 'quenlow-handover.exe /register' "$tmp/$folder/README.txt" && echo yes || echo no)"
check "readme names the registration" yes "$(grep -q 'quenlow.exe /register' "$tmp/$folder/README.txt" && echo yes || echo no)"
summary
