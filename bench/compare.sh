#!/usr/bin/env bash
# Times quenlow-cli against coreutils' base64 (and OpenSSL's, where present) on
# the same payload in one hyperfine run, after checking that all of them decode
# it to the same bytes.
# Usage: bench/compare.sh [BUILD_DIR] [MEBIBYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size=${2:-32}
cli=$build/quenlow-cli
[ -x "$cli" ] || { echo "build $cli first (./test or cmake --build $build)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Random bytes without line breaks, so that the address is one output line.
head -c "$((size * 1024 * 1024))" /dev/urandom | tr -d '\n' > "$tmp/bytes"
base64 -w0 < "$tmp/bytes" > "$tmp/payload"
# The link carries the bytes between markers, as real links do.
{ printf 'Flashget://'; { printf '[FLASHGET]'; cat "$tmp/bytes"; printf '[FLASHGET]'; } | base64 -w0; printf '&1\n'; } > "$tmp/link"

"$cli" < "$tmp/link" | head -c -1 | cmp - "$tmp/bytes" && echo "quenlow-cli: same bytes"
base64 -d < "$tmp/payload" | cmp - "$tmp/bytes" && echo "base64 -d: same bytes"
peers=(-n "base64 -d (coreutils)" "base64 -d < $tmp/payload > /dev/null")
if command -v openssl >/dev/null; then
  openssl base64 -d -A < "$tmp/payload" | cmp - "$tmp/bytes" && echo "openssl base64 -d: same bytes"
  peers+=(-n "openssl base64 -d -A" "openssl base64 -d -A < $tmp/payload > /dev/null")
fi
hyperfine --warmup 2 --export-markdown "$tmp/table.md" \
  -n "quenlow-cli (link)" "$cli < $tmp/link > /dev/null" "${peers[@]}"
cat "$tmp/table.md"
