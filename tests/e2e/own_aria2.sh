#!/usr/bin/env bash
# quenlow-cli --send --start-aria2 where no aria2 runs: Quenlow's own aria2 is
# started (on 127.0.0.1 only, its secret on no command line, its files for the
# user alone), found again by a later start, and what it was downloading when
# it was killed goes on where it stopped (a range request) once it is started
# again. --wait follows the files to the end.
# Usage: own_aria2.sh QUENLOW-CLI
set -u
here=$(dirname "$0")
. "$here/../checks.sh"
cli=$1
python=/usr/bin/python3
export LC_ALL=C.UTF-8 LANGUAGE=
downloader_work
own_pid=
stop_own() { pkill -KILL -f "aria2c --conf-path=$work/" 2>/dev/null; }
trap 'stop_own; downloader_cleanup' EXIT

# Nothing must answer at aria2's default address for the own one to start.
if "$python" -c 'import socket; socket.create_connection(("127.0.0.1", 6800), 1)' 2>/dev/null; then
  echo "SKIPPED: something listens at 127.0.0.1:6800, where Quenlow would use the user's aria2"
  exit 0
fi

# A server of a small file and of a large one sent slowly, which takes
# range requests; it logs each request's Range.
cat > "$work/serve.py" <<'PY'
import http.server, sys, time
small = b"s" * 3000
large = bytes(i % 251 for i in range(3 * 1024 * 1024))
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = {"/small.bin": small, "/again.bin": small, "/large.bin": large}.get(self.path)
        with open(sys.argv[1], "a") as log:
            log.write("GET %s range=%s\n" % (self.path, self.headers.get("Range")))
        if body is None:
            return self.send_error(404)
        start = 0
        asked = self.headers.get("Range")
        if asked and asked.startswith("bytes="):
            start = int(asked[6:].split("-")[0])
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
        else:
            self.send_response(200)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(body) - start))
        self.end_headers()
        try:
            for at in range(start, len(body), 32768):
                self.wfile.write(body[at:at + 32768])
                if self.path == "/large.bin":
                    time.sleep(0.08)  # about 400 KB/s: the large file takes 8 s
        except (BrokenPipeError, ConnectionResetError):
            pass
    def log_message(self, *args):
        pass
with http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler) as httpd:
    print(httpd.server_address[1], flush=True)
    httpd.serve_forever()
PY
coproc SERVE { exec "$python" "$work/serve.py" "$work/requests.log"; }
server=$SERVE_PID
read -r -t 20 port <&"${SERVE[0]}" || { echo "FAIL: the local HTTP server did not start"; exit 1; }
thunder() { printf 'thunder://%s' "$(printf 'AA%sZZ' "$1" | base64 -w0)"; }

home="$work/home"
mkdir -p "$home"
export HOME="$home"
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME
state="$home/.local/state/quenlow"
downloads="$home/Downloads"
printf '%s\n%s\n' "$(thunder "http://127.0.0.1:$port/large.bin")" "$(thunder "http://127.0.0.1:$port/small.bin")" \
  > "$work/links.txt"

"$cli" --scan --send --start-aria2 "$work/links.txt" > "$work/sent" 2> "$work/err"
check "started: the status" 0 "$?"
check "started: said, with where it saves" 1 \
  "$(grep -c "^quenlow-cli: Started Quenlow's own aria2 at http://127.0.0.1:[0-9]*/jsonrpc, saving into $downloads\.$" "$work/err")"
check "started: both queued" 2 "$(grep -c $'^queued\t' "$work/sent")"
own_pid=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' "$state/aria2.state")
secret=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["secret"])' "$state/aria2.state")
own_port=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$state/aria2.state")
check "its state folder for the user alone" 700 "$(stat -c %a "$state")"
check "its files for the user alone" "600 600 600" \
  "$(stat -c %a "$state/aria2.conf" "$state/aria2.state" "$state/aria2.session" | tr '\n' ' ' | sed 's/ $//')"
check "a secret of 32 hex digits" 32 "$(printf '%s' "$secret" | grep -c '^[0-9a-f]\{32\}$' | sed 's/1/32/')"
# (The secret is looked for from a file: the search's own command line must
# not hold it either.)
printf '%s\n' "$secret" > "$work/pattern"
check "no process's command line holds the secret" 0 \
  "$(for cmdline in /proc/[0-9]*/cmdline; do tr '\0' ' ' < "$cmdline" 2>/dev/null; echo; done | grep -c -F -f "$work/pattern")"
check "aria2 runs with its configuration file alone" "/usr/bin/aria2c --conf-path=$state/aria2.conf" \
  "$(tr '\0' ' ' < "/proc/$own_pid/cmdline" | sed 's/ $//')"
check "it listens on the loopback only" "" \
  "$(ss -Hltn "sport = :$own_port" 2>/dev/null | awk '{print $4}' | grep -v '^127\.0\.0\.1:\|^\[::1\]:')"

# A later start finds the same aria2.
"$cli" --scan --send --start-aria2 /dev/null > /dev/null 2> "$work/err"
check "a later start: the same aria2" 1 "$(grep -c "^quenlow-cli: Using Quenlow's own aria2 at http://127.0.0.1:$own_port/jsonrpc" "$work/err")"
check "a later start: no second aria2" 1 "$(pgrep -c -f "aria2c --conf-path=$state/aria2.conf")"

# Killed part-way, after its session was saved: started again, the large file
# goes on where it stopped.
for _ in $(seq 100); do
  size=$(stat -c %s "$downloads/large.bin" 2>/dev/null || echo 0)
  [ "$size" -gt 1000000 ] && break
  sleep 0.1
done
sleep 2.5  # the session and the control file are saved every 2 s
kill -9 "$own_pid"
wait "$own_pid" 2>/dev/null
check "killed part-way" yes "$([ -f "$downloads/large.bin.aria2" ] && echo yes || echo no)"
"$cli" --scan --send --start-aria2 --wait /dev/null > /dev/null 2> "$work/err"
check "started again" 1 "$(grep -c "^quenlow-cli: Started Quenlow's own aria2" "$work/err")"
own_pid=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' "$state/aria2.state")
for _ in $(seq 300); do
  [ -f "$downloads/large.bin" ] && [ ! -f "$downloads/large.bin.aria2" ] && break
  sleep 0.1
done
"$python" - "$downloads/large.bin" <<'PY'
import sys
want = bytes(i % 251 for i in range(3 * 1024 * 1024))
sys.exit(0 if open(sys.argv[1], "rb").read() == want else 1)
PY
check "the large file byte for byte" 0 "$?"
check "the small file byte for byte" "$(printf 's%.0s' $(seq 3000))" "$(cat "$downloads/small.bin")"
check "the large file went on where it stopped: a range request" 1 \
  "$(grep -c '^GET /large.bin range=bytes=[1-9][0-9]*-[0-9]*$' "$work/requests.log")"

# --wait with it: a file followed to its end.
printf '%s\n' "$(thunder "http://127.0.0.1:$port/again.bin")" > "$work/again.txt"
"$cli" --scan --send --start-aria2 --wait "$work/again.txt" > "$work/waited" 2> "$work/err"
check "--wait with Quenlow's aria2: the status" 0 "$?"
check "--wait with Quenlow's aria2: done, where" "done" "$(tail -n 1 "$work/waited" | cut -f1)"
summary
