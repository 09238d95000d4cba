#!/usr/bin/env bash
# quenlow-cli --send against what may listen at aria2's address while aria2
# is down, and against files that are no secret or settings file: each ends
# with status 1 or 2 and says what happened, in bounded memory and time, and
# writes no line aria2 did not give.
# Usage: hostile_rpc.sh QUENLOW-CLI
set -u
here=$(dirname "$0")
. "$here/../checks.sh"
cli=$1
python=/usr/bin/python3
export LC_ALL=C.UTF-8 LANGUAGE=
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

"$python" "$here/hostile_rpc_server.py" "$work/port" "$work/requests.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")"

printf 's3cret\n' > "$work/secret"
b64() { base64 -w0; }
printf 'thunder://%s\n' "$(printf 'AAhttp://a.example/1.zipZZ' | b64)" "$(printf 'AAhttp://a.example/2.zipZZ' | b64)" \
  > "$work/links.txt"

# send PATH: quenlow-cli --send to PATH, in at most 30 s and (unsanitized)
# 600 MB of address space; its status in $status, how long it took in $took
# (ms), its output in $work/out and $work/err.
send() {
  local started limit=
  [ -z "${QUENLOW_SANITIZED:-}" ] && limit="ulimit -v 600000;"
  started=$(date +%s%N)
  bash -c "$limit exec timeout 30 \"\$@\"" send "$cli" --scan --send --rpc="$base$1" \
    --rpc-secret-file "$work/secret" "$work/links.txt" > "$work/out" 2> "$work/err"
  status=$?
  took=$(( ($(date +%s%N) - started) / 1000000 ))
}
# lines_are_aria2s: "yes" when standard output holds one line for each link,
# each a state, words without a tab, and the link's address.
lines_are_aria2s() {
  local uris
  uris=$(cut -f3 "$work/out" | tr '\n' ' ')
  if [ "$(wc -l < "$work/out")" -eq 2 ] && [ "$uris" == "http://a.example/1.zip http://a.example/2.zip " ] &&
     [ "$(grep -cvP '^(queued|refused|unsent)\t[^\t]*\thttp://a\.example/[12]\.zip$' "$work/out")" -eq 0 ]; then
    echo yes
  else
    echo no; cat "$work/out"
  fi
}

while IFS='|' read -r path said; do
  send "$path"
  check "$path: status 1" 1 "$status"
  check "$path: said" yes "$(grep -qF -- "$said" "$work/err" && echo yes || { echo no; cat "$work/err"; })"
  check "$path: only aria2's lines, one for each link" yes "$(lines_are_aria2s)"
  check "$path: no control character written" 0 "$(cat "$work/out" "$work/err" | grep -c $'[\x01-\x08\x0b-\x1f\x7f]')"
done <<EOF
/deep|is not aria2
/wide|its answer is larger than any of aria2's
/huge|its answer is larger than any of aria2's
/redirect|it answered with HTTP status 302
/login|it answered with HTTP status 401
/error|it answered with HTTP status 500
/forged|aria2 refused it: x\nqueued\tdeadbeefdeadbeef\thttp://forged.example/\x1b[2J\x1b]0;t\x07
EOF
check "a redirect is not followed" 0 "$(grep -c '^/elsewhere' "$work/requests.log")"

send /trickle
check "a byte a second: status 1" 1 "$status"
check "a byte a second: no answer within the time" yes "$(grep -q 'did not answer within 5 seconds' "$work/err" && echo yes || echo no)"
check "a byte a second: the request ends in about 5 s" yes "$([ "$took" -lt 8000 ] && echo yes || echo "no ($took ms)")"

# A password in the RPC address is never printed.
timeout 30 "$cli" --scan --send --rpc="http://user:pa55word@127.0.0.1:1/jsonrpc" --rpc-secret-file "$work/secret" \
  "$work/links.txt" > "$work/out" 2> "$work/err"
check "a password in --rpc: not reachable, said" 1 "$(grep -c 'nothing answers at http://127.0.0.1:1/jsonrpc' "$work/err")"
check "a password in --rpc: never printed" 0 "$(cat "$work/out" "$work/err" | grep -c pa55word)"

# Secret files that hold no secret: refused at once, nothing sent.
mkfifo "$work/fifo"
: > "$work/empty"
printf '\ns3cret\n' > "$work/blank"
: > "$work/requests.log"
for entry in "$work/fifo|not a regular file" "/dev/zero|not a regular file" "$work/empty|empty" \
             "$work/blank|empty"; do
  file=${entry%%|*} said=${entry#*|}
  timeout 10 "$cli" --scan --send --rpc="$base/record" --rpc-secret-file "$file" "$work/links.txt" \
    > "$work/out" 2> "$work/err"
  check "secret file $file: status 2, nothing written" "2 0" "$? $(wc -c < "$work/out")"
  check "secret file $file: said" 1 "$(grep -c "cannot read the secret in $file: .*$said" "$work/err")"
done
check "nothing sent with no secret" 0 "$(wc -l < "$work/requests.log")"

# Without HOME, settings planted in the current folder are not read: the
# user's own come from the password database.
mkdir -p "$work/cwd/.config/quenlow"
printf '{"rpc": "%s/planted", "dir": "/tmp/planted", "secret": "planted-token"}\n' "$base" \
  > "$work/cwd/.config/quenlow/aria2.json"
(cd "$work/cwd" && env -u HOME -u XDG_CONFIG_HOME timeout 30 "$cli" --scan --send --rpc="$base/record" \
  "$work/links.txt" > "$work/out" 2> "$work/err")
check "HOME unset: sent" 2 "$(grep -c '^queued' "$work/out")"
check "HOME unset: nothing of the planted settings went out" "0 0" \
  "$(grep -c 'planted-token\|/tmp/planted' "$work/requests.log") $(grep -c '^/planted' "$work/requests.log")"

# A settings file of another user is refused (who could write it could send
# the secret elsewhere).
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$work/other/quenlow"
  cp "$work/cwd/.config/quenlow/aria2.json" "$work/other/quenlow/aria2.json"
  chown 65534:65534 "$work/other/quenlow/aria2.json"
  XDG_CONFIG_HOME="$work/other" timeout 30 "$cli" --scan --send "$work/links.txt" > "$work/out" 2> "$work/err"
  check "another user's settings: status 2" 2 "$?"
  check "another user's settings: said" 1 "$(grep -c 'cannot read the settings in .*belongs to another user' "$work/err")"
fi
summary
