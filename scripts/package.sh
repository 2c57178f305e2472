#!/usr/bin/env bash
# Installs what is missing, builds the programs in Release and packs them into a
# Debian package: build/package/lullen_<version>_<arch>.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" package
"$root/scripts/build.sh" package -DCMAKE_BUILD_TYPE=Release -DLULLEN_BUILD_TESTS=OFF "$@"
cd "$root/build/package"
rm -f lullen_*.deb
cpack -G DEB >/dev/null
ls "$root"/build/package/lullen_*.deb
