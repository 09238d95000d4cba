#!/usr/bin/env bash
# Starts quenlow-cli.exe N times under Debian's Wine 8, first with the
# kernel's address randomization and then without it, and counts the starts
# Wine gave up before the program ran (status 1 with Wine's "failed to map the
# shared user data"). With randomization about one start in 5,000 fails: the
# loader has no preloader, so its heap may begin over 0x7ffe0000. This is why
# tests/wine/run.sh runs Wine without randomization. Takes about 12 minutes
# for the default N on two cores.
# Usage: tools/wine-starts.sh [N] [BUILD_DIR]   (BUILD_DIR: build-windows-x64)
set -u
runs=${1:-10000}
cli=$(cd "${2:-build-windows-x64}" && pwd)/quenlow-cli.exe
[ -f "$cli" ] || { echo "no $cli: build it with cmake --preset windows-x64" >&2; exit 2; }
work=$(mktemp -d)
trap '/usr/lib/wine/wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
export WINELOADER=/usr/lib/wine/wine64 WINEPREFIX=$work/prefix WINEDEBUG=fixme-all
export WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
# A resident process keeps one wineserver for every start.
/usr/lib/wine/wine64 cmd /c 'ping -n 100000 127.0.0.1 >nul' >/dev/null 2>&1 &

starts() {  # COMMAND...: N starts of COMMAND quenlow-cli.exe; prints the failures
  local failed=0 i status
  for i in $(seq "$runs"); do
    "$@" "$cli" --version >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -ne 0 ] || ! grep -q '^quenlow-cli' "$work/out"; then
      failed=$((failed + 1))
      echo "  start $i: status $status: $(tr -d '\r' < "$work/err" | head -n 1)"
    fi
  done
  echo "  $failed of $runs starts failed"
}
echo "with address randomization:"
starts /usr/lib/wine/wine64
echo "without (setarch --addr-no-randomize), as the tests run Wine:"
starts setarch "$(uname -m)" --addr-no-randomize /usr/lib/wine/wine64
