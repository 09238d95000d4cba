#!/usr/bin/env bash
# Task lists piped into a real aria2c, as users feed it:
#   quenlow-cli --scan --aria2 page.html | aria2c -i - -d FOLDER
# A saved page holds lists in each form they come in, a plain GBK Flashget
# link, a hostile list and a program's command. The files are served from
# 127.0.0.1; some are refused without the list's Referer. Every file must
# arrive byte for byte under its folder and name (the GBK one under its
# readable name), and nothing may land outside the download folder.
# Then a list of 100,000 tasks on one line, within quenlow-cli's memory bound.
# Usage: task_lists.sh QUENLOW-CLI
set -u
here=$(dirname "$0")
. "$here/../checks.sh"
cli=$1
python=/usr/bin/python3
export LC_ALL=C.UTF-8 LANGUAGE=
downloader_work
mkdir -p "$work/files" "$work/down/got"

. "$here/task_site.sh"
task_site "$work"

"$cli" --scan --aria2 "$work/page.html" > "$work/input.txt" 2> "$work/warnings"
check "the scan's status (a command is no task list)" 1 "$?"
check "aria2's input: a GBK name in UTF-8" "  out=第一集.rmvb" "$(grep -F -A1 '%AF.rmvb' "$work/input.txt" | sed -n 2p)"
check "the command to another program is reported, not followed" 1 \
  "$(grep -c 'asks a program to act ("opt"), not to download' "$work/warnings")"
check "nothing of the command is written" 0 "$(grep -c /never "$work/input.txt")"
check "the hostile list's referer is not sent" 0 "$(grep -c 'referer=file' "$work/input.txt")"

task_site_serve

(cd "$work/down/got" && timeout 120 aria2c --no-conf --quiet=true --input-file=- --max-tries=1 \
  --connect-timeout=10 --timeout=30 --allow-overwrite=false --auto-file-renaming=false \
  --no-netrc=true --all-proxy="" --dir="$work/down/got" < "$work/input.txt")
check "aria2c's status" 0 "$?"

task_site_landed "$work/down" "aria2c -i"

# The same page sent to a running aria2 over its RPC, with a random secret
# read from a file: the same files land, the same way.
: > "$work/requests.log"
mkdir -p "$work/rpc/got"
aria2_rpc_start "$work/rpc/got"
printf '%s\n' "$secret" > "$work/secret"
"$cli" --scan --send --rpc="$rpc" --rpc-secret-file "$work/secret" "$work/page.html" > "$work/answers" 2> "$work/send-warnings"
check "--send: its status (a command is no task list)" 1 "$?"
check "--send: every download queued" "${#files[@]}" "$(grep -c $'^queued\t[0-9a-f]\{16\}\t' "$work/answers")"
check "--send: nothing refused or unsent" 0 "$(grep -vc '^queued' "$work/answers")"
aria2_rpc_wait "${#files[@]}"
task_site_landed "$work/rpc" "--send"

# Refused: a wrong secret (nothing sent), and aria2 refusing a download.
printf 'wrong\n' > "$work/wrong"
"$cli" --scan --send --rpc="$rpc" --rpc-secret-file "$work/wrong" "$work/page.html" > "$work/answers" 2> "$work/err"
check "--send, wrong secret: the status" 1 "$?"
check "--send, wrong secret: every download unsent, with the reason" "${#files[@]}" \
  "$(grep -c $'^unsent\tWrong secret: aria2 refused the secret token.\t' "$work/answers")"
printf 'thunder://%s\n' "$(printf 'AAftp://[::1:9/xZZ' | b64)" > "$work/bad.txt"
"$cli" --scan --send --rpc="$rpc" --rpc-secret-file "$work/secret" "$work/bad.txt" > "$work/answers" 2> "$work/err"
check "--send, a download aria2 refuses: the status" 1 "$?"
check "--send, a download aria2 refuses: aria2's words" refused "$(cut -f1 "$work/answers")"
aria2_rpc_stop
"$cli" --scan --send --rpc="$rpc" --rpc-secret-file "$work/secret" "$work/page.html" > "$work/answers" 2> "$work/err"
check "--send, aria2 down: the status" 1 "$?"
check "--send, aria2 down: how to start it" 1 "$(grep -c '^quenlow-cli: start aria2 with: aria2c --enable-rpc' "$work/err")"

