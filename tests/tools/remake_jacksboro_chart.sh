#!/bin/bash
# The built-in Jacksboro chart is exactly what its script makes from the DEM
# with the current chart maker, in a shell under de_DE.UTF-8 too.
#   remake_jacksboro_chart.sh <ov-chartmaker> <source tree>
set -euo pipefail
# shellcheck source=decimal_comma_locale.sh
source "$(dirname "$0")/decimal_comma_locale.sh"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$2/tools/terrain/make_jacksboro_chart.sh" "$1" "$out/jacksboro_topo.ztl" > "$out/log" 2>&1 ||
    { cat "$out/log"; exit 1; }
cmp "$2/resources/elev/charts/jacksboro_topo.ztl" "$out/jacksboro_topo.ztl"
