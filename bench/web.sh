#!/usr/bin/env bash
# The page against native quenlow-cli on the same data, in one run: one
# 64 MiB link, 128 MiB of chat text with three links on every line, 64 MiB
# of a saved page of task lists in the three forms pages keep them and the
# same tasks as links one a line, and BIG_MIB (1024; 0 leaves it out) of a
# forum-like page; the time to ready.
# Usage: bench/web.sh [BUILD_DIR] [BIG_MIB]   (the page from build-web/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
big=${2:-1024}
[ -f build-web/quenlow.html ] || { echo "build the page first: cmake --preset web && cmake --build --preset web" >&2; exit 1; }
[ -x "$build/quenlow-cli" ] || { echo "build $build/quenlow-cli first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# An address of 48 MiB of printable text, so that both show it alike.
head -c $((36 * 1024 * 1024)) /dev/urandom | base64 -w0 > "$tmp/address"
{ printf 'thunder://'; { printf 'AAhttp://x/'; cat "$tmp/address"; printf 'ZZ'; } | base64 -w0; printf '\n'; } > "$tmp/link-64MiB.txt"
rm "$tmp/address"
/usr/bin/python3 bench/make_text.py chat 128 > "$tmp/chat-128MiB.txt"
/usr/bin/python3 bench/make_lists.py page 64 mixed > "$tmp/lists-page-64MiB.txt"
/usr/bin/python3 bench/make_lists.py pagelinks 64 mixed > "$tmp/lists-page-as-links.txt"
files=("$tmp/link-64MiB.txt" "$tmp/chat-128MiB.txt" "$tmp/lists-page-64MiB.txt" "$tmp/lists-page-as-links.txt")
if [ "$big" -gt 0 ]; then
  /usr/bin/python3 bench/make_text.py forum "$big" > "$tmp/forum-${big}MiB.txt"
  files+=("$tmp/forum-${big}MiB.txt")
fi
/usr/bin/python3 bench/web_bench.py build-web/quenlow.html "$build/quenlow-cli" "${files[@]}"
