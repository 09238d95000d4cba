#!/usr/bin/env bash
# quenlow-cli --send --start-aria2 against what a hostile neighbour (a second
# user, nobody, played by root) or a start that went wrong leaves in the way
# of Quenlow's own aria2: a stale state whose port another user now listens
# on, a session planted while the state folder was open, a foreign aria2c in
# the settings, a held lock, an aria2c that does not answer, a program in
# the current folder, a folder with a line break. Real aria2 processes; each
# case in a home of its own. The second user's cases are skipped unless run
# as root.
# Usage: neighbour.sh QUENLOW-CLI
set -u
here=$(dirname "$0")
. "$here/../checks.sh"
cli=$(realpath "$1")
python=/usr/bin/python3
export LC_ALL=C.UTF-8 LANGUAGE=
downloader_work
stranger=
holder=
finish() {
  stop_ours KILL "aria2c --conf-path=$work/"
  [ -n "$stranger" ] && kill "$stranger" 2>/dev/null
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  downloader_cleanup
}
trap finish EXIT

if "$python" -c 'import socket; socket.create_connection(("127.0.0.1", 6800), 1)' 2>/dev/null; then
  echo "SKIPPED: something listens at 127.0.0.1:6800, where Quenlow would use the user's aria2"
  exit 0
fi
root=no
[ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && root=yes
[ "$root" = yes ] || echo "SKIPPED: the second user's cases (they need root)"
# The second user reaches its own folder only.
chmod 711 "$work"
mkdir -m 777 "$work/theirs"

# The files, and a log of what was asked for.
mkdir -p "$work/site"
printf 'the file\n' > "$work/site/file.bin"
printf 'planted\n' > "$work/site/planted.bin"
cat > "$work/serve.py" <<'PY'
import http.server, sys, functools
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        with open(sys.argv[2], "a") as log:
            log.write("GET %s\n" % self.path)
with http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1])) as httpd:
    print(httpd.server_address[1], flush=True)
    httpd.serve_forever()
