#!/usr/bin/env bash
# The windows as a user meets them, measured in one run on a private X server:
#   1. start: time until the Linux window is mapped (seen by an X client that
#      waits for the map, bench/window/mapped.cpp, so nothing polls), the CPU
#      time the program had used by then, and its memory once idle, against a
#      minimal Qt 6 window with the same texts (bench/window/minimal.cpp), in
#      the window's fonts and in Qt's default font; RUNS times each,
#      alternating; medians and ratios; then the instructions each ran to
#      the map and 2 s of idling, counted by callgrind, which do not move;
#   2. paste: a link of 1, 8 and 64 MiB pasted into the input box, converted
#      and copied, on the Linux window and (where Wine is) the 64-bit Win32
#      one: time until the whole address is on the clipboard (checked with
#      cmp), and the program's peak memory.
# Usage: bench/window.sh [BUILD_DIR] [WINDOWS_BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${QUENLOW_BENCH_DISPLAY:-}" ]; then
  exec env QUENLOW_BENCH_DISPLAY=1 tests/gui/run-with-display.sh "$0" "$@"
fi
build=$(realpath "${1:-build}")
winbuild=$(realpath "${2:-build-windows-x64}")
runs=${3:-21}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
mapped() {  # waits for the window titled Tavrin
  for _ in $(seq 400); do
    xdotool search --onlyvisible --name '^Tavrin$' >/dev/null 2>&1 && return 0
    sleep 0.01
  done
  return 1
}

g++ -O2 -fPIC -std=c++17 bench/window/minimal.cpp -o "$tmp/minimal" $(pkg-config --cflags --libs Qt6Widgets)
g++ -O2 -std=c++17 bench/window/mapped.cpp -o "$tmp/mapped" -lX11

echo "== start, $runs runs each, alternating"
programs=("quenlow|$build/app/quenlow" "minimal, same fonts|$tmp/minimal fonts"
  "minimal, default font|$tmp/minimal")
