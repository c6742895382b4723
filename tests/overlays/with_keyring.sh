#!/bin/sh
# Runs a test program beside a desktop keyring of its own: run under
# dbus-run-session, it starts gnome-keyring-daemon on that private session bus
# with a fresh login keyring unlocked by a throw-away password, then the
# program. The keyring's files live in a temporary home that goes afterwards.
set -e
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
mkdir -m 700 "$keyring_home/run"
printf 'keyring-test-unlock' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" \
    XDG_RUNTIME_DIR="$keyring_home/run" gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
export OV_KEYRING_HOME="$keyring_home"
"$@"
