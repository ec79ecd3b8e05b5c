#!/usr/bin/env bash
# Draws the equipment overlay's eight item pictures, resources/items/item5.png ... item12.png:
# sword, bow, mail vest, belt, blue teardrop, rod, cloak and golden spatula.
# Each is drawn on a 240-pixel grid, framed like a game item, then scaled to 60 x 60 (54 x 54 for the
# spatula) and written as 8-bit RGB without alpha, as the overlay's form stores them. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
outdir=resources/items
mkdir -p "$outdir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

G=240
args=()

# shape GRADIENT DIRECTION MVG: MVG's shapes filled with a linear gradient ("top-bottom" colours) toward DIRECTION.
shape() {
  args+=( \( -size ${G}x${G} -define gradient:direction="$2" "gradient:$1"
             \( -size ${G}x${G} xc:black -fill white -stroke white -draw "$3" \)
             -alpha off -compose CopyOpacity -composite \) -compose Over -composite )
}

# lines MVG: MVG drawn as it stands (strokes, details) over the item.
lines() {
  args+=( -draw "$1" )
}

# item TAG SIZE ANGLE [SCALE]: composes the shapes collected in args, turns them by ANGLE degrees (and scales
# them) about the grid's centre, frames and writes.
item() {
  local tag=$1 size=$2 angle=$3 scale=${4:-1}
  local work="$tmp/layer.png"
  convert -size ${G}x${G} xc:none "${args[@]}" -distort SRT "$scale $angle" "PNG32:$work"
  convert -size ${G}x${G} radial-gradient:'#33405a'-'#0b0f16' \
    \( "$work" -background black -shadow 70x6+4+6 \) -geometry -6-4 -compose Over -composite \
    "$work" -geometry +0+0 -compose Over -composite \
    -fill none -stroke '#0a0c10' -strokewidth 10 -draw "rectangle 5,5 234,234" \
    -stroke '#b08d4a' -strokewidth 7 -draw "rectangle 9,9 230,230" \
    -stroke '#5a4624' -strokewidth 3 -draw "rectangle 14,14 225,225" \
    -filter Lanczos -resize "${size}x${size}" \
    -alpha off -depth 8 -strip -define png:color-type=2 "$outdir/item$tag.png"
  args=()
}

# 5: sword, blade up, turned to the diagonal.
shape '#ffffff-#8a96a6' West "polygon 120,22 136,48 136,152 104,152 104,48"
lines "fill none stroke #5d6773 stroke-width 4 line 120,44 120,146"
shape '#f4d58a-#8c6524' North "roundrectangle 74,150 166,166 6,6"
shape '#7a4a2a-#3e2414' West "rectangle 111,166 129,204"
lines "fill none stroke #c89a5a stroke-width 3 line 111,176 129,172 line 111,188 129,184 line 111,200 129,196"
shape '#f4d58a-#8c6524' North "circle 120,212 120,200"
item 5 60 45 1.18

# 6: bow with its string and an arrow across it.
shape '#e0a860-#6e3e18' West "fill none stroke-width 16 stroke-linecap round path 'M 92,28 Q 214,120 92,212'"
lines "fill none stroke #f0e6d2 stroke-width 3 line 92,30 92,210"
lines "fill none stroke #d8d0c0 stroke-width 6 line 48,120 186,120"
lines "fill #c8ccd4 stroke none polygon 204,120 182,108 186,120 182,132"
lines "fill #b83a3a stroke none polygon 48,120 36,108 60,108 70,120 60,132 36,132"
lines "fill #f4d58a stroke #8c6524 stroke-width 2 roundrectangle 148,110 166,130 4,4"
item 6 60 -30