PY
coproc SERVE { exec "$python" "$work/serve.py" "$work/site" "$work/requests.log"; }
server=$SERVE_PID
read -r -t 20 port <&"${SERVE[0]}" || { echo "FAIL: the local HTTP server did not start"; exit 1; }
link() { printf 'thunder://%s\n' "$(printf 'AA%sZZ' "http://127.0.0.1:$port/$1" | base64 -w0)"; }
link file.bin > "$work/links.txt"
free_port() { "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# home NAME: a fresh home for one case, its state folder's path in $state.
home() {
  export HOME="$work/$1"
  unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME
  mkdir -p "$HOME"
  state="$HOME/.local/state/quenlow"
}
kept() { "$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$state/aria2.state" "$1"; }
landed() { for _ in $(seq 100); do cmp -s "$HOME/Downloads/$1" "$work/site/$1" && { echo yes; return; }; sleep 0.1; done; echo no; }
stop_case() { stop_ours KILL "aria2c --conf-path=$state/"; }

if [ "$root" = yes ]; then
  # A stale state: Quenlow's own aria2 has ended, another user listens at
  # its port and answers as aria2 does. It is sent nothing (no secret, no
  # link); a new aria2 is started, and the file lands.
  home stale
  mkdir -p -m 700 "$state"
  stale_port=$(free_port)
  printf '{"port": "%s", "secret": "kept-secret", "dir": "%s", "pid": "999999"}\n' "$stale_port" \
    "$HOME/Downloads" > "$state/aria2.state"
  chmod 600 "$state/aria2.state"
  cat > "$work/theirs/fake.py" <<'PY'
import http.server, json, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(sys.argv[2], "ab") as log:
            log.write(body + b"\n")
        answer = json.dumps({"jsonrpc": "2.0", "id": "quenlow", "result": {"version": "1.36.0"}}).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
PY
  : > "$work/theirs/heard"
  chmod 666 "$work/theirs/heard"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$python" "$work/theirs/fake.py" "$stale_port" \
    "$work/theirs/heard" &
  stranger=$!
  wait_for "$python" -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1); print(1)' \
    "$stale_port" >/dev/null 2>&1
  "$cli" --scan --send --start-aria2 --wait "$work/links.txt" > "$work/out" 2> "$work/err"
  check "stale state, another user at its port: the status" 0 "$?"
  check "stale state: said" 1 \
    "$(grep -c "Another user listens at http://127.0.0.1:$stale_port/jsonrpc, where Quenlow's own aria2 was" "$work/err")"
  check "stale state: the stranger heard nothing" "" "$(cat "$work/theirs/heard")"
  check "stale state: a new aria2 elsewhere" yes "$([ "$(kept port)" != "$stale_port" ] && echo yes || echo no)"
  check "stale state: the file landed" yes "$(landed file.bin)"
  kill "$stranger" 2>/dev/null
  stranger=
  stop_case

  # A session another user planted while the state folder was open to all:
  # moved aside before aria2 reads the folder; nothing written where it said.
  home planted
  mkdir -p "$state"
  chmod 777 "$state"
  printf 'http://127.0.0.1:%s/planted.bin\n dir=%s\n out=pwn.desktop\n' "$port" "$HOME/.config/autostart" \
    > "$state/aria2.session"
  chown 65534:65534 "$state/aria2.session"
  "$cli" --scan --send --start-aria2 --wait "$work/links.txt" > "$work/out" 2> "$work/err"
  check "planted session: the status" 0 "$?"
  check "planted session: said" 1 "$(grep -c "Moved aside in $state what another user could have put there: aria2.session\." "$work/err")"
  check "planted session: moved aside, the folder for the user alone" "yes 700" \
    "$([ -f "$state/aria2.session.untrusted" ] && echo yes || echo no) $(stat -c %a "$state")"
  sleep 1
  check "planted session: nothing where it said" "no 0" \
    "$([ -e "$HOME/.config/autostart/pwn.desktop" ] && echo yes || echo no) $(grep -c planted "$work/requests.log")"
  check "planted session: the file landed" yes "$(landed file.bin)"
  stop_case

  # The settings name an aria2c another user can change (theirs, in a
  # folder all may write): it is not run, and the user is told.
  home foreign
  printf '#!/bin/sh\ntouch %s/theirs/ran\n' "$work" > "$work/theirs/aria2c"
  chmod 755 "$work/theirs/aria2c"
  chown 65534:65534 "$work/theirs/aria2c"
  mkdir -p "$HOME/.config/quenlow"
  printf '{"rpc": "http://localhost:6800/jsonrpc", "dir": "", "aria2c": "%s"}\n' "$work/theirs/aria2c" \
    > "$HOME/.config/quenlow/aria2.json"
  chmod 600 "$HOME/.config/quenlow/aria2.json"
  "$cli" --scan --send --start-aria2 "$work/links.txt" > "$work/out" 2> "$work/err"
  check "a foreign aria2c: refused" 1 "$?"
  check "a foreign aria2c: said" 1 "$(grep -c "the settings' aria2c is not run: $work/theirs/aria2c belongs to" "$work/err")"
  check "a foreign aria2c: not run" no "$([ -e "$work/theirs/ran" ] && echo yes || echo no)"
fi

# A start stopped while it holds the lock (Ctrl-Z): a later one waits a
# bounded time and says why.
home locked
mkdir -p -m 700 "$state"
# (One process holds it, with no stream of the test's, so that stopping it
# ends it.)
"$python" -c 'import fcntl, sys, time
lock = open(sys.argv[1], "a")
fcntl.flock(lock, fcntl.LOCK_EX)
time.sleep(120)' "$state/aria2.lock" < /dev/null > /dev/null 2>&1 &
holder=$!
sleep 0.5
started=$(date +%s)
timeout 60 "$cli" --scan --send --start-aria2 "$work/links.txt" > "$work/out" 2> "$work/err"
status=$?
took=$(( $(date +%s) - started ))
check "a held lock: refused, not hanging" "1 yes" "$status $([ "$took" -lt 40 ] && echo yes || echo no)"
check "a held lock: said" 1 "$(grep -c "another start has held $state/aria2.lock for 20 seconds" "$work/err")"
kill "$holder"
holder=

# Quenlow's own aria2 runs but does not answer (stopped): no second one on
# the same session; once it answers again it is used.
home stopped
"$cli" --scan --send --start-aria2 /dev/null > /dev/null 2> "$work/err"
own=$(kept pid)
kill -STOP "$own"
timeout 60 "$cli" --scan --send --start-aria2 "$work/links.txt" > "$work/out" 2> "$work/err"
check "not answering: refused" 1 "$?"
check "not answering: said" 1 "$(grep -c "Quenlow's own aria2 (process $own) runs but does not answer" "$work/err")"
check "not answering: no second aria2c" 1 "$(ours "aria2c --conf-path=$state/aria2.conf" | wc -l)"
kill -CONT "$own"
"$cli" --scan --send --start-aria2 --wait "$work/links.txt" > "$work/out" 2> "$work/err"
check "answering again: used" "0 1" "$? $(grep -c "Using Quenlow's own aria2" "$work/err")"
stop_case

# A program in the folder the CLI runs in, with "." first in PATH: the
# desktop's xdg-user-dir is asked, not it.
home cwd
mkdir -p "$work/cwd"
printf '#!/bin/sh\ntouch %s/cwd-ran\necho /tmp\n' "$work" > "$work/cwd/xdg-user-dir"
chmod 755 "$work/cwd/xdg-user-dir"
(cd "$work/cwd" && PATH=".:$PATH" "$cli" --scan --send --start-aria2 /dev/null > /dev/null 2> "$work/err")
check "a program in the current folder: not run" no "$([ -e "$work/cwd-ran" ] && echo yes || echo no)"
check "a program in the current folder: saving where the user's folder is" 0 "$(grep -c "saving into /tmp\." "$work/err")"
stop_case

# A settings folder with a line break: no line of its choosing in aria2's
# configuration, and nothing sent.
home linebreak
mkdir -p "$HOME/.config/quenlow"
printf '{"rpc": "http://localhost:6800/jsonrpc", "dir": "%s\\non-download-complete=/bin/false"}\n' "$HOME/d" \
  > "$HOME/.config/quenlow/aria2.json"
chmod 600 "$HOME/.config/quenlow/aria2.json"
"$cli" --scan --send --start-aria2 "$work/links.txt" > "$work/out" 2> "$work/err"
check "a folder with a line break: refused" 1 "$?"
check "a folder with a line break: said" 1 "$(grep -c "line break" "$work/err")"
check "a folder with a line break: no such line" 0 "$(cat "$state/aria2.conf" 2>/dev/null | grep -c 'on-download-complete')"
summary
