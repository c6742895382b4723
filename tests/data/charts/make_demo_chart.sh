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
# Towns: a dot and the name to its right, or to its left where the water
# lies to the right.
towns="-1.404 50.904 Southampton
-1.091 50.799 Portsmouth
-1.298 50.762 Cowes
-1.289 50.701 Newport
-1.161 50.730 Ryde
-1.501 50.706 Yarmouth
-1.545 50.758 Lymington
-1.179 50.852 Fareham
-1.080 50.688 Bembridge
-1.152 50.651 Sandown
-1.207 50.594 Ventnor
-1.880 50.720 Bournemouth
-1.985 50.715 Poole
-1.778 50.735 Christchurch
-0.779 50.836 Chichester
-0.790 50.726 Selsey
-0.983 50.787 Hayling Island
-0.939 50.848 Emsworth
-1.310 51.062 Winchester
-1.496 50.989 Romsey
-1.664 50.753 Milford on Sea
-1.957 50.610 Swanage"
echo "$towns" | gmt psxy $R $J -Sc4p -G60/50/40 -O -K >> map.ps
echo "$towns" | gmt pstext $R $J -F+f10p,Helvetica,60/50/40+jML -D5p/0 -O -K >> map.ps
towns_left="-1.128 50.795 Gosport
-1.399 50.869 Hythe"
echo "$towns_left" | gmt psxy $R $J -Sc4p -G60/50/40 -O -K >> map.ps
echo "$towns_left" | gmt pstext $R $J -F+f10p,Helvetica,60/50/40+jMR -D-5p/0 -O -K >> map.ps
# Waters and the island.
echo "-1.36 50.77 THE SOLENT
-1.10 50.745 SPITHEAD
-1.40 50.55 ENGLISH CHANNEL
-1.72 50.67 CHRISTCHURCH BAY
-0.90 50.62 THE OWERS" | gmt pstext $R $J -F+f13p,Helvetica-Bold,30/60/120+jMC -O -K >> map.ps
echo "-1.28 50.665 Isle of Wight" | gmt pstext $R $J -F+f15p,Helvetica-Bold,80/70/40+jMC -O -K >> map.ps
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
