#!/bin/bash
# The program's demo chart and its source image are exactly what their script
# makes from the GSHHG coastlines with the current chart maker, in a shell
# under de_DE.UTF-8 too.
#   remake_demo_chart.sh <ov-chartmaker> <source tree>
set -euo pipefail
# shellcheck source=decimal_comma_locale.sh
source "$(dirname "$0")/decimal_comma_locale.sh"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$2/tests/data/charts/make_demo_chart.sh" "$1" "$out/solent_demo.ztl" "$out" > "$out/log" 2>&1 ||
    { cat "$out/log"; exit 1; }
status=0
for f in "$2/resources/data/solent_demo.ztl" "$2"/tests/data/charts/demo/solent_demo.{png,georef}; do
    if ! cmp -s "$f" "$out/$(basename "$f")"; then
        echo "differs: $f"
        status=1
    fi
done
exit $status
