#!/usr/bin/env bash
# Runs a command on a private X server, with a stand-in for the desktop's
# opener first on PATH that logs each address it is asked to open to
# $QUENLOW_OPEN_LOG.
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/stand-in-opener.sh"
stand_in_opener "$dir"
export XDG_RUNTIME_DIR="$dir/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
# -noreset: settings put on the root window (xrdb) outlast the client that set them.
exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$@"
