#!/usr/bin/env bash
# Two builds of quenlow-cli side by side, in one hyperfine run per text, on
# the texts bench/compare.sh times it on: realistic links one a line, a
# forum-like page and a chat log scanned, task lists (one a line, one list
# of many tasks, a saved page of lists in each form and mixed) with --scan
# and --aria2, and the same tasks as links.
# Each text's output is checked to be the same bytes from both builds first.
# For a change that should keep speed: the old build (a clone of the commit
# before, built) against the new one.
# Usage: bench/versus.sh OLD_CLI NEW_CLI [LINKS] [TEXT_MIB] [LISTS_MIB] [TASKS]
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1") new=$(realpath "$2")
count=${3:-1000000}
text=${4:-128}
lists_mib=${5:-100}
tasks=${6:-100000}
python=/usr/bin/python3
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install hyperfine)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

$python bench/make_links.py "$count" > "$tmp/links"
$python bench/make_text.py forum "$text" > "$tmp/forum"
$python bench/make_text.py chat "$text" > "$tmp/chat"
$python bench/make_lists.py lists "$lists_mib" > "$tmp/lists"
$python bench/make_lists.py links "$lists_mib" > "$tmp/list-links"
$python bench/make_lists.py one "$tasks" > "$tmp/one"
$python bench/make_lists.py onelinks "$tasks" > "$tmp/one-links"
for form in mixed raw percent references; do
  $python bench/make_lists.py page "$lists_mib" $form > "$tmp/page-$form"
done
$python bench/make_lists.py pagelinks "$lists_mib" mixed > "$tmp/page-links"

echo "| text | mode | old (s) | new (s) | new / old |" > "$tmp/table"
echo "|---|---|---:|---:|---:|" >> "$tmp/table"
versus() {  # NAME FILE ARGS...
  local name=$1 file=$2
  shift 2
  cmp -s <("$old" "$@" < "$file") <("$new" "$@" < "$file") ||
    { echo "DIFFERENT output: $name, $*" >&2; exit 1; }
  hyperfine --warmup 1 --runs 7 --export-json "$tmp/run.json" \
    -n old "$old $* < $file > /dev/null" -n new "$new $* < $file > /dev/null" >/dev/null
  $python - "$tmp/run.json" "$name" "$*" >> "$tmp/table" <<'PY'
import json, sys
t = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print("| %s | %s | %.3f | %.3f | %.2f |" % (sys.argv[2], sys.argv[3] or "records", t["old"], t["new"], t["new"] / t["old"]))
PY
  tail -n 1 "$tmp/table"
}
versus "$count links, one a line" "$tmp/links"
versus "forum-like text, $text MiB" "$tmp/forum" --scan
versus "chat text, $text MiB" "$tmp/chat" --scan
for mode in --scan "--scan --aria2"; do
  # shellcheck disable=SC2086
  versus "task lists, $lists_mib MiB" "$tmp/lists" $mode
  # shellcheck disable=SC2086
  versus "the same tasks as links" "$tmp/list-links" $mode
  # shellcheck disable=SC2086
  versus "one list of $tasks tasks" "$tmp/one" $mode
  # shellcheck disable=SC2086
  versus "the same tasks as links" "$tmp/one-links" $mode
  for form in mixed raw percent references; do
    # shellcheck disable=SC2086
    versus "a page of lists, $form, $lists_mib MiB" "$tmp/page-$form" $mode
  done
  # shellcheck disable=SC2086
  versus "the mixed page's tasks as links" "$tmp/page-links" $mode
done
echo
cat "$tmp/table"
