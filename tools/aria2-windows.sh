#!/usr/bin/env bash
# Builds aria2c.exe for Windows from Debian's own aria2 source package with
# the MinGW-w64 cross compiler (Windows' TLS and aria2's internal message
# digests: no other library), for the hand-over window to start where the
# user runs no aria2. Built once per version and architecture, in the cache
# (${XDG_CACHE_HOME:-~/.cache}/quenlow); prints the folder that holds
# aria2c.exe, aria2-COPYING.txt and aria2-SOURCE.txt.
# Usage: tools/aria2-windows.sh x86|x64
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packages.sh"
arch=$1
case "$arch" in
  x86) host=i686-w64-mingw32 ;;
  x64) host=x86_64-w64-mingw32 ;;
  *) echo "usage: $0 x86|x64" >&2; exit 2 ;;
esac
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quenlow
mkdir -p "$cache"

ensure_deb_src >&2
ensure_packages dpkg-dev >&2
ensure_packages g++-mingw-w64-i686 g++-mingw-w64-x86-64 >&2
version=$(apt-cache showsrc aria2 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1)
[ -n "$version" ] || { echo "FAIL: no aria2 source package is served" >&2; exit 1; }
out=$cache/aria2-$version-$arch
if [ -f "$out/aria2c.exe" ]; then echo "$out"; exit 0; fi

work=$cache/aria2-$version-source
if [ ! -d "$work" ]; then
  rm -rf "$work.tmp" && mkdir -p "$work.tmp"
  (cd "$work.tmp" && apt-get source -qq --only-source "aria2=$version" >&2)
  mv "$work.tmp" "$work"
fi
source=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'aria2-*' | head -n 1)
# A build stopped part-way goes on where it stopped.
build=$cache/aria2-$version-build-$arch
# WinTLSSession.h uses std::array without including <array>, which GCC 12's
# headers no longer bring in on the way.
cxxflags="-O2 -g0 -include array"
echo "Building aria2 $version for Windows ($arch), once: about a quarter of an hour on two cores" >&2
(
  mkdir -p "$build" && cd "$build"
  if [ ! -f Makefile ]; then
    "$source/configure" --host="$host" --prefix=/ --disable-nls --without-libxml2 --without-libexpat \
      --without-libcares --without-libz --without-sqlite3 --without-libssh2 --without-gnutls --without-openssl \
      --without-libnettle --without-libgmp --without-libgcrypt --disable-metalink --disable-websocket \
      ARIA2_STATIC=yes CC="$host-gcc-posix" CXX="$host-g++-posix" CFLAGS="-O2" CXXFLAGS="$cxxflags" \
      LDFLAGS="-static -static-libgcc -static-libstdc++" > configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
  fi
  make -j"$(nproc)" -s CXXFLAGS="$cxxflags" > make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
)
mkdir -p "$out.tmp"
"$host-strip" -o "$out.tmp/aria2c.exe" "$build/src/aria2c.exe"
cp "$source/COPYING" "$out.tmp/aria2-COPYING.txt"
{
  printf 'aria2c.exe is aria2 %s, built from the Debian source package aria2 %s\r\n' "${version%-*}" "$version"
  printf '(its source: "apt-get source aria2=%s", or https://sources.debian.org/src/aria2/%s/)\r\n' "$version" "$version"
  printf 'with the MinGW-w64 cross compiler, using the TLS of Windows.\r\n'
  printf 'aria2 is free software under the GNU General Public License, version 2 or later:\r\n'
  printf 'see aria2-COPYING.txt.\r\n'
} > "$out.tmp/aria2-SOURCE.txt"
rm -rf "$out" && mv "$out.tmp" "$out"
rm -rf "$build"
echo "$out"
