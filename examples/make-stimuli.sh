#!/usr/bin/env bash
# Writes the example stimulus folder: six short spoken words, 16-bit mono at
# 48 kHz, the session's default rate. The speaker whose files carry the key 001
# stands for the mother of listener CHD001; the other two are strangers.
# Needs espeak-ng and sox (Debian packages of the same names).
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/stimuli
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

speak() { # NAME VOICE PITCH WORD
    espeak-ng -v "$2" -p "$3" -s 150 -w "$tmp/raw.wav" "$4"
    # Trimmed to the word itself, with 10 ms of silence at either end.
    sox -D "$tmp/raw.wav" -r 48000 -b 16 -c 1 "$tmp/word.wav" \
        silence 1 0.005 0.5% reverse silence 1 0.005 0.5% reverse
    sox -D "$tmp/word.wav" "$out/$1.wav" norm -3 fade 0.005 -0 0.01 pad 0.01 0.01
}

speak MOV001_01 en+f3 60 "hello"
speak MOV001_02 en+f3 60 "sweetheart"
speak MOV002_01 en+f2 45 "hello"
speak MOV002_02 en+f2 45 "sweetheart"
speak MOV003_01 en+m3 50 "hello"
speak MOV003_02 en+m3 50 "sweetheart"
