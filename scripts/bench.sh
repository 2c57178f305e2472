#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all, or those named: bench.sh [wav|analysis|timing|stimuli|journal ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh bench
. scripts/audio-env.sh
trap stop_audio EXIT
start_audio
scripts/build.sh bench -DCMAKE_BUILD_TYPE=Release -DLULLEN_BUILD_TESTS=OFF -DLULLEN_BUILD_BENCH=ON
export QT_QPA_PLATFORM=offscreen
areas=("$@")
[ ${#areas[@]} -eq 0 ] && areas=(wav analysis timing stimuli journal)
for area in "${areas[@]}"; do
    exe="build/bench/bench/$area/bench_$area"
    if [ ! -x "$exe" ]; then
        echo "bench.sh: no benchmark named '$area' (there are: $(ls bench | grep -v CMakeLists | tr '\n' ' '))" >&2
        exit 2
    fi
    echo "== $area"
    "$exe"
done
