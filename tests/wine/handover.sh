#!/usr/bin/env bash
# The 64-bit quenlow-handover.exe under Wine: /register writes the three
# schemes' keys under HKCU (and asks before taking one from another
# program), a thunderx:// link opened through the shell reaches it, a later
# start joins its window (a thunder:// link through the shell too), and by keys alone it sends to a real aria2 on the
# Linux side (127.0.0.1), from which the files land; /unregister removes
# only its own keys.
# Given a folder with aria2c.exe, the window with it beside it starts it as
# Quenlow's own where nothing answers at the default address.
# Usage: handover.sh HANDOVER_EXE PROBE_EXE SCREENSHOT_DIR [ARIA2_DIR]
set -u
if (( (0x$(cat /proc/$$/personality) & 0x40000) == 0 )); then
  # As run.sh: without address randomization Wine always finds room for its
  # shared page.
  if setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
    exec setarch "$(uname -m)" --addr-no-randomize "$0" "$@"
  fi
fi
here=$(dirname "$0")
. "$here/../checks.sh"
exe=$(realpath "$1")
probe_exe=$(realpath "$2")
shots=$3
aria2_dir=${4:-}
mkdir -p "$shots"
python=/usr/bin/python3
wine=/usr/lib/wine/wine64
export WINELOADER=$wine WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
downloader_work
export WINEPREFIX=$work/prefix
# A home of its own: Wine links the user's folders (Downloads) into it.
export HOME=$work/home
mkdir -p "$HOME"
finish() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null
  stop_ours KILL 'aria2c\.exe'
  [ -n "${aria2_pid:-}" ] && aria2_rpc_stop
  summary
  exit
}
probe() { "$wine" "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
key() {  # the scheme's open command under HKCU, or "none"
  local out
  out=$("$wine" reg query "HKCU\\Software\\Classes\\$1\\shell\\open\\command" /ve 2>/dev/null | tr -d '\r' |
    LC_ALL=C sed -n 's/.*REG_SZ *//p')
  echo "${out:-none}"
}
title='^Quenlow：下载链接$'
windows() { xdotool search --onlyvisible --name "$title" 2>/dev/null; }
wait_window() {
  for _ in $(seq 300); do [ -n "$(windows)" ] && return 0; sleep 0.2; done
  return 1
}

echo "preparing a Wine prefix (code page 936)"
"$wine" wineboot -i >/dev/null 2>&1
for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "SimSun" "Microsoft YaHei UI" "Segoe UI"; do
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
done
cp "$exe" "$work/quenlow-handover.exe"

# Registry changes go through a wineserver of their own, as run.sh does.
"$(dirname "$wine")/wineserver" -k 2>/dev/null
"$(dirname "$wine")/wineserver" -w 2>/dev/null
# Another program has qqdl: for this user already.
"$wine" reg add 'HKCU\Software\Classes\qqdl\shell\open\command' /ve /d 'other.exe "%1"' /f >/dev/null 2>&1
"$wine" "$work/quenlow-handover.exe" /register >/dev/null 2>&1 &
registering=$!
question=$(probe box)  # answered with the box's default: no
check "it asks before taking qqdl: from another program" yes \
  "$(grep -q 'qqdl: 链接现在由其他程序打开' <<<"$question" && grep -q 'other.exe' <<<"$question" && echo yes || echo no)"
said=$(probe box)
wait "$registering"
check "/register's status" 0 "$?"
check "/register says what it did" yes \
  "$(grep -q 'thunder: 链接处理程序' <<<"$said" && grep -q 'qqdl: 链接仍由其他程序处理' <<<"$said" && echo yes || echo no)"
for scheme in thunder thunderx; do
  check "$scheme: opens quenlow-handover.exe" yes "$(key "$scheme" | grep -qi 'quenlow-handover.exe" "%1"$' && echo yes || echo no)"
  check "$scheme: a URL protocol" yes \
    "$("$wine" reg query "HKCU\\Software\\Classes\\$scheme" /v "URL Protocol" >/dev/null 2>&1 && echo yes || echo no)"
done
check "qqdl: the other program's, untouched" 'other.exe "%1"' "$(key qqdl)"

# The site and a real aria2 on the Linux side, with a random secret.
. "$here/../e2e/task_site.sh"
task_site "$work"
task_site_serve
mkdir -p "$work/down/got"
aria2_rpc_start "$work/down/got"

# A link as a browser hands one to Windows' shell. Windows merges the user's
# classes into HKEY_CLASSES_ROOT for the shell; Wine does not, so its shell
# is shown the same key where it looks.
for scheme in thunder thunderx; do
  "$wine" reg copy "HKCU\\Software\\Classes\\$scheme" "HKLM\\Software\\Classes\\$scheme" /s /f >/dev/null 2>&1
done
album_link=$(grep -o 'thunderx://[^"]*' "$work/page.html" | sed -n 2p)
check "the shell opens a thunderx:// link" opened "$(probe open "$album_link")"
wait_window
check "it reaches the window" 1 "$(windows | wc -l)"
copied_link=$(grep -o 'thunderx://{[^<]*' "$work/page.html" | head -n 1)
timeout 60 "$wine" "$work/quenlow-handover.exe" "$copied_link" >/dev/null 2>&1
check "a later start joins it" "0 1" "$? $(windows | wc -l)"
# A thunder:// link through the shell, to the GBK-named file: it joins too.
gbk_link="thunder://$({ printf 'AA%s/' "$base"; printf '第一集' | iconv -f UTF-8 -t GBK; printf '.rmvbZZ'; } | base64 -w0)"
check "the shell opens a thunder:// link" opened "$(probe open "$gbk_link")"
sleep 2
check "into the same window" 1 "$(windows | wc -l)"
sleep 1
wid=$(windows | head -n 1)
import -window root "$shots/handover-lists.png"

# Keys alone: Tab to aria2's settings, open them, Tab to the RPC address,
# replace it, Tab, the secret; Enter sends.
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.5
xdotool key --delay 150 Tab Tab Tab space Tab Home shift+End
xdotool type --delay 20 "$rpc"
xdotool key --delay 150 Tab
xdotool type --delay 20 "$secret"
xdotool key Return
aria2_rpc_wait 5
sleep 1
import -window root "$shots/handover-sent.png"
got=0
for entry in "${files[@]}"; do
  IFS='|' read -r path local _ landed <<< "$entry"
  case "$path" in /s1/*|/album/*|/%B5*) ;; *) continue ;; esac
  cmp -s "$work/files/$local" "$work/down/got/$landed" && got=$((got + 1)) || echo "  not there: $landed"
done
check "sent from the .exe: the files land under their folders and names, the GBK one readable" 5 "$got"
check "with the list's referer where it gives one" 2 "$(grep -c "referer=$show" "$work/requests.log")"

# /unregister: its own keys go; the other program's stays.
"$wine" "$work/quenlow-handover.exe" /unregister >/dev/null 2>&1 &
unregistering=$!
said=$(probe box)
wait "$unregistering"
check "/unregister's status" 0 "$?"
check "thunder: removed" none "$(key thunder)"
check "thunderx: removed" none "$(key thunderx)"
check "qqdl: the other program's, still" 'other.exe "%1"' "$(key qqdl)"

# Quenlow's own aria2 under Wine: aria2c.exe beside the window, the settings
# the defaults and nothing at the default address. Enter starts it (on the
# loopback, the secret in its configuration file only); the file lands in
# the Downloads folder; closed with nothing under way, it stops.
if [ -z "$aria2_dir" ]; then
  echo "SKIPPED: no aria2c.exe was built, so Quenlow's own aria2 is not tried under Wine"
elif "$python" -c 'import socket; socket.create_connection(("127.0.0.1", 6800), 1)' 2>/dev/null; then
  echo "SKIPPED: something listens at 127.0.0.1:6800, where the window would use the user's aria2"
else
  "$(dirname "$wine")/wineserver" -k 2>/dev/null
  "$(dirname "$wine")/wineserver" -w 2>/dev/null
  cp "$aria2_dir/aria2c.exe" "$work/aria2c.exe"
  appdata=$("$wine" winepath -u 'C:\users\'"$(id -un)"'\AppData\Roaming\Quenlow' 2>/dev/null | tr -d '\r')
  rm -f "$appdata/aria2.json" "$appdata/downloads"
  link="thunder://$(printf 'AA%s/album/default.jpegZZ' "$base" | base64 -w0)"
  "$wine" "$work/quenlow-handover.exe" "$link" >/dev/null 2>&1 &
  wait_window
  sleep 2  # past the moment new rows keep Enter
  wid=$(windows | head -n 1)
  xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
  xdotool key Return
  # The Downloads known folder, where Wine links it (the home, without a
  # download folder of the desktop's).
  landed="$(readlink -f "$work/prefix/drive_c/users/$(id -un)/Downloads")/default.jpeg"
  for _ in $(seq 300); do cmp -s "$landed" "$work/files/p1" && break; sleep 0.2; done
  check "no aria2: Enter starts aria2c.exe, and the file lands in Downloads byte for byte" yes \
    "$(cmp -s "$landed" "$work/files/p1" && echo yes || echo no)"
  check "it runs as Quenlow's own" yes "$([ -n "$(ours 'aria2c\.exe')" ] && echo yes || echo no)"
  check "its secret on no command line" 0 \
    "$(for p in $(ours 'aria2c\.exe'); do tr '\0' ' ' < /proc/$p/cmdline; echo; done | grep -c 'secret')"
  sleep 2
  import -window root "$shots/handover-own-aria2.png"
  xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
  xdotool key Escape
  for _ in $(seq 100); do [ -z "$(windows)" ] && break; sleep 0.1; done
  check "Esc closes the window" 0 "$(windows | wc -l)"
  for _ in $(seq 200); do [ -n "$(ours 'aria2c\.exe')" ] || break; sleep 0.1; done
  check "closed with nothing under way: it stops" no "$([ -n "$(ours 'aria2c\.exe')" ] && echo yes || echo no)"
fi

# quenlow-cli.exe --send over WinHTTP against what may answer while aria2 is
# down: a byte a second is bounded by the whole request's time, an answer
# over the cap is said to be too large.
cli_exe="$(dirname "$probe_exe")/quenlow-cli.exe"
"$python" "$here/../e2e/hostile_rpc_server.py" "$work/hostile-port" "$work/hostile.log" &
hostile=$!
for _ in $(seq 100); do [ -s "$work/hostile-port" ] && break; sleep 0.1; done
printf 'thunder://%s\r\n' "$(printf 'AAhttp://a.example/1.zipZZ' | base64 -w0)" > "$work/one-link.txt"
printf 's3cret\r\n' > "$work/secret.txt"
secret_file=$("$wine" winepath -w "$work/secret.txt" 2>/dev/null | tr -d '\r')
for entry in "/trickle|did not answer within 5 seconds" "/huge|is larger than any of aria2's" \
             "/redirect|HTTP status 302"; do
  path=${entry%%|*} said=${entry#*|}
  started=$(date +%s%N)
  LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 60 "$wine" "$cli_exe" --scan --send \
    --rpc="http://127.0.0.1:$(cat "$work/hostile-port")$path" --rpc-secret-file "$secret_file" \
    < "$work/one-link.txt" > "$work/cli.out" 2> "$work/cli.err"
  status=$?
  took=$(( ($(date +%s%N) - started) / 1000000 ))
  check "quenlow-cli.exe --send, $path: status 1, in about 5 s" "1 yes" \
    "$status $([ "$took" -lt 9000 ] && echo yes || echo "no ($took ms)")"
  check "quenlow-cli.exe --send, $path: said" yes \
    "$(grep -qF -- "$said" "$work/cli.err" && echo yes || { echo no; tr -d '\r' < "$work/cli.err"; })"
done
kill "$hostile" 2>/dev/null
finish
