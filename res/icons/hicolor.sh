#!/usr/bin/env bash
# Makes the installed application icon in the theme's sizes from the window
# icons (drawn by draw-icons.sh): 16 is the small padlock, which reads at that
# size; the others are the large icon.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p hicolor
cp 135-16.png hicolor/16.png
cp 128-32.png hicolor/32.png
convert 128-256.png -filter Lanczos -resize 48x48 -strip hicolor/48.png
cp 128-64.png hicolor/64.png
convert 128-256.png -filter Lanczos -resize 128x128 -strip hicolor/128.png
cp 128-256.png hicolor/256.png
