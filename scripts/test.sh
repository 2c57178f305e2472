#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with a private
# PulseAudio null sink: the fuzz smoke run, the sanitizer build of every
# suite, then the whole suite through CTest.
# Usage: test.sh            everything
#        test.sh --quick SUITE   build, then only the CTest suites matching SUITE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

quick=""
case "${1:-}" in
    "") ;;
    --quick)
        quick=${2:?usage: test.sh [--quick SUITE]}
        ;;
    *) echo "usage: $0 [--quick SUITE]" >&2; exit 2 ;;
esac

scripts/deps.sh test
. scripts/audio-env.sh
trap stop_audio EXIT
start_audio

# The benchmarks are built too (not run), so that none can rot unseen.
scripts/build.sh test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLULLEN_BUILD_BENCH=ON

if [ -n "$quick" ]; then
    cd build/test
    ctest --output-on-failure -R "$quick" --no-tests=error
    exit
fi

status=0
# The fuzz smoke run and the sanitizer build go first, so CTest's closing summary
# of the whole suite comes last, followed on a failure by a short digest of it.
rm -f build/asan/Testing/Temporary/LastTest.log build/test/Testing/Temporary/LastTest.log
scripts/fuzz-smoke.sh || status=1
scripts/sanitize.sh || status=1
(cd build/test && ctest --output-on-failure -j "$(nproc)") || status=1

if [ $status -ne 0 ]; then
    echo "== What failed, in short =="
    scripts/failure-digest.sh build/asan build/test
fi
exit $status
