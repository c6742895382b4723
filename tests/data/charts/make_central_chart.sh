#!/bin/bash
# Remakes the program's second demo chart, the central Solent about Cowes at
# about 1:25,000, from the full-resolution GSHHG coastlines.
#
#   tests/data/charts/make_central_chart.sh <ov-chartmaker> [chart file] [source folder]
#
# The chart goes to resources/charts/solent_central.ztl, its georeference (as
# described in README.md) to tests/data/charts/demo/. Its associated data are
# the demo chart's ("solent_demo"): the place file that lies beside both in the
# builtin folder serves both. Needs what
# make_charts.sh needs; gmt finds the full-resolution coastlines among its
# own coast files.
set -euo pipefail
# The numbers this writes (control points, outlines, sizes) are data: awk,
# printf and gmt write them with '.' and letters change case as in ASCII,
# whatever the locale of the shell it was started from.
export LC_ALL=C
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
# The labels (demo/solent_central.labels, which the demo's place file lists
# too). Places: a dot and the name to its right; waters in capitals; the
# island.
LABELS=$HERE/demo/$name.labels
places=$(labels "$LABELS" town)
echo "$places" | gmt psxy $R $J -Sc5p -G60/50/40 -O -K >> map.ps
echo "$places" | gmt pstext $R $J -F+f11p,Helvetica,60/50/40+jML -D6p/0 -O -K >> map.ps
labels "$LABELS" water | awk '{print toupper($0)}' |
    gmt pstext $R $J -F+f13p,Helvetica-Bold,30/60/120+jMC -O -K >> map.ps
labels "$LABELS" island | gmt pstext $R $J -F+f16p,Helvetica-Bold,80/70/40+jMC -O -K >> map.ps
gmt psxy $R $J -O -T >> map.ps
gmt psconvert map.ps -Tg -E$DPI -Qg4 -Qt4
convert map.png -dither None -colors 64 -strip -define png:exclude-chunks=date,time PNG8:"$name.png"

control_points "$name" "$wpx" "$hpx" "$R" "$J" "$west"
"$MAKER" --image "$name.png" --points "$name.points" --out "$CHART" --stats \
    --title "The Solent, Cowes" --id "OV-SOL-CENTRAL" --edition "2026-12-15" \
    --copyright "Made from GSHHG coastlines" --scale "1:25000" --depths "metres" --heights "metres" \
    --map-type "Nautical chart" --assoc solent_demo
georef_file "$name" "$R" "$J" "$wpx" "$hpx" none "$SOURCE"
