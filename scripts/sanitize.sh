#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every Qt Test suite (all run offscreen); any sanitizer report fails the run. Expects the
# PulseAudio environment of scripts/test.sh (PULSE_SERVER set).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags"
cmake --build build/asan -j "$(nproc)"

# A report ends the test process with a failing code. Leaks allocated inside
# Qt's, fontconfig's and PulseAudio's own start-up are listed in the
# suppression file; project code is never suppressed. The crash-recovery suite
# preloads its hand into the program, ahead of the sanitizer's runtime.
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=23:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=24"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

cd build/asan
ctest -L offscreen --output-on-failure -j "$(nproc)"
