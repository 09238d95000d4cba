#!/usr/bin/env bash
# quenlow-cli against its peers, each group in one hyperfine run on the same
# generated data, after checking that every tool produced the same bytes:
#   1. one link of 1, 8, 32 and MEBIBYTES (256) MiB of address: quenlow-cli on
#      the link against coreutils base64 -d and openssl base64 -d -A on the bare
#      payload (Python's base64 module too at the largest), and cat as the
#      floor; peak memory of each at the largest (/usr/bin/time); the ratios
#      to cat and to the peers, size by size;
#   2. LINKS (1,000,000) realistic links, one per line: quenlow-cli against a
#      plain Python script that does the same conversion (bench/peer_convert.py)
#      and cat, with both ratios;
#   3. scanning TEXT_MIB (128) of a forum-like page and of a chat log, and
#      BIG_MIB (1024; 0 leaves it out) of the forum-like page: quenlow-cli
#      --scan against ripgrep only finding the same links (after checking
#      that both find as many), a Python regular-expression scanner
#      (bench/peer_scan.py, same bytes checked) and wc -l as the floor of
#      reading; peak memory with and without --unique;
#   4. task lists: LISTS_MIB (100) MiB of lists of 10 tasks each, one a line
#      (half the tasks Thunder links), one list of TASKS (100,000) tasks on
#      one line, and LISTS_MIB of a saved page of lists in the forms pages
#      keep them (mixed, and raw, percent-encoded and with HTML references
#      alone), each against the same tasks as plain links one a line
#      (bench/make_lists.py; same addresses checked), with --scan and with
#      --aria2, peak memory of each; each escaped form against the raw one.
# Usage: bench/compare.sh [BUILD_DIR] [MEBIBYTES] [LINKS] [TEXT_MIB] [BIG_MIB] [LISTS_MIB] [TASKS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size=${2:-256}
count=${3:-1000000}
text=${4:-128}
big=${5:-1024}
lists_mib=${6:-100}
tasks=${7:-100000}
# Debian's Python, whatever comes first on PATH.
python=/usr/bin/python3
cli=$build/quenlow-cli
[ -x "$cli" ] || { echo "build $cli first (./test or cmake --build $build)" >&2; exit 1; }
for tool in hyperfine openssl rg $python /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install hyperfine openssl ripgrep python3 time)" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python_b64="import sys, base64; sys.stdout.buffer.write(base64.b64decode(sys.stdin.buffer.read()))"
# Each hyperfine run's mean times, as "name<TAB>seconds" lines for the summary.
means() { $python -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]: print("%s\t%.6f" % (r["command"], r["mean"]))' "$1"; }

same() {  # NAME COMMAND: the command's output against the bytes
  if bash -c "$2" | cmp -s - "$tmp/bytes"; then echo "same bytes: $1"; else echo "DIFFERENT bytes: $1" >&2; exit 1; fi
}

