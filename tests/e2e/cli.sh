#!/usr/bin/env bash
# Runs the real quenlow-cli the way a script would: arguments, piped lines, NUL
# records, a rejection in the middle of a batch, each scheme, output form and
# mode, a saved web page, and its manual page against its --help.
# Usage: cli.sh QUENLOW-CLI MANUAL-PAGE
set -u
here=$(dirname "$0")
. "$here/../checks.sh"
cli=$1
manual=$2
# English messages, whatever the machine's language; the user's language is
# checked below on its own.
export LC_ALL=C.UTF-8 LANGUAGE=

check "argument" "abc" "$("$cli" 'Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1')"

out=$(printf 'Flashget://YWJj\r\nbogus\nflashget://ZGVm\n' | "$cli" 2>/tmp/quenlow-cli-err.$$)
status=$?
check "lines" $'abc\n\ndef' "$out"
check "rejection status" 1 "$status"
check "rejection message" "quenlow-cli: record 2: no Flashget, Thunder or QQDL link (\"Flashget://\", \"thunder://\" or \"qqdl://\")" "$(cat /tmp/quenlow-cli-err.$$)"
printf 'bogus\n' | "$cli" -w 2>/tmp/quenlow-cli-err.$$ >/dev/null
check "rejection message as the window" "quenlow-cli: record 1: 链接不合法，应该为“Flashget://”形式" "$(cat /tmp/quenlow-cli-err.$$)"
rm -f /tmp/quenlow-cli-err.$$

check "null records" "610a620061626300" \
  "$(printf 'Flashget://YQpi\0Flashget://YWJj' | "$cli" -z | od -An -tx1 | tr -d ' \n')"

"$cli" --frobnicate >/dev/null 2>&1
check "usage error" 2 "$?"

# Each scheme, and what the modes and forms make of it.
http=http://example.com/a.zip
thunder="thunder://$(printf 'AA%sZZ' "$http" | base64 -w0)"
qqdl="qqdl://$(printf '%s' "$http" | base64 -w0)"
gbk=$(printf 'http://dl.example.cn/\xd6\xd0\xce\xc4.rar')  # 中文 in GBK
gbk_thunder="thunder://$(printf 'AA%sZZ' "$gbk" | base64 -w0)"
check "thunder and qqdl" "$http"$'\n'"$http" "$("$cli" "$thunder" "$qqdl")"
check "nested" "$http" "$("$cli" "qqdl://$(printf '%s' "$thunder" | base64 -w0)")"
check "as the window: only Flashget" "" "$("$cli" -w "$thunder" 2>/dev/null)"
check "GBK bytes as decoded" "$gbk" "$("$cli" "$gbk_thunder")"
check "--utf8" "http://dl.example.cn/中文.rar" "$("$cli" --utf8 "$gbk_thunder")"
check "--percent" "http://dl.example.cn/%D6%D0%CE%C4.rar" "$("$cli" --percent "$gbk_thunder")"
check "--utf8 --percent" "http://dl.example.cn/%E4%B8%AD%E6%96%87.rar" "$("$cli" --utf8 --percent "$gbk_thunder")"
check "--json" "thunder http://dl.example.cn/中文.rar" \
  "$("$cli" --json "$gbk_thunder" | python3 -c 'import json,sys; o=json.loads(sys.stdin.read()); print(o["scheme"], o["address"])')"
warned="thunder://$(printf 'AA%s' "$http" | base64 -w0)"
"$cli" "$warned" >/dev/null 2>&1
check "a warning keeps status 0" 0 "$?"
"$cli" --strict "$warned" >/dev/null 2>&1
check "--strict makes it 1" 1 "$?"
check "--encode=all" "$(printf '%s\n' "Flashget://$(printf '[FLASHGET]%s[FLASHGET]' "$http" | base64 -w0)" "$thunder" "$qqdl")" \
  "$("$cli" --encode=all "$http")"
check "--encode --gbk" "$gbk_thunder" "$("$cli" --encode=thunder --gbk 'http://dl.example.cn/中文.rar')"
check "encoded and read back" "$http"$'\n'"$http"$'\n'"$http" "$(printf '%s\n' "$http" | "$cli" --encode=all | "$cli")"

