#!/usr/bin/env bash
# Runs the largest table (bench/largest_table.h) with two builds of quorvane
# and compares every byte they leave: console, standard error, exit status,
# equi_en, the broadened-spectrum file and graph.ps (every file of the folder).
# Usage: tools/compare-largest.sh REFERENCE_BIN NEW_BIN [MAKE_LARGEST_RUN]
#   MAKE_LARGEST_RUN defaults to build-rel/bench/make_largest_run.
# QUORVANE_THREADS is passed on to both runs.
set -euo pipefail
ref=$(realpath "$1")
new=$(realpath "$2")
maker=$(realpath "${3:-$(dirname "$0")/../build-rel/bench/make_largest_run}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/input"
"$maker" "$work/input"
for side in ref new; do
  mkdir "$work/$side"
  cp "$work/input/largest.dat" "$work/$side/"
  bin=$ref; [ "$side" = new ] && bin=$new
  (cd "$work/$side" && set +e; "$bin" largest.dat <"$work/input/answers" >console 2>stderr; echo $? >status)
done

status=0
files=$(cd "$work/ref" && ls)
for f in $files; do
  if cmp -s "$work/ref/$f" "$work/new/$f"; then
    printf 'same      %-14s %12d bytes\n' "$f" "$(stat -c %s "$work/ref/$f")"
  else
    echo "DIFFERENT $f"; cmp "$work/ref/$f" "$work/new/$f" || true; status=1
  fi
done
for f in $(cd "$work/new" && ls); do
  [ -e "$work/ref/$f" ] || { echo "EXTRA     $f"; status=1; }
done
exit $status
