#!/usr/bin/env bash
# Regenerates the seed corpus in fuzz/corpus: small good WAV files and corrupt
# ones, one fault each, written by the tests' fixture writer through the
# wavcorpus tool (tests/wav/wavcorpus.cpp, built in build/test unless
# LULLEN_WAVCORPUS names it). With --check the files are written to a scratch
# folder and compared with fuzz/corpus instead; any difference fails.
# Usage: fuzz/make-corpus.sh [--check]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus="$root/fuzz/corpus"
check=""
case "${1:-}" in
    "") ;;
    --check) check=1 ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

tool=${LULLEN_WAVCORPUS:-}
if [ -z "$tool" ]; then
    "$root/scripts/build.sh" test >/dev/null
    cmake --build "$root/build/test" --target wavcorpus >/dev/null
    tool="$root/build/test/tests/wav/wavcorpus"
fi

if [ -z "$check" ]; then
    mkdir -p "$corpus"
    rm -f "$corpus"/*.wav
    "$tool" "$corpus"
    exit
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/lullen-corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$tool" "$work"
if ! diff -r "$corpus" "$work" >&2; then
    echo "make-corpus: fuzz/corpus differs from what the fixture writer makes" >&2
    exit 1
fi
echo "make-corpus: fuzz/corpus is what the fixture writer makes ($(ls "$work" | wc -l) files)"
