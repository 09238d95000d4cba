#!/usr/bin/env bash
# Runs a command in a private Wayland session: a headless sway (software
# rendering, no input devices), a virtual keyboard kept alive for it (a seat
# has no keyboard otherwise, and Qt binds none), and, as for the X11 run, a
# stand-in for the desktop's opener first on PATH that logs each address it is
# asked to open to $QUENLOW_OPEN_LOG. sway refuses to run as root: as root it
# runs as nobody, in a runtime folder of its own, and the clients reach its
# socket by its full path from theirs.
# Usage: run-with-wayland.sh COMMAND [ARG]...
set -u
dir=$(mktemp -d)
chmod 755 "$dir"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

. "$(dirname "$0")/stand-in-opener.sh"
stand_in_opener "$dir"

# The compositor: one output of a desktop's size; the window floats at its
# own size, as on a desktop, instead of being tiled to the screen's.
cat > "$dir/sway.config" <<'CONFIG'
output HEADLESS-1 resolution 1280x800
for_window [app_id="quenlow"] floating enable
default_border normal
CONFIG
chmod 644 "$dir/sway.config"
mkdir -m 700 "$dir/sway"
as_compositor=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$dir/sway"
  as_compositor=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
"${as_compositor[@]}" env -i PATH=/usr/bin:/bin HOME="$dir" XDG_RUNTIME_DIR="$dir/sway" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$dir/sway.config" > "$dir/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  socket=$(find "$dir/sway" -maxdepth 1 -type s -name 'wayland-*' 2>/dev/null | head -n 1)
  ipc=$(find "$dir/sway" -maxdepth 1 -type s -name 'sway-ipc.*' 2>/dev/null | head -n 1)
  [ -n "$socket" ] && [ -n "$ipc" ] && break
  sleep 0.1
done
if [ -z "${socket:-}" ] || [ -z "${ipc:-}" ]; then
  echo "FAIL: sway did not start"
  cat "$dir/sway.log"
  exit 1
fi

# The clients: a runtime folder of their own, the compositor by its path.
mkdir -m 700 "$dir/run"
export XDG_RUNTIME_DIR="$dir/run" WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc" QT_QPA_PLATFORM=wayland
unset DISPLAY
# A virtual keyboard that outlives every key the test sends: without one
# the seat has no keyboard when the window starts.
wtype -s 3600000 &
pids+=($!)
sleep 0.3
"$@"
