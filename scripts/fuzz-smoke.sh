#!/usr/bin/env bash
# Builds the LoadWav fuzz target with clang++ (libFuzzer, ASan, UBSan) in
# build/fuzz and runs it for a bounded time from the seed corpus. A crash, an
# invariant broken, a leak, a slow input or an allocation above the limit fails.
# Usage: fuzz-smoke.sh [seconds]   (default 45)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-45}
build="$root/build/fuzz"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLULLEN_BUILD_TESTS=OFF -DLULLEN_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_loadwav -j "$(nproc)"

# New inputs go to a scratch folder; the committed seeds stay as they are.
work=$(mktemp -d "${TMPDIR:-/tmp}/lullen-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
# A smaller ASan quarantine keeps the resident size well below the limit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
status=0
"$build/fuzz/fuzz_loadwav" "$work" "$root/fuzz/corpus" \
    -dict="$root/fuzz/wav.dict" -max_total_time="$seconds" -max_len=8192 \
    -rss_limit_mb=512 -malloc_limit_mb=64 -timeout=10 \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1 2>"$work/log" || status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$work/log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/log" >&2
    echo "fuzz-smoke: LoadWav fuzzing found a problem; the input is in $build/artifacts/" >&2
    exit 1
fi
echo "fuzz-smoke: no finding in ${seconds} s"
