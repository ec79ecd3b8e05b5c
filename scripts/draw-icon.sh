#!/usr/bin/env bash
# Draws resources/Quorvex.ico, the program's MAINICON: a gold hexagon with a geometric Q (no font needed).
# Each size is drawn on a 256 grid and scaled down: the smaller the size, the heavier the strokes,
# and at 16 pixels the Q is dark on a solid gold hexagon, the one way it still reads. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources/Quorvex.ico
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# hex CX CY R: a pointy-top hexagon as MVG points.
hex() {
  python3 -c '
import math, sys
cx, cy, r = map(float, sys.argv[1:4])
print(" ".join("%.1f,%.1f" % (cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)))
               for a in (-90, -30, 30, 90, 150, 210)))' "$@"
}

# emblem SIZE RING QSTROKE TAIL: the emblem drawn on a 256 grid, then scaled to SIZE.
emblem() {
  local size=$1 ring=$2 stroke=$3 tail=$4
  local outer inner
  outer=$(hex 128 128 124)
  inner=$(hex 128 128 $((124 - ring)))
  convert -size 256x256 xc:none \
    \( -size 256x256 gradient:'#f6e3a8'-'#8c6524' \
       \( -size 256x256 xc:black -fill white -draw "polygon $outer" \) \
       -alpha off -compose CopyOpacity -composite \) -compose Over -composite \
    \( -size 256x256 gradient:'#24405a'-'#0b141d' \
       \( -size 256x256 xc:black -fill white -draw "polygon $inner" \) \
       -alpha off -compose CopyOpacity -composite \) -compose Over -composite \
    \( -size 256x256 xc:none -fill none -stroke '#0b141d' -strokewidth $((stroke + 8)) \
       -draw "circle 124,122 124,$((122 - 50))" \
       -draw "stroke-linecap round line 140,140 180,182" \
       -blur 0x4 \) -compose Over -composite \
    \( -size 256x256 gradient:'#fff1c8'-'#c99a42' \
       \( -size 256x256 xc:black -fill none -stroke white -strokewidth "$stroke" \
          -draw "circle 124,122 124,$((122 - 50))" \
          -strokewidth "$tail" -draw "stroke-linecap round line 140,140 180,182" \) \
       -alpha off -compose CopyOpacity -composite \) -compose Over -composite \
    -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$work/$size.png"
}

emblem 256 14 20 24
emblem 48 18 26 30
emblem 32 22 30 34

# small: a dark Q cut into a solid gold hexagon.
convert -size 256x256 xc:none -fill '#e2bf6e' -draw "polygon $(hex 128 128 128)" \
  -fill none -stroke '#0b141d' -strokewidth 34 -draw "circle 122,118 122,$((118 - 46))" \
  -strokewidth 38 -draw "line 140,136 184,182" \
  -filter Box -resize 16x16 -strip "PNG32:$work/16.png"
convert "$work/256.png" "$work/48.png" "$work/32.png" "$work/16.png" "$out"
identify "$out"
