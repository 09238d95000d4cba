#!/usr/bin/env bash
# Drives the real quenlow window under a Wayland compositor (headless sway,
# started by run-with-wayland.sh), by keys alone as a keyboard user would:
# wtype types and presses keys, wl-paste reads the clipboard, sway's IPC tells
# which windows are up, grim takes the screenshot, and the stand-in opener
# logs what the window asks the desktop to open.
# Usage: wayland.sh QUENLOW QUENLOW-CLI SCREENSHOT_DIR
set -u
. "$(dirname "$0")/../checks.sh"
app=$1
cli=$2
shots=$3
mkdir -p "$shots"
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  summary
  exit
}
# windows: the title, app id and client size of each window sway shows, a line each.
windows() {
  swaymsg -t get_tree 2>/dev/null | /usr/bin/python3 -c '
import json, sys
def walk(node):
    if node.get("type") in ("con", "floating_con") and node.get("name") is not None:
        r = node.get("window_rect") or node["rect"]
        print("%s|%s|%dx%d" % (node["name"], node.get("app_id"), r["width"], r["height"]))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
# wait_window TITLE [GONE]: waits up to 10 s for a window titled TITLE (or for
# none to be left); true when it came (or went).
wait_window() {
  for _ in $(seq 100); do
    if windows | grep -q "^$1|"; then [ -z "${2:-}" ] && return 0; else [ -n "${2:-}" ] && return 0; fi
    sleep 0.1
  done
  return 1
}
key() { wtype "$@"; sleep 0.15; }
tab() { for _ in $(seq "$1"); do key -k Tab; done; }
back() { key -M shift -k Tab -m shift; }
# type_into_input TEXT: from 转换, into the input box (Tab), all of it
# replaced, and back to 转换.
type_into_input() {
  key -k Tab
  key -M ctrl a -m ctrl
  wtype "$1"
  sleep 0.3
  back
}
# clipboard: what the Wayland clipboard holds, as text.
clipboard() { timeout 5 wl-paste --no-newline 2>/dev/null; }

command -v wtype >/dev/null && command -v wl-paste >/dev/null && command -v grim >/dev/null ||
  { echo "FAIL: wtype, wl-clipboard and grim are needed"; exit 1; }

"$app" &
pids+=($!)
wait_window Tavrin || { echo "FAIL: no window titled Tavrin"; fails=$((fails + 1)); finish; }
check "the window, its app id and client size" "Tavrin|quenlow|688x231" "$(windows | grep '^Tavrin|')"
sleep 0.5

# The focus starts on 转换: a space on it says the initial text is no link.
key -k space
check "rejection box appears" yes "$(wait_window Quenlow && echo yes || echo no)"
grim "$shots/wayland-rejection.png"
key -k Return
check "rejection box closes" yes "$(wait_window Quenlow gone && echo yes || echo no)"

# A link typed and converted: the display is the window's shortened form,
# the clipboard gets the whole address, the opener is asked for it.
address="http://example.com/$(printf 'x%.0s' $(seq 51))"
link=$(text_link "$address")$'&1'
type_into_input "$link"
key -k space                        # 转换
check "no box for a link" "" "$(windows | grep '^Quenlow|')"
grim "$shots/wayland-converted.png"
tab 2                               # the output box: its text, copied as a user copies it
key -M ctrl a -m ctrl
key -M ctrl c -m ctrl
check "the display, shortened as on X11" "$("$cli" -d "$link")" "$(clipboard)"
tab 1                               # 到粘贴板
key -k space
check "the clipboard holds the whole address" "$address" "$(clipboard)"
tab 1                               # 直接打开
key -k space
for _ in $(seq 50); do [ -s "$QUENLOW_OPEN_LOG" ] && break; sleep 0.1; done
check "the opener is asked for the address" "$address" "$(cat "$QUENLOW_OPEN_LOG")"

# A GBK address: the clipboard holds its text, read as GB18030.
tab 1                               # 转换
type_into_input "$(printf 'Flashget://%s' "$(printf '[FLASHGET]http://dl.example.cn/\xd6\xd0\xce\xc4.rar[FLASHGET]' | base64 -w0)")"
key -k space
tab 3                               # 到粘贴板
key -k space
check "a GBK address on the clipboard, as its text" "http://dl.example.cn/中文.rar" "$(clipboard)"

# An address that is no network address: a box says so, nothing is opened.
: > "$QUENLOW_OPEN_LOG"
tab 2                               # 转换
type_into_input "$(text_link 'file:///etc/passwd')"
key -k space
tab 4                               # 直接打开
key -k space
check "a box instead of opening file:///etc/passwd" yes "$(wait_window Quenlow && echo yes || echo no)"
grim "$shots/wayland-not-opened.png"
key -k Return
wait_window Quenlow gone
sleep 1
check "nothing opened" "" "$(cat "$QUENLOW_OPEN_LOG")"

# quenlow LINK while the window runs: the link goes to it, the new start ends.
second="http://example.com/second.zip"
timeout 20 "$app" "$(text_link "$second")"
check "the second start ends" 0 "$?"
check "one window" 1 "$(windows | grep -c '^Tavrin|')"
back                                # from 直接打开 to 到粘贴板
key -k space
check "the running window converted the link handed to it" "$second" "$(clipboard)"
check "still running" yes "$(kill -0 "${pids[0]}" 2>/dev/null && echo yes || echo no)"
finish
