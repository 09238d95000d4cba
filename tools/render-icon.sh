#!/usr/bin/env bash
# Renders the icon from app/icon/quenlow.svg: MAINICON-<size>.png for the Linux
# desktop and quenlow.ico for Windows, with every size in 8-bit (256-colour
# palette, 1-bit transparency) and in 32-bit colour. The outputs are committed;
# run this again after changing the drawing. The 256 and 128-pixel images are
# stored as PNG, as Windows Vista and later read them, to keep the program
# small; the smaller ones stay bitmaps for every reader.
set -euo pipefail
cd "$(dirname "$0")/../app/icon"
. ../../tools/packages.sh
ensure_packages librsvg2-bin imagemagick icoutils
convert=/usr/bin/convert  # the ImageMagick one, whatever else PATH has

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
args=()
for size in 256 128 48 32 16; do
  rsvg-convert -w "$size" -h "$size" quenlow.svg -o "$tmp/$size-32.png"
  "$convert" "$tmp/$size-32.png" -strip "PNG32:MAINICON-$size.png"
  # 8-bit: 255 colours plus one for the transparent corners.
  "$convert" "$tmp/$size-32.png" -channel A -threshold 50% +channel -colors 255 -strip \
    "PNG8:$tmp/$size-8.png"
  if [ "$size" -ge 128 ]; then
    args+=(-r "$tmp/$size-8.png" -r "$tmp/$size-32.png")
  else
    args+=(-b 8 "$tmp/$size-8.png" -b 32 "$tmp/$size-32.png")
  fi
done
icotool -c -o quenlow.ico "${args[@]}"
icotool -l quenlow.ico
