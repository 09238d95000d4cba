#!/usr/bin/env bash
# Quenlow as the desktop's handler of flashget:// links: installed into a
# private prefix and made the default with xdg-mime, the real xdg-open starts
# it with a link; later links reach the same window.
# Usage: handler.sh BUILD_DIR SCREENSHOT_DIR
set -u
. "$(dirname "$0")/../checks.sh"
build=$1
shots=$2
mkdir -p "$shots"
tmp=$(mktemp -d)
finish() {
  pkill -KILL -f "^$tmp/prefix/bin/quenlow" 2>/dev/null
  rm -rf "$tmp"
  summary
  exit
}
# windows: the ids of the visible windows titled Tavrin.
windows() { xdotool search --onlyvisible --name '^Tavrin$' 2>/dev/null; }
# copied: presses 到粘贴板 in the window and prints the clipboard.
copied() {
  local wid X Y
  wid=$(windows | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove --sync $((X + 338)) $((Y + 171)) click 1
  xdotool mousemove 0 0  # --sync waits for a move: never start where it ends
  sleep 0.5
  xclip -o -selection clipboard 2>/dev/null
}
link() { text_link "$1" 'flashget://'; printf '&1'; }

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
export PATH="$tmp/prefix/bin:$PATH"
export XDG_DATA_HOME="$tmp/prefix/share" XDG_DATA_DIRS="$tmp/prefix/share"
export XDG_CONFIG_HOME="$tmp/config" XDG_CONFIG_DIRS="$tmp/config"
mkdir -p "$XDG_CONFIG_HOME"
# The generic opener, as on a desktop that has no opener of its own.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
xdg_open=/usr/bin/xdg-open  # the real one, not the stand-in first on PATH

desktop=$tmp/prefix/share/applications/quenlow.desktop
check "desktop file is valid" "" "$(desktop-file-validate "$desktop" 2>&1)"
check "desktop file offers the scheme" "MimeType=x-scheme-handler/flashget;" "$(grep '^MimeType=' "$desktop")"
xdg-mime default quenlow.desktop x-scheme-handler/flashget
check "made the default" "quenlow.desktop" "$(xdg-mime query default x-scheme-handler/flashget)"

# A click on a link: the window starts with the address converted.
"$xdg_open" "$(link 'http://example.com/first')" > "$tmp/first.log" 2>&1 &
wait_for windows >/dev/null
sleep 1
check "one window" 1 "$(windows | wc -l)"
check "first link converted" "http://example.com/first" "$(copied)"
import -window root "$shots/handler-first.png"

# A second link reaches the same window; its start exits at once.
timeout 20 "$xdg_open" "$(link 'http://example.com/second')"
check "second start exits 0" 0 "$?"
sleep 1
check "still one window" 1 "$(windows | wc -l)"
check "second link converted by it" "http://example.com/second" "$(copied)"

# A rejected link from a later start: the message over the running window.
timeout 20 quenlow 'not a link'
box=$(wait_for xdotool search --onlyvisible --name '^Quenlow$')
check "rejection over the window" yes "$([ -n "$box" ] && echo yes || echo no)"
[ -n "$box" ] && xdotool windowfocus --sync "$box" key Return
sleep 0.5
check "rejection keeps the address" "http://example.com/second" "$(copied)"

# Text handed over is data, and bounded: a peer that announces more than
# 1 MiB is refused and logged by the window.
socket=$(ls "$XDG_RUNTIME_DIR"/quenlow-*.socket 2>/dev/null | head -n 1)
check "listens on a socket of its own" yes "$([ -S "$socket" ] && echo yes || echo no)"
answer=$(printf '\x01\x00\x10\x00\x00\x00\x00\x00' | timeout 10 nc -U -q 5 "$socket" 2>/dev/null)
check "oversized handed link refused" N "$answer"
check "refusal logged" yes "$(grep -q 'refused a handed link of 1048577 bytes' "$tmp/first.log" && echo yes || echo no)"
check "window still answers" "http://example.com/second" "$(copied)"

# A window that dies leaves its socket behind; the next start takes it over.
pkill -KILL -f "^$tmp/prefix/bin/quenlow"
sleep 0.5
check "stale socket left" yes "$([ -S "$socket" ] && echo yes || echo no)"
quenlow "$(link 'http://example.com/third')" > "$tmp/third.log" 2>&1 &
wait_for windows >/dev/null
sleep 1
check "a new window after a crash" "http://example.com/third" "$(copied)"
timeout 20 quenlow "$(link 'http://example.com/fourth')"
sleep 1
check "and it takes later links" "http://example.com/fourth:1" "$(copied):$(windows | wc -l)"

# An option is a usage error: a box and status 2, no window. On a Chinese
# desktop Qt's own texts are Chinese too (the box's 确定).
LANG=zh_CN.UTF-8 LC_ALL= LC_MESSAGES= timeout 20 quenlow --help > /dev/null 2>&1 &
usage=$!
box=$(wait_for xdotool search --onlyvisible --name '^Quenlow$')
check "usage box" yes "$([ -n "$box" ] && echo yes || echo no)"
sleep 0.5
import -window root "$shots/usage.png"
[ -n "$box" ] && xdotool windowfocus --sync "$box" key Return
wait "$usage"
check "usage status" 2 "$?"
finish
