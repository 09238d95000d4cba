#!/usr/bin/env bash
# web-ext's lint (offline) on the extension's Firefox build: no error, no
# warning, no notice; and the permissions its manifest asks for are the ones
# the README's table explains.
# Usage: extension_lint.sh EXTENSION_BUILD_DIR WEB_EXT
set -u
. "$(dirname "$0")/../checks.sh"
report=$("$2" lint --source-dir "$1/firefox" --output json --no-config-discovery 2>/dev/null)
counts=$(printf '%s' "$report" | /usr/bin/python3 -c '
import json, sys
report = json.load(sys.stdin)
for kind in ("errors", "warnings", "notices"):
    for message in report.get(kind, []):
        print("%s: %s %s (%s)" % (kind, message.get("code"), message.get("message"), message.get("file")), file=sys.stderr)
print(" ".join("%s=%d" % (k, len(report.get(k, []))) for k in ("errors", "warnings", "notices")))')
check "web-ext lint finds nothing in the Firefox build" "errors=0 warnings=0 notices=0" "$counts"
readme="$(dirname "$0")/../../README.md"
asked=$(/usr/bin/python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
print(" ".join(sorted(m["permissions"] + ["optional " + p for p in m["optional_permissions"]])))' "$1/chromium/manifest.json")
explained=$(/usr/bin/python3 -c '
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
table = text[text.index("| permission | why |"):]
rows = [line for line in table.splitlines()[2:] if line.startswith("| ")]
rows = rows[:next((i for i, line in enumerate(rows) if not line.startswith("| ")), len(rows))]
names = []
for row in rows:
    cell = row.split("|")[1].strip()
    for name in re.findall(r"`([a-zA-Z]+)`", cell):
        names.append(("optional " if cell.startswith("optional") else "") + name)
print(" ".join(sorted(names)))' "$readme")
check "the README explains each permission the manifest asks for, and no other" "$asked" "$explained"
summary
