#!/usr/bin/env bash
# Runs the real quenlow-cli the way a script would: arguments, piped lines, NUL
# records, and a rejection in the middle of a batch.
set -u
. "$(dirname "$0")/../checks.sh"
cli=$1

check "argument" "abc" "$("$cli" 'Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1')"

out=$(printf 'Flashget://YWJj\r\nbogus\nflashget://ZGVm\n' | "$cli" 2>/tmp/quenlow-cli-err.$$)
status=$?
check "lines" $'abc\n\ndef' "$out"
check "rejection status" 1 "$status"
check "rejection message" "quenlow-cli: record 2: 链接不合法，应该为“Flashget://”形式" "$(cat /tmp/quenlow-cli-err.$$)"
rm -f /tmp/quenlow-cli-err.$$

check "null records" "610a620061626300" \
  "$(printf 'Flashget://YQpi\0Flashget://YWJj' | "$cli" -z | od -An -tx1 | tr -d ' \n')"

"$cli" --frobnicate >/dev/null 2>&1
check "usage error" 2 "$?"

# A 100 MiB link, from a file and from a pipe: the address byte for byte, in
# memory that does not grow with it.
tmp=$(mktemp -d)
head -c $((75 * 1024 * 1024)) /dev/urandom | tr -d '\n' > "$tmp/address"
{ address_link "$tmp/address"; printf '&1\n'; } > "$tmp/link"
/usr/bin/time -f %M -o "$tmp/file.kib" "$cli" < "$tmp/link" > "$tmp/out"
check "100 MiB link from a file" same "$(head -c -1 "$tmp/out" | cmp -s - "$tmp/address" && echo same || echo differs)"
cat "$tmp/link" | /usr/bin/time -f %M -o "$tmp/pipe.kib" "$cli" > "$tmp/out"
check "100 MiB link from a pipe" same "$(head -c -1 "$tmp/out" | cmp -s - "$tmp/address" && echo same || echo differs)"
if [ -z "${QUENLOW_SANITIZED:-}" ]; then  # the sanitizers' shadow memory is not the program's
  for how in file pipe; do
    kib=$(tail -n 1 "$tmp/$how.kib")
    check "peak memory from a $how under 64 MiB ($kib KiB)" yes "$([ "$kib" -lt 65536 ] && echo yes || echo no)"
  done
fi
rm -rf "$tmp"

summary
