#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" run
"$root/scripts/build.sh" release -DCMAKE_BUILD_TYPE=Release -DLULLEN_BUILD_TESTS=OFF
exec "$root/build/release/app/lullen" "$@"
