#!/bin/bash
# Remakes the program's overview charts of the world's coasts from the
# low-resolution GSHHG coastlines.
#
#   tests/data/charts/make_overview_charts.sh <ov-chartmaker> [output folder]
#
# The charts go to resources/charts/ (overview_01.ztl to overview_12.ztl, from
# south to north). Together they are one Mercator map of the world at 16 pixels
# a degree of longitude (about 1:27,000,000 at the equator at 100 dpi) from
# 80.5 S to 84.5 N, cut into latitude bands: a cubic georeference follows
# Mercator's stretch only over a limited span of latitude, and each band is
# refused by the chart maker when its fit misses a control point by more than
# half a pixel. Neighbouring bands overlap by about a degree; each band spans
# the whole circle of longitude, 180 W to 180 E. The same bands of the half of
# the world about the 180th meridian, 90 E to 90 W (overview_pacific_01.ztl to
# overview_pacific_12.ztl, longitudes continuing past 180), show both sides
# of it on one chart. Needs what make_charts.sh needs (the low-resolution
# coastlines come with gmt).
set -euo pipefail
HERE=$(dirname "$(realpath "$0")")
MAKER=$(realpath "$1")
OUT=$(realpath "${2:-$HERE/../../../resources/charts}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export GMT_USERDIR="$WORK" GMT_TMPDIR="$WORK"
DPI=100
PX_PER_DEGREE=16
# shellcheck source=chart_steps.sh
source "$HERE/chart_steps.sh"

# projection WEST EAST: the Mercator projection of a map from WEST to EAST at
# PX_PER_DEGREE.
projection() {
    echo "-JM$(echo "scale=6; ($2 - $1) * $PX_PER_DEGREE / $DPI" | bc)i"
}

# world_points NAME WIDTH_PX HEIGHT_PX REGION PROJECTION WEST: NAME.points,
# "x y lat lon" of a grid of 13 columns by 21 rows of pixels (more rows than
# the test charts' grid: Mercator's stretch lies along y). Longitudes run
# from WEST eastwards, past 180 where the map crosses it (gmt gives the east
# edge of the world as 180 W; it is 180 E here).
world_points() {
    local name=$1 wpx=$2 hpx=$3 R=$4 J=$5 west=$6
    awk -v w="$wpx" -v h="$hpx" -v d="$DPI" 'BEGIN {
        for (i = 0; i <= 12; i++)
            for (j = 0; j <= 20; j++) {
                x = w * i / 12; y = h * j / 20
                printf "%s %s %.6f %.6f\n", x, y, x / d, (h - y) / d
            }
    }' > px.txt
    awk '{print $3, $4}' px.txt | gmt mapproject "$R" $J -I --PROJ_LENGTH_UNIT=inch --FORMAT_FLOAT_OUT=%.10f \
        > geo.txt
    paste -d' ' px.txt geo.txt | awk -v west="$west" '{
        lon = $5; while (lon < west - 1e-6) lon += 360; if ($1 > 0 && lon <= west + 1e-6) lon += 360
        printf "%s %s %s %.10f\n", $1, $2, $6, lon
    }' > "$name.points"
}