# One link of each size: the sweep shows where a size costs more than its
# share (small ones are held in memory, large ones read twice).
sizes="1 8 32 $size"
for mib in $(echo $sizes | tr ' ' '\n' | sort -n -u); do
  # Random bytes without line breaks, so that the address is one output line.
  head -c "$((mib * 1024 * 1024))" /dev/urandom | tr -d '\n' > "$tmp/bytes"
  base64 -w0 < "$tmp/bytes" > "$tmp/payload"
  # The link carries the bytes between markers, as real links do.
  { printf 'Flashget://'; { printf '[FLASHGET]'; cat "$tmp/bytes"; printf '[FLASHGET]'; } | base64 -w0; printf '&1\n'; } > "$tmp/link"
  same "quenlow-cli, $mib MiB" "'$cli' < '$tmp/link' | head -c -1"
  same "base64 -d, $mib MiB" "base64 -d < '$tmp/payload'"
  same "openssl base64 -d -A, $mib MiB" "openssl base64 -d -A < '$tmp/payload'"
  runs=(-n "quenlow-cli (the link)" "$cli < $tmp/link > /dev/null"
        -n "base64 -d (payload)" "base64 -d < $tmp/payload > /dev/null"
        -n "openssl base64 -d -A (payload)" "openssl base64 -d -A < $tmp/payload > /dev/null")
  if [ "$mib" = "$size" ]; then
    same "python3 base64" "$python -c '$python_b64' < '$tmp/payload'"
    runs+=(-n "python3 base64 (payload)" "$python -c '$python_b64' < $tmp/payload > /dev/null")
  fi
  runs+=(-n "cat (the link, the floor)" "cat $tmp/link > /dev/null")
  echo "== one link, $mib MiB of address"
  hyperfine --warmup 2 --runs "$([ "$mib" -ge 64 ] && echo 5 || echo 15)" --export-markdown "$tmp/one-$mib.md" \
    --export-json "$tmp/one-$mib.json" "${runs[@]}"
  means "$tmp/one-$mib.json" | sed "s/^/$mib\t/" >> "$tmp/sweep.tsv"
  if [ "$mib" = "$size" ]; then
    echo "peak resident memory:"
    for named in "quenlow-cli|$cli < $tmp/link" "quenlow-cli from a pipe|cat $tmp/link | $cli" \
                 "base64 -d|base64 -d < $tmp/payload" "openssl|openssl base64 -d -A < $tmp/payload" \
                 "python3 base64|$python -c '$python_b64' < $tmp/payload"; do
      /usr/bin/time -f "  ${named%%|*}: %M KiB" bash -c "${named#*|} > /dev/null" 2>&1 | tail -n 1
    done
  fi
  rm -f "$tmp/bytes" "$tmp/payload" "$tmp/link"
done

echo "== $count realistic links"
$python bench/make_links.py "$count" > "$tmp/links"
"$cli" < "$tmp/links" > "$tmp/quenlow.out"
$python bench/peer_convert.py < "$tmp/links" > "$tmp/python.out"
cmp -s "$tmp/quenlow.out" "$tmp/python.out" && echo "same bytes: quenlow-cli and the Python script" ||
  { echo "DIFFERENT bytes: quenlow-cli and the Python script" >&2; exit 1; }
hyperfine --warmup 1 --runs 7 --export-markdown "$tmp/many.md" --export-json "$tmp/many.json" \
  -n "quenlow-cli" "$cli < $tmp/links > /dev/null" \
  -n "python3 bench/peer_convert.py" "$python bench/peer_convert.py < $tmp/links > /dev/null" \
  -n "cat (the links, the floor)" "cat $tmp/links > /dev/null"

rm -f "$tmp/links" "$tmp/quenlow.out" "$tmp/python.out"

# The same links found by each finder, counted first: ripgrep only finds
# them (no decoding), so its count is what is compared.
rg_pattern='(?:flashget|thunder|qqdl)://[A-Za-z0-9+/]*'
scan_group() {  # NAME FILE [with-python]
  local name=$1 file=$2 found_q found_rg
  found_q=$("$cli" --scan < "$file" | wc -l)
  found_rg=$(rg -o -i "$rg_pattern" < "$file" | wc -l)
  [ "$found_q" = "$found_rg" ] && echo "same count: $found_q links found by quenlow-cli --scan and ripgrep" ||
    { echo "DIFFERENT counts: quenlow-cli --scan $found_q, ripgrep $found_rg" >&2; exit 1; }
  local runs=(-n "quenlow-cli --scan" "$cli --scan < $file > /dev/null"
              -n "rg -o -i (finding only)" "rg -o -i '$rg_pattern' < $file > /dev/null")
  if [ "${3:-}" = with-python ]; then
    "$cli" --scan < "$file" > "$tmp/quenlow.out"
    $python bench/peer_scan.py < "$file" > "$tmp/python.out"
    cmp -s "$tmp/quenlow.out" "$tmp/python.out" && echo "same bytes: quenlow-cli --scan and the Python scanner" ||
      { echo "DIFFERENT bytes: quenlow-cli --scan and the Python scanner" >&2; exit 1; }
    rm -f "$tmp/quenlow.out" "$tmp/python.out"
    runs+=(-n "python3 bench/peer_scan.py" "$python bench/peer_scan.py < $file > /dev/null")
  fi
  runs+=(-n "wc -l (reading the text, the floor)" "wc -l < $file > /dev/null")
  echo "== scanning $name"
  hyperfine --warmup 1 --runs 5 --export-markdown "$tmp/scan-$name.md" "${runs[@]}"
  echo "peak resident memory, $name:"
  /usr/bin/time -f "  quenlow-cli --scan: %M KiB" bash -c "$cli --scan < $file > /dev/null" 2>&1 | tail -n 1
  /usr/bin/time -f "  quenlow-cli --scan --unique: %M KiB" bash -c "$cli --scan --unique < $file > /dev/null" 2>&1 | tail -n 1
  /usr/bin/time -f "  rg -o -i: %M KiB" bash -c "rg -o -i '$rg_pattern' < $file > /dev/null" 2>&1 | tail -n 1
}

