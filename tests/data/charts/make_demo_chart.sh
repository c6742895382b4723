#!/bin/bash
# Remakes the program's demo chart, the Solent and the coast from Poole to
# Selsey, from the high-resolution GSHHG coastlines.
#
#   tests/data/charts/make_demo_chart.sh <ov-chartmaker> [chart file] [source folder]
#
# The chart goes to resources/data/solent_demo.ztl, its quantised source image
# and georeference (solent_demo.png, solent_demo.georef, as described in
# README.md) to tests/data/charts/demo/. Needs what make_charts.sh needs.
set -euo pipefail
# The numbers this writes (control points, outlines, sizes) are data: awk,
# printf and gmt write them with '.' and letters change case as in ASCII,
# whatever the locale of the shell it was started from.
export LC_ALL=C
HERE=$(dirname "$(realpath "$0")")
MAKER=$(realpath "$1")
CHART=$(realpath "${2:-$HERE/../../../resources/data/solent_demo.ztl}")
SOURCE=$(realpath "${3:-$HERE/demo}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export GMT_USERDIR="$WORK" GMT_TMPDIR="$WORK"
DPI=100
# shellcheck source=chart_steps.sh
source "$HERE/chart_steps.sh"

name=solent_demo
west=-2.05 east=-0.65 south=50.45 wpx=4096 hpx=3072
win=$(echo "scale=6; $wpx / $DPI" | bc)
hin=$(echo "scale=6; $hpx / $DPI" | bc)
J=-JM${win}i
R=-R$west/$east/$south/$(north_edge "$west" "$east" "$south" "$J" "$hin")

# Land, water, lakes, rivers and the coastline; a graticule every 6 minutes
# with its labels inside the map's edges.
gmt pscoast $R $J -Dh -P -X0 -Y0 --PS_MEDIA=${win}ix${hin}i \
    -G236/222/170 -S176/208/232 -C150/190/220 -W0.8p,70/60/50 -Ia/0.6p,60/120/200 \
    -Bxa0.1g0.1 -Bya0.1g0.1 -BWSNE --MAP_FRAME_TYPE=inside --MAP_FRAME_PEN=0.8p,60/60/60 \
    --MAP_TICK_LENGTH_PRIMARY=6p --FONT_ANNOT_PRIMARY=10p,Helvetica,50/50/50 --FORMAT_GEO_MAP=ddd:mmF \
    --MAP_GRID_PEN_PRIMARY=0.3p,110/110/110 -K > map.ps
# The labels (demo/solent_demo.labels, which the place file lists too).
# Towns: a dot and the name to its right, or to its left where the water
# lies to the right.
LABELS=$HERE/demo/$name.labels
towns=$(labels "$LABELS" town)
echo "$towns" | gmt psxy $R $J -Sc4p -G60/50/40 -O -K >> map.ps
echo "$towns" | gmt pstext $R $J -F+f10p,Helvetica,60/50/40+jML -D5p/0 -O -K >> map.ps
towns_left=$(labels "$LABELS" town-left)
echo "$towns_left" | gmt psxy $R $J -Sc4p -G60/50/40 -O -K >> map.ps
echo "$towns_left" | gmt pstext $R $J -F+f10p,Helvetica,60/50/40+jMR -D-5p/0 -O -K >> map.ps
# Waters, in capitals, and the island.
labels "$LABELS" water | awk '{print toupper($0)}' |
    gmt pstext $R $J -F+f13p,Helvetica-Bold,30/60/120+jMC -O -K >> map.ps
labels "$LABELS" island | gmt pstext $R $J -F+f15p,Helvetica-Bold,80/70/40+jMC -O -K >> map.ps
gmt psxy $R $J -O -T >> map.ps
gmt psconvert map.ps -Tg -E$DPI -Qg4 -Qt4
convert map.png -dither None -colors 128 -strip -define png:exclude-chunks=date,time PNG8:"$name.png"

control_points "$name" "$wpx" "$hpx" "$R" "$J" "$west"
border_outline "$name" "$wpx" "$hpx" "$R" "$J"
"$MAKER" --image "$name.png" --points "$name.points" --outline "$name.outline" --out "$CHART" --stats \
    --title "The Solent" --id "OV-SOL-DEMO" --edition "2026-12-14" --copyright "Made from GSHHG coastlines" \
    --scale "1:95000" --depths "metres" --heights "metres" --map-type "Nautical chart" --assoc "$name"
cp "$name.png" "$SOURCE/$name.png"
georef_file "$name" "$R" "$J" "$wpx" "$hpx" none "$SOURCE"
