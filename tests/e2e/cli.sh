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

summary