# Task lists: one record for each task, in records and in text; --unique
# counts tasks as addresses; --aria2 goes with what it takes.
list='thunderx://{"taskGroupName":"季","tasks":[{"url":"'$thunder'","name":"1.zip"},{"url":"'$http'"},{"url":"'$qqdl'"}]}'
check "a list in a record: one record for each task" "$http"$'\n'"$http"$'\n'"$http" "$("$cli" "$list")"
check "lists in text, --unique" "$http" "$(printf '%s\n%s\n' "$list" "$thunder" | "$cli" --scan -u)"
check "--json: each task's list, number, name and folder" "1 1 1.zip 季|1 2 None 季|1 3 None 季" \
  "$("$cli" --scan --json <<<"$list" | python3 -c 'import json,sys; print("|".join("%s %s %s %s" % (o["list"], o["task"], o.get("name"), o.get("folder")) for o in map(json.loads, sys.stdin)))')"
check "--aria2: a task's folder with its name, or the address's" \
  "$http"$'\n'"  out=季/1.zip"$'\n'"$http"$'\n'"  out=季/a.zip"$'\n'"$http"$'\n'"  out=季/a.zip" \
  "$("$cli" --scan --aria2 <<<"$list")"
"$cli" --aria2 --json "$list" >/dev/null 2>&1
check "--aria2 does not go with --json" 2 "$?"
out=$("$cli" --scan --json <<<'thunderx://{"opt":"web:open","params":{"url":"http://x/"}}' 2>/dev/null)
check "a command to another program: an error, nothing followed" \
  'list 1: the "thunderx://" object asks a program to act ("opt"), not to download: nothing in it is followed' \
  "$(python3 -c 'import json,sys; o=json.loads(sys.argv[1]); print("list %s: %s" % (o["list"], o["error"]))' "$out")"

# A saved download page: every address, in order, as text.
check "--scan --utf8 of a saved page" "$(cat "$here/fixtures/download-page.expected")" \
  "$("$cli" --scan --utf8 "$here/fixtures/download-page.html")"
out=$("$cli" --scan "$here/fixtures/download-page.html" /nonexistent/page.html 2>&1 >/dev/null)
check "a file that cannot be read" "1 quenlow-cli: /nonexistent/page.html: cannot open: No such file or directory" \
  "$("$cli" --scan "$here/fixtures/download-page.html" /nonexistent/page.html >/dev/null 2>&1; echo $?) $out"
check "a scan that finds nothing" "0 {\"files\":1,\"found\":0}" "$(out=$(echo nothing | "$cli" --scan --json); echo "$? $out")"

# Messages and --help in the user's language, as GNU programs choose it; what
# scripts read stays as it is.
zh() { LC_ALL=zh_CN.UTF-8 "$cli" "$@"; }
if locale -a | grep -qx 'zh_CN.utf8'; then
  check "Chinese usage error" "2 quenlow-cli: 未知选项“--bogus”|请运行“quenlow-cli --help”查看用法。" \
    "$(out=$(zh --bogus 2>&1); echo "$? $out" | paste -sd'|')"
  check "Chinese --help" "用法：quenlow-cli [选项]... [链接]..." "$(zh --help | head -n 1)"
  check "Chinese warning, English JSON" \
    'quenlow-cli: record 1: 警告：迅雷文本不以“ZZ”结尾|["the Thunder text does not end with \"ZZ\""]' \
    "$(zh --json "$warned" 2>&1 >/dev/null)|$(zh --json "$warned" 2>/dev/null | grep -o '"warnings":\[[^]]*\]' | cut -d: -f2-)"
  check "Chinese cut-short warning, its head as in English" \
    "quenlow-cli: (standard input):1:1: 警告：迅雷文本不以“ZZ”结尾，已被截断" \
    "$(printf '%s\n' "$warned" | zh --scan 2>&1 >/dev/null)"
  check "LANGUAGE picks among languages" "quenlow-cli: 未知选项“--bogus”" \
    "$(LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8 LANGUAGE=zh_CN:en "$cli" --bogus 2>&1 | head -n 1)"
  check "LC_ALL=C is English" "quenlow-cli: unknown option '--bogus'" \
    "$(LC_ALL=C LANGUAGE=zh_CN "$cli" --bogus 2>&1 | head -n 1)"
else
  check "the zh_CN.UTF-8 locale for the language checks" present missing
