#!/usr/bin/env bash
# Renders the application icon in every size the program and its desktop entry use, and the raw 32 × 32 RGBA
# pixels that are compiled in as the default window icon. Run by hand after changing the drawing; the outputs
# are committed so that a build needs no image tools.
set -euo pipefail
cd "$(dirname "$0")"

master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

# Drawn on a 512 grid: a dark rounded tile, a white K of three strokes, and a gold point where they meet.
convert -size 512x512 xc:none \
  -fill '#0a0b0b' -draw 'roundrectangle 16,16 495,495 112,112' \
  -fill none -stroke '#ffffff' -strokewidth 52 -draw 'stroke-linecap round line 168,128 168,384' \
  -draw 'stroke-linecap round line 348,128 232,256' -draw 'stroke-linecap round line 232,256 348,384' \
  -stroke none -fill '#c9a45c' -draw 'circle 232,256 232,226' \
  "$master"

convert "$master" -resize 32x32 32x32.png
convert "$master" -resize 128x128 128x128.png
convert "$master" -resize 256x256 128x128@2x.png
convert "$master" -define icon:auto-resize=256,128,64,48,32,16 icon.ico
convert 32x32.png -depth 8 rgba:32x32.rgba
