#!/usr/bin/env bash
# quenlow-cli's catalog against its sources: every text marked for
# translation is in po/quenlow-cli.pot as xgettext makes it now, and
# po/zh_CN.po translates every one of them, with the same %s in each.
# Usage: translations.sh SOURCE_DIR
set -u
. "$(dirname "$0")/../checks.sh"
cd "$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

xgettext --language=C++ --keyword=N_ --from-code=UTF-8 --package-name=quenlow-cli --package-version=0.1.0 \
  --no-location --sort-output -o "$tmp/now.pot" cli/*.cpp links/*.cpp messages/*.cpp web/*.cpp \
  downloader/*.cpp handover/*.cpp handover/*.h
msgids() { msgcat --no-wrap --sort-output "$1" | grep -v '^"POT-Creation-Date' | sed -n '/^msgid/,$p'; }
check "po/quenlow-cli.pot is what xgettext makes of the sources" "$(msgids "$tmp/now.pot")" "$(msgids po/quenlow-cli.pot)"
check "po/zh_CN.po translates every message" "" "$(msgcmp po/zh_CN.po "$tmp/now.pot" 2>&1)"
check "po/zh_CN.po compiles, formats kept" "" "$(msgfmt --check-format --check-domain -o /dev/null po/zh_CN.po 2>&1)"
summary
