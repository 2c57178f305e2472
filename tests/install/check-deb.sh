#!/usr/bin/env bash
# Usage: check-deb.sh CPACK_CONFIG OUTPUT_DIR EXPECTED_FILES VERSION
# Builds the Debian package with CPack and checks it: the version, exactly the
# listed files, and a dependency on the Debian package of every shared library
# the two programs link directly.
set -euo pipefail
config=$1 out=$2 expected=$3 version=$4
rm -rf "$out"
mkdir -p "$out"
cpack --config "$config" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
debs=("$out"/lullen_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one lullen_*.deb in $out"; exit 1; }
deb=${debs[0]}
status=0

[ "$(dpkg-deb -f "$deb" Package)" = lullen ] || { echo "package name is not lullen"; status=1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "version is not $version"; status=1; }

if ! diff -u <(sort "$expected") <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort); then
    echo "the package's files differ from $expected"
    status=1
fi

# Every library the programs link directly must come from a package named in Depends.
depends=$(dpkg-deb -f "$deb" Depends)
named=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
unpacked="$out/unpacked"
dpkg-deb -x "$deb" "$unpacked"
for program in "$unpacked"/usr/bin/*; do
    resolved=$(ldd "$program")
    for soname in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
        path=$(awk -v so="$soname" '$1 == so && $2 == "=>" {print $3}' <<<"$resolved")
        [ -n "$path" ] || { echo "$(basename "$program"): $soname is not found"; status=1; continue; }
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null \
                || dpkg -S "/usr$path" 2>/dev/null) || { echo "no package holds $path"; status=1; continue; }
        package=${owner%%:*}
        if ! grep -qxF "$package" <<<"$named"; then
            echo "$(basename "$program") links $soname from $package, which Depends does not name"
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "$(basename "$deb"): Depends: $depends"
exit $status