# band NUMBER SOUTH NORTH_AT_LEAST TITLE [pacific]: one band from SOUTH to
# the first whole tile row at or above NORTH_AT_LEAST, of the whole world or
# of the half about the 180th meridian.
band() {
    local number=$1 south=$2 north_min=$3 title=$4 part=${5:-}
    local name=overview_$number west=-180 east=180 label="World overview" id=OV-WORLD-$number
    if [ "$part" = pacific ]; then
        name=overview_pacific_$number west=90 east=270 label="World overview 90°E to 90°W"
        id=OV-WORLD-P$number
    fi
    local wpx=$(((east - west) * PX_PER_DEGREE)) J ytop hpx hin north R
    J=$(projection $west $east)
    local win=${J#-JM}
    ytop=$(printf '0 %s\n0 %s\n' "$south" "$north_min" |
        gmt mapproject -R$west/$east/-85/85 $J --PROJ_LENGTH_UNIT=inch --FORMAT_FLOAT_OUT=%.6f -o1 |
        awk -v d="$DPI" 'NR == 1 {s = $1} NR == 2 {print ($1 - s) * d}')
    hpx=$(awk -v p="$ytop" 'BEGIN {n = int(p / 64); if (n * 64 < p) n++; print n * 64}')
    hin=$(echo "scale=6; $hpx / $DPI" | bc)
    north=$(north_edge $west $east "$south" "$J" "$hin")
    R=-R$west/$east/$south/$north

    # Land, water and lakes of at least 100 km², the coastline and a 10
    # degree graticule, drawn without anti-aliasing: crisp edges make long
    # runs of one colour, which keeps the charts small.
    gmt pscoast "$R" $J -Dl -A100 -P -X0 -Y0 --PS_MEDIA=${win}x${hin}i --MAP_FRAME_PEN=0p \
        -G236/222/170 -S176/208/232 -C150/190/220 -W0.5p,70/60/50 \
        -Bxg10 -Byg10 -B+n --MAP_GRID_PEN_PRIMARY=0.3p,110/110/110 > map.ps
    gmt psconvert map.ps -Tg -E$DPI
    convert map.png -dither None -colors 8 -strip -define png:exclude-chunks=date,time PNG8:"$name.png"

    world_points "$name" "$wpx" "$hpx" "$R" "$J" $west
    "$MAKER" --image "$name.png" --points "$name.points" --out "$OUT/$name.ztl" --max-residual 0.5 \
        --title "$label, $title" --id "$id" --edition "2026-12-15" \
        --copyright "Made from GSHHG coastlines" --scale "1:27000000" --map-type "Basemap"
}

# in_own_folder NAME BAND-ARGUMENTS...: one band in a folder of its own (gmt
# keeps its history and temporary files in the working folder), its output in
# NAME.log there and a NAME.failed mark when it fails. The band runs as a job
# of its own, so that its first failing step ends it (-e does not hold inside
# a command tested by || or &&).
in_own_folder() {
    local name=$1 dir="$WORK/$1"
    shift
    mkdir -p "$dir"
    (
        cd "$dir"
        export GMT_USERDIR="$dir" GMT_TMPDIR="$dir"
        band "$@"
    ) > "$dir/$name.log" 2>&1 &
    wait $! || touch "$WORK/$name.failed"
}

# The bands are independent: as many run at once as there are processors.
BANDS=(
    "01 -80.5 -73.5|80°S to 74°S"
    "02 -74.5 -65.5|74°S to 66°S"
    "03 -66.5 -51.5|66°S to 52°S"
    "04 -52.5 -29.5|52°S to 30°S"
    "05 -30.5 0.5|30°S to the equator"
    "06 -0.5 30.5|the equator to 30°N"
    "07 29.5 50.5|30°N to 50°N"
    "08 49.5 62.5|50°N to 62°N"
    "09 61.5 70.5|62°N to 70°N"
    "10 69.5 76.5|70°N to 76°N"
    "11 75.5 81.5|76°N to 81°N"
    "12 80.5 84.5|81°N to 84°N"
)
mkdir -p "$OUT"
running=0
names=()
for part in world pacific; do
    for spec in "${BANDS[@]}"; do
        read -r number south north <<< "${spec%%|*}"
        name=${part}_$number
        names+=("$name")
        if [ $running -ge "$(nproc)" ]; then
            wait -n || true
            running=$((running - 1))
        fi
        in_own_folder "$name" "$number" "$south" "$north" "${spec#*|}" "${part/world/}" &
        running=$((running + 1))
    done
done
wait
failed=0
for name in "${names[@]}"; do
    cat "$WORK/$name/$name.log"
    [ ! -e "$WORK/$name.failed" ] || failed=1
done
exit $failed
