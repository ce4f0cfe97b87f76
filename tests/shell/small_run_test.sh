#!/usr/bin/env bash
# Small tables stay small: their runs start no thread (the only child may be
# the shell that copies the graph) and peak under 8 MB of resident memory.
# Only meaningful without sanitizers, whose runtimes add threads and memory.
# Usage: small_run_test.sh QUORVANE
set -euo pipefail
export LC_ALL=C
quorvane=$(realpath "$1")
# shellcheck source=tests/shell/check.sh
source "$(dirname "$0")/check.sh"

cd "$scratch"
# A 1000-point XAS table (more controls: broadening 0.3 eV), and a named
# table of 1000 points and four spectra (a Legendre background of order 3,
# the original data shown, broadening 0.3 eV): every stage that can use
# threads, on little data.
awk 'BEGIN { for (i = 0; i < 1000; i++) { e = 700 + 0.05 * i
               printf "%.3f %.5f\n", e, exp(-(e - 720) ^ 2 / 4) + 0.001 * i } }' >spect-xas.dat
awk 'BEGIN { for (i = 0; i < 1000; i++) { e = 700 + 0.05 * i; line = sprintf("%.3f", e)
               for (j = 0; j < 4; j++) line = line sprintf(" %.5f", exp(-(e - 715 - 3 * j) ^ 2 / 4) + 0.001 * i)
               print line } }' >small.dat

check_run() {  # name, answers, arguments...
  local name=$1 answers=$2
  shift 2
  printf '%b' "$answers" >"answers.$name"
  strace -f -qq -e trace=clone,clone3,fork,vfork -o "trace.$name" "$quorvane" "$@" <"answers.$name" \
    >"console.$name" 2>"errors.$name" || fail "$name: the run ended with status $?: $(cat "errors.$name")"
  grep -q 'SIGMA' "console.$name" || fail "$name: no broadening: $(tail -3 "console.$name")"
  if grep -q CLONE_THREAD "trace.$name"; then fail "$name: threads started: $(grep CLONE_THREAD "trace.$name")"; fi
  /usr/bin/time -f '%M' -o "peak.$name" "$quorvane" "$@" <"answers.$name" >/dev/null 2>&1 ||
    fail "$name: the second run failed"
  local peak_kb
  peak_kb=$(cat "peak.$name")
  [ "$peak_kb" -lt 8192 ] || fail "$name: peak resident memory ${peak_kb} KB, not under 8 MB"
}

check_run xas 'y\n0.3\n\n\n\n\n\n' xas
check_run named 'L3 5 200 800 990\ny\ny\n0.3\n\n\n\n\n\n' small.dat

exit $failed
