#!/bin/sh
# Makes the alert sound resources/sounds/warning.mp3: three short two-tone
# pulses (880 Hz and 1320 Hz), 1.2 s in all, mono 22.05 kHz, 64 kbit/s.
# Needs sox and lame (scripts/packages.txt).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/resources/sounds/warning.mp3"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 22050 -c 1 -b 16 "$tmp/pulse.wav" synth 0.15 sine 880 sine 1320 remix 1,2 fade q 0.01 0.15 0.03 vol 0.6
sox -n -r 22050 -c 1 -b 16 "$tmp/gap.wav" trim 0 0.1
sox "$tmp/pulse.wav" "$tmp/gap.wav" "$tmp/pulse.wav" "$tmp/gap.wav" "$tmp/pulse.wav" "$tmp/gap.wav" \
    "$tmp/pulse.wav" "$tmp/warning.wav"
lame --quiet --noreplaygain -b 64 -m m --tt "warning" "$tmp/warning.wav" "$out"
echo "$out"
