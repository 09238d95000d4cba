#!/usr/bin/env bash
# Drives the real quenlow window as a user would: xdotool types and clicks,
# xclip reads the clipboard, and the stand-in opener set up by
# run-with-display.sh logs what the window asks the desktop to open.
# Usage: window.sh QUENLOW SCREENSHOT_DIR
set -u
. "$(dirname "$0")/../checks.sh"
app=$1
shots=$2
mkdir -p "$shots"
finish() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  summary
  exit
}
# search NAME: the id of the window named exactly NAME, waiting up to 10 s.
search() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# click X Y: a left click at window-relative X,Y of the main window.
click() {
  xdotool mousemove --sync $((wx + $1)) $((wy + $2)) click 1
  sleep 0.3
}

"$app" &
pid=$!
wid=$(search Tavrin) || { echo "FAIL: no window titled Tavrin"; fails=$((fails + 1)); finish; }
eval "$(xdotool getwindowgeometry --shell "$wid")"
wx=$X wy=$Y
check "client size" "688x231" "${WIDTH}x${HEIGHT}"
# The task bar knows it as Quenlow, with its own icon.
check "window class" 'WM_CLASS(STRING) = "quenlow", "Quenlow"' "$(xprop -id "$wid" WM_CLASS)"
check "window icon" yes "$(xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (48 x 48)' && echo yes || echo no)"
sleep 0.5

# The initial text "输入" is not a link: the box titled Quenlow says so.
click 112 172  # Button1
box=$(search Quenlow)
check "rejection box appears" yes "$([ -n "$box" ] && echo yes || echo no)"
import -window root "$shots/rejection.png"
xdotool windowfocus --sync "$box" key Return
sleep 0.5
check "rejection box closes" "" "$(xdotool search --onlyvisible --name '^Quenlow$' 2>/dev/null)"

# Click into the input box (selecting its text), type a link and convert.
address="http://example.com/$(printf 'x%.0s' $(seq 51))"
link='Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9leGFtcGxlLmNvbS94eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHhbRkxBU0hHRVRd&1'
xdotool windowfocus --sync "$wid"
click 300 37  # Edit1
xdotool type --delay 2 "$link"
click 112 172  # Button1
check "no box for a link" "" "$(xdotool search --onlyvisible --name '^Quenlow$' 2>/dev/null)"

click 338 171  # Button2: the full address, not the shortened one
check "clipboard" "$address" "$(xclip -o -selection clipboard 2>/dev/null)"

click 567 172  # Button3
for _ in $(seq 50); do [ -s "$QUENLOW_OPEN_LOG" ] && break; sleep 0.1; done
check "open request" "$address" "$(cat "$QUENLOW_OPEN_LOG" 2>/dev/null)"

xdotool mousemove 0 0
sleep 0.3
import -window root "$shots/converted.png"

# Addresses that are no network address reach no opener: a box says so.
for refused in 'file:///etc/passwd' '\\host\share\x.exe'; do
  : > "$QUENLOW_OPEN_LOG"
  click 300 37  # Edit1
  xdotool type --delay 2 "$(text_link "$refused")"
  click 112 172  # Button1
  click 567 172  # Button3
  box=$(search Quenlow)
  check "box instead of opening $refused" yes "$([ -n "$box" ] && echo yes || echo no)"
  [ "$refused" == 'file:///etc/passwd' ] && import -window root "$shots/not-opened.png"
  [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return
  sleep 1
  check "nothing opened for $refused" "" "$(cat "$QUENLOW_OPEN_LOG")"
done
check "still running" yes "$(kill -0 "$pid" 2>/dev/null && echo yes || echo no)"

# A 20 MiB link pasted as a slip of the clipboard: converted and copied whole
# (the bound only catches a hang), and the window answers afterwards.
tmp=$(mktemp -d)
head -c $((15 * 1024 * 1024)) /dev/urandom | base64 -w0 > "$tmp/address"
address_link "$tmp/address" > "$tmp/link"
xclip -selection clipboard < "$tmp/link" &
sleep 1
xdotool mousemove 0 0
click 300 37  # Edit1: selects all, so the paste replaces it
xdotool key ctrl+v
click 112 172  # Button1
click 338 171  # Button2
check "20 MiB link pasted, converted and copied byte for byte" yes "$(clipboard_holds "$tmp/address" 60 0.5)"
import -window root "$shots/huge-paste.png"
click 300 37
xdotool type --delay 2 'Flashget://YWJj'
click 112 172
click 338 171
check "the window answers after it" "abc" "$(xclip -o -selection clipboard 2>/dev/null)"
rm -rf "$tmp"

# With larger text in the desktop's settings (144 dpi) the window scales by 1.5.
kill "$pid"
wait "$pid" 2>/dev/null
printf 'Xft.dpi:\t144\n' | xrdb -nocpp -merge
"$app" &
pid=$!
wid=$(search Tavrin)
eval "$(xdotool getwindowgeometry --shell "$wid")"
check "scaled client size" "1032x347" "${WIDTH}x${HEIGHT}"
import -window root "$shots/scaled.png"
xrdb -remove
finish
