#!/usr/bin/env bash
# Draws vt_zezezo.ico (16 to 256 pixels): "VT" in yellow on a dark round badge with a detector's ring.
# Run again only to change the icon; the .ico is kept in the repository so builds need no ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
/usr/bin/convert -size 256x256 xc:none \
  -fill '#1f3b4d' -draw 'roundrectangle 8,8 248,248 48,48' \
  -fill none -stroke '#f2c230' -strokewidth 16 -draw 'circle 128,128 128,30' \
  -stroke none -fill '#f2c230' -font DejaVu-Sans-Bold -pointsize 110 -gravity center -annotate +0+4 'VT' \
  "$tmp/icon.png"
/usr/bin/convert "$tmp/icon.png" -define icon:auto-resize=256,48,32,16 vt_zezezo.ico
