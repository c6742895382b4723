#!/bin/bash
# The built-in charts of resources/charts (the overview charts of the world's
# coasts and the central Solent) and the central chart's georeference are
# exactly what their scripts make from the GSHHG coastlines with the current
# chart maker, in a shell under de_DE.UTF-8 too.
#   remake_builtin_charts.sh <ov-chartmaker> <source tree> overview|central
set -euo pipefail
# shellcheck source=decimal_comma_locale.sh
source "$(dirname "$0")/decimal_comma_locale.sh"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
case "$3" in
overview)
    "$2/tests/data/charts/make_overview_charts.sh" "$1" "$out" > "$out/log" 2>&1 || { cat "$out/log"; exit 1; }
    expected=("$2"/resources/charts/overview_*.ztl)
    made=("$out"/overview_*.ztl)
    if [ "${#made[@]}" -ne "${#expected[@]}" ]; then
        echo "the script made ${#made[@]} overview charts, the tree holds ${#expected[@]}"
        exit 1
    fi
    ;;
central)
    "$2/tests/data/charts/make_central_chart.sh" "$1" "$out/solent_central.ztl" "$out" > "$out/log" 2>&1 ||
        { cat "$out/log"; exit 1; }
    expected=("$2/resources/charts/solent_central.ztl" "$2/tests/data/charts/demo/solent_central.georef")
    ;;
*)
    echo "usage: $0 <ov-chartmaker> <source tree> overview|central"
    exit 2
    ;;
esac
status=0
for f in "${expected[@]}"; do
    if ! cmp -s "$f" "$out/$(basename "$f")"; then
        echo "differs: $f"
        status=1
    fi
done
echo "compared ${#expected[@]} files"
exit $status
