#!/bin/bash
# The committed test charts are exactly what their script makes from the GSHHG
# coastlines with the current chart maker.
#   remake_test_charts.sh <ov-chartmaker> <tests/data/charts>
set -euo pipefail
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$2/make_charts.sh" "$1" "$out" > "$out/log" 2>&1 || { cat "$out/log"; exit 1; }
status=0
for f in "$2"/*.ztl "$2"/*.png "$2"/*.georef; do
    if ! cmp -s "$f" "$out/$(basename "$f")"; then
        echo "differs: $(basename "$f")"
        status=1
    fi
done
exit $status