# A forum-like page (one link in about every 18 KB, in an href and as its
# text) and a chat log (three links on every line, each address distinct:
# over a million in $text MiB).
$python bench/make_text.py forum "$text" > "$tmp/forum"
scan_group "forum-like text, $text MiB" "$tmp/forum" with-python
rm -f "$tmp/forum"
$python bench/make_text.py chat "$text" > "$tmp/chat"
echo "distinct addresses in the chat text: $("$cli" --scan --unique < "$tmp/chat" | wc -l)"
scan_group "chat text, $text MiB" "$tmp/chat" with-python
rm -f "$tmp/chat"
if [ "$big" -gt 0 ]; then
  $python bench/make_text.py forum "$big" > "$tmp/big"
  scan_group "forum-like text, $big MiB" "$tmp/big"
  rm -f "$tmp/big"
fi

# Task lists against the same tasks as plain links: the same addresses come
# out of both, then each is timed side by side.
list_group() {  # NAME LISTS LINKS
  local name=$1 lists=$2 links=$3
  cmp -s <("$cli" --scan < "$lists") <("$cli" --scan < "$links") && echo "same addresses: $name, as lists and as links" ||
    { echo "DIFFERENT addresses: $name, as lists and as links" >&2; exit 1; }
  echo "== $name"
  hyperfine --warmup 1 --runs 7 --export-markdown "$tmp/lists-$name.md" --export-json "$tmp/lists-$name.json" \
    -n "lists: quenlow-cli --scan" "$cli --scan < $lists > /dev/null" \
    -n "links: quenlow-cli --scan" "$cli --scan < $links > /dev/null" \
    -n "lists: quenlow-cli --scan --aria2" "$cli --scan --aria2 < $lists > /dev/null" \
    -n "links: quenlow-cli --scan --aria2" "$cli --scan --aria2 < $links > /dev/null" \
    -n "cat (the lists, the floor)" "cat $lists > /dev/null"
  echo "peak resident memory, $name:"
  for form in "" "--aria2"; do
    /usr/bin/time -f "  lists, --scan $form: %M KiB" bash -c "$cli --scan $form < $lists > /dev/null" 2>&1 | tail -n 1
    /usr/bin/time -f "  links, --scan $form: %M KiB" bash -c "$cli --scan $form < $links > /dev/null" 2>&1 | tail -n 1
  done
}
$python bench/make_lists.py lists "$lists_mib" > "$tmp/lists"
$python bench/make_lists.py links "$lists_mib" > "$tmp/list-links"
list_group "task lists, $lists_mib MiB" "$tmp/lists" "$tmp/list-links"
rm -f "$tmp/lists" "$tmp/list-links"
$python bench/make_lists.py one "$tasks" > "$tmp/lists"
$python bench/make_lists.py onelinks "$tasks" > "$tmp/list-links"
list_group "one list of $tasks tasks" "$tmp/lists" "$tmp/list-links"
rm -f "$tmp/lists" "$tmp/list-links"
# A saved download page: lists of 3 to 15 tasks in the forms a page keeps
# them, mixed (raw JSON in text, percent-encoded in an href, HTML references
# in an attribute) and each alone.
for form in mixed raw percent references; do
  $python bench/make_lists.py page "$lists_mib" $form > "$tmp/lists"
  $python bench/make_lists.py pagelinks "$lists_mib" $form > "$tmp/list-links"
  list_group "page of lists, $form" "$tmp/lists" "$tmp/list-links"
  rm -f "$tmp/lists" "$tmp/list-links"
