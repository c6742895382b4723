#!/usr/bin/env bash
# Installs what the build and the program need (not the test tools), builds
# the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# Configure only for a new build folder: afterwards ninja re-runs CMake by
# itself whenever a CMakeLists.txt or another build input changes.
if [ ! -f "$root/build/build.ninja" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_TESTS=OFF -DORVANTA_BENCH=OFF
fi
cmake --build "$root/build" --target orvanta
# -demo: the demo voyage replayed on the profile "demo", whose settings are
# written before its first start (scripts/demo_profile.py).
if [ "${1:-}" = "-demo" ]; then
  shift
  python3 "$root/scripts/demo_profile.py" "$root/resources/data/solent_demo_voyage.nmea"
  set -- -profile demo "$@"
fi
exec "$root/build/orvanta" "$@"
