#!/usr/bin/env bash
# The .deb as a user gets it: built with CPack from BUILD_DIR, its metadata
# and files read with dpkg-deb, unpacked with dpkg -x and its converter run.
# Usage: package.sh BUILD_DIR VERSION
set -u
. "$(dirname "$0")/../checks.sh"
build=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" > "$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  check "cpack builds the package" 0 1
  summary
  exit
fi
deb=$(ls "$tmp"/out/quenlow_*.deb)
check "file name" "quenlow_${version}_$(dpkg --print-architecture).deb" "$(basename "$deb")"
check "package and version" "quenlow $version" "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
# The window needs no network library (links are handed over a plain socket).
check "no network library" no "$(grep -q "libqt6network6" <<<"$depends" && echo yes || echo no)"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  check "depends on $library" yes "$(grep -q "\b$library (>=" <<<"$depends" && echo yes || echo no)"
done
check "files" "./usr/bin/quenlow
./usr/bin/quenlow-cli
./usr/share/applications/quenlow.desktop
./usr/share/doc/quenlow/copyright
./usr/share/icons/hicolor/128x128/apps/quenlow.png
./usr/share/icons/hicolor/16x16/apps/quenlow.png
./usr/share/icons/hicolor/256x256/apps/quenlow.png
./usr/share/icons/hicolor/32x32/apps/quenlow.png
./usr/share/icons/hicolor/48x48/apps/quenlow.png
./usr/share/icons/hicolor/scalable/apps/quenlow.svg
./usr/share/man/man1/quenlow-cli.1.gz" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"

dpkg -x "$deb" "$tmp/root"
check "unpacked converter" "abc" "$("$tmp/root/usr/bin/quenlow-cli" 'Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1')"
check "unpacked converter's version" "quenlow-cli $version" "$("$tmp/root/usr/bin/quenlow-cli" --version)"
check "manual page" "QUENLOW-CLI(1)" "$(MANWIDTH=80 man -l "$tmp/root/usr/share/man/man1/quenlow-cli.1.gz" 2>/dev/null | head -n 1 | awk '{print $1}')"
check "desktop file is valid" "" "$(desktop-file-validate "$tmp/root/usr/share/applications/quenlow.desktop" 2>&1)"
check "desktop file handles flashget links" "Exec=quenlow %u|MimeType=x-scheme-handler/flashget;" \
  "$(grep -E '^(Exec|MimeType)=' "$tmp/root/usr/share/applications/quenlow.desktop" | paste -sd'|')"
# apt resolves what it depends on (a simulation: nothing is installed).
if [ "$(id -u)" -eq 0 ]; then
  check "apt can install it" 0 "$(apt-get install -s -qq "$deb" >/dev/null 2>&1; echo $?)"
fi
summary
