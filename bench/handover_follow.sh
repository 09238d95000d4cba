#!/usr/bin/env bash
# How responsive the hand-over window stays while it follows 10,000
# downloads: a list of 10,000 tasks is handed over and sent (Enter) to a real
# aria2 that keeps them paused, so that the window asks aria2 of all of them
# every second. Meanwhile a later start's hand-over (its local socket,
# answered by the window's event loop) is timed every 20 ms: the longest
# answer is the longest pause of the window's event loop, beside the same
# measured before anything was sent. Runs on a private X server.
# Usage: bench/handover_follow.sh [BUILD_DIR] [SECONDS]
set -eu
build=$(realpath "${1:-build}")
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tests/gui/run-with-display.sh" bash -c '
set -eu
build=$1 seconds=$2
work=$(mktemp -d)
trap "kill %1 %2 2>/dev/null; rm -rf $work" EXIT
export LANG=zh_CN.UTF-8 XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
port=$(/usr/bin/python3 -c "import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); print(s.getsockname()[1])")
secret=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d " \n")
aria2c --no-conf --quiet=true --enable-rpc --rpc-listen-port="$port" --rpc-secret="$secret" --pause=true \
  --dir="$work/down" --max-download-result=20000 --all-proxy="" &
mkdir -p "$XDG_CONFIG_HOME/quenlow"
printf "{\"rpc\": \"http://127.0.0.1:%s/jsonrpc\", \"dir\": \"\", \"secret\": \"%s\"}\n" "$port" "$secret" \
  > "$XDG_CONFIG_HOME/quenlow/aria2.json"
chmod 600 "$XDG_CONFIG_HOME/quenlow/aria2.json"
"$build/quenlow-handover" 2> "$work/log" &
wid=$(xdotool search --sync --onlyvisible --name "^Quenlow：下载链接$" | head -n 1)
sleep 1
socket=$(ls "$XDG_RUNTIME_DIR"/quenlow-handover-*.socket)
# Pings: an empty hand-over (a later start without links), timed to its answer.
ping() {
  /usr/bin/python3 - "$socket" "$1" <<PY
import socket, struct, sys, time
path, seconds = sys.argv[1], float(sys.argv[2])
took = []
end = time.monotonic() + seconds
while time.monotonic() < end:
    s = socket.socket(socket.AF_UNIX)
    start = time.monotonic()
    s.connect(path)
    s.sendall(struct.pack("<Q", 0))
    s.recv(1)
    took.append((time.monotonic() - start) * 1000)
    s.close()
    time.sleep(0.02)
took.sort()
print("%d answers: median %.1f ms, 99th %.1f ms, longest %.1f ms" % (len(took), took[len(took) // 2], took[int(len(took) * 0.99)], took[-1]))
PY
}
echo "before anything is sent: $(ping 5)"
/usr/bin/python3 - > "$work/list" <<PY
import json, sys
tasks = [{"url": "http://127.0.0.1:9/photos/IMG_%05d.jpg" % i, "name": "IMG_%05d.jpg" % i} for i in range(10000)]
sys.stdout.write("thunderx://" + json.dumps({"taskGroupName": "album", "tasks": tasks}, separators=(",", ":")))
PY
size=$(stat -c %s "$work/list")
{ /usr/bin/python3 -c "import struct, sys; sys.stdout.buffer.write(struct.pack(\"<Q\", $size))"; cat "$work/list"; } |
  timeout 20 nc -U -q 0 "$socket" > /dev/null
until grep -q "^quenlow-handover: +" "$work/log"; do sleep 0.05; done
sleep 1.5  # past the moment new rows keep Enter
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key Return
until grep -q "aria2 已接受 10000 个" "$work/log"; do sleep 0.1; done
echo "sent: aria2 holds 10,000 paused downloads, the window asks of all every second"
echo "while following 10,000: $(ping "$seconds")"
' bench "$build" "$seconds"