fi

# The manual page: it renders cleanly, and names the options --help names.
check "manual page renders without warnings" "" "$(man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null)"
options() { grep -oE -- '--[a-z0-9][a-z0-9-]*' | sort -u; }
check "manual and --help name the same options" "$("$cli" --help | options)" \
  "$(man -E UTF-8 -l "$manual" 2>/dev/null | sed 's/\xe2\x80\x90/-/g' | options)"

# A 100 MiB link, from a file and from a pipe: the address byte for byte, in
# memory that does not grow with it.
tmp=$(mktemp -d)
head -c $((75 * 1024 * 1024)) /dev/urandom | tr -d '\n' > "$tmp/address"
{ address_link "$tmp/address"; printf '&1\n'; } > "$tmp/link"
/usr/bin/time -f %M -o "$tmp/file.kib" "$cli" < "$tmp/link" > "$tmp/out"
check "100 MiB link from a file" same "$(head -c -1 "$tmp/out" | cmp -s - "$tmp/address" && echo same || echo differs)"
cat "$tmp/link" | /usr/bin/time -f %M -o "$tmp/pipe.kib" "$cli" > "$tmp/out"
check "100 MiB link from a pipe" same "$(head -c -1 "$tmp/out" | cmp -s - "$tmp/address" && echo same || echo differs)"
# Large records among small ones, from a file read ahead: each written as it
# is alone, the one whose address holds a line break refused, every record
# in its place.
{
  printf 'Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1\n'
  head -c $((20 * 1024 * 1024)) "$tmp/link"; printf '\n'
  printf 'qqdl://YWJj\n'
  printf 'qqdl://'; { head -c $((18 * 1024 * 1024)) "$tmp/address"; printf '\nx'; } | base64 -w0; printf '\n'
  head -c $((30 * 1024 * 1024)) "$tmp/link"; printf '\n'
  printf 'thunder://QUFhYmNaWg==\n'
} > "$tmp/records"
mkdir "$tmp/each"
split -l 1 -a 2 "$tmp/records" "$tmp/each/"
for record in "$tmp/each/"*; do "$cli" < "$record" 2>/dev/null; done > "$tmp/alone"
rm -rf "$tmp/each"
"$cli" < "$tmp/records" > "$tmp/out" 2> "$tmp/err"
check "large records among small ones: each as alone" same "$(cmp -s "$tmp/out" "$tmp/alone" && echo same || echo differs)"
check "the one holding a line break refused" "quenlow-cli: record 4: the address contains a line break; use -z" \
  "$(grep 'record 4' "$tmp/err")"
check "from a pipe it waits in \$TMPDIR" "1 quenlow-cli: record 1: no temporary file for a large address: No such file or directory" \
  "$(out=$(head -c $((28 * 1024 * 1024)) "$tmp/link" | TMPDIR=$tmp/none "$cli" 2>&1 >/dev/null); echo "$? ${out##*$'\n'}")"
if [ -z "${QUENLOW_SANITIZED:-}" ]; then  # the sanitizers' shadow memory is not the program's
  for how in file pipe; do
    kib=$(tail -n 1 "$tmp/$how.kib")
    check "peak memory from a $how under 64 MiB ($kib KiB)" yes "$([ "$kib" -lt 65536 ] && echo yes || echo no)"
  done
fi
rm -rf "$tmp"

# Scanning a large text keeps memory bounded: 256 MiB of chat with a link on
# every line.
if [ -z "${QUENLOW_SANITIZED:-}" ]; then
  tmp=$(mktemp -d)
  line="<p>下载：$thunder 和 $qqdl 以及一些别的文字 $(head -c 300 /dev/zero | tr '\0' x)</p>"
  lines=$(( (256 << 20) / (${#line} + 1) ))
  yes "$line" | head -n "$lines" | /usr/bin/time -f %M -o "$tmp/scan.kib" "$cli" --scan > "$tmp/out"
  check "every link of a 256 MiB text" $((lines * 2)) "$(grep -c -x "$http" "$tmp/out")"
  kib=$(tail -n 1 "$tmp/scan.kib")
  check "scan peak memory under 64 MiB ($kib KiB)" yes "$([ "$kib" -lt 65536 ] && echo yes || echo no)"
  rm -rf "$tmp"
fi

summary
