#!/usr/bin/env bash
# The extension's cost in pages, in headless Chromium, with and without it in
# one run: 5 MB of text without links, 1,000 links, 10,000 links.
# Usage: bench/extension.sh [RUNS]   (the extension from build-web/extension)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build-web/extension/chromium ] || { echo "build it first: cmake --preset web && cmake --build --preset web" >&2; exit 1; }
/usr/bin/python3 bench/extension_bench.py build-web/extension "${1:-5}"
