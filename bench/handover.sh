#!/usr/bin/env bash
# How long the hand-over window takes to read and show a task list of
# 10,000 tasks handed to it, as a later start hands one over (its local
# socket; a command line cannot carry a list that long), from the first
# byte sent until the window says it added the rows. Runs on a private X
# server. Usage: bench/handover.sh [BUILD_DIR]
set -eu
build=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tests/gui/run-with-display.sh" bash -c '
set -eu
build=$1
work=$(mktemp -d)
trap "rm -rf $work" EXIT
export LANG=zh_CN.UTF-8 XDG_CONFIG_HOME=$work/config
"$build/quenlow-handover" 2> "$work/log" &
xdotool search --sync --onlyvisible --name "^Quenlow：下载链接$" >/dev/null
sleep 1
socket=$(ls "$XDG_RUNTIME_DIR"/quenlow-handover-*.socket)
for run in 1 2 3 4 5; do
  /usr/bin/python3 - "$run" > "$work/list" <<PY
import json, sys
tasks = [{"url": "http://dl.example.com/photos/album/IMG_%05d.jpg" % i, "name": "IMG_%05d.jpg" % i}
         for i in range(10000)]
sys.stdout.write("thunderx://" + json.dumps({"taskGroupName": "album %s" % sys.argv[1], "tasks": tasks},
                                             separators=(",", ":")))
PY
  size=$(stat -c %s "$work/list")
  said=$(grep -c "^quenlow-handover: +" "$work/log" || true)
  start=$(date +%s%N)
  { /usr/bin/python3 -c "import struct, sys; sys.stdout.buffer.write(struct.pack(\"<Q\", $size))"; cat "$work/list"; } |
    timeout 20 nc -U -q 0 "$socket" > /dev/null
  until [ "$(grep -c "^quenlow-handover: +" "$work/log")" -gt "$said" ]; do sleep 0.005; done
  end=$(date +%s%N)
  echo "10,000 tasks ($((size / 1024)) KiB) shown in $(( (end - start) / 1000000 )) ms"
done
kill %1
' bench "$build"
