#!/usr/bin/env bash
# quenlow-cli against its peers, each group in one hyperfine run on the same
# generated data, after checking that every tool produced the same bytes:
#   1. one link of MEBIBYTES (256) of address: quenlow-cli on the link against
#      coreutils base64 -d, openssl base64 -d -A and Python's base64 module on
#      the bare payload, and cat as the floor; peak memory of each
#      (/usr/bin/time);
#   2. LINKS (1,000,000) realistic links, one per line: quenlow-cli against a
#      plain Python script that does the same conversion (bench/peer_convert.py);
#   3. MEBIBYTES of chat-like text with Flashget, Thunder and QQDL links on
#      every line: quenlow-cli --scan against a Python regular-expression
#      scanner (bench/peer_scan.py) and wc -l as the floor of reading it.
# Usage: bench/compare.sh [BUILD_DIR] [MEBIBYTES] [LINKS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size=${2:-256}
count=${3:-1000000}
cli=$build/quenlow-cli
[ -x "$cli" ] || { echo "build $cli first (./test or cmake --build $build)" >&2; exit 1; }
for tool in hyperfine openssl python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install hyperfine openssl python3 time)" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Random bytes without line breaks, so that the address is one output line.
head -c "$((size * 1024 * 1024))" /dev/urandom | tr -d '\n' > "$tmp/bytes"
base64 -w0 < "$tmp/bytes" > "$tmp/payload"
# The link carries the bytes between markers, as real links do.
{ printf 'Flashget://'; { printf '[FLASHGET]'; cat "$tmp/bytes"; printf '[FLASHGET]'; } | base64 -w0; printf '&1\n'; } > "$tmp/link"
python_b64="import sys, base64; sys.stdout.buffer.write(base64.b64decode(sys.stdin.buffer.read()))"

same() {  # NAME COMMAND: the command's output against the bytes
  if bash -c "$2" | cmp -s - "$tmp/bytes"; then echo "same bytes: $1"; else echo "DIFFERENT bytes: $1" >&2; exit 1; fi
}
same "quenlow-cli" "'$cli' < '$tmp/link' | head -c -1"
same "base64 -d" "base64 -d < '$tmp/payload'"
same "openssl base64 -d -A" "openssl base64 -d -A < '$tmp/payload'"
same "python3 base64" "python3 -c '$python_b64' < '$tmp/payload'"

echo "== one link, $size MiB of address"
hyperfine --warmup 1 --runs 5 --export-markdown "$tmp/one.md" \
  -n "quenlow-cli (the link)" "$cli < $tmp/link > /dev/null" \
  -n "base64 -d (payload)" "base64 -d < $tmp/payload > /dev/null" \
  -n "openssl base64 -d -A (payload)" "openssl base64 -d -A < $tmp/payload > /dev/null" \
  -n "python3 base64 (payload)" "python3 -c '$python_b64' < $tmp/payload > /dev/null" \
  -n "cat (the link, the floor)" "cat $tmp/link > /dev/null"
echo "peak resident memory:"
for named in "quenlow-cli|$cli < $tmp/link" "quenlow-cli from a pipe|cat $tmp/link | $cli" \
             "base64 -d|base64 -d < $tmp/payload" "openssl|openssl base64 -d -A < $tmp/payload" \
             "python3 base64|python3 -c '$python_b64' < $tmp/payload"; do
  /usr/bin/time -f "  ${named%%|*}: %M KiB" bash -c "${named#*|} > /dev/null" 2>&1 | tail -n 1
done
rm -f "$tmp/bytes" "$tmp/payload" "$tmp/link"

echo "== $count realistic links"
python3 bench/make_links.py "$count" > "$tmp/links"
"$cli" < "$tmp/links" > "$tmp/quenlow.out"
python3 bench/peer_convert.py < "$tmp/links" > "$tmp/python.out"
cmp -s "$tmp/quenlow.out" "$tmp/python.out" && echo "same bytes: quenlow-cli and the Python script" ||
  { echo "DIFFERENT bytes: quenlow-cli and the Python script" >&2; exit 1; }
hyperfine --warmup 1 --runs 5 --export-markdown "$tmp/many.md" \
  -n "quenlow-cli" "$cli < $tmp/links > /dev/null" \
  -n "python3 bench/peer_convert.py" "python3 bench/peer_convert.py < $tmp/links > /dev/null"

rm -f "$tmp/links" "$tmp/quenlow.out" "$tmp/python.out"

echo "== scanning $size MiB of text"
python3 - "$tmp/line" <<'PY'
import base64, random, sys
random.seed(1)
b = lambda s: base64.b64encode(s).decode()
with open(sys.argv[1], "w", encoding="utf-8") as f:
    for i in range(1000):
        a = "http://dl%d.example.com/files/%d/setup-%d.exe" % (i % 7, i, random.randrange(10**6))
        f.write("[12:%02d] 下载：thunder://%s 备用 <a href=\"qqdl://%s\">QQ旋风</a> 还有 Flashget://%s&18 谢谢\n"
                % (i % 60, b(b"AA" + a.encode() + b"ZZ"), b(a.encode()), b(b"[FLASHGET]" + a.encode() + b"[FLASHGET]")))
PY
while [ "$(stat -c %s "$tmp/text" 2>/dev/null || echo 0)" -lt $((size * 1024 * 1024)) ]; do cat "$tmp/line" >> "$tmp/text"; done
"$cli" --scan < "$tmp/text" > "$tmp/quenlow.out"
python3 bench/peer_scan.py < "$tmp/text" > "$tmp/python.out"
cmp -s "$tmp/quenlow.out" "$tmp/python.out" && echo "same bytes: quenlow-cli --scan and the Python scanner" ||
  { echo "DIFFERENT bytes: quenlow-cli --scan and the Python scanner" >&2; exit 1; }
hyperfine --warmup 1 --runs 5 --export-markdown "$tmp/scan.md" \
  -n "quenlow-cli --scan" "$cli --scan < $tmp/text > /dev/null" \
  -n "python3 bench/peer_scan.py" "python3 bench/peer_scan.py < $tmp/text > /dev/null" \
  -n "wc -l (reading the text, the floor)" "wc -l < $tmp/text > /dev/null"
echo "peak resident memory:"
/usr/bin/time -f "  quenlow-cli --scan: %M KiB" bash -c "$cli --scan < $tmp/text > /dev/null" 2>&1 | tail -n 1
/usr/bin/time -f "  python3 bench/peer_scan.py: %M KiB" bash -c "python3 bench/peer_scan.py < $tmp/text > /dev/null" 2>&1 | tail -n 1

cat "$tmp/one.md" "$tmp/many.md" "$tmp/scan.md"