done

for table in $(ls "$tmp"/one-*.md | sort -t- -k2 -n) "$tmp/many.md" "$tmp/scan-"*.md "$tmp/lists-"*.md; do
  name=$(basename "$table" .md)
  case $name in
    one-*) name="one link, ${name#one-} MiB" ;; many) name="$count realistic links" ;;
    lists-*) name=${name#lists-} ;; *) name=${name#scan-} ;;
  esac
  printf '\n%s\n\n' "$name"
  cat "$table"
done

# The ratios the goals name, each from one hyperfine run.
echo
echo "one link: each tool's time over cat's on the same link (below 1 beside a tool: quenlow-cli is faster)"
$python - "$tmp/sweep.tsv" <<'PY'
import collections, sys
by = collections.defaultdict(dict)
for line in open(sys.argv[1]):
    mib, name, mean = line.rstrip("\n").split("\t")
    by[int(mib)][name.split(" (")[0]] = float(mean)
print("| MiB | quenlow-cli / cat | base64 -d / cat | openssl / cat | quenlow-cli / base64 -d | quenlow-cli / openssl |")
print("|---:|---:|---:|---:|---:|---:|")
for mib in sorted(by):
    t = by[mib]
    q, c, b, o = t["quenlow-cli"], t["cat"], t["base64 -d"], t["openssl base64 -d -A"]
    print("| %d | %.2f | %.2f | %.2f | %.2f | %.2f |" % (mib, q / c, b / c, o / c, q / b, q / o))
PY
$python - "$tmp/many.json" "$count" <<'PY'
import json, sys
t = {r["command"].split(" (")[0]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
q = t["quenlow-cli"]
print("%s links: quenlow-cli / cat %.2f, python3 converter / quenlow-cli %.1f" %
      (sys.argv[2], q / t["cat"], t["python3 bench/peer_convert.py"] / q))
PY
echo
echo "task lists: each list's time over the same tasks' as links (the goals: a page of lists in mixed forms"
echo "at most 1.5 with --scan and 1.25 with --aria2)"
for json in "$tmp/lists-"*.json; do
  $python - "$json" <<'PY'
import json, os, sys
t = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
name = os.path.basename(sys.argv[1])[len("lists-"):-len(".json")]
print("%s: --scan %.2f, --scan --aria2 %.2f" % (name, t["lists: quenlow-cli --scan"] / t["links: quenlow-cli --scan"],
      t["lists: quenlow-cli --scan --aria2"] / t["links: quenlow-cli --scan --aria2"]))
PY
done
echo
echo "a page of lists: each escaped form's time over the raw form's (the goal: at most 1.25)"
$python - "$tmp" <<'PY'
import json, sys
mean = lambda form: {r["command"]: r["mean"] for r in json.load(open("%s/lists-page of lists, %s.json" % (sys.argv[1], form)))["results"]}
raw = mean("raw")
for form in ("percent", "references"):
    t = mean(form)
    print("%s: --scan %.2f, --scan --aria2 %.2f" % (form, t["lists: quenlow-cli --scan"] / raw["lists: quenlow-cli --scan"],
          t["lists: quenlow-cli --scan --aria2"] / raw["lists: quenlow-cli --scan --aria2"]))
PY
