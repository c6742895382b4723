#!/bin/bash
# The committed test charts are exactly what their script makes from the GSHHG
# coastlines with the current chart maker, in a shell under de_DE.UTF-8 too.
#   remake_test_charts.sh <ov-chartmaker> <tests/data/charts>
set -euo pipefail
# shellcheck source=decimal_comma_locale.sh
source "$(dirname "$0")/decimal_comma_locale.sh"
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
