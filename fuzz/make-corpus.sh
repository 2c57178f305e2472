#!/usr/bin/env bash
# Regenerates the seed corpus in fuzz/corpus: small good WAV files and corrupt
# ones, one fault each. Usage: fuzz/make-corpus.sh
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus
mkdir -p "$out"
rm -f "$out"/*.wav

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
# fmt FORMAT CHANNELS RATE BITS: the 16 PCM bytes of a format chunk body
fmt() { le16 "$1"; le16 "$2"; le32 "$3"; le32 $(($3 * $2 * $4 / 8)); le16 $(($2 * $4 / 8)); le16 "$4"; }
# chunk ID BODY-FILE [SIZE]: tag, size (true unless given), body, pad byte when odd
chunk() {
    local n; n=$(stat -c %s "$2")
    printf %s "$1"; le32 "${3:-$n}"; cat "$2"
    if (( n % 2 )); then printf '\x00'; fi
}
# riff NAME [RIFF-ID]: wraps the chunks read from stdin into a RIFF/WAVE file
riff() {
    local body; body=$(mktemp)
    { printf WAVE; cat; } > "$body"
    { printf %s "${2:-RIFF}"; le32 "$(stat -c %s "$body")"; cat "$body"; } > "$out/$1.wav"
    rm -f "$body"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fmt 1 1 48000 16 > "$tmp/fmt16"
fmt 1 2 44100 16 > "$tmp/fmt16s"
fmt 1 1 8000 8 > "$tmp/fmt8"
fmt 1 2 96000 24 > "$tmp/fmt24"
fmt 3 1 48000 32 > "$tmp/fmtfloat"
fmt 1 1 48000 12 > "$tmp/fmt12"
{ cat "$tmp/fmt16"; le16 0; } > "$tmp/fmt18"
printf '\x00\x80\xff\xff\x00\x00\x01\x00\xff\x7f\x34\x12' > "$tmp/d16"
printf '\x00\x80\xff\x01\x7f' > "$tmp/d8"
printf '\x00\x00\x80\xff\xff\x7f\xff\xff\xff\x01\x00\x00' > "$tmp/d24"
printf 'INFOISFT\x06\x00\x00\x00tool1\x00' > "$tmp/list"
printf '\x06\x00\x00\x00' > "$tmp/fact"
printf 'abc' > "$tmp/odd"
: > "$tmp/empty"

{ chunk "fmt " "$tmp/fmt16"; chunk data "$tmp/d16"; } | riff good-16-mono
{ chunk "fmt " "$tmp/fmt16s"; chunk data "$tmp/d16"; } | riff good-16-stereo
{ chunk "fmt " "$tmp/fmt8"; chunk data "$tmp/d8"; } | riff good-8-odd-data
{ chunk "fmt " "$tmp/fmt24"; chunk data "$tmp/d24"; } | riff good-24-stereo
{ chunk "fmt " "$tmp/fmt18"; chunk LIST "$tmp/list"; chunk fact "$tmp/fact"; chunk data "$tmp/d16"; } | riff chunked-list-fact
{ chunk JUNK "$tmp/d24"; chunk "fmt " "$tmp/fmt16"; chunk "odd " "$tmp/odd"; chunk data "$tmp/d16"; } | riff chunked-junk-odd
{ chunk data "$tmp/d16"; chunk "fmt " "$tmp/fmt16"; } | riff data-before-fmt
{ chunk "fmt " "$tmp/fmt16"; chunk data "$tmp/d16" 4294967295; } | riff lie-data-size
{ chunk "fmt " "$tmp/fmt16"; chunk JUNK "$tmp/odd" 2147483649; chunk data "$tmp/d16"; } | riff lie-chunk-size
{ chunk "fmt " "$tmp/empty"; chunk data "$tmp/d16"; } | riff fmt-empty
{ chunk "fmt " "$tmp/fmtfloat"; chunk data "$tmp/d16"; } | riff float
{ chunk "fmt " "$tmp/fmt12"; chunk data "$tmp/d16"; } | riff bits-12
{ chunk "fmt " "$tmp/fmt16"; chunk data "$tmp/d16"; } | riff rifx RIFX
{ chunk "fmt " "$tmp/fmt16"; chunk LIST "$tmp/list"; } | riff no-data
head -c 40 "$out/good-16-mono.wav" > "$out/truncated-header.wav"
head -c 50 "$out/good-16-mono.wav" > "$out/truncated-data.wav"
# Refused each for its own reason, and canonical files whose odd tags are read past.
printf '\x00%.0s' $(seq 28) > "$tmp/ds64"
head -c 14 "$tmp/fmt16" > "$tmp/fmt14"
{ chunk ds64 "$tmp/ds64"; chunk "fmt " "$tmp/fmt16"; chunk data "$tmp/d16" 4294967295; } | riff rf64 RF64
{ chunk "fmt " "$tmp/fmt14"; chunk data "$tmp/d16"; } | riff fmt-14
{ chunk JUNK "$tmp/fmt16"; chunk data "$tmp/d16"; } | riff no-fmt
sed 's/^RIFF\(....\)WAVEfmt /RIFF\1WAVEfmt\x00/' "$out/good-16-mono.wav" > "$out/canonical-fmt-tag.wav"
{ head -c 36 "$out/good-16-mono.wav"; printf DATA; tail -c +41 "$out/good-16-mono.wav"; } > "$out/canonical-data-tag.wav"
