#!/bin/bash
# The built-in terrain tiles are exactly what their tool makes from ETOPO5:
# the same files, byte for byte, and no others.
#   remake_terrain_tiles.sh <source tree>
set -euo pipefail
etopo=/usr/share/ferret-vis/data/etopo5.cdf
if [ ! -r "$etopo" ]; then
    echo "$etopo is missing: install ferret-datasets (scripts/packages.txt)"
    exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 "$1/tools/terrain/make_terrain_tiles.py" --etopo "$etopo" --out "$out/elev" > "$out/log" 2>&1 ||
    { cat "$out/log"; exit 1; }
diff -r -q -x charts "$1/resources/elev" "$out/elev"
echo "$(find "$out/elev" -name '*.png' | wc -l) tiles remade and equal"