# --send --wait: what aria2 queued followed to its end. Every file lands,
# each with a line saying so and where; a file the server has not is
# failed with aria2's reason, and only a run whose files all landed ends 0.
mkdir -p "$work/wait/got"
: > "$work/requests.log"
aria2_rpc_start "$work/wait/got"
printf '%s\n' "$secret" > "$work/secret"
"$cli" --scan --send --wait --rpc="$rpc" --rpc-secret-file "$work/secret" "$work/page.html" \
  > "$work/waited" 2> "$work/wait-err"
check "--wait: the status (a command is no task list)" 1 "$?"
check "--wait: a line for each file, done, with the path aria2 saved it at" "${#files[@]}" \
  "$(grep -c "^done"$'\t'"$work/wait/got/" "$work/waited")"
check "--wait: each change said on standard error, a line each (no terminal)" "${#files[@]}" \
  "$(grep -c "^quenlow-cli: .*: done: $work/wait/got/" "$work/wait-err")"
check "--wait: no cursor movement without a terminal" 0 "$(grep -c $'\x1b' "$work/wait-err")"
task_site_landed "$work/wait" "--send --wait"
printf '%s\n' "$(thunder "$base/album/default.jpeg")" > "$work/one.txt"
"$cli" --scan --send --wait --rpc="$rpc" --rpc-secret-file "$work/secret" "$work/one.txt" > "$work/waited" 2>/dev/null
check "--wait, every file on disk: the status" 0 "$?"
check "--wait, every file on disk: its line" "done	$work/wait/got/default.jpeg	$base/album/default.jpeg" \
  "$(tail -n 1 "$work/waited")"
printf '%s\n' "$(thunder "$base/missing.bin")" > "$work/missing.txt"
"$cli" --scan --send --wait --rpc="$rpc" --rpc-secret-file "$work/secret" "$work/missing.txt" > "$work/waited" 2>/dev/null
check "--wait, a file the server has not: the status" 1 "$?"
check "--wait, a file the server has not: failed, with aria2's reason" "failed" "$(tail -n 1 "$work/waited" | cut -f1)"
check "--wait, a file the server has not: the reason" yes \
  "$(tail -n 1 "$work/waited" | cut -f2 | grep -q '^failed: .\+' && echo yes || tail -n 1 "$work/waited")"
aria2_rpc_stop

# A list as exporters write it: 100,000 tasks on one line, half of them
# Thunder links, with the fields such lists carry besides (tens of MB).
# Tasks are written as they are read, in bounded memory.
"$python" - "$work/big.txt" <<'PY'
import base64, sys
with open(sys.argv[1], "w") as out:
    out.write('thunderx://{"taskGroupName":"big","tasks":[')
    for i in range(100000):
        url = "http://dl.example.com/photos/2026/album-%06d/original/default.jpeg?token=%040x" % (i, i * 7919)
        if i % 2:
            url = "thunder://" + base64.b64encode(("AA" + url + "ZZ").encode()).decode()
        out.write('%s{"url":"%s","name":"IMG_%06d.jpg","size":%d,"gcid":"%040X","cid":"%040X","thumb":"%s"}'
                  % ("," if i else "", url, i, 1000 + i, i * 31, i * 37, url))
    out.write("]}\n")
PY
/usr/bin/time -f %M -o "$work/peak" "$cli" --scan --aria2 "$work/big.txt" > "$work/big-input.txt"
check "a list of 100,000 tasks: its status" 0 "$?"
check "every task written" 100000 "$(grep -c '^  out=big/IMG_' "$work/big-input.txt")"
check "the last task last" "  out=big/IMG_099999.jpg" "$(tail -n 1 "$work/big-input.txt")"
peak=$(cat "$work/peak")
echo "  peak memory: $((peak / 1024)) MiB for $(($(stat -c %s "$work/big.txt") / 1048576)) MiB of list"
if [ -z "${QUENLOW_SANITIZED:-}" ]; then
  check "peak memory within 64 MiB" yes "$([ "$peak" -le 65536 ] && echo yes || echo "no: $peak KiB")"
fi

summary
