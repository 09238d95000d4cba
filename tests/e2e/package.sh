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
check "recommends aria2, which the hand-over window starts where none runs" yes \
  "$(dpkg-deb -f "$deb" Recommends | grep -q '\baria2\b' && echo yes || echo no)"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsimdjson14 libcurl4; do
  check "depends on $library" yes "$(grep -q "\b$library (>=" <<<"$depends" && echo yes || echo no)"
done
check "files" "./usr/bin/quenlow
./usr/bin/quenlow-cli
./usr/bin/quenlow-handover
./usr/share/applications/quenlow-handover.desktop
./usr/share/applications/quenlow.desktop
./usr/share/bash-completion/completions/quenlow-cli
./usr/share/doc/quenlow/changelog.gz
./usr/share/doc/quenlow/copyright
./usr/share/icons/hicolor/128x128/apps/quenlow.png
./usr/share/icons/hicolor/16x16/apps/quenlow.png
./usr/share/icons/hicolor/256x256/apps/quenlow.png
./usr/share/icons/hicolor/32x32/apps/quenlow.png
./usr/share/icons/hicolor/48x48/apps/quenlow.png
./usr/share/icons/hicolor/scalable/apps/quenlow.svg
./usr/share/locale/zh_CN/LC_MESSAGES/quenlow-cli.mo
./usr/share/man/man1/quenlow-cli.1.gz
./usr/share/man/man1/quenlow-handover.1.gz
./usr/share/man/man1/quenlow.1.gz
./usr/share/metainfo/org.quenlow.quenlow.metainfo.xml
./usr/share/quenlow/quenlow-chromium.zip
./usr/share/quenlow/quenlow-firefox.xpi
./usr/share/quenlow/quenlow.html" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"

dpkg -x "$deb" "$tmp/root"
check "unpacked converter" "abc" "$("$tmp/root/usr/bin/quenlow-cli" 'Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1')"
check "unpacked converter's version" "quenlow-cli $version" "$("$tmp/root/usr/bin/quenlow-cli" --version)"
# Installed from the package, the converter speaks the user's language.
unpacked_cli=$tmp/root/usr/bin/quenlow-cli
check "unpacked converter in Chinese" "quenlow-cli: 未知选项“-q”" "$(LC_ALL=zh_CN.UTF-8 "$unpacked_cli" -q 2>&1 | head -n 1)"
check "unpacked converter's --help in Chinese" "用法：quenlow-cli [选项]... [链接]..." \
  "$(LC_ALL=zh_CN.UTF-8 "$unpacked_cli" --help | head -n 1)"
check "unpacked converter in English under LC_ALL=C" "quenlow-cli: unknown option '-q'" \
  "$(LC_ALL=C "$unpacked_cli" -q 2>&1 | head -n 1)"
# What Debian asks of a package, said by its own checker: nothing.
check "lintian finds nothing" "" "$(lintian --allow-root "$deb" 2>&1)"
for page in quenlow quenlow-cli quenlow-handover; do
  manual=$tmp/root/usr/share/man/man1/$page.1.gz
  check "manual page $page" "${page^^}(1)" "$(MANWIDTH=80 man -l "$manual" 2>/dev/null | head -n 1 | awk '{print $1}')"
  check "manual page $page renders without warnings" "" "$(man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null)"
done
metainfo=$tmp/root/usr/share/metainfo/org.quenlow.quenlow.metainfo.xml
check "AppStream metainfo is valid" "0 ✔ Validation was successful." \
  "$(out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1); echo "$? $(tail -n 1 <<<"$out")")"
check "metainfo: the desktop file it launches, the handler it provides" \
  "quenlow.desktop x-scheme-handler/flashget Quenlow 把 Flashget 链接转换为它所指的地址" \
  "$(/usr/bin/python3 - "$metainfo" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
lang = "{http://www.w3.org/XML/1998/namespace}lang"
zh = [e.text for e in root.findall("summary") if e.get(lang) == "zh-CN"]
print(root.findtext("launchable"), root.findtext("provides/mediatype"), root.findtext("name"), *zh)
PY
)"
# The completion as bash-completion loads it, asked as bash asks it (the
# line split into words, '=' a word of its own).
complete_at() {  # LINE: the words offered at its end, sorted, on one line
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    read -r -a words <<<"$2"
    [[ $2 == *" " ]] && words+=("")
    COMP_WORDS=()
    for w in "${words[@]}"; do
      if [[ $w == --*=* ]]; then COMP_WORDS+=("${w%%=*}" "=" "${w#*=}"); else COMP_WORDS+=("$w"); fi
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}
    cd "$3" && _quenlow_cli quenlow-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd" "' \
    _ "$tmp/root/usr/share/bash-completion/completions/quenlow-cli" "$1" "$2"
}
mkdir -p "$tmp/files" && touch "$tmp/files/page.html" "$tmp/files/pages.txt"
check "completion: every option --help names" \
  "$("$tmp/root/usr/bin/quenlow-cli" --help | grep -oE '^ +(-[a-zA-Z], )?--[a-z0-9-]+=?' | tr -d ',' | tr ' ' '\n' | grep . | sort | paste -sd' ')" \
  "$(complete_at "quenlow-cli -" "$tmp/files")"
check "completion: --encode= takes the schemes" "all flashget qqdl thunder" "$(complete_at "quenlow-cli --encode=" "$tmp/files")"
check "completion: --encode=th" "thunder" "$(complete_at "quenlow-cli --encode=th" "$tmp/files")"
check "completion: files after --scan" "page.html pages.txt" "$(complete_at "quenlow-cli --scan --utf8 pa" "$tmp/files")"
check "completion: no files for links" "" "$(complete_at "quenlow-cli pa" "$tmp/files")"
check "desktop file is valid" "" "$(desktop-file-validate "$tmp/root/usr/share/applications/quenlow.desktop" 2>&1)"
check "desktop file handles flashget links" "Exec=quenlow %u|MimeType=x-scheme-handler/flashget;" \
  "$(grep -E '^(Exec|MimeType)=' "$tmp/root/usr/share/applications/quenlow.desktop" | paste -sd'|')"
check "the hand-over's desktop file is valid" "" \
  "$(desktop-file-validate "$tmp/root/usr/share/applications/quenlow-handover.desktop" 2>&1)"
check "the hand-over's desktop file handles thunder, qqdl and thunderx links" \
  "Exec=quenlow-handover %U|MimeType=x-scheme-handler/thunder;x-scheme-handler/qqdl;x-scheme-handler/thunderx;" \
  "$(grep -E '^(Exec|MimeType)=' "$tmp/root/usr/share/applications/quenlow-handover.desktop" | paste -sd'|')"
# The package makes itself the default of no scheme: no maintainer script
# and no mimeapps.list, which would take the schemes over.
check "no maintainer scripts, no defaults" "" \
  "$(dpkg-deb -I "$deb" | grep -E 'postinst|preinst|mimeapps' ; dpkg-deb -c "$deb" | grep -E 'mimeapps|defaults.list')"
# apt resolves what it depends on (a simulation: nothing is installed).
if [ "$(id -u)" -eq 0 ]; then
  check "apt can install it" 0 "$(apt-get install -s -qq "$deb" >/dev/null 2>&1; echo $?)"
fi
summary
