# The steps that every chart script of this folder shares, sourced by them.
# Each chart is drawn by gmt in Mercator at $DPI dots per inch onto a page
# exactly the size of the map, so that chart pixel (x, y) lies at x / DPI inch
# from the left and y / DPI inch from the top of the map.

# north_edge WEST EAST SOUTH PROJECTION HEIGHT_INCH: the north edge that makes
# the map exactly HEIGHT_INCH high.
north_edge() {
    echo "0 $5" | gmt mapproject -R$1/$2/$3/$((${3%.*} + 1)) $4 -I \
        --PROJ_LENGTH_UNIT=inch --FORMAT_FLOAT_OUT=%.10f -o1
}

# control_points NAME WIDTH_PX HEIGHT_PX REGION PROJECTION WEST: writes
# NAME.points, "x y lat lon" of an 11 x 11 grid of pixels over the whole
# image, all from one run of bc (a run for each number crawls on a busy
# machine). Longitudes east of the 180th meridian continue past 180.
control_points() {
    local name=$1 wpx=$2 hpx=$3 R=$4 J=$5 west=$6
    bc > px.txt <<BC
for (i = 0; i <= 10; i++) {
    for (j = 0; j <= 10; j++) {
        scale = 4; x = $wpx * i / 10; y = $hpx * j / 10
        scale = 6; a = x / $DPI; b = ($hpx - y) / $DPI
        print x, " ", y, " ", a, " ", b, "\n"
    }
}
BC
    awk '{print $3, $4}' px.txt | gmt mapproject $R $J -I --PROJ_LENGTH_UNIT=inch --FORMAT_FLOAT_OUT=%.10f \
        > geo.txt
    paste -d' ' <(awk '{print $1, $2}' px.txt) <(awk -v w="$west" '{lon = $1; if (lon < w - 180) lon += 360;
        printf "%s %.10f\n", $2, lon}' geo.txt) > "$name.points"
}

# border_outline NAME WIDTH_PX HEIGHT_PX REGION PROJECTION: writes
# NAME.outline, "lat lon" of the image border every 64 pixels, clockwise from
# the top-left corner.
border_outline() {
    local name=$1 wpx=$2 hpx=$3 R=$4 J=$5
    {
        for x in $(seq 0 64 "$wpx"); do echo "$x 0"; done
        for y in $(seq 64 64 "$hpx"); do echo "$wpx $y"; done
        for x in $(seq $((wpx - 64)) -64 0); do echo "$x $hpx"; done
        for y in $(seq $((hpx - 64)) -64 64); do echo "0 $y"; done
    } | awk -v d=$DPI -v h="$hpx" '{printf "%.6f %.6f\n", $1 / d, (h - $2) / d}' |
        gmt mapproject $R $J -I --PROJ_LENGTH_UNIT=inch --FORMAT_FLOAT_OUT=%.10f |
        awk '{lon = $1; if (lon > 180) lon -= 360; print $2, lon}' > "$name.outline"
}

# georef_file NAME REGION PROJECTION WIDTH_PX HEIGHT_PX SHIFT FOLDER: writes
# FOLDER/NAME.georef for the tests.
georef_file() {
    printf 'region=%s\nprojection=%s\ndpi=%s\nwidth=%s\nheight=%s\nshift=%s\n' \
        "${2#-R}" "${3#-J}" "$DPI" "$4" "$5" "$6" > "$7/$1.georef"
}

# labels FILE KIND: "lon lat name", a line each, of the labels of that kind in
# a chart's label list (demo/*.labels: "kind lon lat name" a line, "#" for a
# comment), in the list's order.
labels() {
    awk -v kind="$2" '$1 == kind { sub(/^[^ ]+ /, ""); print }' "$1"
}
