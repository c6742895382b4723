#!/bin/bash
# Remakes the program's second demo chart, the central Solent about Cowes at
# about 1:25,000, from the full-resolution GSHHG coastlines.
#
#   tests/data/charts/make_central_chart.sh <ov-chartmaker> [chart file] [source folder]
#
# The chart goes to resources/charts/solent_central.ztl, its georeference (as
# described in README.md) to tests/data/charts/demo/. Needs what
# make_charts.sh needs; gmt finds the full-resolution coastlines among its
# own coast files.
set -euo pipefail
HERE=$(dirname "$(realpath "$0")")
MAKER=$(realpath "$1")
CHART=$(realpath "${2:-$HERE/../../../resources/charts/solent_central.ztl}")
SOURCE=$(realpath "${3:-$HERE/demo}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export GMT_USERDIR="$WORK" GMT_TMPDIR="$WORK"
DPI=100
# shellcheck source=chart_steps.sh
source "$HERE/chart_steps.sh"

name=solent_central
west=-1.435 east=-1.15869 south=50.70 wpx=3072 hpx=2048
win=$(echo "scale=6; $wpx / $DPI" | bc)
hin=$(echo "scale=6; $hpx / $DPI" | bc)
J=-JM${win}i
R=-R$west/$east/$south/$(north_edge "$west" "$east" "$south" "$J" "$hin")

# Land, water, lakes, rivers and the coastline; a graticule every minute with
# its labels inside the map's edges.
gmt pscoast $R $J -Df -P -X0 -Y0 --PS_MEDIA=${win}ix${hin}i \
    -G236/222/170 -S176/208/232 -C150/190/220 -W1p,70/60/50 -Ia/0.8p,60/120/200 \
    -Bxa1mg1m -Bya1mg1m -BWSNE --MAP_FRAME_TYPE=inside --MAP_FRAME_PEN=0.8p,60/60/60 \
    --MAP_TICK_LENGTH_PRIMARY=6p --FONT_ANNOT_PRIMARY=10p,Helvetica,50/50/50 --FORMAT_GEO_MAP=ddd:mmF \
    --MAP_GRID_PEN_PRIMARY=0.3p,110/110/110 -K > map.ps
# Places: a dot and the name to its right.
places="-1.298 50.762 Cowes
-1.289 50.757 East Cowes
-1.325 50.755 Gurnard
-1.235 50.727 Wootton Bridge
-1.209 50.733 Fishbourne
-1.370 50.785 Lepe
-1.403 50.713 Newtown
-1.268 50.751 Osborne"
echo "$places" | gmt psxy $R $J -Sc5p -G60/50/40 -O -K >> map.ps
echo "$places" | gmt pstext $R $J -F+f11p,Helvetica,60/50/40+jML -D6p/0 -O -K >> map.ps
echo "-1.33 50.790 THE SOLENT
-1.285 50.778 COWES ROADS
-1.245 50.764 OSBORNE BAY
-1.40 50.765 WEST SOLENT
-1.19 50.770 SPITHEAD" | gmt pstext $R $J -F+f13p,Helvetica-Bold,30/60/120+jMC -O -K >> map.ps
echo "-1.31 50.725 Isle of Wight" | gmt pstext $R $J -F+f16p,Helvetica-Bold,80/70/40+jMC -O -K >> map.ps
gmt psxy $R $J -O -T >> map.ps
gmt psconvert map.ps -Tg -E$DPI -Qg4 -Qt4
convert map.png -dither None -colors 64 -strip -define png:exclude-chunks=date,time PNG8:"$name.png"

control_points "$name" "$wpx" "$hpx" "$R" "$J" "$west"
"$MAKER" --image "$name.png" --points "$name.points" --out "$CHART" --stats \
    --title "The Solent, Cowes" --id "OV-SOL-CENTRAL" --edition "2026-12-15" \
    --copyright "Made from GSHHG coastlines" --scale "1:25000" --depths "metres" --heights "metres" \
    --map-type "Nautical chart" --assoc "$name"
georef_file "$name" "$R" "$J" "$wpx" "$hpx" none "$SOURCE"
