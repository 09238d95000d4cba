#!/usr/bin/env bash
# Checks a Windows build without running it: the PE format and machine, the GUI
# subsystem, imports from Windows' own DLLs only, and the resources (the icon
# group MAINICON with 256, 128, 48, 32 and 16 pixel images in 8-bit and 32-bit
# colour, version information, the manifest), and that the window stays small.
# Usage: check-pe.sh BUILD_DIR x86|x64
set -u
. "$(dirname "$0")/../checks.sh"
build=$1
arch=$2
case "$arch" in
  x86) objdump=i686-w64-mingw32-objdump format=pei-i386 magic="010b (PE32)" machine=014c ;;  # i386
  x64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 magic="020b (PE32+)" machine=8664 ;;  # AMD64
esac
system_dlls='^(KERNEL32|USER32|GDI32|SHELL32|COMCTL32|ole32|msvcrt|ADVAPI32|WINHTTP|CRYPT32|COMDLG32|WS2_32|IPHLPAPI)\.dll$'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for exe in "$build/app/quenlow.exe" "$build/app/quenlow-handover.exe" "$build/quenlow-cli.exe"; do
  name=$(basename "$exe")
  echo "size: $name ($arch) $(stat -c %s "$exe") bytes"
  headers=$("$objdump" -p "$exe" | tr -s '\t ' ' ')
  check "$name format" "$format" "$("$objdump" -f "$exe" | sed -n 's/.*file format //p')"
  check "$name magic" "Magic $magic" "$(grep -m1 '^Magic' <<<"$headers")"
  # The COFF header's machine field, right after the "PE\0\0" signature.
  pe=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
  check "$name machine" "$machine" "$(od -An -tx2 -j$((pe + 4)) -N2 "$exe" | tr -d ' ')"
  expected_subsystem="00000002 (Windows GUI)"
  [ "$name" == quenlow-cli.exe ] && expected_subsystem="00000003 (Windows CUI)"
  check "$name subsystem" "Subsystem $expected_subsystem" "$(grep -m1 '^Subsystem' <<<"$headers")"
  check "$name imports only system DLLs" "" \
    "$(sed -n 's/.*DLL Name: //p' <<<"$headers" | grep -v -i -E "$system_dlls")"
done

# The hand-over window, with the core, the JSON parser, WinHTTP's client,
# what runs and follows aria2 and who listens on a port (439 KB before the
# last of these, the 32-bit build).
size=$(stat -c %s "$build/app/quenlow-handover.exe")
check "quenlow-handover.exe within 480 KB ($((size / 1024)) KB)" yes "$([ "$size" -le $((480 * 1024)) ] && echo yes || echo no)"
check "quenlow-handover.exe: its icon, version and manifest" "MAINICON version manifest" \
  "$(r=$(wrestool -l "$build/app/quenlow-handover.exe" 2>/dev/null)
     grep -q -- '--type=14 --name=.MAINICON' <<<"$r" && printf 'MAINICON '
     grep -q -- '--type=16 ' <<<"$r" && printf 'version '
     grep -q -- '--type=24 ' <<<"$r" && printf 'manifest')"

exe=$build/app/quenlow.exe
# A raw Win32 window with its icon is a few hundred KB at most.
limit=$([ "$arch" == x86 ] && echo 200 || echo 250)
size=$(stat -c %s "$exe")
check "quenlow.exe within $limit KB ($((size / 1024)) KB)" yes "$([ "$size" -le $((limit * 1024)) ] && echo yes || echo no)"
wrestool -x --type=14 --name=MAINICON "$exe" -o "$tmp/mainicon.ico" 2>/dev/null
check "icon group MAINICON" \
  "256x256x8 256x256x32 128x128x8 128x128x32 48x48x8 48x48x32 32x32x8 32x32x32 16x16x8 16x16x32" \
  "$(icotool -l "$tmp/mainicon.ico" 2>/dev/null | sed -E 's/.*--width=([0-9]+) --height=([0-9]+) --bit-depth=([0-9]+).*/\1x\2x\3/' | tr '\n' ' ' | sed 's/ $//')"
resources=$(wrestool -l "$exe" 2>/dev/null)
check "version information" yes "$(grep -q -- '--type=16 ' <<<"$resources" && echo yes || echo no)"
check "manifest" yes "$(wrestool -x -R --type=24 "$exe" 2>/dev/null | grep -q 'dpiAware' && echo yes || echo no)"

summary
