#!/usr/bin/env bash
# Draws the window icons with ImageMagick: 128 (large: a sheet under a
# padlock) and 135 (small: the padlock alone), each on a blue tile.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# tile SIZE RADIUS OUT: a rounded tile with a top-to-bottom blue gradient.
tile() {
  local size=$1 radius=$2 out=$3 m=$(( $1 / 32 ))
  convert -size "${size}x${size}" gradient:'#3f86dc-#163768' "$tmp/grad.png"
  convert -size "${size}x${size}" xc:black -fill white \
    -draw "roundrectangle $m,$m $((size - 1 - m)),$((size - 1 - m)) $radius,$radius" "$tmp/mask.png"
  convert "$tmp/grad.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$out"
}

# 128: master 256 px.
tile 256 44 "$tmp/large.png"
convert "$tmp/large.png" \
  -stroke '#b9c7d8' -strokewidth 3 -fill white -draw 'polygon 46,34 136,34 176,74 176,210 46,210' \
  -fill '#d6e0ec' -draw 'polygon 136,34 136,74 176,74' \
  -stroke '#8ea4c0' -strokewidth 9 -draw 'line 70,96 152,96' -draw 'line 70,124 152,124' -draw 'line 70,152 112,152' \
  -fill none -stroke '#46505f' -strokewidth 18 -draw 'arc 134,100 210,176 180,360' \
  -draw 'line 134,138 134,168' -draw 'line 210,138 210,168' \
  -fill '#f5b82e' -stroke '#a8740a' -strokewidth 5 -draw 'roundrectangle 112,158 232,238 16,16' \
  -fill '#5b3f00' -stroke none -draw 'circle 172,188 172,200' -draw 'polygon 165,192 179,192 184,222 160,222' \
  -strip 128-256.png
convert 128-256.png -filter Lanczos -resize 64x64 -strip 128-64.png
convert 128-256.png -filter Lanczos -resize 32x32 -strip 128-32.png

# 135: master 128 px, drawn bolder so it reads at 16 px.
tile 128 22 "$tmp/small.png"
convert "$tmp/small.png" \
  -fill none -stroke '#e9edf3' -strokewidth 14 -draw 'arc 36,22 92,78 180,360' \
  -draw 'line 36,50 36,66' -draw 'line 92,50 92,66' \
  -fill '#f5b82e' -stroke '#a8740a' -strokewidth 4 -draw 'roundrectangle 20,58 108,114 10,10' \
  -fill '#5b3f00' -stroke none -draw 'circle 64,80 64,89' -draw 'polygon 58,84 70,84 74,104 54,104' \
  "$tmp/135-128.png"
convert "$tmp/135-128.png" -filter Lanczos -resize 32x32 -strip 135-32.png
convert "$tmp/135-128.png" -filter Lanczos -resize 16x16 -strip 135-16.png