for ((i = 0; i < runs; i++)); do
  for named in "${programs[@]}"; do
    name=${named%%|*}
    # The program's output would keep the pipe, and so `read`, open.
    read -r secs pid cpu < <("$tmp/mapped" Tavrin ${named#*|} 2>/dev/null)
    echo "$secs" >> "$tmp/$name.start"
    echo "$cpu" >> "$tmp/$name.cpu"
    sleep 1
    awk '/VmRSS/ {print $2}' "/proc/$pid/status" >> "$tmp/$name.rss"
    kill "$pid"
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  done
done
printf '| window | time to mapped (s) | CPU by then (s) | idle RSS (KiB) | ratios: time, CPU, RSS |\n|---|---|---|---|---|\n'
q=quenlow
qs=$(median < "$tmp/$q.start") qc=$(median < "$tmp/$q.cpu") qr=$(median < "$tmp/$q.rss")
for named in "${programs[@]}"; do
  name=${named%%|*}
  s=$(median < "$tmp/$name.start") c=$(median < "$tmp/$name.cpu") r=$(median < "$tmp/$name.rss")
  printf '| %s | %s | %s | %s | quenlow is %.2f×, %.2f×, %.2f× |\n' "$name" "$s" "$c" "$r" \
    "$(echo "$qs / $s" | bc -l)" "$(echo "$qc / $c" | bc -l)" "$(echo "$qr / $r" | bc -l)"
done

# Instructions run until mapped and then idle for 2 s, counted by callgrind:
# the same from run to run, where the times above move by a tenth on a
# shared machine. Kernel time (page faults, sockets) is not in them.
. tools/packages.sh
ensure_packages valgrind
instructions() {  # PROGRAM [ARG]...
  local out=$tmp/callgrind.out pid
  rm -f "$out"*
  read -r _ pid _ < <("$tmp/mapped" Tavrin valgrind --tool=callgrind --callgrind-out-file="$out" "$@" 2>/dev/null)
  sleep 2
  callgrind_control -d "$pid" >/dev/null 2>&1
  sleep 1
  kill "$pid"
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  awk '/^totals:/ {print $2}' "$out".1
}
printf '\n| window | instructions to mapped and idle | ratio |\n|---|---|---|\n'
qi=$(instructions "$build/app/quenlow")
printf '| quenlow | %s | 1.00 |\n' "$qi"
for named in "${programs[@]:1}"; do
  i=$(instructions ${named#*|})
  printf '| %s | %s | quenlow is %.3f× |\n' "${named%%|*}" "$i" "$(echo "$qi / $i" | bc -l)"
done

# paste WINDOW_PID MIB: into the window on screen; prints seconds and peak KiB.
# make_link MIB: $tmp/link, a link of MIB MiB, and $tmp/address, the address it
# carries: Base64 text of random bytes, so printable, three quarters of the link.
make_link() {
  head -c $(($1 * 1024 * 1024 * 9 / 16)) /dev/urandom | base64 -w0 > "$tmp/address"
  { printf 'Flashget://'; { printf '[FLASHGET]'; cat "$tmp/address"; printf '[FLASHGET]'; } | base64 -w0; } > "$tmp/link"
}

paste_into() {
  local pid=$1 mib=$2 wid X Y start copied=no
  make_link "$mib"
  wid=$(xdotool search --onlyvisible --name '^Tavrin$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xclip -quiet -selection clipboard < "$tmp/link" 2>/dev/null &  # in the foreground
  local owner=$!  # serves the link until the window takes the clipboard over
  sleep 1
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool mousemove --sync $((X + 300)) $((Y + 37)) click 1
  xdotool mousemove 0 0
  sleep 0.3
  start=$(now)
  xdotool key ctrl+v
  xdotool mousemove --sync $((X + 112)) $((Y + 172)) click 1
  xdotool mousemove 0 0
  xdotool mousemove --sync $((X + 338)) $((Y + 171)) click 1
  xdotool mousemove 0 0
  # Timed to the moment the window owns the clipboard; read back once, after.
  for _ in $(seq 3000); do
    kill -0 "$owner" 2>/dev/null || break
    sleep 0.02
  done
  local secs
  secs=$(seconds "$start" "$(now)")
  timeout 60 xclip -o -selection clipboard 2>/dev/null > "$tmp/copied" || true
  cmp -s "$tmp/copied" "$tmp/address" && copied=yes
  echo "$secs $(awk '/VmHWM/ {print $2}' "/proc/$pid/status") $copied"
}

echo "== paste, convert, copy"
printf '| window | link | time (s) | peak RSS (KiB) | whole address copied |\n|---|---|---|---|---|\n'
for mib in 1 8 64; do
  "$build/app/quenlow" >/dev/null 2>&1 &
  pid=$!
  mapped
  read -r secs peak copied < <(paste_into "$pid" "$mib")
  printf '| Linux (Qt) | %s MiB | %s | %s | %s |\n' "$mib" "$secs" "$peak" "$copied"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
if [ -x /usr/lib/wine/wine64 ] && [ -f "$winbuild/app/quenlow.exe" ]; then
  export WINELOADER=/usr/lib/wine/wine64 WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
  export WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$tmp/prefix
  # Without address randomization: Debian's Wine 8, which has no preloader,
  # fails about one start in 5,000 otherwise (tests/wine/run.sh says why).
  wine=(/usr/lib/wine/wine64)
  setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null &&
    wine=(setarch "$(uname -m)" --addr-no-randomize /usr/lib/wine/wine64)
  "${wine[@]}" wineboot -i >/dev/null 2>&1
  for mib in 1 8 64; do
    "${wine[@]}" "$winbuild/app/quenlow.exe" >/dev/null 2>&1 &
    mapped
    sleep 1
    pid=$(pgrep -f 'quenlow.exe' | head -n 1)
    read -r secs peak copied < <(paste_into "$pid" "$mib")
    printf '| Win32 under Wine | %s MiB | %s | %s | %s |\n' "$mib" "$secs" "$peak" "$copied"
    /usr/lib/wine/wineserver -k
    sleep 1
  done
  # Wine's own share: the same 64 MiB link taken from the X clipboard by a
  # bare GetClipboardData (probe clipboard-size), with no window at all. (A
  # WM_SETTEXT from another process cannot stand in for the paste here: Wine
  # loses such a message once it is over about a megabyte.)
  if [ -f "$winbuild/probe.exe" ]; then
    make_link 64
    xclip -quiet -selection clipboard < "$tmp/link" 2>/dev/null &
    owner=$!
    sleep 1
    start=$(now)
    taken=$("${wine[@]}" "$winbuild/probe.exe" clipboard-size 2>/dev/null | tr -d '\r')
    printf '| Wine alone: GetClipboardData of the link (%s) | 64 MiB | %s | — | — |\n' \
      "$taken" "$(seconds "$start" "$(now)")"
    kill "$owner" 2>/dev/null || true
    /usr/lib/wine/wineserver -k
  fi
fi
