#!/usr/bin/env bash
# Redraws the two feedback images shown on the chosen answer button:
# imageFiles/correct.png (green tick) and imageFiles/incorrect.png (red cross),
# 400 x 225 px, 8-bit RGBA on a transparent background. Needs ImageMagick.
# Each mark is a few overlapping round-capped strokes along slightly bent
# curves, so the edges wander a little like a felt-tip pen's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/imageFiles"
mkdir -p "$out"

# draw NAME COLOUR STROKE...  (each STROKE is "width|path")
draw() {
    local name=$1 colour=$2
    shift 2
    local args=()
    local s
    for s in "$@"; do
        args+=(-strokewidth "${s%%|*}"
               -draw "stroke-linecap round stroke-linejoin round path '${s#*|}'")
    done
    convert -size 400x225 xc:none -fill none -stroke "$colour" "${args[@]}" \
        -strip -define png:exclude-chunks=date,time \
        "PNG32:$out/$name"
}

# The marks keep about 36 px clear at either side, so the window's default
# buttons (about 270 px wide on a 1440 px screen) show them whole.
# Tick: a short stroke down to the bottom left, then a long one up to the top right.
draw correct.png 'rgb(21,249,3)' \
    '34|M 90,112 C 114,128 142,158 162,194' \
    '26|M 98,124 C 120,140 144,166 168,186' \
    '34|M 162,194 C 196,128 244,62 306,22' \
    '24|M 172,188 C 206,124 252,66 312,34'

# Cross: two bent strokes crossing near the middle.
draw incorrect.png 'rgb(249,3,3)' \
    '34|M 96,26 C 152,80 222,140 300,204' \
    '24|M 106,36 C 162,88 228,146 306,194' \
    '34|M 306,24 C 248,82 170,140 94,202' \
    '24|M 298,16 C 238,76 162,132 104,190'
