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

# Tick: a short stroke down to the bottom left, then a long one up to the top right.
draw correct.png 'rgb(21,249,3)' \
    '34|M 84,116 C 110,132 138,160 160,194' \
    '26|M 92,128 C 116,144 140,168 166,186' \
    '34|M 160,194 C 200,126 256,62 330,22' \
    '24|M 170,188 C 212,124 266,66 338,34'

# Cross: two bent strokes crossing near the middle.
draw incorrect.png 'rgb(249,3,3)' \
    '34|M 84,26 C 156,80 236,140 316,204' \
    '24|M 96,36 C 166,88 242,146 324,194' \
    '34|M 322,24 C 250,82 168,140 80,202' \
    '24|M 310,16 C 240,76 160,132 90,190'
