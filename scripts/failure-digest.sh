#!/usr/bin/env bash
# Prints the heart of every failure in the last CTest runs of the given build
# folders: the failed checks, Qt Test's fatal messages, and the main thread's
# stack of a hung or crashed test. Short, so it can close a long log.
# Usage: failure-digest.sh BUILD_DIR...
set -uo pipefail
for dir in "$@"; do
    log="$dir/Testing/Temporary/LastTest.log"
    [ -f "$log" ] || continue
    awk -v where="$dir" '
        /^[0-9]+\/[0-9]+ Testing: / { test = $3; stacks = 0 }
        /^(FAIL!|QFATAL)/ || /^   Loc: / || /ERROR: (Address|Leak|Undefined)Sanitizer/ || /runtime error:/ {
            if (shown++ < 40) print where ": " test ": " $0
        }
        /^Thread 1 / && stacks++ == 0 { inMain = 1; frames = 0; print where ": " test ": main thread:"; next }
        inMain && /^#[0-9]+ / { if (frames++ < 20) print "    " $0; next }
        inMain && !/^#[0-9]+ / { inMain = 0 }
    ' "$log"
done
