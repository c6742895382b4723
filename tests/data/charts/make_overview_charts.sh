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
# of it on one chart.
#
# Where the whole world fits on a screen, the bands are too detailed: one
# chart of the whole world, 180 W to 180 E and 85 S to 85 N
# (overview_world.ztl), takes over. Mercator's stretch over that span is far
# beyond a cubic georeference, so it is drawn in the plate carrée (equal
# degrees of latitude and longitude), which the georeference holds exactly
# both ways, at 6.4 pixels a degree (2304 x 1088 pixels): 30 degrees are 192
# pixels, so its graticule lies on rows and columns that are multiples of 32
# and every reduced drawing (which keeps every 2nd, 4th or 8th row and
# column) keeps each of its lines, across and along alike.
#
# Needs what make_charts.sh needs (the low-resolution coastlines come with
# gmt).
set -euo pipefail
# The numbers this writes (control points, outlines, sizes) are data: awk,
# printf and gmt write them with '.' whatever the locale of the shell it was
# started from.
export LC_ALL=C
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

# draw_map NAME REGION PROJECTION WIDTH HEIGHT MIN_AREA GRID: NAME.png, the map
# on a page WIDTH by HEIGHT (with units): land, water and lakes of at least
# MIN_AREA km², the coastline and a graticule every GRID degrees, drawn
# without anti-aliasing: crisp edges make long runs of one colour, which
# keeps the charts small.
draw_map() {
    gmt pscoast "$2" $3 -Dl -A"$6" -P -X0 -Y0 --PS_MEDIA="$4x$5" --MAP_FRAME_PEN=0p \
        -G236/222/170 -S176/208/232 -C150/190/220 -W0.5p,70/60/50 \
        -Bxg"$7" -Byg"$7" -B+n --MAP_GRID_PEN_PRIMARY=0.3p,110/110/110 > map.ps
    gmt psconvert map.ps -Tg -E$DPI
    convert map.png -dither None -colors 8 -strip -define png:exclude-chunks=date,time PNG8:"$1.png"
}

# make_chart NAME WIDTH_PX HEIGHT_PX REGION PROJECTION WEST TITLE ID SCALE: the
# chart NAME.ztl in $OUT from NAME.png and its control points.
make_chart() {
    world_points "$1" "$2" "$3" "$4" "$5" "$6"
    "$MAKER" --image "$1.png" --points "$1.points" --out "$OUT/$1.ztl" --max-residual 0.5 \
        --title "$7" --id "$8" --edition "2026-12-15" \
        --copyright "Made from GSHHG coastlines" --scale "$9" --map-type "Basemap"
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

    draw_map "$name" "$R" "$J" "$win" "${hin}i" 100 10
    make_chart "$name" "$wpx" "$hpx" "$R" "$J" $west "$label, $title" "$id" 1:27000000
}

# world: the chart of the whole world in the plate carrée, in the bands'
# colours, from the same shorelines without features under 1000 km² (about
# two pixels across: smaller lakes would be specks of shore line all over
# the continents) and with a graticule every 30 degrees.
world() {
    local name=overview_world west=-180 east=180 south=-85 north=85 ppd=6.4
    local wpx hpx win hin R J
    wpx=$(echo "($east - $west) * $ppd / 1" | bc)
    hpx=$(echo "($north - $south) * $ppd / 1" | bc)
    win=$(echo "scale=6; $wpx / $DPI" | bc)
    hin=$(echo "scale=6; $hpx / $DPI" | bc)
    R=-R$west/$east/$south/$north
    J=-JQ0/${win}i
    draw_map "$name" "$R" "$J" "${win}i" "${hin}i" 1000 30
    make_chart "$name" "$wpx" "$hpx" "$R" "$J" $west "World overview" OV-WORLD 1:68000000
}

# in_own_folder NAME COMMAND ARGUMENTS...: one chart (band or world) in a
# folder of its own (gmt keeps its history and temporary files in the working
# folder), its output in NAME.log there and a NAME.failed mark when it fails.
# The chart is made by a job of its own, so that its first failing step ends
# it (-e does not hold inside a command tested by || or &&).
in_own_folder() {
    local name=$1 dir="$WORK/$1"
    shift
    mkdir -p "$dir"
    (
        cd "$dir"
        export GMT_USERDIR="$dir" GMT_TMPDIR="$dir"
        "$@"
    ) > "$dir/$name.log" 2>&1 &
    wait $! || touch "$WORK/$name.failed"
}

# The charts are independent: as many are made at once as there are
# processors.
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
running=1
names=(world)
in_own_folder world world &
for part in world pacific; do
    for spec in "${BANDS[@]}"; do
        read -r number south north <<< "${spec%%|*}"
        name=${part}_$number
        names+=("$name")
        if [ $running -ge "$(nproc)" ]; then
            wait -n || true
            running=$((running - 1))
        fi
        in_own_folder "$name" band "$number" "$south" "$north" "${spec#*|}" "${part/world/}" &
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
