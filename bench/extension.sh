#!/usr/bin/env bash
# The extension's cost in pages, in headless Chromium, with and without it in
# one run: 5 MB of text without links (attributes and fields without links
# too), 1,000 links, 10,000 links, 1,000 links kept in attributes and fields.
# Usage: bench/extension.sh [RUNS] [BASELINE_DIR]   (the extension from
# build-web/extension; BASELINE_DIR another build of it, measured in the same run)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build-web/extension/chromium ] || { echo "build it first: cmake --preset web && cmake --build --preset web" >&2; exit 1; }
/usr/bin/python3 bench/extension_bench.py build-web/extension "${1:-5}" ${2:+"$2"}
