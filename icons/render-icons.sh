#!/usr/bin/env bash
# Renders the application icon in every size the program and its desktop entry use, and the raw 32 × 32 RGBA
# pixels that are compiled in as the default window icon. Run by hand after changing the drawing; the outputs
# are committed so that a build needs no image tools.
set -euo pipefail
cd "$(dirname "$0")"

master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

# The start page's mark on a dark rounded tile, drawn on a 512 grid (the mark's 100 grid scaled by 4.2 and
# moved by 46), with strokes a little heavier so that the small sizes stay legible.
convert -size 512x512 xc:none \
  -fill '#0a0b0b' -draw 'roundrectangle 8,8 503,503 112,112' \
  -fill none -stroke '#ffffff' -strokewidth 20 -draw 'circle 256,256 256,67' \
  -stroke '#c9a45c' -strokewidth 32 -draw 'stroke-linecap round line 252,238 319,348' \
  -stroke '#ffffff' -draw 'stroke-linecap round line 206,164 206,348' \
  -draw 'stroke-linecap round line 210,285 311,172' \
  -stroke none -fill '#c9a45c' -draw 'circle 340,147 340,130' \
  "$master"

convert "$master" -resize 32x32 32x32.png
convert "$master" -resize 128x128 128x128.png
convert "$master" -resize 256x256 128x128@2x.png
convert "$master" -define icon:auto-resize=256,128,64,48,32,16 icon.ico
convert 32x32.png -depth 8 rgba:32x32.rgba

# The tray's template picture: the mark alone, black on transparent (only its shape counts; the shell picks
# the colour), drawn on a 440 grid (the mark's 100 grid scaled by 4.4) and compiled in as raw 44 × 44 RGBA.
tray=$(mktemp --suffix=.png)
trap 'rm -f "$master" "$tray"' EXIT
convert -size 440x440 xc:none \
  -fill none -stroke '#000000' -strokewidth 30 -draw 'circle 220,220 220,37' \
  -strokewidth 40 -draw 'stroke-linecap round line 216,201 286,316' \
  -draw 'stroke-linecap round line 168,124 168,316' \
  -draw 'stroke-linecap round line 172,250 278,132' \
  -stroke none -fill '#000000' -draw 'circle 308,106 308,84' \
  "$tray"
convert "$tray" -resize 44x44 -depth 8 rgba:tray-template-44.rgba
