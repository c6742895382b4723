#!/usr/bin/env bash
# Runs the whole test suite of a built test tree several times at once beside
# busy loops, to find tests that fail on a loaded machine.
#
#   tools/stress_suite.sh <built test tree> [runs=10] [busy loops=8] [ctest -j per run=nproc]
#
# CTEST_ARGS (in the environment) is passed on to every run, e.g. "-R core_".
#
# Each run gets its own copy of the tree (programs hard-linked, everything
# else copied, objects and archives left out), mounted over the tree's own
# path in a mount namespace of its own: the programs find what they look for
# in their build tree, and the runs share no working files. Each run marks its
# tests with its own copy's path, so that its check for processes left behind
# sees only its own; each run's X server is looked for from a number of its
# own, so that runs started together do not pick the same one. Needs root
# (for the mounts). Prints one line per run and exits non-zero when any test
# failed; stopped, it ends every run with what it started.
set -euo pipefail
tree=$(cd "$1" && pwd)
runs=${2:-10}
busy=${3:-8}
jobs=${4:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/ov-stress.XXXXXX")
pids=()
results=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # Each run is a process group of its own; what its tests started in groups
  # of their own still works in the run's copy.
  for p in "${results[@]}"; do kill -9 -- "-$p" 2>/dev/null || true; done
  for d in /proc/[0-9]*; do
    case $(readlink "$d/cwd" 2>/dev/null) in "$work"/*) kill -9 "${d#/proc/}" 2>/dev/null || true ;; esac
  done
  rm -rf "$work"
}
trap cleanup EXIT

copy_tree() {
  local dest=$1
  (cd "$tree" && find . -type f -perm -u+x ! -path './Testing/*' -print0 | xargs -0 cp -l --parents -t "$dest")
  (cd "$tree" && find . -type f ! -perm -u+x ! -name '*.o' ! -name '*.a' ! -path './Testing/*' -print0 |
    xargs -0 cp -p --parents -t "$dest")
  find "$dest" -name CTestTestfile.cmake -exec sed -i -e "s#ORVANTA_TEST_TREE=$tree#ORVANTA_TEST_TREE=$dest#g" \
    -e "s#leftover_processes.py\" \"$tree\"#leftover_processes.py\" \"$dest\"#" {} +
}

for i in $(seq 1 "$runs"); do
  mkdir -p "$work/run$i"
  copy_tree "$work/run$i"
done

for i in $(seq 1 "$busy"); do
  (while :; do :; done) &
  pids+=($!)
done

start=$(date +%s)
for i in $(seq 1 "$runs"); do
  (exec setsid unshare -m --propagation private sh -c '
    mount --bind "$1" "$2" && cd "$2" &&
      xvfb-run -a -n "$3" -s "-screen 0 1280x1024x24" ctest -j"$4" --output-on-failure $5 >"$1.log" 2>&1
    echo $? >"$1.rc"' sh "$work/run$i" "$tree" $((200 + 10 * i)) "$jobs" "${CTEST_ARGS:-}") &
  results+=($!)
done
for p in "${results[@]}"; do wait "$p" || true; done
end=$(date +%s)

failed=0
for i in $(seq 1 "$runs"); do
  rc=$(cat "$work/run$i.rc" 2>/dev/null || echo 1)
  summary=$(grep -E "tests passed|tests failed" "$work/run$i.log" | tail -1)
  echo "run $i: exit $rc: $summary"
  if [ "$rc" != 0 ]; then
    failed=1
    grep -E "^\s+[0-9]+ - " "$work/run$i.log" || true
    cp "$work/run$i.log" "${TMPDIR:-/tmp}/ov-stress-run$i.log"
  fi
done
echo "$runs runs beside $busy busy loops in $((end - start)) s"
exit $failed
