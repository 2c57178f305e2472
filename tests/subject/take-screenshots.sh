#!/usr/bin/env bash
# Screenshots of the listener window right after an answer, with the tick and
# with the cross, taken on a private Xvfb display stopped by its process id.
# Usage: tests/subject/take-screenshots.sh BUILD_DIR [OUT_DIR]   (OUT_DIR defaults to docs/;
# the README shows docs/subject-window.png, a copy of the tick shot)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: take-screenshots.sh BUILD_DIR [OUT_DIR]}
out=${2:-$root/docs}
mkdir -p "$out"
cmake --build "$build" --target subjectwindow_screenshot
helper=$(find "$build" -name subjectwindow_screenshot -type f -perm -u+x | head -n 1)

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
    xwd -root -silent -display "$display" >/dev/null 2>&1 && break
    sleep 0.1
done

for which in correct incorrect; do
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$helper" "$which" "$out/subject-window-$which.png"
    echo "wrote $out/subject-window-$which.png"
done
