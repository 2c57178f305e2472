#!/usr/bin/env bash
# Installs the Debian packages that are missing. Usage: deps.sh run|test|bench|package|docs|icon
set -euo pipefail

runtime=(cmake ninja-build g++ pkg-config
         qt6-base-dev qt6-charts-dev qt6-multimedia-dev libqt6opengl6-dev libgl1-mesa-dev
         libfftw3-dev libpulse-dev)
# gdb: Qt Test prints every thread's stack with it when a test hangs or crashes.
testing=(pulseaudio pulseaudio-utils clang libclang-rt-14-dev desktop-file-utils appstream gdb)
# dpkg-shlibdeps finds the package's dependencies; file lets CPack tell binaries apart.
packaging=(dpkg-dev file)
bench=(libbenchmark-dev libsndfile1-dev xvfb x11-apps x11-utils imagemagick)

want=("${runtime[@]}")
case "${1:-run}" in
    run) ;;
    test) want+=("${testing[@]}" "${packaging[@]}" "${bench[@]}") ;;
    package) want+=("${packaging[@]}") ;;
    bench) want+=("${testing[@]}" "${bench[@]}") ;;
    docs) want+=(pulseaudio pulseaudio-utils xvfb xdotool imagemagick x11-apps sox) ;;
    icon) want+=(librsvg2-bin imagemagick) ;;
    *) echo "usage: $0 run|test|bench|package|docs|icon" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
