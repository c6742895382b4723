#!/bin/bash
# Remakes the test charts of this folder from real coastlines.
#
#   tests/data/charts/make_charts.sh <ov-chartmaker> [output folder]
#
# Needs gmt with the high-resolution GSHHG coastlines (gmt, gmt-gshhg-high),
# ghostscript (for gmt psconvert) and imagemagick. Each chart is drawn by
# gmt pscoast in Mercator at 100 dpi onto a page exactly the size of the map,
# so that chart pixel (x, y) lies at x / 100 inch from the left and y / 100
# inch from the top of the map; the image is quantised to 128 colours; gmt
# mapproject turns a grid of pixels into control points for the cubic fit
# and the image border into the outline. Beside each chart, <name>.georef
# records the gmt region, projection and size for the tests.
set -euo pipefail
# The numbers this writes (control points, outlines, sizes) are data: awk,
# printf and gmt write them with '.' whatever the locale of the shell it was
# started from.
export LC_ALL=C
HERE=$(dirname "$(realpath "$0")")
MAKER=$(realpath "$1")
OUT=$(realpath "${2:-$HERE}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export GMT_USERDIR="$WORK" GMT_TMPDIR="$WORK"
DPI=100
# shellcheck source=chart_steps.sh
source "$HERE/chart_steps.sh"

# chart NAME WEST EAST SOUTH WIDTH_PX HEIGHT_PX OUTLINE(yes|no) SHIFT(dlat,dlon|none) LABELS -- maker options...
chart() {
    local name=$1 west=$2 east=$3 south=$4 wpx=$5 hpx=$6 outline=$7 shift=$8 labels=$9
    shift 10
    local win hin north J R
    win=$(echo "scale=6; $wpx / $DPI" | bc)
    hin=$(echo "scale=6; $hpx / $DPI" | bc)
    J=-JM${win}i
    north=$(north_edge "$west" "$east" "$south" "$J" "$hin")
    R=-R$west/$east/$south/$north

    gmt pscoast $R $J -Dh -P -X0 -Y0 --PS_MEDIA=${win}ix${hin}i --MAP_FRAME_PEN=0p \
        -G236/222/170 -S176/208/232 -C150/190/220 -W0.6p,70/60/50 -Ia/0.5p,60/120/200 \
        -Bxg$(grid_step "$west" "$east") -Byg$(grid_step "$south" "$north") -B+n \
        --MAP_GRID_PEN_PRIMARY=0.3p,110/110/110 -K > map.ps
    # The place names.
    echo "$labels" | gmt pstext $R $J -F+f+a0+jMC -O -K >> map.ps
    gmt psxy $R $J -O -T >> map.ps
    gmt psconvert map.ps -Tg -E$DPI -Qg4 -Qt4
    # A two-tile area of one-pixel checks (a fine two-colour texture).
    convert map.png \( -size 128x64 pattern:gray50 +level-colors 'rgb(90,60,160)','rgb(176,208,232)' \) \
        -geometry +64+$((hpx - 128)) -composite -dither None -colors 128 -strip -define png:exclude-chunks=date,time PNG8:"$name.png"

    control_points "$name" "$wpx" "$hpx" "$R" "$J" "$west"

    local extra=()
    if [ "$outline" = yes ]; then
        border_outline "$name" "$wpx" "$hpx" "$R" "$J"
        extra+=(--outline "$name.outline")
    fi
    if [ "$shift" != none ]; then
        extra+=(--shift "$shift")
    fi
    "$MAKER" --image "$name.png" --points "$name.points" --out "$OUT/$name.ztl" --stats "${extra[@]}" "$@"
    cp "$name.png" "$OUT/$name.png"
    georef_file "$name" "$R" "$J" "$wpx" "$hpx" "$shift" "$OUT"
}

grid_step() {
    echo "$1 $2" | awk '{d = $2 - $1; s = d > 1 ? 0.5 : d > 0.4 ? 0.1 : d > 0.15 ? 0.05 : 0.02; print s}'
}

# Three scales of one area: the Solent, its western approach and Portsmouth Harbour.
chart solent_coastal -1.65 -0.95 50.62 768 512 yes none \
"-1.30 50.80 11p,Helvetica-Bold,30/60/120 THE SOLENT
-1.29 50.67 10p,Helvetica,80/70/40 Isle of Wight
-1.09 50.82 8p,Helvetica,80/70/40 Portsmouth
-1.40 50.90 8p,Helvetica,80/70/40 Southampton" -- \
    --title "The Solent" --id "OV-SOL-1" --edition "2026-11-02" --revision "2026-12-01" \
    --copyright "Made from GSHHG coastlines" --scale "1:100000" --depths "metres" --heights "metres" \
    --map-type "Nautical chart" --assoc "solent_coastal"

chart solent_approach -1.42 -1.18 50.70 512 384 no none \
"-1.30 50.755 9p,Helvetica-Bold,30/60/120 West Solent
-1.33 50.72 8p,Helvetica,80/70/40 Yarmouth area" -- \
    --title2 "Solent, western approach" --scale "1:40000" --map-type "Topographic"

chart solent_harbour -1.16 -1.06 50.785 384 320 yes none \
"-1.11 50.81 8p,Helvetica-Bold,30/60/120 Portsmouth Harbour" -- \
    --title "Rade de Portsmouth, côte nord de l'Île de Wight" --copyright "© Orvane, données GSHHG" \
    --depths "mètres" --map-type "Marine" --edition "été 2026"

# A chart with a datum shift: its georeference is in a local datum, and the
# shift record brings positions to WGS84.
chart solent_shifted -1.16 -1.06 50.785 384 320 yes 0.0008,-0.0015 \
"-1.11 50.81 8p,Helvetica-Bold,30/60/120 Portsmouth Harbour" -- \
    --id "OV-SOL-SHIFT" --scale "1:10000"

# Across the 180th meridian: Taveuni and eastern Vanua Levu, Fiji.
chart fiji_antimeridian 179.40 180.60 -17.20 448 384 yes none \
"179.85 -16.75 9p,Helvetica-Bold,30/60/120 Somosomo Strait" -- \
    --title "Fiji: Taveuni and the 180th meridian" --map-type "Nautical" --depths "metres"
