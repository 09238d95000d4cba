#!/usr/bin/env bash
# The source of the simdjson the system has (Debian's libsimdjson-dev ships
# it built, for Linux only), for the page's WebAssembly, which builds its
# portable kernel from the same version. Fetched once from Debian's source
# package into the cache (${XDG_CACHE_HOME:-~/.cache}/quenlow); prints the
# folder that holds simdjson.h, simdjson.cpp and LICENSE.
# Usage: tools/simdjson-source.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packages.sh"
ensure_packages libsimdjson-dev >&2
version=$(dpkg-query -W -f='${source:Version}' libsimdjson-dev)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quenlow
out=$cache/simdjson-$version
if [ ! -f "$out/simdjson.cpp" ]; then
  ensure_deb_src >&2
  rm -rf "$out.tmp" && mkdir -p "$out.tmp/source"
  (cd "$out.tmp/source" && apt-get source -qq --only-source "simdjson=$version" >&2)
  source=$(find "$out.tmp/source" -maxdepth 1 -mindepth 1 -type d -name 'simdjson-*' | head -n 1)
  cp "$source/singleheader/simdjson.h" "$source/singleheader/simdjson.cpp" "$source/LICENSE" "$out.tmp/"
  rm -rf "$out.tmp/source" "$out" && mv "$out.tmp" "$out"
fi
echo "$out"
