#!/bin/sh
# Runs a test on an X server of its own: the tests that start a window
# manager cannot share a screen, since only one window manager can run on it.
# Xvfb picks a free display and writes its number to a file once it accepts
# connections; the test starts only then and the server ends with it.
set -u
dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
# Wait for the display number (the server writes it when it is ready).
tries=0
while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ $tries -ge 600 ]; then
        echo "Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
DISPLAY=":$(head -n1 "$dir/display")"
export DISPLAY
"$@"
