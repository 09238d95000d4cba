#!/usr/bin/env bash
# web-ext's lint (offline) on the extension's Firefox build: no error, no
# warning, no notice.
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
summary
