#!/usr/bin/env bash
# Runs a few whole runs of quorvane under valgrind memcheck, on the example
# tables with dialogues that reach the background fit, the broadening and
# every kind of graph. Fails when memcheck reports an error.
# Usage: tools/valgrind.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tools/install-deps.sh
if ! command -v valgrind >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq valgrind >/dev/null
fi
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvane
program=$root/$build/app/quorvane

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/* "$work"/

# name | arguments | answers on standard input
runs=(
  "xas|xas|y\n0.3\n705 740\n120 90\n0.9\n"
  "xmcd|xmcd|\ny\ny\n-0.4\n\n\n\n"
  "rixs|rixs|\n"
  "named-legendre|nio-l23-series.dat|L3 845 848 866 870\ny\ny\n0.2\n\n\n\n"
  "named-quadratic|spectrum.dat n|2\nn\n\n"
  "bad-bounds|spectrum.dat|L2 20 21 22 23\n30 31 32 33\n9 8 7 6\n"
)
failed=0
for r in "${runs[@]}"; do
  IFS='|' read -r name args answers <<<"$r"
  # shellcheck disable=SC2086 # the arguments are words
  if printf '%b' "$answers" | (cd "$work" && valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes \
      --leak-check=full --errors-for-leak-kinds=definite --log-file="$work/$name.vg" "$program" $args \
      >"$work/$name.out" 2>"$work/$name.err"); then
    status=0
  else
    status=$?
  fi
  summary=$(grep -h "ERROR SUMMARY" "$work/$name.vg" | sed 's/^==[0-9]*== //')
  echo "$name: exit $status; $summary"
  if [ "$status" -eq 99 ]; then
    failed=1
    cat "$work/$name.vg"
  fi
done
exit $failed
