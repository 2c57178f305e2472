#!/usr/bin/env bash
# Redraws the program's icon: icon/lullen.svg, the same mark as PNGs at 16, 32,
# 48, 128 and 256 px, and icon/lullen.ico (16, 32, 48 and 256 px) for the windows.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick.
# The mark is drawn on a 16-unit grid with whole-unit edges, so the small sizes
# stay sharp: three white bars of a sound on a blue rounded square, readable at 16 px.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/icon"
mkdir -p "$out"

cat >"$out/lullen.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 16 16">
  <rect x="1" y="1" width="14" height="14" rx="3" fill="#1d5c8c"/>
  <g fill="#ffffff">
    <rect x="3" y="6" width="2" height="5" rx="1"/>
    <rect x="7" y="3" width="2" height="10" rx="1"/>
    <rect x="11" y="5" width="2" height="7" rx="1"/>
  </g>
</svg>
SVG

for size in 16 32 48 128 256; do
    rsvg-convert -w "$size" -h "$size" "$out/lullen.svg" -o "$out/tmp.png"
    convert "$out/tmp.png" -strip -define png:exclude-chunks=date,time "PNG32:$out/lullen-$size.png"
done
rm -f "$out/tmp.png"
# ImageMagick stores the 256 px image PNG-compressed inside the icon file.
convert "$out/lullen-16.png" "$out/lullen-32.png" "$out/lullen-48.png" "$out/lullen-256.png" \
    "$out/lullen.ico"