# 7: mail vest with a chain-link texture.
shape '#d8dee6-#5e6874' North "polygon 72,36 102,36 120,70 138,36 168,36 198,72 180,96 182,206 58,206 60,96 42,72"
lines "fill none stroke #3c444e stroke-width 2 circle 80,110 80,118 circle 100,110 100,118 circle 140,110 140,118 circle 160,110 160,118 circle 90,128 90,136 circle 110,128 110,136 circle 130,128 130,136 circle 150,128 150,136 circle 80,146 80,154 circle 100,146 100,154 circle 120,146 120,154 circle 140,146 140,154 circle 160,146 160,154 circle 90,164 90,172 circle 110,164 110,172 circle 130,164 130,172 circle 150,164 150,172 circle 80,182 80,190 circle 100,182 100,190 circle 120,182 120,190 circle 140,182 140,190 circle 160,182 160,190"
lines "fill none stroke #2a3038 stroke-width 5 polygon 72,36 102,36 120,70 138,36 168,36 198,72 180,96 182,206 58,206 60,96 42,72"
lines "fill none stroke #8c6524 stroke-width 8 line 120,72 120,206"
lines "fill #f4d58a stroke none circle 120,92 120,86 circle 120,124 120,118 circle 120,156 120,150"
item 7 60 0

# 8: leather belt with a gold buckle.
shape '#a8643a-#4a2412' North "roundrectangle 20,96 220,148 10,10"
lines "fill none stroke #d89a66 stroke-width 2 stroke-dasharray 8,6 line 28,104 220,104 line 28,140 220,140"
lines "fill #1c1008 stroke none circle 178,122 178,116 circle 200,122 200,116"
shape '#ffe9a8-#9a7028' NorthWest "fill none stroke-width 12 roundrectangle 76,78 136,166 10,10"
lines "fill none stroke #6e4e18 stroke-width 7 stroke-linecap round line 86,122 150,122"
lines "fill #d83a3a stroke #6e1818 stroke-width 2 circle 106,92 106,86"
item 8 60 -18

# 9: blue teardrop with a highlight.
shape '#bfe8ff-#1456b0' NorthWest "path 'M 120,24 C 150,70 186,112 186,150 A 66,66 0 1 1 54,150 C 54,112 90,70 120,24 Z'"
lines "fill none stroke #0c2e66 stroke-width 4 path 'M 120,24 C 150,70 186,112 186,150 A 66,66 0 1 1 54,150 C 54,112 90,70 120,24 Z'"
lines "fill #ffffffb0 stroke none ellipse 92,148 12,26 0,360"
lines "fill #ffffff80 stroke none circle 100,186 100,180"
item 9 60 0

# 10: rod with a violet orb.
shape '#6a4a8a-#2a1a3a' West "roundrectangle 111,84 129,222 6,6"
shape '#f4d58a-#8c6524' North "roundrectangle 100,78 140,94 5,5"
shape '#f4d58a-#8c6524' North "roundrectangle 106,200 134,210 4,4"
shape '#f0d8ff-#6a2ab0' NorthWest "circle 120,48 120,16"
lines "fill #ffffffa0 stroke none ellipse 110,38 8,12 0,360"
lines "fill none stroke #c080ff80 stroke-width 4 circle 120,48 120,10"
item 10 60 32

# 11: crimson cloak with a gold clasp.
shape '#e85a5a-#5a0e14' North "polygon 96,34 144,34 162,62 204,206 164,194 120,212 76,194 36,206 78,62"
lines "fill none stroke #3c080c stroke-width 5 polygon 96,34 144,34 162,62 204,206 164,194 120,212 76,194 36,206 78,62"
lines "fill none stroke #7a141c stroke-width 5 line 106,76 88,196 line 134,76 152,196 line 120,78 120,206"
lines "fill none stroke #2a2a30 stroke-width 10 line 84,60 156,60"
shape '#ffe9a8-#9a7028' NorthWest "circle 120,60 120,46"
item 11 60 0

# 12: golden spatula.
shape '#fff0b0-#a87a20' West "roundrectangle 110,118 130,222 8,8"
shape '#fff4c0-#b8862a' NorthWest "roundrectangle 78,18 162,126 22,22"
lines "fill #6e4a10 stroke none roundrectangle 98,38 106,104 4,4 roundrectangle 116,38 124,104 4,4 roundrectangle 134,38 142,104 4,4"
lines "fill none stroke #7a5414 stroke-width 4 roundrectangle 78,18 162,126 22,22"
lines "fill #ffffffa0 stroke none ellipse 92,34 6,10 0,360"
item 12 54 -35

identify "$outdir"/item*.png
