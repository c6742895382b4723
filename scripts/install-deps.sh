#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the program need, if missing;
# with --tests also those the tests need (the "[tests]" part of packages.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--tests" ]; then
  lists=$(grep -v '^#' "$here/packages.txt" | grep -vx '\[tests\]')
else
  lists=$(sed '/^\[tests\]$/q' "$here/packages.txt" | grep -v '^#' | grep -vx '\[tests\]')
fi
mapfile -t wanted < <(tr ' ' '\n' <<<"$lists" | sed '/^$/d')
# One query for all of them; a package dpkg has never heard of is missing too.
mapfile -t installed < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null |
  awk 'substr($2, 2, 1) == "i" { print $1 }')
missing=()
for p in "${wanted[@]}"; do
  [[ " ${installed[*]} " == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
