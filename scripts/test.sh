#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest with a
# private PulseAudio null sink; then the fuzz smoke run and the sanitizer build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/deps.sh test
. scripts/audio-env.sh
trap stop_audio EXIT
start_audio

status=0

scripts/build.sh test -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The fuzz smoke run and the sanitizer build go first, so CTest's closing summary
# of the whole suite is the last thing printed.
if [ -x scripts/fuzz-smoke.sh ]; then
    scripts/fuzz-smoke.sh || status=1
fi
if [ -x scripts/sanitize.sh ]; then
    scripts/sanitize.sh || status=1
fi

(cd build/test && ctest --output-on-failure -j "$(nproc)") || status=1

exit $status
